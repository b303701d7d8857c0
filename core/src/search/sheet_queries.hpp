// Queries on a whole sheet that read its cell map instead of a cell list: the rectangular
// range query (its cells sorted by parallel_sort_by_key) and the constant-time coordinate
// and value lookups. The caller holds the
// sheet's shared lock for the whole call, so the map and its keys (always equal to the
// coordinates of the cells they file) do not change underneath.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sheet.hpp"

namespace tabulon {

// Absent bounds default to rows 1..1048576 and columns 1..16384; so row 0, column 0 and
// cells beyond the defaults are found only through explicit bounds.
struct CellRange {
    std::optional<std::uint32_t> start_row;
    std::optional<std::uint32_t> end_row;
    std::optional<std::uint16_t> start_col;
    std::optional<std::uint16_t> end_col;
};

inline constexpr std::uint32_t kDefaultEndRow = 1048576;
inline constexpr std::uint16_t kDefaultEndColumn = 16384;

// The sheet's cells inside the range, ascending by row, then column. Only the cells
// inside are sorted.
std::vector<CellRef> cells_in_range(const SheetContent& sheet, const CellRange& range = {});

// The cell stored at (row, col), or null; one map probe.
CellRef stored_cell_at(const SheetContent& sheet, std::uint32_t row, std::uint16_t col);
// Its value text, or nullopt when no cell is stored there.
std::optional<std::string> stored_value_at(const SheetContent& sheet, std::uint32_t row, std::uint16_t col);

}  // namespace tabulon
