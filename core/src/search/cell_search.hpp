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
#include "result.hpp"

namespace tabulon {

using CellList = std::span<const CellRef>;

// Text equality: both texts trimmed of White_Space, then compared byte for byte.
// A null result means no cell matched.
CellRef find_cell_by_str(std::string_view value, CellList cells);
std::vector<CellRef> find_cells_by_str(std::string_view value, CellList cells);

// Literal containment: the value text contains `regex` as written (no metacharacters, not
// trimmed, case-sensitive; the empty pattern matches every cell). Patterns are prepared
// before any cell is read; an Error (carrying the preparation message) is never produced
// by the literal matcher but stays part of the contract.
Result<CellRef> find_cell_by_regex(std::string_view regex, CellList cells);
Result<std::vector<CellRef>> find_cells_by_regex(std::string_view regex, CellList cells);
// Containment among the cells with column <= col_stop, or with row <= row_stop.
Result<std::vector<CellRef>> find_cells_for_rows_by_regex(std::string_view regex, std::uint16_t col_stop,
                                                          CellList cells);
Result<std::vector<CellRef>> find_cells_for_cols_by_regex(std::string_view regex, std::uint32_t row_stop,
                                                          CellList cells);

// Marker scan, sequential in list order with one `inside` flag: a cell containing
// `before_regex` while outside opens; otherwise a cell containing `after_regex` while
// inside closes. Returns the opening and closing cells in list order.
Result<std::vector<CellRef>> find_cells_multi_regex(std::string_view before_regex, std::string_view after_regex,
                                                    CellList cells);
// Every cell of the list (all columns, list order) whose row lies in the band of the first
// two markers' rows, both inclusive; from the first marker's row on when there is only
// one; empty without markers or when the first row exceeds the second.
Result<std::vector<CellRef>> find_cells_between_regex(std::string_view before_regex, std::string_view after_regex,
                                                      CellList cells);

}  // namespace tabulon
