#pragma once

// What a number format code says about the values it shows; shared by the file reader
// (which cells hold dates) and the column fitting (how wide a shown value is).

#include <string_view>

namespace tabulon {

// True when the code shows a date or a time: a day, month, year, hour or second token
// outside quoted text, bracketed sections and escaped, padding or fill characters.
bool is_date_format_code(std::string_view code) noexcept;

}  // namespace tabulon
