/*
 * Compiles and runs a cell-text search. compile keeps a case-sensitive literal as plain bytes and
 * sends every other form to a NamePattern, with a caseless literal passed in its escaped form.
 * found_in then uses whichever of the two was set. A MatchBlock has to be built from the same
 * CellPattern it is later used with, because it holds engine state only when that pattern has a
 * regex.
 */
#include "search/cell_pattern.hpp"

#include <cstdio>
#include <utility>

#include "search/text_match.hpp"

namespace tabulon {

std::string escaped_pattern(std::string_view literal) {
    std::string out;
    out.reserve(literal.size() * 2);
    for (const char c : literal) {
        const auto byte = static_cast<unsigned char>(c);
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Control bytes are written as hex escapes; a tab (0x09), for example, becomes \x{9}.
        if (byte < 0x20 || byte == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(byte));
            out += buffer;
        } else if (byte < 0x7F && byte != ' ' && !alnum) {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

CellPattern::MatchBlock::MatchBlock(const CellPattern& pattern) {
    if (pattern.regex_) block_.emplace(*pattern.regex_);
}

Result<CellPattern> CellPattern::compile(std::string_view pattern, const Options& options) {
    CellPattern compiled;
    compiled.whole_ = options.whole;
    // Only a case-sensitive literal skips the engines. whole_ is still recorded so that found_in
    // can compare the full text.
    if (options.literal && !options.caseless) {
        compiled.literal_.assign(pattern);
        return compiled;
    }
    const NamePattern::Options regex_options{.caseless = options.caseless, .whole = options.whole};
    Result<NamePattern> regex = options.literal ? NamePattern::compile(escaped_pattern(pattern), regex_options)
                                                : NamePattern::compile(pattern, regex_options);
    if (!regex) return regex.error();
    compiled.regex_.emplace(std::move(regex).value());
    return compiled;
}

bool CellPattern::found_in(std::string_view text, MatchBlock& block) const {
    // block_ is filled only when this pattern has a regex.
    if (regex_) return regex_->found_in(text, *block.block_);
    if (whole_) return text == literal_;
    return LiteralPattern(literal_).found_in(text);
}

}  // namespace tabulon
