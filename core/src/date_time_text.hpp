// Text form of a DateTime, shared by the value text (blank separator) and the JSON export
// ("T" separator): zero-padded fields, a signed year outside 0..9999, and a fraction of
// 3, 6 or 9 digits only when the sub-second part is not zero.
#pragma once

#include <cstddef>

#include "cell_value.hpp"

namespace tabulon::detail {

// Longest output: a signed ten-digit year and nine fraction digits.
inline constexpr std::size_t kDateTimeTextMax = 48;

// Writes into `out` (kDateTimeTextMax bytes) and returns the length.
std::size_t write_date_time(const DateTime& value, char separator, char* out) noexcept;

}  // namespace tabulon::detail
