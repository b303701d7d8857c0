// The one thing the reader needs from the styles part: which cell formats (the `s`
// index of a cell) show numbers as dates or times. A format does when its number format
// is a built-in date/time format (ids 14-22, 45-47) or a custom code with date or time
// letters outside quoted text, escapes and [...] sections.
#pragma once

#include <string_view>
#include <vector>

#include "result.hpp"

namespace tabulon::xlsx {

struct CellFormats {
    std::vector<bool> is_date;  // by cell format index
    bool date(std::size_t index) const noexcept { return index < is_date.size() && is_date[index]; }
};

[[nodiscard]] Result<CellFormats> read_styles(std::string_view xml, std::string_view part);

bool is_date_format_code(std::string_view code) noexcept;

}  // namespace tabulon::xlsx
