// The search functions of tabulon.readable. Each joins the table, in this order, with the
// issue that implements it:
//   find_cell_by_coords, find_value_by_coords, find_cell_by_regex, find_cell_by_str,
//   find_cell_by_letter, find_cells_by_regex, find_cells_by_str,
//   find_cells_for_rows_by_regex, find_cells_for_cols_by_regex, find_cells_multi_regex,
//   find_cells_between_regex, find_cells_range_rows, find_cells_range_cols,
//   find_values_by_col_rows, find_values_by_row_cols
// e.g. py::function<"find_cell_by_coords(row, col, cells)\n--\n\n", &find_cell_by_coords>().
#include "functions.hpp"

namespace tabulon::bindings {

std::span<PyMethodDef> readable_functions() { return {}; }

}  // namespace tabulon::bindings
