// The Python class tabulon.readable.ReadableSheet: a read-only handle on one snapshot.
// Made only by the module's own methods (no constructor). Its searches release the
// interpreter lock around the work; get_value_cell and the getters keep it. The snapshot
// is never written, so its cells are read without locks; the sheet record's shared lock
// guards the name and merged ranges.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frames/to_arrow.hpp"
#include "frames/values_by_range.hpp"
#include "objects/object_vocabulary.hpp"
#include "pickling/pickling.hpp"
#include "py/entry_points.hpp"
#include "py/results.hpp"
#include "readable/readable_handles.hpp"
#include "readable/readable_objects.hpp"
#include "search/cell_search.hpp"
#include "search/range_queries.hpp"
#include "search/snapshot_search.hpp"
#include "searches/entry_kinds.hpp"

namespace tabulon::bindings {

namespace {

using search::readable_method;

// --- getters ---------------------------------------------------------------------------

template <class F>
decltype(auto) read_sheet(ReadableSheetObject* self, F&& f) {
    // Runs `f` on the sheet record's content through its read method. Each getter copies what it
    // needs inside `f` and builds Python objects only after read returns, so no Python object is
    // created while the record is being read.
    return self->value->sheet()->read(std::forward<F>(f));
}

py::Owned sheet_name(ReadableSheetObject* self) {
    // The lambda's deduced return type makes the name a copy, which outlives the read.
    return py::str(read_sheet(self, [](const SheetContent& c) { return c.name(); }));
}

// max_row and max_column come from the snapshot, not the sheet record, so they do not go through
// read_sheet.
py::Owned sheet_max_row(ReadableSheetObject* self) { return py::unsigned_integer(self->value->max_row()); }

py::Owned sheet_max_column(ReadableSheetObject* self) { return py::unsigned_integer(self->value->max_column()); }

// Copies the ordered cell handles, so the list follows row-then-column order. Each access makes
// new ReadableCell objects.
py::Owned sheet_cells(ReadableSheetObject* self) {
    const std::span<const CellRef> cells = self->value->cells();
    return found(std::vector<CellRef>(cells.begin(), cells.end()));
}

py::Owned sheet_merge_cells(ReadableSheetObject* self) {
    // The ranges are copied out first. Each becomes a 4-tuple in the same order the merge_cells
    // input uses, so rows 1 to 2 over columns 1 to 3 give (1, 2, 1, 3).
    const std::vector<MergeRange> ranges = read_sheet(self, [](const SheetContent& c) { return c.merge_ranges(); });
    return py::list_of(ranges, [](const MergeRange& r) {
        return py::tuple_of(py::unsigned_integer(r.start_row), py::unsigned_integer(r.end_row),
                            py::unsigned_integer(r.start_col), py::unsigned_integer(r.end_col));
    });
}

// Report objects: copied under the sheet record's lock, built into dicts after it.
SheetObjects objects_copy(ReadableSheetObject* self) {
    return read_sheet(self, [](const SheetContent& c) { return c.objects(); });
}

// Each of these three getters copies the whole object set, so reading freeze_panes and then
// autofilter copies it twice.
py::Owned sheet_freeze_panes(ReadableSheetObject* self) { return freeze_panes_value(objects_copy(self)); }
py::Owned sheet_split_panes(ReadableSheetObject* self) { return split_panes_value(objects_copy(self)); }
py::Owned sheet_autofilter(ReadableSheetObject* self) { return autofilter_value(objects_copy(self)); }

template <ObjectKind Kind>
py::Owned sheet_objects_of(ReadableSheetObject* self) {
    // Only objects of the requested kind are copied while the record is read. This template serves
    // the five per-kind getters in kGetSet.
    const std::vector<ReportObject> chosen = read_sheet(self, [](const SheetContent& c) {
        std::vector<ReportObject> out;
        for (const ReportObject& o : c.objects().objects)
            if (o.kind == Kind) out.push_back(o);
        return out;
    });
    return objects_of_kind(chosen, Kind);
}

py::Owned sheet_comments(ReadableSheetObject* self) {
    const std::vector<CommentData> comments = read_sheet(self, [](const SheetContent& c) {
        std::vector<CommentData> out;
        out.reserve(c.comments().size());
        // Each comment is turned into a plain CommentData value while the record is read, so the
        // dicts are built from copies.
        for (const CommentRef& comment : c.comments()) out.push_back(comment->snapshot());
        return out;
    });
    return comment_dicts(comments);
}

py::Owned sheet_repr(ReadableSheetObject* self) {
    // The name may hold any character, NUL included.
    const std::string name = read_sheet(self, [](const SheetContent& c) { return c.name(); });
    // For example, a sheet named Data whose snapshot size is 12 gives "ReadableSheet (Data) cells:
    // 12".
    return py::str("ReadableSheet (" + name + ") cells: " + std::to_string(self->value->size()));
}

// --- the lookup that keeps the interpreter lock ------------------------------------------

py::Owned sheet_get_value_cell(ReadableSheetObject* self, py::Args& args) {
    const std::uint32_t row = args.u32(0);
    const std::uint16_t col = args.u16(1);
    const Snapshot& snapshot = *self->value;
    // When no cell sits at the coordinate, the result is an empty string, the same as for a cell
    // whose value text is empty.
    const std::optional<std::size_t> at = snapshot.index_of(row, col);
    return py::str(at ? snapshot.text(*at) : std::string_view());
}

// --- layout, as the writable Sheet's getters give it -------------------------------------

py::Owned sheet_get_height_by_row(ReadableSheetObject* self, py::Args& args) {
    const std::uint32_t row = args.u32(0);
    // `row` is captured by reference, which is fine because the lambda runs before this function
    // returns.
    return py::floating(read_sheet(self, [&](const SheetContent& c) { return c.row_height(row); }));
}

py::Owned sheet_get_hidden_by_row(ReadableSheetObject* self, py::Args& args) {
    const std::uint32_t row = args.u32(0);
    return py::boolean(read_sheet(self, [&](const SheetContent& c) { return c.row_hidden(row); }));
}

py::Owned sheet_get_width_by_column(ReadableSheetObject* self, py::Args& args) {
    const std::uint16_t col = args.u16(0);
    return py::floating(read_sheet(self, [&](const SheetContent& c) { return c.column_width(col); }));
}

py::Owned sheet_get_hidden_by_column(ReadableSheetObject* self, py::Args& args) {
    const std::uint16_t col = args.u16(0);
    return py::boolean(read_sheet(self, [&](const SheetContent& c) { return c.column_hidden(col); }));
}

py::Owned sheet_state(ReadableSheetObject* self) {
    // The state text is copied out, like the name.
    return py::str(read_sheet(self, [](const SheetContent& c) { return c.sheet_state(); }));
}

py::Owned sheet_default_row_height(ReadableSheetObject* self) {
    return py::floating(read_sheet(self, [](const SheetContent& c) { return c.default_height(); }));
}

py::Owned sheet_default_column_width(ReadableSheetObject* self) {
    return py::floating(read_sheet(self, [](const SheetContent& c) { return c.default_width(); }));
}

// Only getters are listed, so every attribute is read-only from Python.
PyGetSetDef kGetSet[] = {
    py::getter<&sheet_name>("name"),
    py::getter<&sheet_max_row>("max_row"),
    py::getter<&sheet_max_column>("max_column"),
    py::getter<&sheet_cells>("cells"),
    py::getter<&sheet_merge_cells>("merge_cells"),
    py::getter<&sheet_state>("sheet_state"),
    py::getter<&sheet_default_row_height>("default_row_height"),
    py::getter<&sheet_default_column_width>("default_column_width"),
    py::getter<&sheet_freeze_panes>("freeze_panes"),
    py::getter<&sheet_split_panes>("split_panes"),
    py::getter<&sheet_autofilter>("autofilter"),
    py::getter<&sheet_objects_of<ObjectKind::Hyperlink>>("hyperlinks"),
    py::getter<&sheet_objects_of<ObjectKind::Image>>("images"),
    py::getter<&sheet_objects_of<ObjectKind::ConditionalFormat>>("conditional_formats"),
    py::getter<&sheet_objects_of<ObjectKind::DataValidation>>("data_validations"),
    py::getter<&sheet_objects_of<ObjectKind::Table>>("tables"),
    py::getter<&sheet_comments>("comments"),
    py::kGetSetEnd,
};

// The searches: one row each (see searches/entry_kinds.hpp). Each runs without the
// interpreter lock and gives what the cell-list search of its name gives over the ordered
// cells.
PyMethodDef kMethods[] = {
    py::method<"get_value_cell($self, row, col)\n--\n\n", &sheet_get_value_cell>(),
    py::method<"get_height_by_row($self, row_num)\n--\n\n", &sheet_get_height_by_row>(),
    py::method<"get_hidden_by_row($self, row_num)\n--\n\n", &sheet_get_hidden_by_row>(),
    py::method<"get_width_by_column($self, col_num)\n--\n\n", &sheet_get_width_by_column>(),
    py::method<"get_hidden_by_column($self, col_num)\n--\n\n", &sheet_get_hidden_by_column>(),
    readable_method<"get_cells_by_range(start_row=None, end_row=None, start_col=None, end_col=None)",
                    &in_snapshot::cells_in_range>(),
    py::method<"get_values_by_range($self, start_row=None, end_row=None, start_col=None, end_col=None)\n--\n\n",
               &readable_values_by_range>(),
    py::method<"to_arrow($self, header_row=1, *, columns=None, dtypes=None, skip_rows=0, n_rows=None)\n--\n\n",
               &readable_to_arrow>(),
    readable_method<"find_cell_by_regex(regex)", &in_snapshot::first_cell_containing>(),
    // Containment, unlike the module function of that name.
    readable_method<"find_cell_by_str(value)", &in_snapshot::first_cell_containing>(),
    readable_method<"find_cell_by_coords(row, col)", &in_snapshot::first_cell_at>(),
    readable_method<"find_cell_by_letter(letter)", &in_snapshot::cell_at_reference>(),
    readable_method<"find_cells_by_regex(regex)", &in_snapshot::cells_containing>(),
    readable_method<"find_cells_by_str(value)", &in_snapshot::cells_equal_trimmed>(),
    readable_method<"find_cells_for_rows_by_regex(regex, col_stop)",
                    &in_snapshot::cells_containing_up_to_column>(),
    readable_method<"find_cells_for_cols_by_regex(regex, row_stop)", &in_snapshot::cells_containing_up_to_row>(),
    readable_method<"find_cells_multi_regex(before_regex, after_regex)", &marker_cells>(),
    readable_method<"find_cells_between_regex(before_regex, after_regex)", &cells_between_markers>(),
    readable_method<"find_cells_range_rows(start_row, end_row)", &in_snapshot::cells_in_rows>(),
    readable_method<"find_cells_range_cols(start_col, end_col)", &cells_in_columns>(),
    readable_method<"find_values_by_col_rows(col, rows)", &values_in_column_at_rows>(),
    readable_method<"find_values_by_row_cols(row, cols)", &in_snapshot::values_in_row_at_columns>(),
    readable_method<"find_value_by_coords(row, col)", &in_snapshot::first_value_at>(),
    py::method<"__reduce_ex__($self, protocol, /)\n--\n\n", &readable_sheet_reduce>(),
    py::method<"__deepcopy__($self, memo, /)\n--\n\n", &readable_sheet_deepcopy>(),
    py::kMethodsEnd,
};

}  // namespace

// Only the layout, methods, getters and repr are registered; no constructor is added.
void define_readable_sheet(py::ClassBuilder& builder) {
    builder.instance<ReadableSheetObject>();
    builder.methods(kMethods);
    builder.getset(kGetSet);
    builder.repr<&sheet_repr>();
}

}  // namespace tabulon::bindings
