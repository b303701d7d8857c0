// Unicode simple case folding (one code point to one), for comparing names ignoring case
// the way spreadsheet programs do: Ÿ and ÿ, Σ, σ and ς, Ａ and ａ are equal.
#pragma once

#include <string>
#include <string_view>

namespace tabulon {

char32_t simple_case_fold(char32_t code_point) noexcept;

// `text` with every character folded; bytes that are not UTF-8 are kept as they are.
std::string case_folded(std::string_view text);

}  // namespace tabulon
