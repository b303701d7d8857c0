// The Python class Sheet: a handle on one writable core sheet, made only by Book and
// Service. Every member converts its arguments before it locks the sheet (read for
// queries, write for edits) and builds Python results after the lock is released.
// add_merge_cells and add_comment take an exclusive claim, which covers their argument
// conversion; every other member takes a shared one. Every member, the searches included,
// keeps the interpreter lock (why: searches/entry_kinds.hpp).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frames/values_by_range.hpp"
#include "frames/write_frame.hpp"
#include "module/types.hpp"
#include "pickling/pickling.hpp"
#include "py/entry_points.hpp"
#include "py/results.hpp"
#include "search/cell_search.hpp"
#include "search/range_queries.hpp"
#include "search/sheet_queries.hpp"
#include "searches/entry_kinds.hpp"
#include "searches/result_handles.hpp"
#include "writable/sheet_objects.hpp"
#include "writable/sheet_rows.hpp"
#include "writable/writable_objects.hpp"

namespace tabulon::bindings {

namespace {

// The lambda's deduced return type is a value, so the name is copied while the read lock is held,
// and the Python str is built from that copy after the lock is released.
py::Owned name(SheetObject* self) {
    return py::str(self->value->read([](const SheetContent& sheet) { return sheet.name(); }));
}

// The value is converted before the write lock is taken, so a value that is not a string raises
// before the sheet is touched and leaves the old name in place.
void set_name(SheetObject* self, PyObject* value) {
    std::string name(py::to_str(value, "name"));
    self->value->write([&](SheetContent& sheet) { sheet.rename(std::move(name)); });
}

// The count is read under the read lock and then converted to an unsigned Python int; max_column
// below does the same for columns.
py::Owned max_row(SheetObject* self) {
    return py::unsigned_integer(self->value->read([](const SheetContent& sheet) { return sheet.max_row(); }));
}

py::Owned max_column(SheetObject* self) {
    return py::unsigned_integer(self->value->read([](const SheetContent& sheet) { return sheet.max_column(); }));
}

// The span is a view into the sheet's own storage, so it is copied into a vector while the read
// lock is held; found_cells wraps each ref only after the lock is released.
py::Owned cells(SheetObject* self) {
    std::vector<CellRef> ordered = self->value->read([](const SheetContent& sheet) {
        const std::span<const CellRef> span = sheet.ordered_cells();
        return std::vector<CellRef>(span.begin(), span.end());
    });
    return found_cells<CellObject>(std::move(ordered));
}

// Each range becomes a tuple in the same order as add_merge_cells' arguments; rows 2-3 and columns
// 1-4 give (2, 3, 1, 4).
py::Owned merge_cells(SheetObject* self) {
    const std::vector<MergeRange> ranges = self->value->read([](const SheetContent& sheet) { return sheet.merge_ranges(); });
    return py::list_of(ranges, [](const MergeRange& r) {
        return py::tuple_of(py::unsigned_integer(r.start_row), py::unsigned_integer(r.end_row),
                            py::unsigned_integer(r.start_col), py::unsigned_integer(r.end_col));
    });
}

// The refs are copied out under the lock, and each one then gets its own CommentObject, built from
// a copy of that ref.
py::Owned comments(SheetObject* self) {
    std::vector<CommentRef> all = self->value->read([](const SheetContent& sheet) { return sheet.comments(); });
    return py::list_of(all, [](const CommentRef& comment) { return py::new_instance<CommentObject>(CommentRef(comment)); });
}

// This takes a write lock although it reads like a getter, because get_or_create_cell may add the
// cell; the optional third argument is passed through as given, and None arrives as an empty
// optional.
py::Owned cell(SheetObject* self, py::Args& args) {
    const std::uint32_t row = args.u32(0);
    const std::uint16_t col = args.u16(1);
    const std::optional<std::string_view> text = args.optional_str(2);
    return py::new_instance<CellObject>(
        self->value->write([&](SheetContent& sheet) { return sheet.get_or_create_cell(row, col, text); }));
}

// Unlike cell, this only reads the sheet, so asking for an empty position returns whatever
// first_value_at gives and never creates a cell.
py::Owned get_value_cell(SheetObject* self, py::Args& args) {
    const std::uint32_t row = args.u32(0);
    const std::uint16_t col = args.u16(1);
    return py::str(self->value->read([&](const SheetContent& sheet) { return sheet.first_value_at(row, col); }));
}

// Both numbers are converted before locking, so an out-of-range amount raises before any column is
// deleted; columns take 16-bit values and rows 32-bit ones.
py::Owned delete_cols(SheetObject* self, py::Args& args) {
    const std::uint16_t idx = args.u16(0);
    const std::uint16_t amount = args.u16(1);
    self->value->write([&](SheetContent& sheet) { sheet.delete_columns(idx, amount); });
    return py::none();
}

py::Owned delete_rows(SheetObject* self, py::Args& args) {
    const std::uint32_t idx = args.u32(0);
    const std::uint32_t amount = args.u32(1);
    self->value->write([&](SheetContent& sheet) { sheet.delete_rows(idx, amount); });
    return py::none();
}

// The row number is converted as a 32-bit value and the height as a double, and both are passed on
// unchanged; this function and the similar setters below return None.
py::Owned set_height_row(SheetObject* self, py::Args& args) {
    const std::uint32_t row = args.u32(0);
    const double height = args.f64(1);
    self->value->write([&](SheetContent& sheet) { sheet.set_row_height(row, height); });
    return py::none();
}

py::Owned set_hidden_row(SheetObject* self, py::Args& args) {
    const std::uint32_t row = args.u32(0);
    const bool hidden = args.boolean(1);
    self->value->write([&](SheetContent& sheet) { sheet.set_row_hidden(row, hidden); });
    return py::none();
}

py::Owned set_width_column(SheetObject* self, py::Args& args) {
    const std::uint16_t col = args.u16(0);
    const double width = args.f64(1);
    self->value->write([&](SheetContent& sheet) { sheet.set_column_width(col, width); });
    return py::none();
}

// Widths in [min_width, max_width], both within the 0-255 characters a column can have.
py::Owned autofit(SheetObject* self, py::Args& args) {
    // A missing argument gives the fallback. Writing the test as !(value >= 0 && value <= 255)
    // also rejects NaN, because every comparison with NaN is false, so both -1 and nan raise
    // ValueError.
    auto bound = [&](int i, double fallback) {
        if (!args[i]) return fallback;
        const double value = args.f64(i);
        if (!(value >= 0 && value <= 255))
            py::raise_format(PyExc_ValueError, "argument '%s': expected a width from 0 to 255, got %R", args.name(i),
                             args[i]);
        return value;
    };
    // The defaults are 0 and 255, so calling autofit() with no arguments allows the whole width
    // range.
    const double min_width = bound(0, 0), max_width = bound(1, 255);
    // The order is checked only after both bounds are read: min_width=10 with max_width=5 is
    // refused, while equal bounds such as 8 and 8 are accepted.
    if (min_width > max_width)
        py::raise(PyExc_ValueError, "argument 'min_width': must not be greater than max_width");
    self->value->write([&](SheetContent& sheet) { sheet.autofit_columns(min_width, max_width); });
    return py::none();
}

py::Owned set_hidden_column(SheetObject* self, py::Args& args) {
    const std::uint16_t col = args.u16(0);
    const bool hidden = args.boolean(1);
    self->value->write([&](SheetContent& sheet) { sheet.set_column_hidden(col, hidden); });
    return py::none();
}

// This getter and the three below convert the index, read one value under the read lock and wrap
// it after release.
py::Owned get_height_by_row(SheetObject* self, py::Args& args) {
    const std::uint32_t row = args.u32(0);
    return py::floating(self->value->read([&](const SheetContent& sheet) { return sheet.row_height(row); }));
}

py::Owned get_hidden_by_row(SheetObject* self, py::Args& args) {
    const std::uint32_t row = args.u32(0);
    return py::boolean(self->value->read([&](const SheetContent& sheet) { return sheet.row_hidden(row); }));
}

py::Owned get_width_by_column(SheetObject* self, py::Args& args) {
    const std::uint16_t col = args.u16(0);
    return py::floating(self->value->read([&](const SheetContent& sheet) { return sheet.column_width(col); }));
}

py::Owned get_hidden_by_column(SheetObject* self, py::Args& args) {
    const std::uint16_t col = args.u16(0);
    return py::boolean(self->value->read([&](const SheetContent& sheet) { return sheet.column_hidden(col); }));
}

// The four arguments fill MergeRange in declaration order (start_row, end_row, start_col, end_col)
// and are passed on as given, without reordering.
py::Owned add_merge_cells(SheetObject* self, py::Args& args) {
    const MergeRange range{args.u32(0), args.u32(1), args.u16(2), args.u16(3)};
    self->value->write([&](SheetContent& sheet) { sheet.add_merge_range(range); });
    return py::none();
}

// Text and author are copied into owned strings before locking and moved into the sheet, so
// nothing borrowed from Python is used inside the write.
py::Owned add_comment(SheetObject* self, py::Args& args) {
    const std::uint32_t row = args.u32(0);
    const std::uint16_t col = args.u16(1);
    std::string text(args.str(2));
    std::string author(args.str(3));
    self->value->write([&](SheetContent& sheet) { sheet.add_comment(row, col, std::move(text), std::move(author)); });
    return py::none();
}

// Each bound may be None, which reaches cells_in_range as an empty optional; the matching refs are
// copied out under the lock and wrapped afterwards.
py::Owned get_cells_by_range(SheetObject* self, py::Args& args) {
    const CellRange range{args.optional_u32(0), args.optional_u32(1), args.optional_u16(2), args.optional_u16(3)};
    return found_cells<CellObject>(
        self->value->read([&](const SheetContent& sheet) { return tabulon::cells_in_range(sheet, range); }));
}

// For a sheet named Data holding 12 cells, this gives "Sheet (Data) cells: 12".
py::Owned sheet_repr(SheetObject* self) {
    std::string text = self->value->read([](const SheetContent& sheet) {
        return "Sheet (" + sheet.name() + ") cells: " + std::to_string(sheet.cell_count());
    });
    return py::str(text);
}

using search::sheet_method;

// Each leading string follows CPython's "name($self, ...)\n--\n\n" docstring form, from which
// __text_signature__ is taken. Only the two merge and comment entries pass Claim::Exclusive.
// find_cell_by_regex and find_cell_by_str share one implementation, and kMethodsEnd is the
// terminating sentinel.
PyMethodDef kMethods[] = {
    py::method<"add_merge_cells($self, start_row, end_row, start_col, end_col)\n--\n\n", &add_merge_cells,
               py::Claim::Exclusive>(),
    py::method<"add_comment($self, row, col, text, author)\n--\n\n", &add_comment, py::Claim::Exclusive>(),
    py::method<"cell($self, row, col, value=None)\n--\n\n", &cell>(),
    py::method<"get_value_cell($self, row, col)\n--\n\n", &get_value_cell>(),
    py::method<"write_rows($self, rows, start_row=1, start_col=1)\n--\n\n", &sheet_write_rows>(),
    py::method<"append($self, values)\n--\n\n", &sheet_append>(),
    py::method<"write_frame($self, frame, start_row=1, start_col=1, *, header=True, index=False)\n--\n\n",
               &sheet_write_frame>(),
    py::method<"delete_cols($self, idx, amount)\n--\n\n", &delete_cols>(),
    py::method<"delete_rows($self, idx, amount)\n--\n\n", &delete_rows>(),
    py::method<"set_height_row($self, row_num, val)\n--\n\n", &set_height_row>(),
    py::method<"set_hidden_row($self, row_num, val)\n--\n\n", &set_hidden_row>(),
    py::method<"set_width_column($self, col_num, val)\n--\n\n", &set_width_column>(),
    py::method<"set_hidden_column($self, col_num, val)\n--\n\n", &set_hidden_column>(),
    py::method<"autofit($self, min_width=0, max_width=255)\n--\n\n", &autofit>(),
    py::method<"get_height_by_row($self, row_num)\n--\n\n", &get_height_by_row>(),
    py::method<"get_hidden_by_row($self, row_num)\n--\n\n", &get_hidden_by_row>(),
    py::method<"get_width_by_column($self, col_num)\n--\n\n", &get_width_by_column>(),
    py::method<"get_hidden_by_column($self, col_num)\n--\n\n", &get_hidden_by_column>(),
    py::method<"get_cells_by_range($self, start_row=None, end_row=None, start_col=None, end_col=None)\n--\n\n",
               &get_cells_by_range>(),
    py::method<"get_values_by_range($self, start_row=None, end_row=None, start_col=None, end_col=None)\n--\n\n",
               &sheet_values_by_range>(),
    // Report objects (writable/sheet_objects.cpp).
    py::method<"set_freeze_panes($self, row, col)\n--\n\n", &sheet_set_freeze_panes>(),
    py::method<"set_split_panes($self, y, x)\n--\n\n", &sheet_set_split_panes>(),
    py::method<"set_autofilter($self, start_row, end_row, start_col, end_col)\n--\n\n", &sheet_set_autofilter>(),
    py::method<"add_hyperlink($self, row, col, target, text=None, tooltip=None)\n--\n\n", &sheet_add_hyperlink>(),
    py::method<"add_image($self, row, col, image, *, x_offset=0, y_offset=0, x_scale=1.0, y_scale=1.0, "
               "description=None)\n--\n\n",
               &sheet_add_image>(),
    py::method<"add_conditional_format($self, start_row, end_row, start_col, end_col, rule)\n--\n\n",
               &sheet_add_conditional_format>(),
    py::method<"add_data_validation($self, start_row, end_row, start_col, end_col, rule)\n--\n\n",
               &sheet_add_data_validation>(),
    py::method<"add_table($self, start_row, end_row, start_col, end_col, *, name=None, style='TableStyleMedium9', "
               "header_row=True, totals_row=False, columns=None, autofilter=True, banded_rows=True, "
               "banded_columns=False)\n--\n\n",
               &sheet_add_table>(),
    // The searches: one row each (see searches/entry_kinds.hpp).
    sheet_method<"find_cell_by_regex(regex)", &first_cell_containing>(),
    // Containment, unlike the module function of that name.
    sheet_method<"find_cell_by_str(value)", &first_cell_containing>(),
    sheet_method<"find_cell_by_letter(letter)", &cell_at_reference>(),
    sheet_method<"find_cells_by_regex(regex)", &cells_containing>(),
    sheet_method<"find_cells_by_str(value)", &cells_equal_trimmed>(),
    sheet_method<"find_cells_for_rows_by_regex(regex, col_stop)", &cells_containing_up_to_column>(),
    sheet_method<"find_cells_for_cols_by_regex(regex, row_stop)", &cells_containing_up_to_row>(),
    sheet_method<"find_cells_multi_regex(before_regex, after_regex)", &marker_cells>(),
    sheet_method<"find_cells_between_regex(before_regex, after_regex)", &cells_between_markers>(),
    sheet_method<"find_cells_range_rows(start_row, end_row)", &cells_in_rows>(),
    sheet_method<"find_cells_range_cols(start_col, end_col)", &cells_in_columns>(),
    sheet_method<"find_value_by_coords(row, col)", &stored_value_at>(),
    py::method<"__reduce_ex__($self, protocol, /)\n--\n\n", &sheet_reduce>(),
    py::method<"__deepcopy__($self, memo, /)\n--\n\n", &sheet_deepcopy>(),
    py::kMethodsEnd,
};

// name is the only property with a setter; every other entry is read-only, and the report-object
// getters come from sheet_objects.cpp.
PyGetSetDef kGetSet[] = {
    py::property<&name, &set_name>("name"),
    py::getter<&max_row>("max_row"),
    py::getter<&max_column>("max_column"),
    py::getter<&cells>("cells"),
    py::getter<&merge_cells>("merge_cells"),
    py::getter<&comments>("comments"),
    py::getter<&sheet_freeze_panes>("freeze_panes"),
    py::getter<&sheet_split_panes>("split_panes"),
    py::getter<&sheet_autofilter>("autofilter"),
    py::getter<&sheet_hyperlinks>("hyperlinks"),
    py::getter<&sheet_images>("images"),
    py::getter<&sheet_conditional_formats>("conditional_formats"),
    py::getter<&sheet_data_validations>("data_validations"),
    py::getter<&sheet_tables>("tables"),
    py::kGetSetEnd,
};

}  // namespace

// This attaches the instance layout, the method and property tables and the repr to the class that
// the builder is constructing.
void define_sheet(py::ClassBuilder& builder) {
    builder.instance<SheetObject>();
    builder.methods(kMethods);
    builder.getset(kGetSet);
    builder.repr<&sheet_repr>();
}

}  // namespace tabulon::bindings
