// What marks a sheet or a book as changed since it was read from a file: every editing
// call does, reading calls do not; cells and comments edited through their own handles
// count for their sheet. The kept package of a written file, and a file opened as a book.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "book.hpp"
#include "xlsx/package/book_opener.hpp"
#include "xlsx/package/kept_package.hpp"
#include "xlsx/workbook_writer.hpp"

namespace {

using namespace tabulon;

// A sheet with a cell at A1 ("x"), a merge, a comment and a row height; marked unchanged.
SheetRef unchanged_sheet(BookContent& book) {
    SheetRef sheet = book.add_sheet("Data");
    // Builds the baseline every change-mark case starts from, inside the sheet's write lock. Cell
    // (2,2) holding "5" is the one the handle tests fetch, and (1,1) carries the comment. Each of
    // these edits marks the sheet, which is why the book is cleared at the end.
    sheet->write([](SheetContent& s) {
        (void)s.get_or_create_cell(1, 1, "x");
        (void)s.get_or_create_cell(2, 2, "5");
        s.add_merge_range({3, 4, 1, 2});
        s.add_comment(1, 1, "note", "me");
        s.set_row_height(1, 30);
        // Kept position 0 is what the copied-sheet test expects the original to keep while its
        // copy gets none.
        s.set_kept_position(0);
    });
    // Clearing through the book resets both `workbook_changed` and this sheet's
    // `changed_since_open`, so every loop's `ASSERT_FALSE` starts from a clear mark.
    book.mark_unchanged();
    return sheet;
}

// Table-driven. Each case names an edit, gives the call run under the sheet's write lock, and
// states whether `changed_since_open` must be set afterwards. Looking up or creating a cell with
// no text is expected to leave the mark clear, as is every reading call.
TEST(ChangeMarks, EveryEditingCallMarksTheSheetAndReadingCallsDoNot) {
    using Edit = std::function<void(SheetContent&)>;
    // `changes` is the expected mark after the call. `name` is streamed into each failure message
    // so the failing case can be identified.
    struct Case {
        const char* name;
        Edit call;
        bool changes;
    } cases[] = {
        {"cell with text", [](SheetContent& s) { (void)s.get_or_create_cell(9, 9, "v"); }, true},
        {"existing cell given a text", [](SheetContent& s) { (void)s.get_or_create_cell(1, 1, "y"); }, true},
        {"blank cell looked up", [](SheetContent& s) { (void)s.get_or_create_cell(9, 9, std::nullopt); }, false},
        {"existing cell looked up", [](SheetContent& s) { (void)s.get_or_create_cell(1, 1, std::nullopt); }, false},
        {"insert_cell", [](SheetContent& s) { s.insert_cell(make_ref<Cell>(Coordinate{7, 7}, CellValue::integer(1))); }, true},
        {"write_cells",
         [](SheetContent& s) {
             // One cell in the batch is enough to count as an edit.
             CellBatch batch;
             batch.add({5, 5}, CellValue::integer(3));
             s.write_cells(batch);
         },
         true},
        {"write_cells of nothing",
         [](SheetContent& s) {
             // An empty batch writes nothing and must leave the mark clear, just as `delete_rows`
             // with a count of 0 does.
             CellBatch batch;
             s.write_cells(batch);
         },
         false},
        {"append_row",
         [](SheetContent& s) {
             CellBatch batch;
             batch.add({1, 1}, CellValue::text("a"));
             (void)s.append_row(batch);
         },
         true},
        {"delete_rows", [](SheetContent& s) { s.delete_rows(1, 1); }, true},
        {"delete_rows of none", [](SheetContent& s) { s.delete_rows(1, 0); }, false},
        {"delete_columns", [](SheetContent& s) { s.delete_columns(1, 1); }, true},
        {"set_row_height", [](SheetContent& s) { s.set_row_height(2, 12); }, true},
        {"set_row_hidden", [](SheetContent& s) { s.set_row_hidden(2, true); }, true},
        {"set_column_width", [](SheetContent& s) { s.set_column_width(2, 12); }, true},
        {"set_column_hidden", [](SheetContent& s) { s.set_column_hidden(2, true); }, true},
        {"autofit_columns", [](SheetContent& s) { s.autofit_columns(0, 255); }, true},
        {"set_default_height", [](SheetContent& s) { s.set_default_height(14); }, true},
        {"set_default_width", [](SheetContent& s) { s.set_default_width(9); }, true},
        {"add_merge_range", [](SheetContent& s) { s.add_merge_range({8, 8, 1, 3}); }, true},
        {"add_comment", [](SheetContent& s) { s.add_comment(2, 2, "t", "a"); }, true},
        {"edit_objects", [](SheetContent& s) { s.edit_objects().freeze_panes = FreezePanes{2, 1}; }, true},
        {"reading calls",
         [](SheetContent& s) {
             (void)s.first_value_at(1, 1);
             (void)s.find_cell(1, 1);
             (void)s.ordered_cells();
             (void)s.row_dimensions();
             (void)s.column_dimensions();
             (void)s.max_column();
             (void)std::as_const(s).objects();
             (void)s.merge_ranges();
             (void)s.comments();
             // `reserve_cells` only prepares room, so it sits with the reading calls and must not
             // mark the sheet.
             s.reserve_cells(100);
         },
         false},
        {"rename", [](SheetContent& s) { s.rename("Other"); }, false},
        {"set_sheet_state", [](SheetContent& s) { s.set_sheet_state("hidden"); }, false},
    };
    // Each case gets a fresh book, so a mark left by one case cannot leak into the next. Rename
    // and `set_sheet_state` are expected to leave the sheet's mark clear; they count as book-level
    // changes instead, checked in TheListingIsTheBooks.
    for (const Case& c : cases) {
        BookContent book;
        SheetRef sheet = unchanged_sheet(book);
        ASSERT_FALSE(sheet->read([](const SheetContent& s) { return s.changed_since_open(); })) << c.name;
        // The `Edit` runs under the sheet's write lock, the same way real callers edit a sheet.
        sheet->write(c.call);
        EXPECT_EQ(sheet->read([](const SheetContent& s) { return s.changed_since_open(); }), c.changes) << c.name;
    }
}

// Cells and comments have their own handles, which are edited without going through the sheet. The
// sheet must still report the change, and each case below exercises one setter of `CellData`.
TEST(ChangeMarks, CellsAndCommentsEditedThroughTheirHandlesCount) {
    using Edit = std::function<void(CellData&)>;
    const std::pair<const char*, Edit> cases[] = {
        {"value", [](CellData& d) { d.set_value(CellValue::integer(2)); }},
        {"formula", [](CellData& d) { d.set_formula("A1+1"); }},
        {"style", [](CellData& d) { d.set_style("bold"); }},
        {"hidden value", [](CellData& d) { d.set_hidden_value("h"); }},
        {"data type", [](CellData& d) { d.set_data_type_text("e"); }},
    };
    for (const auto& [name, edit] : cases) {
        BookContent book;
        SheetRef sheet = unchanged_sheet(book);
        // The handle is copied out of `read`, so the edit on the next line happens after the
        // sheet's read lock is released.
        CellRef cell = sheet->read([](const SheetContent& s) { return *s.find_cell(2, 2); });
        cell->write(edit);  // no sheet lock: a handle does not know its sheet
        EXPECT_TRUE(sheet->read([](const SheetContent& s) { return s.changed_since_open(); })) << name;
    }

    BookContent book;
    SheetRef sheet = unchanged_sheet(book);
    // Comments are handles too. `set_text` is called directly, outside any sheet lock.
    CommentRef comment = sheet->read([](const SheetContent& s) { return s.comments().front(); });
    comment->set_text("changed");
    EXPECT_TRUE(sheet->read([](const SheetContent& s) { return s.changed_since_open(); }));
    // Clearing through the book resets a mark that was set by a comment handle, just as it does
    // for sheet edits.
    book.mark_unchanged();
    EXPECT_FALSE(sheet->read([](const SheetContent& s) { return s.changed_since_open(); }));
}

// Whichever way a cell enters the sheet, an edit through its handle must mark that sheet and no
// other. Each case returns the handle of the cell it made at (20,1).
TEST(ChangeMarks, CellsMadeInEveryWayAreWatched) {
    using Make = std::function<CellRef(SheetContent&)>;
    const std::pair<const char*, Make> cases[] = {
        {"looked up blank", [](SheetContent& s) { return s.get_or_create_cell(20, 1, std::nullopt); }},
        {"made with a text", [](SheetContent& s) { return s.get_or_create_cell(20, 1, "t"); }},
        {"written in bulk",
         [](SheetContent& s) {
             CellBatch batch;
             batch.add({20, 1}, CellValue::integer(1));
             s.write_cells(batch);
             return *s.find_cell(20, 1);
         }},
        {"inserted, edited before",
         [](SheetContent& s) {
             // This cell is edited before it belongs to any sheet. After insertion and
             // `mark_unchanged`, only the later style edit should count.
             CellRef cell = make_ref<Cell>(Coordinate{20, 1}, CellValue());
             cell->write([](CellData& d) { d.set_formula("=1"); });
             s.insert_cell(cell);
             return cell;
         }},
    };
    for (const auto& [name, make] : cases) {
        BookContent book;
        SheetRef sheet = unchanged_sheet(book);
        // `sheet->write` returns the lambda's result, which is how the made cell's handle gets
        // out.
        CellRef cell = sheet->write(make);
        // Clears the mark set by making the cell, so only the later handle edit is measured.
        book.mark_unchanged();
        // Another sheet's edit makes this one look, and it finds nothing.
        SheetRef other = unchanged_sheet(book);
        // Styles the other sheet's A1 through its handle. The next two checks expect the mark to
        // land on `other` only.
        other->read([](const SheetContent& s) { return *s.find_cell(1, 1); })->write([](CellData& d) { d.set_style("x"); });
        EXPECT_FALSE(sheet->read([](const SheetContent& s) { return s.changed_since_open(); })) << name;
        EXPECT_TRUE(other->read([](const SheetContent& s) { return s.changed_since_open(); })) << name;
        // Now the watched cell itself is edited, which must mark its own sheet.
        cell->write([](CellData& d) { d.set_style("x"); });
        EXPECT_TRUE(sheet->read([](const SheetContent& s) { return s.changed_since_open(); })) << name;
        // Clearing must fully reset the mark; a watched cell must not leave it stuck on.
        book.mark_unchanged();
        EXPECT_FALSE(sheet->read([](const SheetContent& s) { return s.changed_since_open(); })) << name;
    }
}

// `workbook_changed` tracks the book's listing: sheets added or copied, defined names, and sheet
// names and states. Cell edits are expected not to set it, and neither are lookups by name or
// index.
TEST(ChangeMarks, TheListingIsTheBooks) {
    using Edit = std::function<void(BookContent&, const SheetRef&)>;
    struct Case {
        const char* name;
        Edit call;
        bool changes;
    } cases[] = {
        {"add_sheet", [](BookContent& b, const SheetRef&) { (void)b.add_sheet("New"); }, true},
        {"copy_sheet", [](BookContent& b, const SheetRef& s) { (void)b.copy_sheet(s); }, true},
        {"define_name", [](BookContent& b, const SheetRef&) { b.define_name({"Other", "Data!$A$1", std::nullopt}); }, true},
        {"define_name again", [](BookContent& b, const SheetRef&) { b.define_name({"TOTAL", "Data!$A$2", std::nullopt}); }, true},
        {"define_name unchanged", [](BookContent& b, const SheetRef&) { b.define_name({"Total", "Data!$A$1", std::nullopt}); }, false},
        {"rename", [](BookContent&, const SheetRef& s) { s->write([](SheetContent& c) { c.rename("Other"); }); }, true},
        {"same name", [](BookContent&, const SheetRef& s) { s->write([](SheetContent& c) { c.rename("Data"); }); }, false},
        {"state", [](BookContent&, const SheetRef& s) { s->write([](SheetContent& c) { c.set_sheet_state("hidden"); }); }, true},
        {"a cell", [](BookContent&, const SheetRef& s) { s->write([](SheetContent& c) { (void)c.get_or_create_cell(1, 1, "z"); }); }, false},
        {"lookups", [](BookContent& b, const SheetRef&) { (void)b.get_sheet_name("Data"); (void)b.get_sheet_index(0); }, false},
    };
    for (const Case& c : cases) {
        BookContent book;
        SheetRef sheet = unchanged_sheet(book);
        // A name is defined before clearing, so the `define_name` cases compare against an
        // existing entry. Redefining "Total" with the same reference must leave the mark clear.
        // "TOTAL" with another reference sets it, as does renaming a sheet to a new name; renaming
        // it to "Data" does not.
        book.define_name({"Total", "Data!$A$1", std::nullopt});
        book.mark_unchanged();
        ASSERT_FALSE(book.workbook_changed()) << c.name;
        // The sheet handle is passed so sheet-level rename and state cases can run through the
        // sheet's own write lock.
        c.call(book, sheet);
        EXPECT_EQ(book.workbook_changed(), c.changes) << c.name;
    }
}

// A copy was never read from a file, so it has no kept position and starts out changed. The
// original's position and clear mark are untouched. A book built in memory is expected to have no
// kept package at all.
TEST(ChangeMarks, ACopiedSheetHasNoKeptPositionAndCountsAsChanged) {
    BookContent book;
    SheetRef sheet = unchanged_sheet(book);
    SheetRef copy = book.copy_sheet(sheet);
    copy->read([](const SheetContent& s) {
        EXPECT_FALSE(s.kept_position().has_value());
        EXPECT_TRUE(s.changed_since_open());
    });
    sheet->read([](const SheetContent& s) {
        EXPECT_EQ(s.kept_position(), 0u);
        EXPECT_FALSE(s.changed_since_open());
    });
    EXPECT_EQ(book.kept(), nullptr);
}

// Writes a two-sheet book to bytes, then opens those bytes as a `KeptPackage` and checks its sheet
// entries, zip parts and format counts. It also checks that bytes which are not a package are
// refused.
TEST(KeptPackage, OpensAWrittenFile) {
    BookRef book = make_ref<Book>();
    book->write([](BookContent& b) {
        SheetRef first = b.add_sheet("First");
        // The style name "bold" is resolved through the `StyleTable` when the book is written.
        first->write([](SheetContent& s) { s.get_or_create_cell(1, 1, "a")->write([](CellData& d) { d.set_style("bold"); }); });
        (void)b.add_sheet("Second");
    });
    xlsx::CellFormat bold;
    bold.bold = true;
    // Maps the style name used on A1 to a `CellFormat` with bold set.
    const xlsx::StyleTable styles({{"bold", bold}});
    Result<std::string> bytes = xlsx::write_workbook_bytes(*book, styles);
    ASSERT_TRUE(bytes) << bytes.error().message;

    // The bytes are moved into a shared string so the package can hold them. The pointer check
    // below expects the package to keep this very buffer.
    auto shared = std::make_shared<const std::string>(std::move(bytes).value());
    Result<std::shared_ptr<const xlsx::KeptPackage>> package = xlsx::KeptPackage::open(shared, {});
    ASSERT_TRUE(package) << package.error().message;
    const xlsx::KeptPackage& kept = *package.value();
    EXPECT_EQ(kept.bytes().data(), shared->data());  // held, not copied
    ASSERT_EQ(kept.workbook().sheets.size(), 2u);
    // Sheet ids are expected to run from 1 in sheet order: First is 1 and Second is 2. Each
    // entry's part must be present in the zip.
    for (std::size_t i = 0; i < 2; ++i) {
        const xlsx::SheetEntry& entry = kept.workbook().sheets[i];
        EXPECT_TRUE(entry.worksheet);
        EXPECT_EQ(entry.sheet_id, i + 1);
        EXPECT_FALSE(entry.relationship_id.empty());
        EXPECT_NE(kept.zip().find(entry.part), nullptr) << entry.part;
    }
    EXPECT_GE(kept.cell_format_count(), 2u);  // the default and bold
    EXPECT_EQ(kept.differential_format_count(), 0u);

    // Both text that is not a zip and an empty string must be refused, and so must a null buffer
    // below.
    for (const std::string& bad : {std::string("not a zip"), std::string()}) {
        Result<std::shared_ptr<const xlsx::KeptPackage>> refused =
            xlsx::KeptPackage::open(std::make_shared<const std::string>(bad), {});
        EXPECT_FALSE(refused);
    }
    EXPECT_FALSE(xlsx::KeptPackage::open(nullptr, {}));
}

// Round trip through `open_book`. A freshly opened book must report no changes at book or sheet
// level, hold its `KeptPackage`, and rebuild cells, styles, formulas, merges, comments, sheet
// state and defined names. An edit through a cell handle is still seen afterwards.
TEST(OpenBook, HoldsTheFileAndNothingCountsAsChanged) {
    BookRef written = make_ref<Book>();
    written->write([](BookContent& b) {
        SheetRef first = b.add_sheet("First");
        first->write([](SheetContent& s) {
            s.get_or_create_cell(1, 1, "a")->write([](CellData& d) { d.set_style("bold"); });
            s.get_or_create_cell(2, 1, "3")->write([](CellData& d) { d.set_formula("=1+2"); });
            // A blank cell with only a style must still come back as a cell, which is why three
            // cells are expected after opening.
            s.get_or_create_cell(5, 3, std::nullopt)->write([](CellData& d) { d.set_style("bold"); });
            s.add_merge_range({7, 8, 1, 2});
            s.add_comment(1, 1, "note", "me");
        });
        SheetRef second = b.add_sheet("Second");
        second->write([](SheetContent& s) { s.set_sheet_state("hidden"); });
        b.define_name({"Total", "First!$A$2", std::nullopt});
    });
    xlsx::CellFormat bold;
    bold.bold = true;
    // The style table turns the name "bold" into a bold `CellFormat`, so A1 and (5,3) share one
    // format in the file.
    Result<std::string> bytes = xlsx::write_workbook_bytes(*written, xlsx::StyleTable({{"bold", bold}}));
    ASSERT_TRUE(bytes) << bytes.error().message;

    // `open_book` takes the bytes as a shared buffer, the same way `KeptPackage::open` does.
    Result<BookRef> opened = xlsx::open_book(std::make_shared<const std::string>(std::move(bytes).value()));
    ASSERT_TRUE(opened) << opened.error().message;
    opened.value()->read([](const BookContent& b) {
        EXPECT_FALSE(b.workbook_changed());
        ASSERT_NE(dynamic_cast<const xlsx::KeptPackage*>(b.kept().get()), nullptr);
        ASSERT_EQ(b.sheet_count(), 2u);
        ASSERT_EQ(b.defined_names().size(), 1u);
        EXPECT_EQ(b.defined_names()[0].name, "Total");
        b.sheets()[0]->read([](const SheetContent& s) {
            EXPECT_EQ(s.name(), "First");
            // Kept positions follow sheet order: First is 0 and Second is 1.
            EXPECT_EQ(s.kept_position(), 0u);
            EXPECT_FALSE(s.changed_since_open());
            ASSERT_EQ(s.cell_count(), 3u);  // the styled blank too
            const CellSnapshot a1 = (*s.find_cell(1, 1))->snapshot();
            EXPECT_EQ(a1.value, CellValue::text("a"));
            ASSERT_TRUE(a1.style);
            // After reading, style names are expected to begin with "xf" and differ from "xf0",
            // rather than being the name "bold" that was written.
            EXPECT_TRUE(a1.style->starts_with("xf") && *a1.style != "xf0") << *a1.style;
            const CellSnapshot a2 = (*s.find_cell(2, 1))->snapshot();
            EXPECT_EQ(a2.formula, "=1+2");
            // A2 was written without a style, so it reads back without one.
            EXPECT_FALSE(a2.style);
            // The styled blank was written with the same "bold" format as A1, so it reads back
            // with the same style name.
            EXPECT_EQ((*s.find_cell(5, 3))->snapshot().style, a1.style);
            EXPECT_FALSE((*s.find_cell(5, 3))->frozen());
            ASSERT_EQ(s.ordered_cells().size(), 3u);
            // `ordered_cells` lists cells row first: (1,1), (2,1), then (5,3) last.
            EXPECT_EQ(s.ordered_cells()[2]->coordinate(), (Coordinate{5, 3}));
            EXPECT_EQ(s.merge_ranges().size(), 1u);
            EXPECT_EQ(s.comments().size(), 1u);
        });
        b.sheets()[1]->read([](const SheetContent& s) {
            EXPECT_EQ(s.sheet_state(), "hidden");
            EXPECT_EQ(s.kept_position(), 1u);
        });
        // A handle's edit is seen, and the cell is writable as any other.
        CellRef a1 = b.sheets()[0]->read([](const SheetContent& s) { return *s.find_cell(1, 1); });
        a1->write([](CellData& d) { d.set_value(CellValue::integer(4)); });
        EXPECT_TRUE(b.sheets()[0]->read([](const SheetContent& s) { return s.changed_since_open(); }));
    });

    // A short broken byte string must be refused rather than opened.
    EXPECT_FALSE(xlsx::open_book(std::make_shared<const std::string>("PK\x03\x04 broken")));
}

// Cells adopted in bulk must behave like cells the sheet made itself: lookup, listing,
// overwriting, row deletion, copying and change marks. Each cell is set up with
// `watch_unpublished` before adoption.
TEST(AdoptedCells, AreFoundAndEditedAsFiledOnes) {
    // Builds a fresh sheet each time it is called, so every case below starts from the same three
    // cells.
    auto adopted_sheet = [] {
        SheetRef sheet = make_ref<Sheet>("S");
        std::vector<CellRef> cells;
        for (std::uint32_t row = 1; row <= 3; ++row) {
            cells.push_back(make_ref<Cell>(Coordinate{row, 2}, CellValue::integer(static_cast<std::int32_t>(row))));
            cells.back()->watch_unpublished();
        }
        sheet->write([&](SheetContent& s) {
            // Rows 1 to 3 in column 2 are handed over in order. The vector is moved, so the test
            // keeps no handles.
            s.adopt_cells_in_order(std::move(cells));
            // Adopting counts as an edit, so the mark is cleared to give the cases a clean
            // baseline.
            s.mark_unchanged();
        });
        return sheet;
    };
    // Readers racing to look cells up all find them (the map is made once, by one of them).
    SheetRef sheet = adopted_sheet();
    std::vector<std::thread> readers;
    // Each of the 4 readers adds 3 hits for rows 1–3 and 1 for the miss at row 4, so 4 × 4 = 16 is
    // expected.
    std::atomic<int> found{0};
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            sheet->read([&](const SheetContent& s) {
                for (std::uint32_t row = 1; row <= 3; ++row) found += s.find_cell(row, 2) != nullptr;
                found += s.find_cell(4, 2) == nullptr;
            });
        });
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(found.load(), 16);

    using Use = std::function<void(SheetContent&)>;
    // Each case runs under the write lock of a fresh adopted sheet.
    const std::pair<const char*, Use> cases[] = {
        {"listed", [](SheetContent& s) {
             EXPECT_EQ(s.cell_count(), 3u);
             EXPECT_EQ(s.max_row(), 3u);
             EXPECT_EQ(s.max_column(), 2u);
             ASSERT_EQ(s.ordered_cells().size(), 3u);
             EXPECT_EQ(s.first_value_at(2, 2), "2");
             EXPECT_FALSE(s.changed_since_open());
         }},
        {"looked up and written", [](SheetContent& s) {
             const CellRef existing = *s.find_cell(2, 2);
             // Giving a text to an existing coordinate must return the same handle, not make a
             // second cell.
             EXPECT_EQ(s.get_or_create_cell(2, 2, "9"), existing);
             (void)s.get_or_create_cell(5, 1, "new");
             EXPECT_EQ(s.cell_count(), 4u);
             // (5,1) sorts after (3,2) because rows order first, so the new cell ends the list.
             EXPECT_EQ(s.ordered_cells().back()->coordinate(), (Coordinate{5, 1}));
         }},
        {"written in bulk", [](SheetContent& s) {
             CellBatch batch;
             // Overwrites the adopted (1,2) and adds (1,1), so the count goes from 3 to 4, not 5.
             batch.add({1, 2}, CellValue::text("over"));
             batch.add({1, 1}, CellValue::text("left"));
             s.write_cells(batch);
             EXPECT_EQ(s.cell_count(), 4u);
             EXPECT_EQ(s.first_value_at(1, 2), "over");
         }},
        {"rows deleted", [](SheetContent& s) {
             // Deleting row 1 removes one cell and moves the rest up, so (1,2) now holds the old
             // row 2's value "2".
             s.delete_rows(1, 1);
             EXPECT_EQ(s.cell_count(), 2u);
             EXPECT_EQ(s.first_value_at(1, 2), "2");
         }},
        {"copied", [](SheetContent& s) {
             SheetContent copy("C");
             // Adopted cells must be carried by `copy_into` like any others.
             s.copy_into(copy);
             EXPECT_EQ(copy.cell_count(), 3u);
             EXPECT_EQ(copy.first_value_at(3, 2), "3");
         }},
        {"handle edit", [](SheetContent& s) {
             // An edit through an adopted cell's handle must mark the sheet, and clearing the
             // sheet must reset it.
             s.ordered_cells()[0]->write([](CellData& d) { d.set_style("x"); });
             EXPECT_TRUE(s.changed_since_open());
             s.mark_unchanged();
             EXPECT_FALSE(s.changed_since_open());
         }},
    };
    for (const auto& [name, use] : cases) {
        // Adds the case name to any failure inside the shared lambda.
        SCOPED_TRACE(name);
        adopted_sheet()->write(use);
    }
}

}  // namespace
