// Decimal layouts of doubles shared by the value text and the JSON export. Both start
// from the shortest digit string that reads back as the same double and differ only in
// where the point goes and when an exponent is used.
#pragma once

#include <cstddef>

namespace tabulon::detail {

// Shortest round-trip digits of a finite non-zero double: value = 0.d1d2...dn * 10^exponent,
// i.e. 10^(exponent-1) <= |value| < 10^exponent.
struct ShortestDigits {
    char digits[20];
    int count;
    int exponent;
    bool negative;
};

ShortestDigits shortest_digits(double value) noexcept;

// Longest output of write_json_float ("-1.2345678901234567e-308" and the like).
inline constexpr std::size_t kJsonFloatMax = 32;

// Plain positional notation, never an exponent: "NaN", "inf", "-inf", "-0", "1", "0.0000001".
// `out` must hold at least 330 bytes. Returns the length written.
std::size_t write_plain_float(double value, char* out) noexcept;

// The export format of a finite double: "0.0", "-0.0", "20.0", "22.5", "0.00001", "1e16",
// "1.5e-7". `out` must hold kJsonFloatMax bytes. Returns the length written.
std::size_t write_json_float(double value, char* out) noexcept;

}  // namespace tabulon::detail
