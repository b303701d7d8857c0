// Moving a formula to another cell, as a spreadsheet does when it expands a shared
// formula: relative A1 references (cells, whole columns, whole rows) move by the offset,
// references anchored with '$' stay, and text in string literals, quoted sheet names and
// bracketed parts is copied untouched. A reference moved off the sheet becomes #REF!.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tabulon::xlsx {

// Appends `formula` (without a leading '=') moved by (rows, columns) to `out`.
void shift_formula(std::string_view formula, std::int64_t rows, std::int64_t columns, std::string& out);

// Appends `formula` with the "_xlfn." and "_xlws." prefixes, which files store before
// newer function names, removed outside string literals.
void strip_future_prefixes(std::string_view formula, std::string& out);

}  // namespace tabulon::xlsx
