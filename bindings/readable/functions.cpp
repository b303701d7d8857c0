// The search functions of tabulon.readable, over a caller's sequence of ReadableCell
// handles, registered in this order. Each converts every argument first, then runs its
// search with the interpreter lock released (nothing Python inside) and builds the
// result after re-acquiring it; the converted cell list is dropped last.
#include <cstdint>
#include <string_view>
#include <vector>

#include "functions.hpp"
#include "py/allow_threads.hpp"
#include "py/entry_points.hpp"
#include "readable/list_arguments.hpp"
#include "readable/readable_objects.hpp"
#include "readable/readable_results.hpp"
#include "search/cell_search.hpp"
#include "search/range_queries.hpp"
#include "search_results.hpp"

namespace tabulon::bindings {

namespace {

// The cells argument is always last.
std::vector<CellRef> cells_argument(py::Args& args) {
    const int last = args.size() - 1;
    return to_cell_list(args[last], args.name(last));
}

py::Owned fn_find_cell_by_coords(py::Args& args) {
    const std::uint32_t row = args.u32(0);
    const std::uint16_t col = args.u16(1);
    const std::vector<CellRef> cells = cells_argument(args);
    return found(py::allow_threads([&] { return tabulon::first_cell_at(row, col, cells); }));
}

py::Owned fn_find_value_by_coords(py::Args& args) {
    const std::uint32_t row = args.u32(0);
    const std::uint16_t col = args.u16(1);
    const std::vector<CellRef> cells = cells_argument(args);
    return found_value(py::allow_threads([&] { return tabulon::first_value_at(row, col, cells); }));
}

py::Owned fn_find_cell_by_regex(py::Args& args) {
    const std::string_view regex = args.str(0);
    const std::vector<CellRef> cells = cells_argument(args);
    return found(py::allow_threads([&] { return tabulon::first_cell_containing(regex, cells); }));
}

// Text equality of the trimmed texts (the sheet methods of this name test containment).
py::Owned fn_find_cell_by_str(py::Args& args) {
    const std::string_view value = args.str(0);
    const std::vector<CellRef> cells = cells_argument(args);
    return found(py::allow_threads([&] { return tabulon::first_cell_equal_trimmed(value, cells); }));
}

py::Owned fn_find_cell_by_letter(py::Args& args) {
    const std::string_view letter = args.str(0);
    const std::vector<CellRef> cells = cells_argument(args);
    return found(take_result(py::allow_threads([&] { return tabulon::cell_at_reference(letter, cells); }), args[0]));
}

py::Owned fn_find_cells_by_regex(py::Args& args) {
    const std::string_view regex = args.str(0);
    const std::vector<CellRef> cells = cells_argument(args);
    return found(py::allow_threads([&] { return tabulon::cells_containing(regex, cells); }));
}

py::Owned fn_find_cells_by_str(py::Args& args) {
    const std::string_view value = args.str(0);
    const std::vector<CellRef> cells = cells_argument(args);
    return found(py::allow_threads([&] { return tabulon::cells_equal_trimmed(value, cells); }));
}

py::Owned fn_find_cells_for_rows_by_regex(py::Args& args) {
    const std::string_view regex = args.str(0);
    const std::uint16_t col_stop = args.u16(1);
    const std::vector<CellRef> cells = cells_argument(args);
    return found(py::allow_threads([&] { return tabulon::cells_containing_up_to_column(regex, col_stop, cells); }));
}

py::Owned fn_find_cells_for_cols_by_regex(py::Args& args) {
    const std::string_view regex = args.str(0);
    const std::uint32_t row_stop = args.u32(1);
    const std::vector<CellRef> cells = cells_argument(args);
    return found(py::allow_threads([&] { return tabulon::cells_containing_up_to_row(regex, row_stop, cells); }));
}

py::Owned fn_find_cells_multi_regex(py::Args& args) {
    const std::string_view before = args.str(0);
    const std::string_view after = args.str(1);
    const std::vector<CellRef> cells = cells_argument(args);
    return found(py::allow_threads([&] { return tabulon::marker_cells(before, after, cells); }));
}

py::Owned fn_find_cells_between_regex(py::Args& args) {
    const std::string_view before = args.str(0);
    const std::string_view after = args.str(1);
    const std::vector<CellRef> cells = cells_argument(args);
    return found(py::allow_threads([&] { return tabulon::cells_between_markers(before, after, cells); }));
}

py::Owned fn_find_cells_range_rows(py::Args& args) {
    const std::uint32_t start = args.u32(0);
    const std::uint32_t end = args.u32(1);
    const std::vector<CellRef> cells = cells_argument(args);
    return found(py::allow_threads([&] { return tabulon::cells_in_rows(start, end, cells); }));
}

py::Owned fn_find_cells_range_cols(py::Args& args) {
    const std::uint16_t start = args.u16(0);
    const std::uint16_t end = args.u16(1);
    const std::vector<CellRef> cells = cells_argument(args);
    return found(py::allow_threads([&] { return tabulon::cells_in_columns(start, end, cells); }));
}

py::Owned fn_find_values_by_col_rows(py::Args& args) {
    const std::uint16_t col = args.u16(0);
    const std::vector<std::uint32_t> rows = to_row_list(args[1], args.name(1));
    const std::vector<CellRef> cells = cells_argument(args);
    return found_values(py::allow_threads([&] { return tabulon::values_in_column_at_rows(col, rows, cells); }));
}

py::Owned fn_find_values_by_row_cols(py::Args& args) {
    const std::uint32_t row = args.u32(0);
    const std::vector<std::uint16_t> cols = to_column_list(args[1], args.name(1));
    const std::vector<CellRef> cells = cells_argument(args);
    return found_values(py::allow_threads([&] { return tabulon::values_in_row_at_columns(row, cols, cells); }));
}

PyMethodDef kFunctions[] = {
    py::function<"find_cell_by_coords(row, col, cells)\n--\n\n", &fn_find_cell_by_coords>(),
    py::function<"find_value_by_coords(row, col, cells)\n--\n\n", &fn_find_value_by_coords>(),
    py::function<"find_cell_by_regex(regex, cells)\n--\n\n", &fn_find_cell_by_regex>(),
    py::function<"find_cell_by_str(value, cells)\n--\n\n", &fn_find_cell_by_str>(),
    py::function<"find_cell_by_letter(letter, cells)\n--\n\n", &fn_find_cell_by_letter>(),
    py::function<"find_cells_by_regex(regex, cells)\n--\n\n", &fn_find_cells_by_regex>(),
    py::function<"find_cells_by_str(value, cells)\n--\n\n", &fn_find_cells_by_str>(),
    py::function<"find_cells_for_rows_by_regex(regex, col_stop, cells)\n--\n\n", &fn_find_cells_for_rows_by_regex>(),
    py::function<"find_cells_for_cols_by_regex(regex, row_stop, cells)\n--\n\n", &fn_find_cells_for_cols_by_regex>(),
    py::function<"find_cells_multi_regex(before_regex, after_regex, cells)\n--\n\n", &fn_find_cells_multi_regex>(),
    py::function<"find_cells_between_regex(before_regex, after_regex, cells)\n--\n\n", &fn_find_cells_between_regex>(),
    py::function<"find_cells_range_rows(start_row, end_row, cells)\n--\n\n", &fn_find_cells_range_rows>(),
    py::function<"find_cells_range_cols(start_col, end_col, cells)\n--\n\n", &fn_find_cells_range_cols>(),
    py::function<"find_values_by_col_rows(col, rows, cells)\n--\n\n", &fn_find_values_by_col_rows>(),
    py::function<"find_values_by_row_cols(row, cols, cells)\n--\n\n", &fn_find_values_by_row_cols>(),
};

}  // namespace

std::span<PyMethodDef> readable_functions() { return kFunctions; }

}  // namespace tabulon::bindings
