/*
 * Implements the Sheet search methods. Each converts its Python arguments first, runs one core
 * search under the sheet's shared lock, and builds new Cell handles or a str only after read
 * returns. Converting first means a bad argument raises before any lock is taken. The interpreter
 * lock is never released here.
 */
#include "sheet_search.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

#include "search/cell_search.hpp"
#include "search/range_queries.hpp"
#include "search/sheet_queries.hpp"
#include "search_results.hpp"

namespace tabulon::bindings {

namespace {

// Runs search(ordered cells) under the sheet's shared lock.
template <class Search>
auto over_ordered_cells(SheetObject* self, Search&& search) {
    // The ordered cells are taken inside the lock and used only by the search. The search result
    // is returned out of read, so nothing borrowed from the sheet outlives the lock.
    return self->value->read([&](const SheetContent& sheet) { return search(sheet.ordered_cells()); });
}

}  // namespace

py::Owned sheet_find_cell_by_regex(SheetObject* self, py::Args& args) {
    const std::string_view regex = args.str(0);
    // first_cell_containing can find nothing; found_cell then returns None.
    return found_cell<CellObject>(
        over_ordered_cells(self, [&](CellList cells) { return first_cell_containing(regex, cells); }));
}

py::Owned sheet_find_cell_by_letter(SheetObject* self, py::Args& args) {
    const std::string_view letter = args.str(0);
    // The Result of cell_at_reference goes through take_result together with the letter argument,
    // outside the lock, before any handle is built.
    return found_cell<CellObject>(take_result(
        over_ordered_cells(self, [&](CellList cells) { return cell_at_reference(letter, cells); }), args[0]));
}

py::Owned sheet_find_cells_by_regex(SheetObject* self, py::Args& args) {
    const std::string_view regex = args.str(0);
    return found_cells<CellObject>(
        over_ordered_cells(self, [&](CellList cells) { return cells_containing(regex, cells); }));
}

py::Owned sheet_find_cells_by_str(SheetObject* self, py::Args& args) {
    const std::string_view value = args.str(0);
    return found_cells<CellObject>(over_ordered_cells(self, [&](CellList cells) { return cells_equal_trimmed(value, cells); }));
}

py::Owned sheet_find_cells_for_rows_by_regex(SheetObject* self, py::Args& args) {
    const std::string_view regex = args.str(0);
    // The column bound is converted as u16, like every column here; row bounds are u32.
    const std::uint16_t col_stop = args.u16(1);
    return found_cells<CellObject>(over_ordered_cells(
        self, [&](CellList cells) { return cells_containing_up_to_column(regex, col_stop, cells); }));
}

py::Owned sheet_find_cells_for_cols_by_regex(SheetObject* self, py::Args& args) {
    const std::string_view regex = args.str(0);
    const std::uint32_t row_stop = args.u32(1);
    return found_cells<CellObject>(over_ordered_cells(
        self, [&](CellList cells) { return cells_containing_up_to_row(regex, row_stop, cells); }));
}

py::Owned sheet_find_cells_multi_regex(SheetObject* self, py::Args& args) {
    const std::string_view before = args.str(0);
    const std::string_view after = args.str(1);
    return found_cells<CellObject>(
        over_ordered_cells(self, [&](CellList cells) { return marker_cells(before, after, cells); }));
}

py::Owned sheet_find_cells_between_regex(SheetObject* self, py::Args& args) {
    const std::string_view before = args.str(0);
    const std::string_view after = args.str(1);
    return found_cells<CellObject>(
        over_ordered_cells(self, [&](CellList cells) { return cells_between_markers(before, after, cells); }));
}

py::Owned sheet_find_cells_range_rows(SheetObject* self, py::Args& args) {
    // Both bounds are passed to the core exactly as given; their order is not checked here.
    const std::uint32_t start_row = args.u32(0);
    const std::uint32_t end_row = args.u32(1);
    return found_cells<CellObject>(
        over_ordered_cells(self, [&](CellList cells) { return cells_in_rows(start_row, end_row, cells); }));
}

py::Owned sheet_find_cells_range_cols(SheetObject* self, py::Args& args) {
    const std::uint16_t start_col = args.u16(0);
    const std::uint16_t end_col = args.u16(1);
    return found_cells<CellObject>(
        over_ordered_cells(self, [&](CellList cells) { return cells_in_columns(start_col, end_col, cells); }));
}

py::Owned sheet_find_value_by_coords(SheetObject* self, py::Args& args) {
    const std::uint32_t row = args.u32(0);
    const std::uint16_t col = args.u16(1);
    // stored_value_at takes the whole sheet rather than its ordered cells, so read is called
    // directly. An absent value becomes None.
    return found_value(self->value->read([&](const SheetContent& sheet) { return stored_value_at(sheet, row, col); }));
}

}  // namespace tabulon::bindings
