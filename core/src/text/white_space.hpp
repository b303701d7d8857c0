// Trimming the Unicode White_Space set from UTF-8 text: the rule behind text equality in
// the cell searches. Works in place, allocates nothing.
#pragma once

#include <string_view>

namespace tabulon {

// `text` without leading and trailing White_Space characters (U+0009..U+000D, U+0020,
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trim_white_space(std::string_view text) noexcept;

}  // namespace tabulon
