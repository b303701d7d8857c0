// What a search of cell texts looks for, compiled once and shared read-only by every
// thread: a Perl-style pattern (the engines and limits of sheet-name patterns) or a
// literal, either of them case-sensitive or not, found anywhere in a text or matching
// all of it. A literal that needs no case folding is a byte comparison; any other form
// runs on the pattern engines (a caseless literal as its escaped pattern). Each thread
// brings its own MatchBlock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"
#include "search/name_pattern.hpp"

namespace tabulon {

class CellPattern {
public:
    struct Options {
        bool literal = false;   // the pattern text is a literal, not a pattern
        bool caseless = false;  // ignore case
        bool whole = false;     // match the whole text only
    };

    class MatchBlock {
    public:
        explicit MatchBlock(const CellPattern& pattern);

    private:
        friend class CellPattern;
        std::optional<NamePattern::MatchBlock> block_;
    };

    // Error (PatternInvalid): why the pattern does not compile.
    static Result<CellPattern> compile(std::string_view pattern, const Options& options);

    bool found_in(std::string_view text, MatchBlock& block) const;

private:
    CellPattern() = default;

    std::string literal_;  // used when regex_ is empty
    bool whole_ = false;
    std::optional<NamePattern> regex_;
};

// `literal` as a pattern that matches exactly its text: ASCII punctuation escaped,
// control bytes as \x{..}, everything else (letters, digits, space, non-ASCII) as is.
std::string escaped_pattern(std::string_view literal);

}  // namespace tabulon
