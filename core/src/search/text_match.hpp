// The two text rules of the cell searches and access to a cell's value text. Nothing here
// allocates: texts are compared in place, numbers rendered into a stack buffer.
// Text equality trims the Unicode White_Space set (UTF-8) from both ends; pattern
// containment is a literal, case-sensitive substring test on the UTF-8 bytes.
#pragma once

#include <string_view>

#include "cell.hpp"
#include "cell_value.hpp"

namespace tabulon {

// `text` without leading and trailing White_Space characters (U+0009..U+000D, U+0020,
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trim_white_space(std::string_view text) noexcept;

// A literal pattern: matches any text containing it as a contiguous byte run; the empty
// pattern matches every text. Holds a view, so the pattern text must outlive it.
class LiteralPattern {
public:
    explicit LiteralPattern(std::string_view needle) noexcept : needle_(needle) {}
    bool found_in(std::string_view text) const noexcept;
    std::string_view text() const noexcept { return needle_; }

private:
    std::string_view needle_;
};

// Calls f(data, value_text) under the cell's shared lock (frozen cells: no lock). The text
// view lives only during the call.
template <class F>
decltype(auto) read_value_text(const Cell& cell, F&& f) {
    return cell.read([&](const CellData& data) -> decltype(auto) {
        char buffer[kValueTextBufferSize];
        return f(data, value_text_view(data.value, buffer));
    });
}

}  // namespace tabulon
