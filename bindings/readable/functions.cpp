// The search functions of tabulon.readable, over a caller's sequence of ReadableCell
// handles, registered in this order: one row each (see searches/entry_kinds.hpp).
#include "module/functions.hpp"
#include "search/cell_search.hpp"
#include "search/range_queries.hpp"
#include "searches/entry_kinds.hpp"

namespace tabulon::bindings {

namespace {

using search::function;

PyMethodDef kFunctions[] = {
    function<"find_cell_by_coords(row, col)", &first_cell_at>(),
    function<"find_value_by_coords(row, col)", &first_value_at>(),
    function<"find_cell_by_regex(regex)", &first_cell_containing>(),
    // Text equality of the trimmed texts (the sheet methods of this name test containment).
    function<"find_cell_by_str(value)", &first_cell_equal_trimmed>(),
    function<"find_cell_by_letter(letter)", &cell_at_reference>(),
    function<"find_cells_by_regex(regex)", &cells_containing>(),
    function<"find_cells_by_str(value)", &cells_equal_trimmed>(),
    function<"find_cells_for_rows_by_regex(regex, col_stop)", &cells_containing_up_to_column>(),
    function<"find_cells_for_cols_by_regex(regex, row_stop)", &cells_containing_up_to_row>(),
    function<"find_cells_multi_regex(before_regex, after_regex)", &marker_cells>(),
    function<"find_cells_between_regex(before_regex, after_regex)", &cells_between_markers>(),
    function<"find_cells_range_rows(start_row, end_row)", &cells_in_rows>(),
    function<"find_cells_range_cols(start_col, end_col)", &cells_in_columns>(),
    function<"find_values_by_col_rows(col, rows)", &values_in_column_at_rows>(),
    function<"find_values_by_row_cols(row, cols)", &values_in_row_at_columns>(),
};

}  // namespace

std::span<PyMethodDef> readable_functions() { return kFunctions; }

}  // namespace tabulon::bindings
