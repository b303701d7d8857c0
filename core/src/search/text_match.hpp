// The two text rules of the cell searches and access to a cell's value text. Nothing here
// allocates: texts are compared in place, numbers rendered into a stack buffer.
// Text equality trims the Unicode White_Space set (UTF-8) from both ends; pattern
// containment is a literal, case-sensitive substring test on the UTF-8 bytes.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "cell.hpp"
#include "cell_value.hpp"
#include "text/white_space.hpp"

namespace tabulon {

// A literal pattern: matches any text containing it as a contiguous byte run; the empty
// pattern matches every text. Holds a view, so the pattern text must outlive it.
class LiteralPattern {
public:
    explicit LiteralPattern(std::string_view needle) noexcept : needle_(needle) {}
    std::string_view text() const noexcept { return needle_; }

    bool found_in(std::string_view text) const noexcept {
        const std::size_t n = needle_.size();
        if (n == 0) return true;
        if (text.size() < n) return false;
        if (text.size() > kShortText) return found_in_long(text);
        // Short texts (most cells): a plain loop testing the needle's first and last bytes,
        // inlined into the scan, with a full compare only on a two-byte hit.
        const char first = needle_.front(), last = needle_.back();
        const char* p = text.data();
        const std::size_t starts = text.size() - n + 1;
        for (std::size_t i = 0; i < starts; ++i)
            if (p[i] == first && p[i + n - 1] == last && std::memcmp(p + i, needle_.data(), n) == 0) return true;
        return false;
    }

private:
    static constexpr std::size_t kShortText = 64;
    // Linear-time search, so a long text full of near misses costs no quadratic time.
    bool found_in_long(std::string_view text) const noexcept;

    std::string_view needle_;
};

// The kinds of value whose value text could contain (or equal) `needle`. Integer, Number,
// Bool, DateTime and Empty texts are drawn from small alphabets, so a needle holding any
// other byte rules them out before rendering, which costs more than the test itself.
class KindScreen {
public:
    explicit KindScreen(std::string_view needle) noexcept;
    bool admits(ValueKind kind) const noexcept { return (admitted_ >> static_cast<unsigned>(kind)) & 1u; }
    // Every byte a value text of `kind` can hold (all bytes for Text).
    static std::string_view alphabet(ValueKind kind) noexcept;

private:
    unsigned admitted_ = 0;
};

// Cell tests for the scans: literal containment and trimmed equality on the value text.
class ContainsText {
public:
    explicit ContainsText(std::string_view pattern) noexcept : pattern_(pattern), screen_(pattern) {}
    bool operator()(const CellData& data) const noexcept {
        if (!screen_.admits(data.value.kind())) return false;
        char buffer[kValueTextBufferSize];
        return pattern_.found_in(value_text_view(data.value, buffer));
    }
    const LiteralPattern& pattern() const noexcept { return pattern_; }

private:
    LiteralPattern pattern_;
    KindScreen screen_;
};

class EqualsTrimmedText {
public:
    // `value` is trimmed once here; the view must outlive the test.
    explicit EqualsTrimmedText(std::string_view value) noexcept
        : wanted_(trim_white_space(value)), screen_(wanted_) {}
    bool operator()(const CellData& data) const noexcept {
        if (!screen_.admits(data.value.kind())) return false;
        char buffer[kValueTextBufferSize];
        return trim_white_space(value_text_view(data.value, buffer)) == wanted_;
    }

private:
    std::string_view wanted_;
    KindScreen screen_;
};

}  // namespace tabulon
