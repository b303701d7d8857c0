// The Python class tabulon.readable.ReadableSheet: a read-only handle on one snapshot.
// Made only by the module's own methods (no constructor). Its searches release the
// interpreter lock around the work; get_value_cell and the getters keep it. The snapshot
// is never written, so its cells are read without locks; the sheet record's shared lock
// guards the name and merged ranges.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "coordinates.hpp"
#include "module/core_errors.hpp"
#include "py/allow_threads.hpp"
#include "py/entry_points.hpp"
#include "py/results.hpp"
#include "readable/list_arguments.hpp"
#include "readable/readable_objects.hpp"
#include "readable/readable_results.hpp"
#include "search/cell_search.hpp"
#include "search/range_queries.hpp"
#include "search/sheet_queries.hpp"
#include "search_results.hpp"

namespace tabulon::bindings {

namespace {

// Runs search(snapshot) without the interpreter lock. Nothing inside may touch a Python
// object; results are core values. The snapshot is immutable, so no lock is taken.
template <class Search>
auto search_snapshot(ReadableSheetObject* self, Search&& search) {
    const Snapshot& snapshot = *self->value;
    return py::allow_threads([&] { return search(snapshot); });
}

CellRef cell_at(const Snapshot& snapshot, std::optional<std::size_t> index) {
    return index ? snapshot.cells()[*index] : CellRef();
}

std::span<const CellRef> band_of(const Snapshot& snapshot, std::pair<std::size_t, std::size_t> band) {
    return snapshot.cells().subspan(band.first, band.second - band.first);
}

// --- getters ---------------------------------------------------------------------------

template <class F>
decltype(auto) read_sheet(ReadableSheetObject* self, F&& f) {
    return self->value->sheet()->read(std::forward<F>(f));
}

py::Owned sheet_name(ReadableSheetObject* self) {
    return py::str(read_sheet(self, [](const SheetContent& c) { return c.name(); }));
}

py::Owned sheet_max_row(ReadableSheetObject* self) { return py::unsigned_integer(self->value->max_row()); }

py::Owned sheet_max_column(ReadableSheetObject* self) { return py::unsigned_integer(self->value->max_column()); }

py::Owned sheet_cells(ReadableSheetObject* self) {
    const std::span<const CellRef> cells = self->value->cells();
    return found(std::vector<CellRef>(cells.begin(), cells.end()));
}

py::Owned sheet_merge_cells(ReadableSheetObject* self) {
    const std::vector<MergeRange> ranges = read_sheet(self, [](const SheetContent& c) { return c.merge_ranges(); });
    return py::list_of(ranges, [](const MergeRange& r) {
        return py::tuple_of(py::unsigned_integer(r.start_row), py::unsigned_integer(r.end_row),
                            py::unsigned_integer(r.start_col), py::unsigned_integer(r.end_col));
    });
}

py::Owned sheet_repr(ReadableSheetObject* self) {
    // The name may hold any character, NUL included.
    const std::string name = read_sheet(self, [](const SheetContent& c) { return c.name(); });
    return py::str("ReadableSheet (" + name + ") cells: " + std::to_string(self->value->size()));
}

// --- the lookup that keeps the interpreter lock ------------------------------------------

py::Owned sheet_get_value_cell(ReadableSheetObject* self, py::Args& args) {
    const std::uint32_t row = args.u32(0);
    const std::uint16_t col = args.u16(1);
    const Snapshot& snapshot = *self->value;
    const std::optional<std::size_t> at = snapshot.index_of(row, col);
    return py::str(at ? snapshot.text(*at) : std::string_view());
}

// --- searches without the interpreter lock ----------------------------------------------
// Containment scans the snapshot's joined texts, row bands are index ranges of the ordered
// cells and coordinates are looked up in the snapshot's index; each gives exactly what the
// list operation on the ordered cells gives.

py::Owned sheet_get_cells_by_range(ReadableSheetObject* self, py::Args& args) {
    const std::uint32_t start_row = args.optional_u32(0).value_or(1);
    const std::uint32_t end_row = args.optional_u32(1).value_or(kDefaultEndRow);
    const std::uint16_t start_col = args.optional_u16(2).value_or(1);
    const std::uint16_t end_col = args.optional_u16(3).value_or(kDefaultEndColumn);
    return found(search_snapshot(self, [&](const Snapshot& s) {
        return tabulon::cells_in_columns(start_col, end_col, band_of(s, s.row_band(start_row, end_row)));
    }));
}

// Also find_cell_by_str: containment, unlike the module function of that name.
py::Owned sheet_find_cell_by_regex(ReadableSheetObject* self, py::Args& args) {
    const std::string_view regex = args.str(0);
    return found(search_snapshot(self, [&](const Snapshot& s) { return cell_at(s, s.first_containing(regex)); }));
}

py::Owned sheet_find_cell_by_coords(ReadableSheetObject* self, py::Args& args) {
    const std::uint32_t row = args.u32(0);
    const std::uint16_t col = args.u16(1);
    return found(search_snapshot(self, [&](const Snapshot& s) { return cell_at(s, s.index_of(row, col)); }));
}

py::Owned sheet_find_cell_by_letter(ReadableSheetObject* self, py::Args& args) {
    const std::string_view letter = args.str(0);
    const std::optional<CellRef> cell = search_snapshot(self, [&](const Snapshot& s) -> std::optional<CellRef> {
        const std::optional<Coordinate> at = parse_a1_coordinate(letter);
        if (!at) return std::nullopt;
        return cell_at(s, s.index_of(at->row, at->column));
    });
    if (!cell) raise_error(Error{ErrorCode::ReferenceInvalid, std::string()}, args[0]);
    return found(CellRef(*cell));
}

py::Owned sheet_find_cells_by_regex(ReadableSheetObject* self, py::Args& args) {
    const std::string_view regex = args.str(0);
    return found(search_snapshot(self, [&](const Snapshot& s) { return s.cells_containing(regex); }));
}

py::Owned sheet_find_cells_by_str(ReadableSheetObject* self, py::Args& args) {
    const std::string_view value = args.str(0);
    return found(search_snapshot(self, [&](const Snapshot& s) { return s.cells_equal_trimmed(value); }));
}

py::Owned sheet_find_cells_for_rows_by_regex(ReadableSheetObject* self, py::Args& args) {
    const std::string_view regex = args.str(0);
    const std::uint16_t col_stop = args.u16(1);
    return found(search_snapshot(self, [&](const Snapshot& s) {
        std::vector<CellRef> cells = s.cells_containing(regex);
        std::erase_if(cells, [&](const CellRef& cell) { return cell->coordinate().column > col_stop; });
        return cells;
    }));
}

py::Owned sheet_find_cells_for_cols_by_regex(ReadableSheetObject* self, py::Args& args) {
    const std::string_view regex = args.str(0);
    const std::uint32_t row_stop = args.u32(1);
    return found(search_snapshot(
        self, [&](const Snapshot& s) { return s.cells_containing(regex, 0, s.row_band(0, row_stop).second); }));
}

py::Owned sheet_find_cells_multi_regex(ReadableSheetObject* self, py::Args& args) {
    const std::string_view before = args.str(0);
    const std::string_view after = args.str(1);
    return found(
        search_snapshot(self, [&](const Snapshot& s) { return tabulon::marker_cells(before, after, s.cells()); }));
}

py::Owned sheet_find_cells_between_regex(ReadableSheetObject* self, py::Args& args) {
    const std::string_view before = args.str(0);
    const std::string_view after = args.str(1);
    return found(search_snapshot(
        self, [&](const Snapshot& s) { return tabulon::cells_between_markers(before, after, s.cells()); }));
}

py::Owned sheet_find_cells_range_rows(ReadableSheetObject* self, py::Args& args) {
    const std::uint32_t start = args.u32(0);
    const std::uint32_t end = args.u32(1);
    return found(search_snapshot(self, [&](const Snapshot& s) {
        const std::span<const CellRef> band = band_of(s, s.row_band(start, end));
        return std::vector<CellRef>(band.begin(), band.end());
    }));
}

py::Owned sheet_find_cells_range_cols(ReadableSheetObject* self, py::Args& args) {
    const std::uint16_t start = args.u16(0);
    const std::uint16_t end = args.u16(1);
    return found(
        search_snapshot(self, [&](const Snapshot& s) { return tabulon::cells_in_columns(start, end, s.cells()); }));
}

py::Owned sheet_find_values_by_col_rows(ReadableSheetObject* self, py::Args& args) {
    const std::uint16_t col = args.u16(0);
    const std::vector<std::uint32_t> rows = to_row_list(args[1], args.name(1));
    return found_values(
        search_snapshot(self, [&](const Snapshot& s) { return tabulon::values_in_column_at_rows(col, rows, s.cells()); }));
}

py::Owned sheet_find_values_by_row_cols(ReadableSheetObject* self, py::Args& args) {
    const std::uint32_t row = args.u32(0);
    const std::vector<std::uint16_t> cols = to_column_list(args[1], args.name(1));
    return found_values(search_snapshot(self, [&](const Snapshot& s) {
        return tabulon::values_in_row_at_columns(row, cols, band_of(s, s.row_band(row, row)));
    }));
}

py::Owned sheet_find_value_by_coords(ReadableSheetObject* self, py::Args& args) {
    const std::uint32_t row = args.u32(0);
    const std::uint16_t col = args.u16(1);
    return found_value(search_snapshot(self, [&](const Snapshot& s) -> std::optional<std::string> {
        const std::optional<std::size_t> at = s.index_of(row, col);
        if (!at) return std::nullopt;
        return std::string(s.text(*at));
    }));
}

PyGetSetDef kGetSet[] = {
    py::getter<&sheet_name>("name"),
    py::getter<&sheet_max_row>("max_row"),
    py::getter<&sheet_max_column>("max_column"),
    py::getter<&sheet_cells>("cells"),
    py::getter<&sheet_merge_cells>("merge_cells"),
    py::kGetSetEnd,
};

PyMethodDef kMethods[] = {
    py::method<"get_value_cell($self, row, col)\n--\n\n", &sheet_get_value_cell>(),
    py::method<"get_cells_by_range($self, start_row=None, end_row=None, start_col=None, end_col=None)\n--\n\n",
               &sheet_get_cells_by_range>(),
    py::method<"find_cell_by_regex($self, regex)\n--\n\n", &sheet_find_cell_by_regex>(),
    py::method<"find_cell_by_str($self, value)\n--\n\n", &sheet_find_cell_by_regex>(),
    py::method<"find_cell_by_coords($self, row, col)\n--\n\n", &sheet_find_cell_by_coords>(),
    py::method<"find_cell_by_letter($self, letter)\n--\n\n", &sheet_find_cell_by_letter>(),
    py::method<"find_cells_by_regex($self, regex)\n--\n\n", &sheet_find_cells_by_regex>(),
    py::method<"find_cells_by_str($self, value)\n--\n\n", &sheet_find_cells_by_str>(),
    py::method<"find_cells_for_rows_by_regex($self, regex, col_stop)\n--\n\n", &sheet_find_cells_for_rows_by_regex>(),
    py::method<"find_cells_for_cols_by_regex($self, regex, row_stop)\n--\n\n", &sheet_find_cells_for_cols_by_regex>(),
    py::method<"find_cells_multi_regex($self, before_regex, after_regex)\n--\n\n", &sheet_find_cells_multi_regex>(),
    py::method<"find_cells_between_regex($self, before_regex, after_regex)\n--\n\n", &sheet_find_cells_between_regex>(),
    py::method<"find_cells_range_rows($self, start_row, end_row)\n--\n\n", &sheet_find_cells_range_rows>(),
    py::method<"find_cells_range_cols($self, start_col, end_col)\n--\n\n", &sheet_find_cells_range_cols>(),
    py::method<"find_values_by_col_rows($self, col, rows)\n--\n\n", &sheet_find_values_by_col_rows>(),
    py::method<"find_values_by_row_cols($self, row, cols)\n--\n\n", &sheet_find_values_by_row_cols>(),
    py::method<"find_value_by_coords($self, row, col)\n--\n\n", &sheet_find_value_by_coords>(),
    py::kMethodsEnd,
};

}  // namespace

void define_readable_sheet(py::ClassBuilder& builder) {
    builder.instance<ReadableSheetObject>();
    builder.methods(kMethods);
    builder.getset(kGetSet);
    builder.repr<&sheet_repr>();
}

}  // namespace tabulon::bindings
