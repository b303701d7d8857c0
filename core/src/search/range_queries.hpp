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
#include "search/cell_search.hpp"

namespace tabulon {

// First cell at (row, col), or null.
CellRef find_cell_by_coords(std::uint32_t row, std::uint16_t col, CellList cells);
// Value text of that cell; nullopt (not the empty text) when no cell is there.
std::optional<std::string> find_value_by_coords(std::uint32_t row, std::uint16_t col, CellList cells);

// Outcome of find_cell_by_letter. `incomplete_reference` is set when `letter` yields no
// column or no row (no cell was examined; the binding raises its own error quoting the
// text); otherwise `cell` is the first cell at the reference, or null.
struct LetterSearch {
    bool incomplete_reference = false;
    CellRef cell;
};
// `letter` is read as an A1 reference (any case, "$" markers accepted) before any cell
// is examined, so an incomplete reference fails even on an empty list.
LetterSearch find_cell_by_letter(std::string_view letter, CellList cells);

// Cells with start_row <= row <= end_row (any column), or start_col <= column <= end_col.
std::vector<CellRef> find_cells_range_rows(std::uint32_t start_row, std::uint32_t end_row, CellList cells);
std::vector<CellRef> find_cells_range_cols(std::uint16_t start_col, std::uint16_t end_col, CellList cells);

// Value texts, in list order, of the cells in column `col` whose row occurs in `rows`
// (one text per qualifying cell however often its row is repeated; no placeholders).
// `rows` is scanned linearly for each cell of the column.
std::vector<std::string> find_values_by_col_rows(std::uint16_t col, std::span<const std::uint32_t> rows,
                                                 CellList cells);
// The same for the cells in row `row` whose column occurs in `cols`.
std::vector<std::string> find_values_by_row_cols(std::uint32_t row, std::span<const std::uint16_t> cols,
                                                 CellList cells);

}  // namespace tabulon
