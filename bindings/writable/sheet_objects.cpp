/*
 * Checks Python arguments for a sheet's report objects, stores them in the sheet's object
 * collection, and reads them back for the getters. Each setter validates everything first, using
 * where and refuse to raise a ValueError that names the sheet, the object and its area, and only
 * then takes the sheet's write lock. Panes and the autofilter each occupy one slot; hyperlinks,
 * images, rules and tables are appended to a single list tagged by ObjectKind. Tables also write
 * header and totals text into cells and store their options in vocabulary order. Defined names are
 * checked in the same way and stored on the Book.
 */
#include "writable/sheet_objects.hpp"

#include <cmath>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "image_info.hpp"
#include "objects/object_vocabulary.hpp"
#include "py/results.hpp"
#include "xlsx/parts/object_xml.hpp"
#include "xlsx/parts/sheet_objects_writer.hpp"
#include "xlsx/parts/sheet_part_writer.hpp"
#include "xlsx/xml/xml_text_writer.hpp"

namespace tabulon::bindings {

namespace {

// Caps the bytes read from an image file at 1 << 30 (1 GiB). The check runs after each chunk, so
// reading stops at most one 64 KiB chunk past the cap.
constexpr std::size_t kMaxImageBytes = std::size_t{1} << 30;
// The limit is compared with xlsx::utf16_length of the target, so it counts UTF-16 units, not
// bytes.
constexpr std::size_t kMaxUrlLength = 2079;

std::string sheet_name(SheetObject* self) {
    return self->value->read([](const SheetContent& s) { return s.name(); });
}

// where takes its own read lock through sheet_name, so callers build the text before entering any
// write block. For a sheet Data, where(self, "image", &at) gives "Sheet 'Data', image " followed
// by area_text of the cell.
std::string where(SheetObject* self, std::string_view object, const CellArea* area = nullptr) {
    std::string out = "Sheet '" + sheet_name(self) + "', ";
    out.append(object);
    if (area) out += " " + xlsx::area_text(*area);
    return out;
}

// Joins the two parts as "where: what" and raises ValueError; being [[noreturn]] lets callers use
// it in a bare if with no else.
[[noreturn]] void refuse(const std::string& where, std::string_view what) {
    std::string message = where + ": ";
    message.append(what);
    py::raise(PyExc_ValueError, message);
}

// The range arguments 0-3, bounds normalised and checked against the sheet's limits.
CellArea range_arguments(SheetObject* self, const py::Args& args, std::string_view object) {
    // Start is tested against 0 and end against kMaxRows and kMaxColumns only after normalising,
    // and the message reports the normalised bounds, not the raw arguments.
    const CellArea area = CellArea::normalised(args.u32(0), args.u32(1), args.u16(2), args.u16(3));
    if (area.start_row == 0 || area.end_row > xlsx::kMaxRows || area.start_col == 0 || area.end_col > xlsx::kMaxColumns)
        refuse(where(self, object) + " (" + std::to_string(area.start_row) + ", " + std::to_string(area.end_row) + ", " +
                   std::to_string(area.start_col) + ", " + std::to_string(area.end_col) + ")",
               "outside rows 1-1048576 and columns 1-16384");
    return area;
}

// Rows and columns here start at 1, so (0, 5) and (1048577, 1) are both refused; a valid position
// comes back as a one-cell area.
CellArea cell_arguments(SheetObject* self, const py::Args& args, std::string_view object) {
    const std::uint32_t row = args.u32(0);
    const std::uint16_t col = args.u16(1);
    if (row == 0 || row > xlsx::kMaxRows || col == 0 || col > xlsx::kMaxColumns)
        refuse(where(self, object) + " at (" + std::to_string(row) + ", " + std::to_string(col) + ")",
               "outside rows 1-1048576 and columns 1-16384");
    return CellArea::cell(row, col);
}

// The object is moved into the list with no duplicate check, so two identical calls store two
// objects.
void add_object(SheetObject* self, ReportObject object) {
    self->value->write([&](SheetContent& sheet) { sheet.edit_objects().objects.push_back(std::move(object)); });
}

// Matching objects are copied out in stored order while the read lock is held; objects_of_kind
// converts the copies only after release.
py::Owned objects_copy(SheetObject* self, ObjectKind kind) {
    std::vector<ReportObject> chosen = self->value->read([&](const SheetContent& sheet) {
        std::vector<ReportObject> out;
        for (const ReportObject& o : sheet.objects().objects)
            if (o.kind == kind) out.push_back(o);
        return out;
    });
    return objects_of_kind(chosen, kind);
}

std::string image_bytes(PyObject* image) {
    // Objects that support the buffer protocol are copied whole. PyBUF_SIMPLE asks for a
    // contiguous buffer, so a non-contiguous memoryview fails in PyObject_GetBuffer and its
    // pending Python error is rethrown.
    if (PyBytes_Check(image) || PyByteArray_Check(image) || PyMemoryView_Check(image)) {
        Py_buffer view;
        if (PyObject_GetBuffer(image, &view, PyBUF_SIMPLE) != 0) py::throw_pending();
        std::string data(static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len));
        PyBuffer_Release(&view);
        return data;
    }
    // Anything that is not bytes-like, a str or an object with __fspath__ raises TypeError; %T
    // puts the argument's type name in the message.
    if (!PyUnicode_Check(image) && !PyObject_HasAttrString(image, "__fspath__"))
        py::raise_format(PyExc_TypeError, "argument 'image': expected bytes or a path (str or os.PathLike), got %T", image);
    PyObject* encoded = nullptr;
    if (!PyUnicode_FSConverter(image, &encoded)) py::throw_pending();
    // Taking ownership here releases the encoded path on every exit, including the raises further
    // down.
    const py::Owned owned = py::Owned::steal(encoded);
    const std::string path(PyBytes_AS_STRING(encoded), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
    std::ifstream file(path, std::ios::binary);
    // A failed ifstream open need not set errno, so ENOENT is used when errno is 0 to give the
    // OSError a code; the message names the caller's original path object.
    if (!file) {
        errno = errno ? errno : ENOENT;
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, image);
        py::throw_pending();
    }
    std::string data;
    char buffer[1 << 16];
    // read returns false on the final short chunk, but gcount still holds its length, so the tail
    // is appended before the loop ends. A 100 KiB file is read as 64 KiB, then 36 KiB, then stops.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        data.append(buffer, static_cast<std::size_t>(file.gcount()));
        if (data.size() > kMaxImageBytes) py::raise(PyExc_ValueError, "argument 'image': the file is larger than 1 GiB");
    }
    return data;
}

// A missing scale means 1.0. NaN and infinities fail isfinite, and 0, negative values and anything
// over 1e6 are refused too.
double scale_argument(const py::Args& args, int index, const std::string& where_text) {
    if (!args[index]) return 1.0;
    const double scale = args.f64(index);
    if (!std::isfinite(scale) || scale <= 0 || scale > 1e6)
        refuse(where_text, std::string("'") + args.name(index) + "' must be a positive finite number");
    return scale;
}

// A missing offset means 0; the value is read as a 32-bit int and widened, and sheet_add_image
// refuses negative offsets later.
std::int64_t offset_argument(const py::Args& args, int index) {
    if (!args[index]) return 0;
    return args.i32(index);
}

}  // namespace

// The arguments name the first cell that scrolls, so (2, 1) keeps row 1 in place, while (1, 1)
// freezes nothing and clears the setting. Setting or clearing a freeze always drops any split, so
// at most one of the two is kept.
py::Owned sheet_set_freeze_panes(SheetObject* self, py::Args& args) {
    const std::uint32_t row = args.u32(0);
    const std::uint16_t col = args.u16(1);
    if (row == 0 || row > xlsx::kMaxRows || col == 0 || col > xlsx::kMaxColumns)
        refuse(where(self, "freeze panes"), "the first scrolling cell must lie in rows 1-1048576 and columns 1-16384");
    self->value->write([&](SheetContent& sheet) {
        SheetObjects& o = sheet.edit_objects();
        if (row == 1 && col == 1) o.freeze_panes.reset();
        else o.freeze_panes = FreezePanes{row, col};
        o.split_panes.reset();
    });
    return py::none();
}

// (0, 0) clears the split; any call also drops freeze panes, mirroring sheet_set_freeze_panes.
py::Owned sheet_set_split_panes(SheetObject* self, py::Args& args) {
    const double y = args.f64(0);
    const double x = args.f64(1);
    if (!std::isfinite(y) || !std::isfinite(x) || y < 0 || x < 0 || y > 1e7 || x > 1e7)
        refuse(where(self, "split panes"), "'y' and 'x' must be finite numbers of points from 0");
    self->value->write([&](SheetContent& sheet) {
        SheetObjects& o = sheet.edit_objects();
        if (y == 0 && x == 0) o.split_panes.reset();
        else o.split_panes = SplitPanes{y, x};
        o.freeze_panes.reset();
    });
    return py::none();
}

// There is a single autofilter slot, so each call replaces the previous area.
py::Owned sheet_set_autofilter(SheetObject* self, py::Args& args) {
    const CellArea area = range_arguments(self, args, "autofilter");
    self->value->write([&](SheetContent& sheet) { sheet.edit_objects().autofilter = area; });
    return py::none();
}

py::Owned sheet_add_hyperlink(SheetObject* self, py::Args& args) {
    const CellArea at = cell_arguments(self, args, "hyperlink");
    const std::string target(args.str(2));
    const std::optional<std::string_view> text = args.optional_str(3);
    const std::optional<std::string_view> tooltip = args.optional_str(4);
    const std::string w = where(self, "hyperlink", &at);
    // "#" on its own is not an internal link; a place needs at least one character after the '#'.
    const bool internal = target.size() > 1 && target.front() == '#';
    bool scheme = false;
    for (const std::string_view prefix : {"https:", "http:", "mailto:", "file:"})
        if (target.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), target.begin(), [](char a, char b) {
                return a == std::tolower(static_cast<unsigned char>(b));
            }))
            scheme = true;
    if (!internal && !scheme)
        refuse(w, "'target' must be a URL (https:, http:, mailto:, file:) or a place in the book ('#Sheet!A1')");
    // Characters outside the Basic Multilingual Plane count as two units here.
    if (xlsx::utf16_length(target) > kMaxUrlLength) refuse(w, "'target' is longer than 2079 characters");
    if (xlsx::has_control_characters(target)) refuse(w, "'target' cannot contain control characters");
    if (tooltip && xlsx::utf16_length(*tooltip) > 255) refuse(w, "'tooltip' is longer than 255 characters");
    if (text && xlsx::utf16_length(*text) > xlsx::kMaxTextLength) refuse(w, "'text' is longer than 32767 characters");
    ReportObject link;
    link.kind = ObjectKind::Hyperlink;
    link.area = at;
    link.options.set("target", target);
    // A missing tooltip is still stored, as an empty OptionValue, so every hyperlink carries both
    // keys.
    link.options.set("tooltip", tooltip ? OptionValue(std::string(*tooltip)) : OptionValue());
    self->value->write([&](SheetContent& sheet) {
        const CellRef cell = sheet.get_or_create_cell(at.start_row, at.start_col, std::nullopt);
        // The cell shows the link's text, else (when it has no value) its target.
        if (text || cell->read([](const CellData& d) { return d.value.kind() == ValueKind::Empty; })) {
            CellValue value = CellValue::text(text ? *text : std::string_view(target));
            cell->write([&](CellData& d) { d.set_value(std::move(value)); });
        }
        sheet.edit_objects().objects.push_back(std::move(link));
    });
    return py::none();
}

py::Owned sheet_add_image(SheetObject* self, py::Args& args) {
    const CellArea at = cell_arguments(self, args, "image");
    const std::string w = where(self, "image", &at);
    // The image is read before offsets and scales are checked, so a bad offset is reported only
    // after the file has been loaded.
    std::string data = image_bytes(args[2]);
    const std::int64_t x_offset = offset_argument(args, 3);
    const std::int64_t y_offset = offset_argument(args, 4);
    const double x_scale = scale_argument(args, 5, w);
    const double y_scale = scale_argument(args, 6, w);
    const std::optional<std::string_view> description = args.optional_str(7);
    const std::optional<ImageInfo> info = image_info(data);
    if (!info) refuse(w, "'image' is not a PNG, JPEG or GIF image");
    // This check comes after format detection, so data that is not an image is reported first even
    // when an offset is also negative.
    if (x_offset < 0 || y_offset < 0) refuse(w, "offsets cannot be negative");
    ReportObject image;
    image.kind = ObjectKind::Image;
    image.area = at;
    image.options.set("x_offset", x_offset);
    image.options.set("y_offset", y_offset);
    // Sizes round half away from zero: a 101-pixel-wide image at x_scale 0.5 gives llround(50.5) =
    // 51, and 200 at 1.5 gives 300.
    image.options.set("width", static_cast<std::int64_t>(std::llround(info->width * x_scale)));
    image.options.set("height", static_cast<std::int64_t>(std::llround(info->height * y_scale)));
    image.options.set("format", std::string(info->format));
    // The bytes are moved into the option, so the loaded image is not copied a second time.
    image.options.set("data", Bytes{std::move(data)});
    image.options.set("description", description ? OptionValue(std::string(*description)) : OptionValue());
    add_object(self, std::move(image));
    return py::none();
}

py::Owned sheet_add_conditional_format(SheetObject* self, py::Args& args) {
    const CellArea area = range_arguments(self, args, "conditional format");
    ReportObject rule;
    rule.kind = ObjectKind::ConditionalFormat;
    rule.area = area;
    // options_from_dict checks the dict against the conditional-format vocabulary and reports
    // problems using the area text.
    rule.options = options_from_dict(kConditionalFormatVocabulary, args[4], where(self, "conditional format", &area), "rule");
    // A formula rule's criteria is kept as the file keeps formulas, without "=".
    if (rule.options.text("type") == "formula")
        if (OptionValue* criteria = rule.options.find("criteria"))
            if (auto* text = std::get_if<std::string>(criteria); text && !text->empty() && text->front() == '=')
                text->erase(0, 1);
    add_object(self, std::move(rule));
    return py::none();
}

py::Owned sheet_add_data_validation(SheetObject* self, py::Args& args) {
    const CellArea area = range_arguments(self, args, "data validation");
    ReportObject rule;
    rule.kind = ObjectKind::DataValidation;
    rule.area = area;
    // Unlike conditional formats, no formula text is rewritten here; the validated options are
    // stored as they come.
    rule.options = options_from_dict(kDataValidationVocabulary, args[4], where(self, "data validation", &area), "rule");
    add_object(self, std::move(rule));
    return py::none();
}

py::Owned sheet_add_table(SheetObject* self, py::Args& args) {
    const CellArea area = range_arguments(self, args, "table");
    const std::string w = where(self, "table", &area);
    ReportObject table;
    table.kind = ObjectKind::Table;
    table.area = area;
    // Keywords 4.. are the table vocabulary's rows, in order.
    for (int i = 4; i < args.size(); ++i) {
        // Each keyword's rule is looked up by name before the None test, and a keyword left at
        // None is skipped so that the vocabulary fallback applies below.
        const OptionRule* rule = find_spec(kTableVocabulary, args.name(i));
        if (!args[i]) continue;  // the default: set below
        table.options.set(rule->key, to_option_value(*rule, args[i], w));
    }
    const std::string_view name = table.options.text("name");
    // The name is checked only when one was given and is not None; an unnamed table passes without
    // a check.
    if (table.options.has("name") && !std::holds_alternative<std::monostate>(*table.options.find("name")))
        if (const std::string problem = xlsx::object_name_problem(name); !problem.empty()) refuse(w, problem);
    const bool header_row = table.options.flag("header_row", true);
    const bool totals_row = table.options.flag("totals_row", false);
    // The table needs 1 + header_row + totals_row rows. With both flags set, rows 3-4 give only 2,
    // which is fewer than 3, so the table is refused.
    if (area.end_row - area.start_row + 1 < 1u + header_row + totals_row)
        refuse(w, "a table needs a data row besides its header and totals rows");
    const std::size_t width = area.end_col - area.start_col + 1u;
    OptionList columns;
    if (const OptionValue* given = table.options.find("columns"))
        if (const auto* list = std::get_if<OptionList>(given)) columns = *list;
    // A longer list is refused, and a shorter one is padded with empty options. A 4-column table
    // given 2 columns gets the headers "Column3" and "Column4" unless its header cells hold text.
    if (columns.size() > width) refuse(w, "'columns' lists more columns than the table has");
    columns.resize(width);

    self->value->write([&](SheetContent& sheet) {
        // Headers: the one given, else the header cell's text, else "Column<n>"; written into
        // the header cells as the spreadsheet shows them. Totals labels go into the totals row.
        for (std::size_t i = 0; i < width; ++i) {
            const auto col = static_cast<std::uint16_t>(area.start_col + i);
            ObjectOptions& c = columns[i];
            std::string header(c.text("header"));
            // The header cell is consulted only when the table has a header row; otherwise an
            // unnamed column goes straight to "Column<n>".
            if (header.empty() && header_row) header = sheet.first_value_at(area.start_row, col);
            if (header.empty()) header = "Column" + std::to_string(i + 1);
            if (header_row) {
                const CellRef cell = sheet.get_or_create_cell(area.start_row, col, std::nullopt);
                CellValue value = CellValue::text(header);
                cell->write([&](CellData& d) { d.set_value(std::move(value)); });
            }
            if (totals_row) {
                const CellRef cell = sheet.get_or_create_cell(area.end_row, col, std::nullopt);
                const std::string_view label = c.text("total_label");
                // A totals label is written only when no total function is set; otherwise the
                // totals cell keeps its current content.
                if (!label.empty() && c.text("total_function").empty()) {
                    CellValue value = CellValue::text(label);
                    cell->write([&](CellData& d) { d.set_value(std::move(value)); });
                }
            }
            // Each column is rebuilt with exactly these three keys in this order; a missing
            // function or label becomes an empty value, and any other keys are dropped.
            ObjectOptions full;
            full.set("header", header);
            full.set("total_function", c.has("total_function") ? *c.find("total_function") : OptionValue());
            full.set("total_label", c.has("total_label") ? *c.find("total_label") : OptionValue());
            c = std::move(full);
        }
        ObjectOptions ordered;
        // The options are rebuilt in vocabulary order. columns always gets the padded list, and
        // each key that was never given takes its rule's fallback, so every table stores the same
        // full set of keys.
        for (const OptionRule& rule : kTableVocabulary.rules) {
            if (rule.key == "columns") {
                ordered.set("columns", std::move(columns));
            } else if (const OptionValue* v = table.options.find(rule.key)) {
                ordered.set(rule.key, *v);
            } else {
                switch (rule.fallback) {
                    case OptionRule::Fallback::None: ordered.set(rule.key, std::monostate{}); break;
                    case OptionRule::Fallback::True: ordered.set(rule.key, true); break;
                    case OptionRule::Fallback::False: ordered.set(rule.key, false); break;
                    case OptionRule::Fallback::Text: ordered.set(rule.key, std::string(rule.fallback_text)); break;
                }
            }
        }
        table.options = std::move(ordered);
        sheet.edit_objects().objects.push_back(std::move(table));
    });
    return py::none();
}

py::Owned sheet_freeze_panes(SheetObject* self) {
    // Only the one field is copied into a fresh SheetObjects, so the object list is not copied and
    // the conversion runs after the lock is released; the next two getters work the same way.
    const SheetObjects o = self->value->read([](const SheetContent& s) {
        SheetObjects copy;
        copy.freeze_panes = s.objects().freeze_panes;
        return copy;
    });
    return freeze_panes_value(o);
}

py::Owned sheet_split_panes(SheetObject* self) {
    const SheetObjects o = self->value->read([](const SheetContent& s) {
        SheetObjects copy;
        copy.split_panes = s.objects().split_panes;
        return copy;
    });
    return split_panes_value(o);
}

py::Owned sheet_autofilter(SheetObject* self) {
    const SheetObjects o = self->value->read([](const SheetContent& s) {
        SheetObjects copy;
        copy.autofilter = s.objects().autofilter;
        return copy;
    });
    return autofilter_value(o);
}

// Each getter returns copies of the objects of one kind, in the order they were added.
py::Owned sheet_hyperlinks(SheetObject* self) { return objects_copy(self, ObjectKind::Hyperlink); }
py::Owned sheet_images(SheetObject* self) { return objects_copy(self, ObjectKind::Image); }
py::Owned sheet_conditional_formats(SheetObject* self) { return objects_copy(self, ObjectKind::ConditionalFormat); }
py::Owned sheet_data_validations(SheetObject* self) { return objects_copy(self, ObjectKind::DataValidation); }
py::Owned sheet_tables(SheetObject* self) { return objects_copy(self, ObjectKind::Table); }

py::Owned book_define_name(Book& book, const py::Args& args) {
    DefinedName name;
    name.name = std::string(args.str(0));
    name.refers_to = std::string(args.str(1));
    // One leading "=" is stripped before the empty check, so "=Sheet1!$A$1" is stored as
    // "Sheet1!$A$1" and a refers_to of just "=" is refused.
    if (!name.refers_to.empty() && name.refers_to.front() == '=') name.refers_to.erase(0, 1);
    // When no sheet is given, name.sheet is left unset; when one is given, it is stored with the
    // name.
    if (const std::optional<std::string_view> sheet = args.optional_str(2)) name.sheet = std::string(*sheet);
    const std::string label = "Defined name '" + name.name + "'";
    // The name is checked with the same rule used for table names, and both checks run before the
    // book's write lock is taken.
    if (const std::string problem = xlsx::object_name_problem(name.name); !problem.empty()) refuse(label, problem);
    if (name.refers_to.empty()) refuse(label, "'refers_to' cannot be empty");
    book.write([&](BookContent& content) { content.define_name(std::move(name)); });
    return py::none();
}

py::Owned book_defined_names(const Book& book) {
    // The names are copied under the book's read lock, and the dicts are built from that copy
    // after release.
    const std::vector<DefinedName> names = book.read([](const BookContent& content) { return content.defined_names(); });
    return defined_name_dicts(names);
}

}  // namespace tabulon::bindings
