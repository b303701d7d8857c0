// Small pieces the report-object part readers and writers share: ranges as A1 text,
// option values as formula text and back, colours, and the names of the vocabularies'
// choices in the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "report_objects.hpp"

namespace tabulon::xlsx {

// "A1" for one cell, "A1:D20" otherwise; `absolute` gives "$A$1:$D$20".
void append_area(const CellArea& area, std::string& out, bool absolute = false);
std::string area_text(const CellArea& area);
// "A1" or "A1:D20" (with or without "$"); the first range of a space-separated list.
std::optional<CellArea> parse_area(std::string_view text) noexcept;

// A number or a formula given as an option value, as the file stores it (no leading "=").
// Empty for anything else.
std::string formula_text(const OptionValue* value);
// The option value a formula read from a file stands for: an int or float when it is
// a plain number, else the text.
OptionValue formula_value(std::string_view formula);

// "#RRGGBB" -> "FFRRGGBB"; and back (an ARGB or RGB text of the file, case kept upper).
std::string argb_of(std::string_view color);
std::optional<std::string> color_of(std::string_view argb);

void append_attribute(std::string& out, std::string_view name, std::string_view value);
void append_uint_text(std::string& out, std::uint64_t value);
void append_number_text(std::string& out, double value);

inline constexpr std::string_view kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kRelationshipNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

}  // namespace tabulon::xlsx
