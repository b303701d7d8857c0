// A table part read back as a table object: range, name, header and totals rows,
// filter, style and banding, and its columns' headers, totals functions and labels.
#pragma once

#include <optional>
#include <string_view>

#include "report_objects.hpp"
#include "result.hpp"

namespace tabulon::xlsx {

// nullopt for a table without a usable range.
[[nodiscard]] Result<std::optional<ReportObject>> read_table_part(std::string_view xml, std::string_view part);

}  // namespace tabulon::xlsx
