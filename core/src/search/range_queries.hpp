// Searches of cell lists by position: coordinates, A1 references, row and column bands,
// and value texts picked by rows or columns. Same contract as the cell searches: list
// order decides first matches and the order of every result; every bound is inclusive and
// a band whose start exceeds its end selects nothing. Cells are read one at a time under
// their shared locks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cell.hpp"
#include "coordinates.hpp"
#include "result.hpp"
#include "search/cell_search.hpp"

namespace tabulon {

// First cell at (row, col), or null.
CellRef first_cell_at(std::uint32_t row, std::uint16_t col, CellList cells);
// Value text of that cell; nullopt (not the empty text) when no cell is there.
std::optional<std::string> first_value_at(std::uint32_t row, std::uint16_t col, CellList cells);

// The coordinate an A1 reference names (any case, "$" markers accepted), or an Error
// (ReferenceInvalid) when it yields no column or no row.
Result<Coordinate> read_a1_reference(std::string_view reference);
// The first cell at the A1 reference `reference` (any case, "$" markers accepted), or
// null. The reference is read before any cell is examined, so one without a column or a
// row is an Error (ReferenceInvalid) even on an empty list.
Result<CellRef> cell_at_reference(std::string_view reference, CellList cells);

// Cells with start_row <= row <= end_row (any column), or start_col <= column <= end_col.
std::vector<CellRef> cells_in_rows(std::uint32_t start_row, std::uint32_t end_row, CellList cells);
std::vector<CellRef> cells_in_columns(std::uint16_t start_col, std::uint16_t end_col, CellList cells);

// Value texts, in list order, of the cells in column `col` whose row occurs in `rows`
// (one text per qualifying cell however often its row is repeated; no placeholders).
// `rows` is scanned linearly for each cell of the column.
std::vector<std::string> values_in_column_at_rows(std::uint16_t col, std::span<const std::uint32_t> rows,
                                                 CellList cells);
// The same for the cells in row `row` whose column occurs in `cols`.
std::vector<std::string> values_in_row_at_columns(std::uint32_t row, std::span<const std::uint16_t> cols,
                                                 CellList cells);

}  // namespace tabulon
