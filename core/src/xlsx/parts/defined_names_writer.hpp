// The <definedName> elements of a workbook part: the book's names, checked, and each
// filtered sheet's hidden filter name. Shared by the writer of new files and the writer of
// opened ones, so both refuse and order names alike.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report_objects.hpp"
#include "result.hpp"

namespace tabulon::xlsx {

struct DefinedNamePlan {
    const DefinedName* name = nullptr;  // or the hidden filter name of sheet `sheet`
    std::optional<std::size_t> sheet;   // position in the written sheet list
    std::string filter_range;
};

// The book's names, each refused (naming it) when the spreadsheet cannot hold it, when its
// scope is a sheet `sheet_position` does not know, when it repeats in its scope, or when a
// table has its name; `table_names` holds (folded name, sheet) pairs.
[[nodiscard]] Result<std::vector<DefinedNamePlan>> plan_defined_names(
    const std::vector<DefinedName>& names, const std::function<std::optional<std::size_t>(std::string_view)>& sheet_position,
    const std::vector<std::pair<std::string, std::string>>& table_names);

// The hidden name of the autofilter of the sheet at `position`.
DefinedNamePlan filter_name_plan(std::size_t position, std::string_view sheet_name, const CellArea& filter);

// Sorted by name, as spreadsheets list them, and written as <definedName> elements.
void append_defined_names(std::vector<DefinedNamePlan>& names, std::string& out);

}  // namespace tabulon::xlsx
