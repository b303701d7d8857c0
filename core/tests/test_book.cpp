/*
 * Tests the sheet list of BookContent. Sheets are looked up by index and by exact name, and
 * duplicate names resolve to the first sheet. The tests also cover the effect of a rename, the
 * JSON of a new sheet, and copy_sheet making independent records named "Sheet N" by position. A
 * SheetRef must stay usable after its Book is gone. The helpers read a sheet's name through its
 * read callback and render a sheet with append_sheet_json.
 */
#include <gtest/gtest.h>

#include <string>

#include "book.hpp"
#include "json_writer.hpp"

namespace {

using tabulon::BookContent;
using tabulon::CellData;
using tabulon::SheetContent;
using tabulon::SheetRef;

// Returns the name read inside the sheet's read callback.
std::string name_of(const SheetRef& sheet) {
    return sheet->read([](const SheetContent& s) { return s.name(); });
}

std::string sheet_json(const SheetRef& sheet) {
    std::string out;
    tabulon::append_sheet_json(*sheet, out);
    return out;
}

TEST(Book, AddAndLookUp) {
    BookContent book;
    EXPECT_EQ(book.sheet_count(), 0u);
    EXPECT_EQ(book.get_sheet_index(0), nullptr);
    EXPECT_EQ(book.get_sheet_name(""), nullptr);

    const SheetRef a1 = book.add_sheet("A");
    const SheetRef a2 = book.add_sheet("A");
    const SheetRef empty = book.add_sheet("");
    EXPECT_EQ(book.sheet_count(), 3u);
    // With two sheets named "A", name lookup returns the first one added.
    EXPECT_EQ(book.get_sheet_name("A"), a1);
    EXPECT_EQ(book.get_sheet_name(""), empty);
    // Names match exactly: a different case or a trailing space finds nothing.
    EXPECT_EQ(book.get_sheet_name("a"), nullptr);
    EXPECT_EQ(book.get_sheet_name("A "), nullptr);
    EXPECT_EQ(book.get_sheet_index(1), a2);
    // A negative index, one past the end, or the smallest int gives nullptr rather than failing.
    EXPECT_EQ(book.get_sheet_index(-1), nullptr);
    EXPECT_EQ(book.get_sheet_index(3), nullptr);
    EXPECT_EQ(book.get_sheet_index(-2147483647 - 1), nullptr);

    // A listing is a snapshot of the handles.
    const std::vector<SheetRef> listed = book.sheets();
    book.add_sheet("later");
    // The copied vector keeps its three handles after the fourth sheet is added.
    EXPECT_EQ(listed.size(), 3u);

    // A renamed sheet is found under its new name only.
    a1->write([](SheetContent& s) { s.rename("Renamed"); });
    // Once the first sheet is renamed, "A" finds the second sheet.
    EXPECT_EQ(book.get_sheet_name("A"), a2);
    EXPECT_EQ(book.get_sheet_name("Renamed"), a1);
}

TEST(Book, NewSheetHasTheDefaults) {
    BookContent book;
    const SheetRef s = book.add_sheet("S");
    EXPECT_EQ(sheet_json(s),
              R"({"name":"S","sheet_state":"visible","cells":[],"row_dimensions":{"default_height":20.0},)"
              R"("column_dimensions":{"default_width":22.5},"comments":[]})");
}

// Sets every kind of sheet and cell field, so comparing a copy's JSON covers them all: state,
// plain and long text, formula, style, hidden value, data-type text with no value, a merge, row
// height, a hidden column and a comment.
SheetRef fill(BookContent& book, const char* name) {
    const SheetRef sheet = book.add_sheet(name);
    sheet->write([](SheetContent& s) {
        s.set_sheet_state("hidden");
        s.get_or_create_cell(1, 1, "Total");
        s.get_or_create_cell(2, 3, "a text that is longer than twenty-two bytes")->write([](CellData& d) {
            d.set_formula("=A1");
            d.set_style("7");
            d.set_hidden_value("h");
        });
        s.get_or_create_cell(3, 1, std::nullopt)->write([](CellData& d) { d.set_data_type_text("str"); });
        s.add_merge_range({1, 2, 1, 3});
        s.set_row_height(4, 40.0);
        s.set_column_hidden(2, true);
        s.add_comment(1, 1, "note", "Ann");
    });
    return sheet;
}

TEST(Book, CopySheetMakesIndependentRecords) {
    BookContent book;
    const SheetRef a = fill(book, "A");
    book.add_sheet("B");
    const SheetRef copy = book.copy_sheet(a);
    ASSERT_EQ(book.sheet_count(), 3u);
    EXPECT_EQ(book.get_sheet_index(2), copy);
    // The copy is named by its position: third in the book gives "Sheet 3".
    EXPECT_EQ(name_of(copy), "Sheet 3");

    // Equal content apart from the name.
    std::string expected = sheet_json(a);
    // "\"A\"" is 3 bytes, so only the first quoted name in the source's JSON is swapped for the
    // copy's name.
    expected.replace(expected.find("\"A\""), 3, "\"Sheet 3\"");
    EXPECT_EQ(sheet_json(copy), expected);

    // Cells and comments are new records: edits to one sheet do not reach the other.
    a->write([](SheetContent& s) {
        (*s.find_cell(1, 1))->write([](CellData& d) { d.set_value(tabulon::parse_cell_value("changed")); });
        s.comments()[0]->set_text("changed");
        // Deleting row 1 changes the source's cells. The copy still has 3 cells, at (1,1), (2,3)
        // and (3,1), with (2,3) at its old coordinate.
        s.delete_rows(1, 1);
        s.get_or_create_cell(9, 9, std::nullopt);
    });
    copy->read([](const SheetContent& s) {
        EXPECT_EQ(s.first_value_at(1, 1), "Total");
        EXPECT_EQ(s.comments()[0]->text(), "note");
        EXPECT_EQ(s.cell_count(), 3u);
        EXPECT_EQ((*s.find_cell(2, 3))->coordinate(), (tabulon::Coordinate{2, 3}));
        EXPECT_EQ(s.find_cell(9, 9), nullptr);
    });
}

TEST(Book, CopySheetOfAnotherBook) {
    BookContent source_book;
    const SheetRef source = fill(source_book, "Src");
    BookContent book;
    const SheetRef copy = book.copy_sheet(source);
    EXPECT_EQ(source_book.sheet_count(), 1u);
    EXPECT_EQ(book.sheet_count(), 1u);
    // Copying into an empty book gives "Sheet 1", and the source book keeps its single sheet and
    // its name.
    EXPECT_EQ(name_of(copy), "Sheet 1");
    EXPECT_EQ(name_of(source), "Src");
    // The generated name is not checked against existing names.
    book.add_sheet("x");
    // The book then holds the copy and "x", so the next copies land third and fourth.
    const SheetRef third = book.copy_sheet(copy);
    const SheetRef fourth = book.copy_sheet(third);
    EXPECT_EQ(name_of(third), "Sheet 3");
    EXPECT_EQ(name_of(fourth), "Sheet 4");
}

// The SheetRef keeps the sheet alive after the BookRef leaves its scope.
TEST(Book, SheetOutlivesTheBook) {
    SheetRef kept;
    {
        tabulon::BookRef book = tabulon::make_ref<tabulon::Book>();
        kept = book->write([](BookContent& b) { return b.add_sheet("S"); });
    }
    kept->write([](SheetContent& s) { s.get_or_create_cell(1, 1, "still here"); });
    EXPECT_EQ(kept->read([](const SheetContent& s) { return s.first_value_at(1, 1); }), "still here");
}

}  // namespace
