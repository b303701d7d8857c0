/*
 * Round-trips books, sheet snapshots and single cells through the serial form of three byte parts
 * (head, cells, texts), and checks that damaged or crafted forms are refused with a message. The
 * describe functions render every field a sheet, snapshot or cell holds into one string, so that
 * comparing two strings compares whole objects. sample_book and fill_sheet supply a book with
 * every value kind and side field at its extremes, and snapshot_of turns a live sheet into frozen
 * cell copies. The crafted cases write forms by hand through FormWriter and seal them with a
 * correct checksum, so any refusal must come from the content checks. The last test opens a
 * written xlsx file and checks that a form copy keeps the kept file bytes and change marks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "book.hpp"
#include "cell_value.hpp"
#include "serial/cell_records.hpp"
#include "serial/form_sections.hpp"
#include "serial/serial_form.hpp"
#include "snapshot.hpp"
#include "xlsx/package/book_opener.hpp"
#include "xlsx/package/kept_package.hpp"
#include "xlsx/parts/styles_reader.hpp"
#include "xlsx/workbook_writer.hpp"

namespace {

using namespace tabulon;
using serial::Form;
using serial::FormKind;
using serial::FormView;
using serial::Tag;

// Loaders read a FormView over the three parts, so the tests can build and damage each part
// separately.
FormView view(const Form& form) { return {form.head, form.cells, form.texts}; }

// Renders one cell fully, so string equality means field-for-field equality of two cells.
std::string describe_cell(const CellData& d) {
    std::string out = std::to_string(d.row) + "," + std::to_string(d.column) + " k" +
                      std::to_string(static_cast<int>(d.value.kind())) + " t[" + std::string(d.data_type_text()) +
                      "] v[" + value_text(d.value) + "]";
    // The raw bits of a number are included because value_text may render -0.0, 0.0 or two NaN
    // payloads alike; this way those cases still compare unequal.
    if (d.value.kind() == ValueKind::Number) {
        std::uint64_t bits;
        const double number = d.value.as_number();
        std::memcpy(&bits, &number, sizeof bits);
        out += " bits" + std::to_string(bits);
    }
    if (auto f = d.formula()) out += " f[" + std::string(*f) + "]";
    if (auto s = d.style()) out += " s[" + std::string(*s) + "]";
    if (auto h = d.hidden_value()) out += " h[" + std::string(*h) + "]";
    return out + "\n";
}

// Declared ahead because describe_value and describe_options call each other for nested option
// lists.
std::string describe_options(const ObjectOptions& options);

// Each alternative gets a distinct prefix, so values of different types that print alike cannot
// compare equal.
std::string describe_value(const OptionValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) return "none";
            else if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
            else if constexpr (std::is_same_v<T, std::int64_t>) return "i" + std::to_string(v);
            else if constexpr (std::is_same_v<T, double>) return "f" + std::to_string(v);
            else if constexpr (std::is_same_v<T, std::string>) return "s[" + v + "]";
            else if constexpr (std::is_same_v<T, Bytes>) return "b[" + v.data + "]";
            else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                std::string out = "texts";
                for (const std::string& t : v) out += "[" + t + "]";
                return out;
            } else {
                std::string out = "list";
                for (const ObjectOptions& o : v) out += "{" + describe_options(o) + "}";
                return out;
            }
        },
        value);
}

std::string describe_options(const ObjectOptions& options) {
    std::string out;
    // Items are written in stored order, so a round trip must also keep the order of keys.
    for (const auto& [key, value] : options.items) out += key + "=" + describe_value(value) + " ";
    return out;
}

std::string describe_area(const CellArea& a) {
    return std::to_string(a.start_row) + ":" + std::to_string(a.end_row) + ":" + std::to_string(a.start_col) + ":" +
           std::to_string(a.end_col);
}

// Panes, filter and objects are written only when present, so a loaded sheet that gains or loses
// one of them no longer compares equal.
std::string describe_objects(const SheetContent& s) {
    const SheetObjects& o = s.objects();
    std::string out;
    if (o.freeze_panes) out += "freeze " + std::to_string(o.freeze_panes->row) + "," + std::to_string(o.freeze_panes->col) + "\n";
    if (o.split_panes) out += "split " + std::to_string(o.split_panes->y) + "," + std::to_string(o.split_panes->x) + "\n";
    if (o.autofilter) out += "filter " + describe_area(*o.autofilter) + "\n";
    for (const ReportObject& r : o.objects)
        out += "object " + std::to_string(static_cast<int>(r.kind)) + " " + describe_area(r.area) + " " +
               describe_options(r.options) + "\n";
    out += "defaults " + std::to_string(s.default_height()) + " " + std::to_string(s.default_width()) + " fit " +
           std::to_string(s.fit_min_width()) + "-" + std::to_string(s.fit_max_width()) + " appended " +
           std::to_string(s.appended_row()) + "\n";
    return out;
}

// Covers the name and state, objects and defaults, merges, row and column dimensions, comments,
// and then every cell in ordered_cells order.
std::string describe_sheet(const SheetContent& s) {
    std::string out = "sheet[" + s.name() + "] state[" + s.sheet_state() + "]\n" + describe_objects(s);
    for (const MergeRange& m : s.merge_ranges())
        out += "merge " + std::to_string(m.start_row) + ":" + std::to_string(m.end_row) + ":" +
               std::to_string(m.start_col) + ":" + std::to_string(m.end_col) + "\n";
    for (const RowDimension& r : s.row_dimensions())
        out += "row " + std::to_string(r.row_num) + " " + std::to_string(r.height) + " " + std::to_string(r.hidden) + "\n";
    for (const ColumnDimension& c : s.column_dimensions())
        out += "col " + std::to_string(c.col_num) + " " + std::to_string(c.width) + " " + std::to_string(c.hidden) +
               std::to_string(c.fitted) + "\n";
    for (const CommentRef& c : s.comments()) {
        const CommentData d = c->snapshot();
        out += "comment " + std::to_string(d.row) + "," + std::to_string(d.column) + " [" + d.author + "][" + d.text + "]\n";
    }
    for (const CellRef& cell : s.ordered_cells()) out += cell->read(describe_cell);
    return out;
}

// Reads the whole book under its read access and joins the descriptions of its sheets in sheet
// order.
std::string describe_book(const Book& book) {
    return book.read([](const BookContent& c) {
        std::string out;
        for (const SheetRef& sheet : c.sheets()) out += sheet->read(describe_sheet);
        return out;
    });
}

// Besides the sheet, a snapshot compares its used style numbers, its formatted blanks and, per
// cell, the style number and stored searched text.
std::string describe_snapshot(const Snapshot& snapshot) {
    std::string out = snapshot.sheet()->read(describe_sheet);
    for (const std::uint32_t number : snapshot.used_style_numbers()) out += "used " + std::to_string(number) + "\n";
    for (const auto& [key, number] : snapshot.styled_blanks())
        out += "blank " + std::to_string(key) + " " + std::to_string(number) + "\n";
    for (std::size_t i = 0; i < snapshot.size(); ++i) {
        out += "style " + std::to_string(snapshot.cells()[i]->style_number()) + " ";
        out += snapshot.cells()[i]->read(describe_cell);
        out += "text[" + std::string(snapshot.text(i)) + "]\n";
    }
    return out;
}

// Long enough to count as a long text, which the form stores in the texts part and can share
// between cells.
const std::string kLong(300, 'x');

// One cell of every value kind and every side field, long and non-ASCII texts, a NUL.
void fill_sheet(SheetContent& s) {
    // The string arguments are typed as they are read, giving one cell each of text, number,
    // integer, boolean, date-time and empty.
    s.get_or_create_cell(0, 0, "plain");
    s.get_or_create_cell(0, 1, "12.5");
    s.get_or_create_cell(0, 2, "-7");
    s.get_or_create_cell(0, 3, "TRUE");
    s.get_or_create_cell(0, 4, "2024-02-29 23:59:59");
    s.get_or_create_cell(0, 5, std::nullopt);  // empty
    s.get_or_create_cell(1, 0, kLong + "é€😀");
    // The explicit length keeps the NUL and the bytes after it in the text.
    s.get_or_create_cell(1, 1, std::string("nul\0inside", 10));
    s.get_or_create_cell(1, 2, "nan");
    // The largest row and column check that coordinates at their type limits survive.
    s.get_or_create_cell(4294967295u, 65535, "corner");
    CellRef f = s.get_or_create_cell(2, 0, "3");
    // One cell carries every side field: a formula, a style and a long hidden value.
    f->write([](CellData& d) {
        d.set_formula("=SUM(A1:B1)");
        d.set_style("bold");
        d.set_hidden_value(kLong);
    });
    s.get_or_create_cell(2, 1, "x")->write([](CellData& d) { d.set_data_type_text("inlineStr"); });
    // A data type of f with no formula is kept as given.
    s.get_or_create_cell(2, 2, "5")->write([](CellData& d) { d.set_data_type_text("f"); });  // f without formula
    s.get_or_create_cell(2, 3, "")->write([](CellData& d) {
        // A date-time built field by field with extreme values tests dates that no file would
        // hold.
        d.value = CellValue::date_time(DateTime{-20000, 123456789, 12, 31, 23, 59, 60});
    });
    s.set_row_height(3, 33.5);
    s.set_row_hidden(7, true);
    s.set_column_width(2, 0.0);
    s.set_column_hidden(65535, true);
    s.add_merge_range({0, 1, 0, 3});
    // Merge ranges are kept exactly as given, so a round trip must not put them in order.
    s.add_merge_range({9, 2, 7, 1});  // kept as given, even reversed
    s.add_comment(0, 0, "note " + kLong, "ana");
    // A comment with empty text and author must survive as well.
    s.add_comment(5, 6, "", "");
    s.set_sheet_state("hidden");
    s.set_default_height(15.0);
    s.set_default_width(8.43);
    s.set_fit_bounds(2, 60);
    s.set_appended_row(12);
    s.set_column_width(4, 11.0);
    s.set_column_fitted(4, true);
    SheetObjects& o = s.edit_objects();
    o.freeze_panes = FreezePanes{3, 2};
    // Split panes are doubles, while frozen panes are whole rows and columns.
    o.split_panes = SplitPanes{0.5, 7.25};
    o.autofilter = CellArea{1, 9, 1, 3};
    ReportObject image{ObjectKind::Image, CellArea::cell(4, 2), {}};
    // The image bytes start with a NUL and a high byte, so the option's bytes must be kept
    // exactly.
    image.options.set("data", Bytes{std::string("\x89PNG\0\xff", 7) + kLong});
    image.options.set("width", std::int64_t{-3});
    image.options.set("description", std::monostate{});
    o.objects.push_back(image);
    ReportObject table{ObjectKind::Table, CellArea{1, 5, 1, 2}, {}};
    ObjectOptions column;
    column.set("header", std::string("Ü"));
    // The second column's options are empty, and an empty option set must survive nested in a
    // list.
    table.options.set("columns", OptionList{column, ObjectOptions{}});
    table.options.set("banded_rows", false);
    table.options.set("ratio", 0.25);
    o.objects.push_back(table);
    ReportObject validation{ObjectKind::DataValidation, CellArea{2, 2, 2, 2}, {}};
    // The list mixes an empty string with a long one.
    validation.options.set("source", std::vector<std::string>{"a", "", kLong});
    o.objects.push_back(validation);
}

// Three sheets: one filled, one empty with an empty name, and one with a non-ASCII name and a
// single cell.
BookRef sample_book() {
    BookRef book = make_ref<Book>();
    book->write([](BookContent& c) {
        c.add_sheet("First")->write(fill_sheet);
        c.add_sheet("");  // empty sheet, empty name
        c.add_sheet("Third ✓")->write([](SheetContent& s) { s.get_or_create_cell(5, 5, "only"); });
    });
    return book;
}

// Builds a snapshot the way a read file gives one: a fresh sheet record takes the name, state,
// merges, layout, comments and objects. Each cell is cloned into a frozen copy, and its key and
// rendered text are gathered in ordered_cells order.
SnapshotRef snapshot_of(const SheetRef& sheet) {
    std::vector<CellRef> cells;
    std::vector<std::uint64_t> keys;
    JoinedTexts texts;
    SheetRef record = make_ref<Sheet>(std::string());
    sheet->read([&](const SheetContent& s) {
        record->write([&](SheetContent& r) {
            r.rename(s.name());
            r.set_sheet_state(s.sheet_state());
            for (const MergeRange& m : s.merge_ranges()) r.add_merge_range(m);
            // The layout, comments and objects a file gives a snapshot.
            for (const RowDimension& d : s.row_dimensions()) {
                r.set_row_height(d.row_num, d.height);
                r.set_row_hidden(d.row_num, d.hidden);
            }
            for (const ColumnDimension& d : s.column_dimensions()) {
                r.set_column_width(d.col_num, d.width);
                r.set_column_hidden(d.col_num, d.hidden);
            }
            r.set_default_height(s.default_height());
            r.set_default_width(s.default_width());
            for (const CommentRef& c : s.comments()) {
                const CommentData d = c->snapshot();
                r.add_comment(d.row, d.column, d.text, d.author);
            }
            r.edit_objects() = s.objects();
        });
        for (const CellRef& cell : s.ordered_cells()) {
            CellRef copy = make_ref<Cell>(Coordinate{}, CellValue());
            cell->read([&](const CellData& d) {
                copy->write([&](CellData& c) {
                    c.row = d.row;
                    c.column = d.column;
                    c.value = d.value;
                    c.data_type = d.data_type;
                    // The extras are copied into a new block, so the copy shares no side fields
                    // with the live cell.
                    if (d.extras) c.extras = std::make_unique<CellExtras>(*d.extras);
                });
                keys.push_back(d.coordinate().key());
                texts.append(value_text(d.value));
            });
            copy->freeze();
            cells.push_back(std::move(copy));
        }
    });
    // The cells, keys and texts lists are parallel: entry i of each belongs to the same cell.
    return make_ref<Snapshot>(std::move(record), std::move(cells), std::move(keys), std::move(texts));
}

// A form saved without a sheet index loads with no chosen sheet. Saving the loaded copy must
// reproduce the head byte for byte, so saving is deterministic.
TEST(SerialForm, BookRoundTripKeepsEverything) {
    const BookRef book = sample_book();
    const Form form = serial::save_book(*book);
    Result<serial::LoadedBook> loaded = serial::load_book(view(form));
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(describe_book(*loaded.value().book), describe_book(*book));
    EXPECT_FALSE(loaded.value().chosen_sheet);
    // The copy shares no record with the original.
    const SheetRef first = loaded.value().book->read([](const BookContent& c) { return c.get_sheet_index(0); });
    const SheetRef original = book->read([](const BookContent& c) { return c.get_sheet_index(0); });
    // Distinct sheet handles show that loading builds new records rather than reusing the saved
    // book's.
    EXPECT_NE(first, original);
    // Saving the copy gives the same bytes.
    EXPECT_EQ(serial::save_book(*loaded.value().book).head, form.head);
}

TEST(SerialForm, SheetFormNamesItsSheet) {
    const BookRef book = sample_book();
    // The second argument records sheet 2 as the chosen sheet in the form.
    const Form form = serial::save_book(*book, 2);
    Result<serial::LoadedBook> loaded = serial::load_book(view(form));
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded.value().chosen_sheet, std::optional<std::size_t>(2));
    EXPECT_EQ(describe_book(*loaded.value().book), describe_book(*book));
    // Each loader takes only its own kinds.
    EXPECT_FALSE(serial::load_snapshots(view(form)));
    EXPECT_FALSE(serial::load_readable_cell(view(form)));
}

TEST(SerialForm, SnapshotsAndCellsRoundTrip) {
    const BookRef book = sample_book();
    std::vector<SnapshotRef> snapshots;
    book->read([&](const BookContent& c) {
        for (const SheetRef& sheet : c.sheets()) snapshots.push_back(snapshot_of(sheet));
    });
    // A Finder form carries every snapshot, while a ReadableSheet form is tried with only the
    // first, since it holds a single sheet.
    for (const FormKind kind : {FormKind::Finder, FormKind::ReadableSheet}) {
        const std::span<const SnapshotRef> saved =
            kind == FormKind::Finder ? std::span<const SnapshotRef>(snapshots) : std::span(snapshots).first(1);
        const Form form = serial::save_snapshots(saved, kind);
        Result<serial::LoadedSnapshots> loaded = serial::load_snapshots(view(form));
        ASSERT_TRUE(loaded) << loaded.error().message;
        ASSERT_EQ(loaded.value().snapshots.size(), saved.size());
        // No formats were passed when saving, so none come back.
        EXPECT_FALSE(loaded.value().formats);
        for (std::size_t i = 0; i < saved.size(); ++i) {
            EXPECT_EQ(describe_snapshot(*loaded.value().snapshots[i]), describe_snapshot(*saved[i]));
            // Loaded snapshot cells must come back frozen, as the saved ones were.
            for (const CellRef& cell : loaded.value().snapshots[i]->cells()) EXPECT_TRUE(cell->frozen());
        }
        // The book loader refuses snapshot forms of either kind.
        EXPECT_FALSE(serial::load_book(view(form)));
    }
    // Each cell of the first snapshot also goes through its own single-cell form.
    for (const CellRef& cell : snapshots[0]->cells()) {
        const Form form = serial::save_readable_cell(*cell);
        Result<CellRef> loaded = serial::load_readable_cell(view(form));
        ASSERT_TRUE(loaded) << loaded.error().message;
        EXPECT_TRUE(loaded.value()->frozen());
        EXPECT_EQ(loaded.value()->read(describe_cell), cell->read(describe_cell));
    }
}

// A long text that cells share is stored once and shared again after loading, within a
// sheet, across sheets of a book, and across snapshots of a finder (whose searched texts
// can only refer within one snapshot).
TEST(SerialForm, SharedLongTextsAreStoredOnce) {
    // The three cells of each sheet that get this value share one text block. The row-5 cell
    // builds an equal text of its own and is stored separately.
    const CellValue shared = CellValue::text(kLong);
    BookRef book = make_ref<Book>();
    book->write([&](BookContent& c) {
        for (const char* name : {"A", "B"}) {
            c.add_sheet(name)->write([&](SheetContent& s) {
                for (std::uint32_t row = 0; row < 3; ++row)
                    s.get_or_create_cell(row, 0, "")->write([&](CellData& d) { d.set_value(shared); });
                s.get_or_create_cell(5, 0, kLong);  // equal text, its own block: stored again
            });
        }
    });
    // Collects each cell's text view in snapshot and cell order. Comparing the data pointers shows
    // whether loaded cells share one block.
    auto texts_of = [](const std::vector<SnapshotRef>& snapshots) {
        std::vector<std::string_view> all;
        for (const SnapshotRef& s : snapshots)
            for (const CellRef& cell : s->cells()) all.push_back(cell->read([](const CellData& d) { return d.value.as_text(); }));
        return all;
    };

    const Form form = serial::save_book(*book);
    // The shared block is stored once and each sheet's separate text once, three copies in all, so
    // less than four copies' worth of texts.
    EXPECT_LT(form.texts.size(), 4 * kLong.size());  // once for the shared block, once per separate one
    Result<serial::LoadedBook> loaded = serial::load_book(view(form));
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(describe_book(*loaded.value().book), describe_book(*book));
    std::vector<SnapshotRef> snapshots;
    loaded.value().book->read([&](const BookContent& c) {
        for (const SheetRef& sheet : c.sheets()) snapshots.push_back(snapshot_of(sheet));
    });
    std::vector<std::string_view> texts = texts_of(snapshots);
    // Two sheets of four cells each: positions 0-2 and 4-6 hold the shared value, and 3 and 7 the
    // separately built texts.
    ASSERT_EQ(texts.size(), 8u);
    for (std::size_t i : {1, 2, 4, 5, 6}) EXPECT_EQ(texts[i].data(), texts[0].data()) << i;
    // The row-5 text of the first sheet must keep its own block after loading.
    EXPECT_NE(texts[3].data(), texts[0].data());

    const Form finder_form = serial::save_snapshots(snapshots, FormKind::Finder);
    EXPECT_LT(finder_form.texts.size(), 4 * kLong.size());
    Result<serial::LoadedSnapshots> reloaded = serial::load_snapshots(view(finder_form));
    ASSERT_TRUE(reloaded) << reloaded.error().message;
    texts = texts_of(reloaded.value().snapshots);
    // Sharing survives a Finder form too, across its two snapshots.
    for (std::size_t i : {1, 2, 4, 5, 6}) EXPECT_EQ(texts[i].data(), texts[0].data()) << i;
    for (std::size_t s = 0; s < 2; ++s) {
        EXPECT_EQ(describe_snapshot(*reloaded.value().snapshots[s]), describe_snapshot(*snapshots[s]));
        // All four cells of each sheet contain the long run of x, so each reloaded snapshot's
        // search finds four.
        EXPECT_EQ(reloaded.value().snapshots[s]->cells_containing("xxxx").size(), 4u);
    }
}

// What a file's formats give a Finder: style numbers on frozen cells, the numbers a sheet
// uses, formatted blank cells, and the workbook's formats with every field set somewhere.
TEST(SerialForm, FormatsOfAReadWorkbookRoundTrip) {
    // Four integer cells frozen with style numbers row % 3, that is 0, 1, 2 and 0, stand in for
    // cells read from a file.
    std::vector<CellRef> cells;
    std::vector<std::uint64_t> keys;
    JoinedTexts texts;
    for (std::uint32_t row = 0; row < 4; ++row) {
        CellRef cell = make_ref<Cell>(Coordinate{row, 1}, CellValue::integer(static_cast<std::int32_t>(row)));
        cell->freeze(row % 3);
        keys.push_back(cell->key());
        texts.append(value_text(CellValue::integer(static_cast<std::int32_t>(row))));
        cells.push_back(std::move(cell));
    }
    SnapshotRef snapshot = make_ref<Snapshot>(make_ref<Sheet>("S"), std::move(cells), std::move(keys), std::move(texts));
    // Used style numbers 1, 2 and 7, and formatted blank cells at 9,9 with style 7 and 0,0 with
    // style 2.
    snapshot->set_styles({1, 2, 7}, {{Coordinate{9, 9}.key(), 7}, {Coordinate{0, 0}.key(), 2}});

    xlsx::CellFormats formats;
    formats.is_date = {false, true, false};
    formats.formats.resize(3);
    // Every field of format 1 is set to a value other than its default, so a field dropped by the
    // form would show up as a mismatch.
    xlsx::CellFormat& f = formats.formats[1];
    f.bold = f.italic = f.strikeout = f.wrap = f.shrink = f.hidden = true;
    f.locked = false;
    f.underline = xlsx::Underline::DoubleAccounting;
    f.script = xlsx::FontScript::Subscript;
    f.font_name = "Fira ✓";
    f.font_size = 10.5;
    f.font_color = 0x112233;
    f.pattern = xlsx::Pattern::Gray0625;
    f.fg_color = 0;
    f.bg_color = 0xffffff;
    f.border = xlsx::BorderStyle::SlantDashDot;
    f.border_color = 7;
    f.left = {xlsx::BorderStyle::Thin, 1};
    f.diagonal = {xlsx::BorderStyle::Double, std::nullopt};
    f.diag_type = xlsx::DiagonalType::Both;
    f.align = xlsx::HorizontalAlign::Distributed;
    f.valign = xlsx::VerticalAlign::Distributed;
    f.rotation = 255;
    f.indent = 3;
    f.num_format = "yyyy-mm-dd";
    formats.formats[2].rotation = -90;
    // Three style numbers and two differential formats, one full and one default, complete the
    // table.
    formats.style_numbers = {0, 2, 2};
    formats.differential = {f, xlsx::CellFormat{}};

    const SnapshotRef one[] = {snapshot};
    const Form form = serial::save_snapshots(one, FormKind::Finder, &formats);
    Result<serial::LoadedSnapshots> loaded = serial::load_snapshots(view(form));
    ASSERT_TRUE(loaded) << loaded.error().message;
    ASSERT_TRUE(loaded.value().formats);
    const xlsx::CellFormats& got = *loaded.value().formats;
    EXPECT_EQ(got.is_date, formats.is_date);
    EXPECT_EQ(got.formats, formats.formats);
    EXPECT_EQ(got.style_numbers, formats.style_numbers);
    EXPECT_EQ(got.differential, formats.differential);
    EXPECT_EQ(describe_snapshot(*loaded.value().snapshots[0]), describe_snapshot(*snapshot));

    // A ReadableSheet form carries no formats; a style number that is not a cell's refused.
    EXPECT_FALSE(serial::load_snapshots(view(serial::save_snapshots(one, FormKind::ReadableSheet, &formats))));
    // Cell 1 was frozen with style number 1, and its single-cell form must keep that number.
    const Form cell_form = serial::save_readable_cell(*snapshot->cells()[1]);
    Result<CellRef> cell = serial::load_readable_cell(view(cell_form));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell.value()->style_number(), 1u);

    // Any head byte set past every enumeration, under a right checksum: refused or read,
    // never read out of bounds (the sanitizer builds watch this).
    for (std::size_t at = 0; at < form.head.size(); ++at) {
        Form damaged = form;
        damaged.head[at] = static_cast<char>(0x7f);
        damaged.head.resize(damaged.head.size() - 4);
        const std::uint32_t crc = serial::form_checksum(damaged.head, damaged.cells, damaged.texts);
        damaged.head.append(reinterpret_cast<const char*>(&crc), 4);
        (void)serial::load_snapshots(view(damaged));  // refused or read: never out of bounds
    }
}

// Damage anywhere: every truncation of each part, every single-bit flip, another version,
// and parts swapped around. Each is refused with a message, never read.
TEST(SerialForm, DamagedFormsAreRefused) {
    // A book form with sheet 0 chosen, which must load before it is damaged.
    const Form good = serial::save_book(*sample_book(), 0);
    ASSERT_TRUE(serial::load_book(view(good)));
    // A refusal counts only with the ContentInvalid code and the fixed message prefix; any other
    // failure or a successful load fails the test.
    auto refused = [](const Form& form) {
        Result<serial::LoadedBook> loaded = serial::load_book(view(form));
        return !loaded && loaded.error().code == ErrorCode::ContentInvalid &&
               loaded.error().message.starts_with("not a valid tabulon form: ");
    };
    // A pointer to member lets one loop damage the head, the cells and the texts in turn.
    for (std::string Form::*part : {&Form::head, &Form::cells, &Form::texts}) {
        const std::string& bytes = good.*part;
        for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
            Form damaged = good;
            (damaged.*part).resize(cut);
            EXPECT_TRUE(refused(damaged)) << "cut at " << cut;
        }
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            // Bits 0, 3 and 6 of each byte are flipped one at a time, to keep the run short while
            // still touching every byte.
            for (int bit = 0; bit < 8; bit += 3) {
                Form damaged = good;
                (damaged.*part)[at] = static_cast<char>((damaged.*part)[at] ^ (1 << bit));
                EXPECT_TRUE(refused(damaged)) << "flip at " << at;
            }
        }
        // One extra byte at the end of any part must also be refused; a loader that stopped
        // reading early would accept it.
        Form longer = good;
        (longer.*part).push_back('\0');
        EXPECT_TRUE(refused(longer));
    }
    // Swapping cells and texts must be caught, even though each part is intact.
    Form swapped = good;
    std::swap(swapped.cells, swapped.texts);
    EXPECT_TRUE(refused(swapped));

    // Versions 1 and 3 around the version read, 2, must each be named in the refusal.
    for (const char version : {1, 3}) {
        Form other = good;
        other.head[0] = version;
        Result<serial::LoadedBook> loaded = serial::load_book(view(other));
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().message, "not a valid tabulon form: form version " + std::to_string(version) +
                                              " cannot be read by this release (it reads version 2)");
    }
}

// Forms with a right checksum whose content no object can hold: what a crafted input
// meets behind the checksum.
struct Crafted {
    // The case label printed when the case fails.
    const char* name;
    // Writes the payload of the three parts before the form is sealed.
    std::function<void(serial::FormWriter& head, serial::FormWriter& cells, serial::FormWriter& texts)> build;
    // Text that must appear somewhere in the refusal message.
    const char* message;
};

// Writes the fixed start of one cell record, in this order: row, column, code, kind and flags.
void cell_head(serial::FormWriter& cells, std::uint32_t row, std::uint16_t column, std::uint8_t code, std::uint8_t kind,
               std::uint8_t flags) {
    cells.put(row);
    cells.put(column);
    cells.put(code);
    cells.put(kind);
    cells.put(flags);
}

// A snapshot section holding a name and `count` cells.
void snapshot_section(serial::FormWriter& head, std::uint64_t count) {
    // begin_section returns a position that end_section takes, so sections nest and each must be
    // closed in reverse order of opening.
    const std::size_t at = head.begin_section(static_cast<std::uint8_t>(Tag::Snapshot));
    std::size_t inner = head.begin_section(static_cast<std::uint8_t>(Tag::Name));
    head.text("S");
    head.end_section(inner);
    inner = head.begin_section(static_cast<std::uint8_t>(Tag::Cells));
    head.put(count);
    head.end_section(inner);
    head.end_section(at);
}

// A snapshot section with a name, no cells and one more section of tag `tag`, whose
// payload `fill` writes.
template <class Fill>
void sheet_with(serial::FormWriter& head, Tag tag, Fill fill) {
    // Like snapshot_section with zero cells, plus one extra section that fill writes, so each case
    // changes only that section.
    const std::size_t at = head.begin_section(static_cast<std::uint8_t>(Tag::Snapshot));
    std::size_t inner = head.begin_section(static_cast<std::uint8_t>(Tag::Name));
    head.text("S");
    head.end_section(inner);
    inner = head.begin_section(static_cast<std::uint8_t>(Tag::Cells));
    head.put(std::uint64_t{0});
    head.end_section(inner);
    inner = head.begin_section(static_cast<std::uint8_t>(tag));
    fill(head);
    head.end_section(inner);
    head.end_section(at);
}

// An Objects payload: no panes, one object of `kind` over `area` whose options `fill` writes.
template <class Fill>
void one_object(serial::FormWriter& head, std::uint8_t kind, CellArea area, Fill fill) {
    // A pane-flags byte of 0 means no panes, then an object count of 1, the kind, and the area as
    // start row, end row, start column and end column.
    head.put(std::uint8_t{0});
    head.put(std::uint64_t{1});
    head.put(kind);
    head.put(area.start_row);
    head.put(area.end_row);
    head.put(area.start_col);
    head.put(area.end_col);
    fill(head);
}

TEST(SerialForm, CraftedObjectsAreRefused) {
    using W = serial::FormWriter;
    // Kind 0 over a single cell is the baseline object that most cases below break in one way.
    const CellArea a1 = CellArea::cell(1, 1);
    auto option = [](W& head, std::string_view key, std::uint8_t type) {
        head.text(key);
        head.put(type);
    };
    // Each case breaks one rule in an otherwise well-formed sheet, and each must be refused as
    // malformed in its own area.
    const std::vector<Crafted> cases = {
        {"unknown object kind",
         [&](W& head, W&, W&) {
             // Kind 5 is above every kind these tests use (0, 1 and 4).
             sheet_with(head, Tag::Objects, [&](W& h) { one_object(h, 5, a1, [](W& o) { o.put(std::uint32_t{0}); }); });
         },
         "report objects are malformed"},
        {"reversed area",
         [&](W& head, W&, W&) {
             // A start row of 5 past an end row of 4.
             sheet_with(head, Tag::Objects,
                        [&](W& h) { one_object(h, 0, CellArea{5, 4, 1, 1}, [](W& o) { o.put(std::uint32_t{0}); }); });
         },
         "report objects are malformed"},
        {"a key twice",
         [&](W& head, W&, W&) {
             sheet_with(head, Tag::Objects, [&](W& h) {
                 one_object(h, 0, a1, [&](W& o) {
                     // Two options under the same key.
                     o.put(std::uint32_t{2});
                     option(o, "target", 0);
                     option(o, "target", 0);
                 });
             });
         },
         "report objects are malformed"},
        {"unknown value type",
         [&](W& head, W&, W&) {
             sheet_with(head, Tag::Objects, [&](W& h) {
                 one_object(h, 0, a1, [&](W& o) {
                     o.put(std::uint32_t{1});
                     option(o, "target", 8);
                 });
             });
         },
         "report objects are malformed"},
        {"boolean 2",
         [&](W& head, W&, W&) {
             sheet_with(head, Tag::Objects, [&](W& h) {
                 one_object(h, 0, a1, [&](W& o) {
                     o.put(std::uint32_t{1});
                     option(o, "header_row", 1);
                     o.put(std::uint8_t{2});
                 });
             });
         },
         "report objects are malformed"},
        {"lists nested past a table's columns",
         [&](W& head, W&, W&) {
             sheet_with(head, Tag::Objects, [&](W& h) {
                 one_object(h, 4, a1, [&](W& o) {
                     o.put(std::uint32_t{1});
                     // Columns is a list whose entry holds another list under header, one level
                     // deeper than a table's columns allow.
                     option(o, "columns", 7);
                     o.put(std::uint64_t{1});
                     o.put(std::uint32_t{1});
                     option(o, "header", 7);
                     o.put(std::uint64_t{0});
                 });
             });
         },
         "report objects are malformed"},
        {"image bytes missing from the texts block",
         [&](W& head, W&, W&) {
             sheet_with(head, Tag::Objects, [&](W& h) {
                 one_object(h, 1, a1, [&](W& o) {
                     o.put(std::uint32_t{1});
                     // Image bytes are read from the texts part, which stays empty in this case.
                     option(o, "data", 5);
                 });
             });
         },
         "report objects are malformed"},
        {"image bytes as an alias",
         [&](W& head, W&, W& texts) {
             sheet_with(head, Tag::Objects, [&](W& h) {
                 one_object(h, 1, a1, [&](W& o) {
                     o.put(std::uint32_t{1});
                     option(o, "data", 5);
                 });
             });
             // The bytes are given as an alias to an earlier text instead of their own copy.
             texts.alias(0);
         },
         "report objects are malformed"},
        {"a key that is not UTF-8",
         [&](W& head, W&, W&) {
             sheet_with(head, Tag::Objects, [&](W& h) {
                 one_object(h, 0, a1, [&](W& o) {
                     o.put(std::uint32_t{1});
                     option(o, "\xc0", 0);
                 });
             });
         },
         "report objects are malformed"},
        {"more options than the payload holds",
         [&](W& head, W&, W&) {
             // A count of 2^32-1 options, far beyond the bytes the section holds.
             sheet_with(head, Tag::Objects, [&](W& h) { one_object(h, 0, a1, [](W& o) { o.put(~std::uint32_t{0}); }); });
         },
         "report objects are malformed"},
        {"unknown pane flag",
         [&](W& head, W&, W&) {
             sheet_with(head, Tag::Objects, [](W& h) {
                 h.put(std::uint8_t{8});
                 h.put(std::uint64_t{0});
             });
         },
         "report objects are malformed"},
        {"frozen at row 0",
         [&](W& head, W&, W&) {
             sheet_with(head, Tag::Objects, [](W& h) {
                 // Pane flag 1, frozen panes, followed by row 0 and column 1.
                 h.put(std::uint8_t{1});
                 h.put(std::uint32_t{0});
                 h.put(std::uint16_t{1});
                 h.put(std::uint64_t{0});
             });
         },
         "report objects are malformed"},
        {"split by a negative height",
         [&](W& head, W&, W&) {
             // Pane flag 2, split panes, followed by a negative height.
             sheet_with(head, Tag::Objects, [](W& h) {
                 h.put(std::uint8_t{2});
                 h.put(-1.0);
                 h.put(0.0);
                 h.put(std::uint64_t{0});
             });
         },
         "report objects are malformed"},
        {"fitting bounds out of order",
         [&](W& head, W&, W&) {
             sheet_with(head, Tag::Defaults, [](W& h) {
                 // The fitting bounds come as 60 and then 2, that is, a minimum above the maximum.
                 for (const double d : {15.0, 8.43, 60.0, 2.0}) h.put(d);
                 h.put(std::uint32_t{0});
             });
         },
         "default sizes are malformed"},
        {"unknown column flag",
         [&](W& head, W&, W&) {
             sheet_with(head, Tag::Columns, [](W& h) {
                 h.put(std::uint64_t{1});
                 h.put(std::uint16_t{1});
                 h.put(1.0);
                 h.put(std::uint8_t{4});
             });
         },
         "column records are malformed"},
        {"fitted row",
         [&](W& head, W&, W&) {
             // A row flag of 2 is refused in a row record.
             sheet_with(head, Tag::Rows, [](W& h) {
                 h.put(std::uint64_t{1});
                 h.put(std::uint32_t{1});
                 h.put(1.0);
                 h.put(std::uint8_t{2});
             });
         },
         "row records are malformed"},
        {"defined names in a sheet's form",
         [&](W& head, W&, W&) {
             // Defined names belong to book-level forms, so they are out of place at the top of a
             // ReadableSheet form.
             const std::size_t at = head.begin_section(static_cast<std::uint8_t>(Tag::DefinedNames));
             head.put(std::uint64_t{0});
             head.end_section(at);
             snapshot_section(head, 0);
         },
         "misplaced or malformed defined names"},
    };
    for (const Crafted& c : cases) {
        Form form;
        // open_head starts the head for a ReadableSheet form; seal_form then adds the checksum, so
        // the form passes that check and fails later.
        serial::FormWriter head = serial::open_head(form.head, FormKind::ReadableSheet);
        serial::FormWriter cells(form.cells), texts(form.texts);
        c.build(head, cells, texts);
        serial::seal_form(form);
        Result<serial::LoadedSnapshots> loaded = serial::load_snapshots(view(form));
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_NE(loaded.error().message.find(c.message), std::string::npos) << c.name << ": " << loaded.error().message;
    }
}

TEST(SerialForm, DefinedNamesRoundTrip) {
    BookRef book = sample_book();
    // One book-wide name and one local to a sheet whose name needs quotes and holds a non-ASCII
    // character.
    const std::vector<DefinedName> names = {{"Total", "First!$A$1", std::nullopt, false},
                                            {"Local", "'Third ✓'!$B$2", "Third ✓", true}};
    book->write([&](BookContent& c) {
        for (const DefinedName& n : names) c.define_name(n);
    });
    const Form form = serial::save_book(*book);
    Result<serial::LoadedBook> loaded = serial::load_book(view(form));
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded.value().book->read([](const BookContent& c) { return c.defined_names(); }), names);

    // A Finder form with no snapshots still carries the book's defined names.
    const Form finder = serial::save_snapshots({}, FormKind::Finder, nullptr, names);
    Result<serial::LoadedSnapshots> snapshots = serial::load_snapshots(view(finder));
    ASSERT_TRUE(snapshots) << snapshots.error().message;
    EXPECT_EQ(snapshots.value().defined_names, names);
}

TEST(SerialForm, CraftedFormsAreRefused) {
    const std::vector<Crafted> cases = {
        {"unknown top-level section",
         [](auto& head, auto&, auto&) {
             // Tag 99 is not a known top-level section.
             head.end_section(head.begin_section(99));
         },
         "unknown section 99"},
        {"unknown value kind",
         [](auto& head, auto& cells, auto&) {
             snapshot_section(head, 1);
             // The value kind 6 comes after code 0 in the record.
             cell_head(cells, 0, 0, 0, 6, 0);
         },
         "unknown data type, value kind or flag"},
        {"Other code without its text",
         [](auto& head, auto& cells, auto&) {
             snapshot_section(head, 1);
             cell_head(cells, 0, 0, 6, 0, 0);
         },
         "unknown data type, value kind or flag"},
        {"boolean 2",
         [](auto& head, auto& cells, auto&) {
             snapshot_section(head, 1);
             // A boolean byte of 2 follows the record.
             cell_head(cells, 0, 0, 3, 4, 0);
             cells.put(std::uint8_t{2});
         },
         "neither 0 nor 1"},
        {"30 February",
         [](auto& head, auto& cells, auto&) {
             snapshot_section(head, 1);
             // The date fields are a 32-bit year, 32-bit nanoseconds, then bytes for month 2 and
             // day 30, a day February never has.
             cell_head(cells, 0, 0, 4, 5, 0);
             cells.put(std::int32_t{2023});
             cells.put(std::uint32_t{0});
             for (std::uint8_t f : {2, 30, 0, 0, 0}) cells.put(f);
         },
         "not a real date and time"},
        {"text not UTF-8",
         [](auto& head, auto& cells, auto& texts) {
             snapshot_section(head, 1);
             cell_head(cells, 0, 0, 1, 1, 0);
             // The texts part holds bytes that are not valid UTF-8.
             texts.text("\xff\xfe");
         },
         "not UTF-8"},
        {"cells out of order",
         [](auto& head, auto& cells, auto&) {
             // Two records, at 1,0 and then 0,5, go backwards.
             snapshot_section(head, 2);
             cell_head(cells, 1, 0, 0, 0, 0);
             cell_head(cells, 0, 5, 0, 0, 0);
         },
         "out of order"},
        {"more cells than records",
         [](auto& head, auto& cells, auto&) {
             // The count claims a billion cells against one record, and the reader must refuse
             // before allocating for them.
             snapshot_section(head, 1000000000);
             cell_head(cells, 0, 0, 0, 0, 0);
         },
         "more cells than its cell records hold"},
        {"records left over",
         [](auto& head, auto& cells, auto&) {
             // A count of 0 with one record in the cells part leaves that record unread.
             snapshot_section(head, 0);
             cell_head(cells, 0, 0, 0, 0, 0);
         },
         "hold more than the form describes"},
        {"alias to no earlier text",
         [](auto& head, auto& cells, auto& texts) {
             snapshot_section(head, 1);
             cell_head(cells, 0, 0, 1, 1, 0);
             // Alias 0 with no long text before it.
             texts.alias(0);
         },
         "refers to no earlier long text"},
        {"alias to a short text",
         [](auto& head, auto& cells, auto& texts) {
             snapshot_section(head, 2);
             cell_head(cells, 0, 0, 1, 1, 0);
             texts.text("short");
             cell_head(cells, 0, 1, 1, 1, 0);
             // Only long texts can be aliased, so an alias after a short text is refused.
             texts.alias(0);
         },
         "refers to no earlier long text"},
        {"alias as a formula",
         [](auto& head, auto& cells, auto& texts) {
             snapshot_section(head, 2);
             cell_head(cells, 0, 0, 1, 1, 0);
             texts.text(kLong);
             // Flag 1 makes the record read a second text for its formula, and an alias there is
             // refused.
             cell_head(cells, 0, 1, 0, 0, 1);
             texts.alias(0);
         },
         "cut short or not UTF-8"},
        {"a section twice",
         [](auto& head, auto&, auto&) {
             const std::size_t at = head.begin_section(static_cast<std::uint8_t>(Tag::Snapshot));
             for (int i = 0; i < 2; ++i) {
                 // The Name section is written twice inside one snapshot.
                 const std::size_t inner = head.begin_section(static_cast<std::uint8_t>(Tag::Name));
                 head.text("S");
                 head.end_section(inner);
             }
             head.end_section(at);
         },
         "appears twice"},
        {"no cells section",
         [](auto& head, auto&, auto&) {
             const std::size_t at = head.begin_section(static_cast<std::uint8_t>(Tag::Snapshot));
             const std::size_t inner = head.begin_section(static_cast<std::uint8_t>(Tag::Name));
             head.text("S");
             head.end_section(inner);
             head.end_section(at);
         },
         "lacks its name or its cells"},
        {"section longer than its level",
         [](auto& head, auto&, auto&) {
             // A section tag with a length of 2^64-1, far longer than the bytes that follow.
             head.put(static_cast<std::uint8_t>(Tag::Snapshot));
             head.put(~std::uint64_t{0});
         },
         "cut short"},
        {"merge count beyond the section",
         [](auto& head, auto&, auto&) {
             const std::size_t at = head.begin_section(static_cast<std::uint8_t>(Tag::Snapshot));
             const std::size_t inner = head.begin_section(static_cast<std::uint8_t>(Tag::Merges));
             // A merge count whose product with 12 still fits in 64 bits, far beyond the empty
             // section.
             head.put(~std::uint64_t{0} / 12);
             head.end_section(inner);
             head.end_section(at);
         },
         "merged ranges are malformed"},
        {"readable sheet form with two sheets",
         [](auto& head, auto&, auto&) {
             // A ReadableSheet form must hold exactly one sheet.
             snapshot_section(head, 0);
             snapshot_section(head, 0);
         },
         "no single sheet"},
    };
    for (const Crafted& c : cases) {
        Form form;
        serial::FormWriter head = serial::open_head(form.head, FormKind::ReadableSheet);
        serial::FormWriter cells(form.cells), texts(form.texts);
        c.build(head, cells, texts);
        serial::seal_form(form);
        Result<serial::LoadedSnapshots> loaded = serial::load_snapshots(view(form));
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_NE(loaded.error().message.find(c.message), std::string::npos) << c.name << ": " << loaded.error().message;
    }
}

// The marks of an opened book, one edit at a time: what the copy reports is what the
// original reports, and the copy keeps the same file.
std::string describe_marks(const Book& book) {
    // Lists the book's changed flag and, per sheet, its position in the kept file or "-", and its
    // changed and listing marks.
    return book.read([](const BookContent& b) {
        std::string out = "book " + std::to_string(b.workbook_changed()) + "\n";
        for (const SheetRef& sheet : b.sheets())
            out += sheet->read([](const SheetContent& s) {
                const auto position = s.kept_position();
                return s.name() + " at " + (position ? std::to_string(*position) : "-") + " changed " +
                       std::to_string(s.changed_since_open()) + " listing " + std::to_string(s.listing_changed()) +
                       "\n";
            });
        return out;
    });
}

// Writes a two-sheet workbook to xlsx bytes, then for each edit opens those bytes, applies the
// edit and copies the book through a form. The copy must report the same marks and content and
// keep the same file bytes.
TEST(SerialForm, OpenedBooksKeepTheirFileAndMarks) {
    BookRef written = make_ref<Book>();
    written->write([](BookContent& b) {
        b.add_sheet("First")->write([](SheetContent& s) {
            s.get_or_create_cell(1, 1, "a");
            s.add_comment(1, 1, "note", "me");
        });
        b.add_sheet("Second")->write([](SheetContent& s) { s.get_or_create_cell(2, 2, "b"); });
    });
    xlsx::CellFormat bold;
    bold.bold = true;
    Result<std::string> bytes = xlsx::write_workbook_bytes(*written, xlsx::StyleTable({{"bold", bold}}));
    ASSERT_TRUE(bytes) << bytes.error().message;
    const std::string file = bytes.value();

    const std::vector<std::pair<const char*, std::function<void(BookContent&)>>> edits = {
        {"untouched", [](BookContent&) {}},
        {"cell through its handle",
         [](BookContent& b) {
             // Edits through a cell or comment handle bypass the sheet's write access, yet the
             // marks must record them the same way in the copy.
             CellRef cell = b.sheets()[0]->read([](const SheetContent& s) { return *s.find_cell(1, 1); });
             cell->write([](CellData& d) { d.set_formula("=1"); });
         }},
        {"comment through its handle",
         [](BookContent& b) { b.sheets()[0]->read([](const SheetContent& s) { s.comments()[0]->set_text("x"); }); }},
        {"merge", [](BookContent& b) { b.sheets()[1]->write([](SheetContent& s) { s.add_merge_range({1, 2, 1, 1}); }); }},
        {"rename", [](BookContent& b) { b.sheets()[1]->write([](SheetContent& s) { s.rename("Other"); }); }},
        {"sheet added", [](BookContent& b) { b.add_sheet("Third"); }},
        {"name defined", [](BookContent& b) { b.define_name({"N", "First!$A$1", std::nullopt}); }},
    };
    for (const auto& [name, edit] : edits) {
        // Each edit starts from a freshly opened book, so marks from one case do not carry into
        // the next.
        Result<BookRef> opened = xlsx::open_book(std::make_shared<const std::string>(file));
        ASSERT_TRUE(opened) << opened.error().message;
        opened.value()->write(edit);
        const Form form = serial::save_book(*opened.value());
        Result<serial::LoadedBook> loaded = serial::load_book(view(form));
        ASSERT_TRUE(loaded) << name << ": " << loaded.error().message;
        const Book& copy = *loaded.value().book;
        EXPECT_EQ(describe_marks(copy), describe_marks(*opened.value())) << name;
        EXPECT_EQ(describe_book(copy), describe_book(*opened.value())) << name;
        copy.read([&](const BookContent& b) {
            // The copy must keep its file as a KeptPackage with the opened bytes unchanged.
            const auto* package = dynamic_cast<const xlsx::KeptPackage*>(b.kept().get());
            ASSERT_NE(package, nullptr) << name;
            EXPECT_EQ(package->bytes(), file) << name;
        });
        // Saved again, the copy gives the same form.
        const Form again = serial::save_book(copy);
        // The form of a loaded copy must match the first form in all three parts, marks included.
        EXPECT_TRUE(again.head == form.head && again.cells == form.cells && again.texts == form.texts) << name;
    }
}

}  // namespace
