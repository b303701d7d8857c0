// Searches of cell lists by value text: text equality, literal containment and pairs of
// marker texts. A cell list is an ordered span of cell handles owned by the caller (a
// sheet's ordered cells or a list built by the binding); it may repeat cells and mix
// sheets. First-match results are the earliest match in list order and list results keep
// list order, whatever the pool does. Each cell is read under its shared lock (frozen
// cells without locking), one cell at a time; the caller holds any sheet lock needed.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "cell.hpp"

namespace tabulon {

using CellList = std::span<const CellRef>;

// Text equality: both texts trimmed of White_Space, then compared byte for byte.
// A null result means no cell matched.
CellRef first_cell_equal_trimmed(std::string_view value, CellList cells);
std::vector<CellRef> cells_equal_trimmed(std::string_view value, CellList cells);

// Literal containment: the value text contains `needle` as written (a byte substring: no
// metacharacters, not trimmed, case-sensitive; the empty needle is in every text).
CellRef first_cell_containing(std::string_view needle, CellList cells);
std::vector<CellRef> cells_containing(std::string_view needle, CellList cells);
// Containment among the cells with column <= col_stop, or with row <= row_stop.
std::vector<CellRef> cells_containing_up_to_column(std::string_view needle, std::uint16_t col_stop, CellList cells);
std::vector<CellRef> cells_containing_up_to_row(std::string_view needle, std::uint32_t row_stop, CellList cells);

// Marker scan, sequential in list order with one `inside` flag: a cell containing
// `before` while outside opens; otherwise a cell containing `after` while inside closes.
// Returns the opening and closing cells in list order.
std::vector<CellRef> marker_cells(std::string_view before, std::string_view after, CellList cells);
// Every cell of the list (all columns, list order) whose row lies in the band of the first
// two markers' rows, both inclusive; from the first marker's row on when there is only
// one; empty without markers or when the first row exceeds the second.
std::vector<CellRef> cells_between_markers(std::string_view before, std::string_view after, CellList cells);

}  // namespace tabulon
