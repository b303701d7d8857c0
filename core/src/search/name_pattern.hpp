// A compiled Perl-style pattern for sheet names (look-around, back-references, atomic
// groups, inline flags, Unicode classes; `$` matches only at the very end). Compiled once
// per lookup and shared read-only by every thread; each thread or task brings its own
// MatchBlock. A match attempt that fails inside the engine (backtracking budget of
// 1,000,000 exhausted, invalid UTF-8 subject) counts as no match.
#pragma once

#include <memory>
#include <string_view>

#include "result.hpp"

struct pcre2_real_code_8;
struct pcre2_real_match_context_8;
struct pcre2_real_match_data_8;

namespace tabulon {

class NamePattern {
public:
    // Scratch space for one thread's match attempts.
    class MatchBlock {
    public:
        explicit MatchBlock(const NamePattern& pattern);

    private:
        friend class NamePattern;
        struct Free {
            void operator()(pcre2_real_match_data_8* data) const noexcept;
        };
        std::unique_ptr<pcre2_real_match_data_8, Free> data_;
    };

    // Error: the engine's own description of why the pattern does not compile.
    static Result<NamePattern> compile(std::string_view pattern);

    // True when the pattern matches anywhere in `subject` (UTF-8).
    bool found_in(std::string_view subject, MatchBlock& block) const;

private:
    struct FreeCode {
        void operator()(pcre2_real_code_8* code) const noexcept;
    };
    struct FreeContext {
        void operator()(pcre2_real_match_context_8* context) const noexcept;
    };
    NamePattern() = default;

    std::unique_ptr<pcre2_real_code_8, FreeCode> code_;
    std::unique_ptr<pcre2_real_match_context_8, FreeContext> context_;
};

}  // namespace tabulon
