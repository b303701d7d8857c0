/*
 * Tests for SheetContent, the cell store of one sheet. They cover creating and updating cells by
 * row and column, the cached list of cells in coordinate order, deleting rows and columns (later
 * cells shift and removed cells drop out), bulk writes and row appends, row and column dimension
 * records, merge ranges, comments, and the SeededHash used for cell-map keys. Two helpers read a
 * sheet back through ordered_cells and cell_map, so a test can check both order and that each map
 * key still equals its cell's coordinate key. Each test builds its own sheet, so no state carries
 * over between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "sheet.hpp"

namespace {

using tabulon::CellData;
using tabulon::CellRef;
using tabulon::Coordinate;
using tabulon::SheetContent;

// Flattens ordered_cells into coordinate and text pairs, so one EXPECT_EQ can compare a whole
// sheet's order and contents.
std::vector<std::pair<Coordinate, std::string>> listing(const SheetContent& sheet) {
    std::vector<std::pair<Coordinate, std::string>> out;
    for (const CellRef& cell : sheet.ordered_cells()) out.emplace_back(cell->coordinate(), cell->value_text());
    return out;
}

// Every map key must equal the coordinate stored in its cell.
void expect_keys_match(const SheetContent& sheet) {
    // Any key that differs from its cell's coordinate key fails here, for example after a deletion
    // has shifted a cell.
    for (const auto& [key, cell] : sheet.cell_map()) EXPECT_EQ(cell->coordinate().key(), key);
}

// A fresh sheet is visible, empty, and has both maxima at 0. Queries on absent rows and columns
// return the defaults: height 20.0, width 22.5, not hidden.
TEST(Sheet, NewSheetDefaults) {
    SheetContent sheet("S");
    EXPECT_EQ(sheet.name(), "S");
    EXPECT_EQ(sheet.sheet_state(), "visible");
    EXPECT_EQ(sheet.cell_count(), 0u);
    EXPECT_EQ(sheet.max_row(), 0u);
    EXPECT_EQ(sheet.max_column(), 0u);
    EXPECT_TRUE(sheet.ordered_cells().empty());
    EXPECT_EQ(sheet.first_value_at(1, 1), "");
    // Repeated after first_value_at to show that reading a missing cell creates none.
    EXPECT_EQ(sheet.cell_count(), 0u);
    EXPECT_EQ(sheet.row_height(1), 20.0);
    EXPECT_EQ(sheet.column_width(1), 22.5);
    EXPECT_FALSE(sheet.row_hidden(1));
    EXPECT_FALSE(sheet.column_hidden(1));
    EXPECT_TRUE(sheet.row_dimensions().empty());  // queries create no records
}

TEST(Sheet, GetOrCreateCell) {
    SheetContent sheet("S");
    const CellRef a = sheet.get_or_create_cell(2, 3, std::nullopt);
    EXPECT_EQ(sheet.cell_count(), 1u);
    // A cell created without text has an empty data type text.
    EXPECT_EQ(a->read([](const CellData& d) { return std::string(d.data_type_text()); }), "");
    EXPECT_EQ(sheet.max_row(), 2u);
    EXPECT_EQ(sheet.max_column(), 3u);

    // Same record back; no text leaves it alone, a text replaces the value and the formula.
    a->write([](CellData& d) { d.set_value(tabulon::parse_cell_value("5")); d.set_formula("=1"); });
    const CellRef again = sheet.get_or_create_cell(2, 3, std::nullopt);
    EXPECT_EQ(again, a);
    EXPECT_TRUE(a->read([](const CellData& d) { return d.is_formula(); }));
    // The text "x" makes a string cell (type "s") and clears the formula set above.
    sheet.get_or_create_cell(2, 3, "x");
    a->read([](const CellData& d) {
        EXPECT_EQ(d.value.as_text(), "x");
        EXPECT_EQ(d.data_type_text(), "s");
        EXPECT_FALSE(d.formula());
    });
    EXPECT_EQ(sheet.cell_count(), 1u);
    EXPECT_EQ(sheet.first_value_at(2, 3), "x");
    // find_cell returns a pointer to the stored handle. The miss at (3, 2) shows that row and
    // column are not interchangeable.
    EXPECT_EQ(*sheet.find_cell(2, 3), a);
    EXPECT_EQ(sheet.find_cell(3, 2), nullptr);
}

// Rows use the full 32-bit range and columns the full 16-bit range. Each maximum is tracked on its
// own axis, so here the two maxima come from different cells.
TEST(Sheet, MaximaAtTheEdgesOfTheRange) {
    SheetContent sheet("S");
    sheet.get_or_create_cell(4294967295u, 1, std::nullopt);
    sheet.get_or_create_cell(1, 65535, std::nullopt);
    EXPECT_EQ(sheet.max_row(), 4294967295u);
    EXPECT_EQ(sheet.max_column(), 65535u);
}

TEST(Sheet, OrderedCellsAndTheirCache) {
    SheetContent sheet("S");
    sheet.get_or_create_cell(5, 1, "a");
    sheet.get_or_create_cell(1, 2, "b");
    sheet.get_or_create_cell(1, 1, "c");
    sheet.get_or_create_cell(0, 65535, "d");
    sheet.get_or_create_cell(4294967295u, 0, "e");
    using L = std::vector<std::pair<Coordinate, std::string>>;
    // Cells are ordered by row, then by column. Row 0 and column 0 are accepted, so (0, 65535)
    // comes first and (4294967295, 0) comes last.
    EXPECT_EQ(listing(sheet), (L{{{0, 65535}, "d"}, {{1, 1}, "c"}, {{1, 2}, "b"}, {{5, 1}, "a"},
                                 {{4294967295u, 0}, "e"}}));
    // The cached list is reused until the structure changes.
    const auto first = sheet.ordered_cells();
    // Equal data() pointers mean the same cached vector buffer is returned again.
    EXPECT_EQ(sheet.ordered_cells().data(), first.data());
    sheet.get_or_create_cell(1, 1, "changed");  // existing cell: no structural change
    EXPECT_EQ(sheet.ordered_cells().data(), first.data());
    EXPECT_EQ(listing(sheet)[1].second, "changed");
    // A new cell invalidates the cache. (3, 3) sorts before (5, 1), which moves from index 3 to
    // index 4.
    sheet.get_or_create_cell(3, 3, std::nullopt);
    EXPECT_EQ(sheet.ordered_cells().size(), 6u);
    EXPECT_EQ(listing(sheet)[4].first, (Coordinate{5, 1}));
    // Deleting row 3 removes (3, 3) and shifts (5, 1) up to (4, 1), at index 3 after (0, 65535),
    // (1, 1) and (1, 2).
    sheet.delete_rows(3, 1);
    EXPECT_EQ(listing(sheet).size(), 5u);
    EXPECT_EQ(listing(sheet)[3].first, (Coordinate{4, 1}));
}

TEST(Sheet, DeleteColumnsMovesLaterCells) {
    SheetContent sheet("S");
    // Values 10, 20, 30 and 50 in columns 1, 2, 3 and 5. Deleting column 2 removes 20, moves 30 to
    // column 2 and moves 50 to column 4.
    for (std::uint16_t c : {1, 2, 3, 5}) sheet.get_or_create_cell(1, c, std::to_string(c * 10));
    const CellRef removed = *sheet.find_cell(1, 2);
    const CellRef fifth = *sheet.find_cell(1, 5);
    sheet.delete_columns(2, 1);
    EXPECT_EQ(sheet.cell_count(), 3u);
    EXPECT_EQ(sheet.first_value_at(1, 2), "30");
    // Asking for (1, 4) returns the moved record instead of creating a new one, so the count stays
    // at 3.
    EXPECT_EQ(sheet.get_or_create_cell(1, 4, std::nullopt), fifth);
    EXPECT_EQ(sheet.cell_count(), 3u);
    EXPECT_EQ(fifth->coordinate(), (Coordinate{1, 4}));
    // The removed record lives on, detached, with its last coordinate and value.
    EXPECT_EQ(removed->coordinate(), (Coordinate{1, 2}));
    EXPECT_EQ(removed->value_text(), "20");
    // Only the test's own handle still refers to the removed record.
    EXPECT_EQ(removed->ref_count(), 1u);  // the sheet keeps no hidden handle to it
    expect_keys_match(sheet);
}

struct DeleteCase {
    const char* what;
    bool rows;
    std::uint32_t idx, amount;
    std::vector<std::uint32_t> before;  // positions along the deleted axis
    std::vector<std::uint32_t> after;   // resulting positions, ascending
};

// Edge cases of the range. Amount 0 changes nothing. A range running past the last position stops
// there without wrapping: columns 65530..65535 go, 1 and 65529 stay. With idx 1 and amount
// kMaxRow-1, rows 1..kMaxRow-1 go, so row 5 is removed and kMaxRow moves to 1. Deleting rows 0 and
// 1 moves row 5 to row 3.
TEST(Sheet, DeletionsAtTheEdgesOfTheRange) {
    constexpr std::uint32_t kMaxRow = 4294967295u;
    const DeleteCase cases[] = {
        {"columns, amount 0", false, 2, 0, {1, 2, 3}, {1, 2, 3}},
        {"rows, amount 0", true, 2, 0, {1, 2, 3}, {1, 2, 3}},
        {"columns past the last", false, 65530, 100, {1, 65529, 65530, 65535}, {1, 65529}},
        {"columns, full amount", false, 0, 65535, {0, 1, 65534, 65535}, {0}},
        {"columns up to the last", false, 65534, 1, {65533, 65534, 65535}, {65533, 65534}},
        {"rows past the last", true, kMaxRow - 5, kMaxRow, {1, kMaxRow - 6, kMaxRow - 5, kMaxRow}, {1, kMaxRow - 6}},
        {"rows, full amount from 1", true, 1, kMaxRow, {0, 1, kMaxRow}, {0}},
        {"rows from 0", true, 0, 2, {0, 1, 2, 5}, {0, 3}},
        {"rows, last moves", true, 1, kMaxRow - 1, {0, 5, kMaxRow}, {0, 1}},
        {"rows, only earlier cells", true, 100, 1, {1, 99}, {1, 99}},
    };
    for (const auto& c : cases) {
        SheetContent sheet("S");
        for (std::uint32_t p : c.before) {
            if (c.rows)
                sheet.get_or_create_cell(p, 7, std::to_string(p));
            else
                sheet.get_or_create_cell(7, static_cast<std::uint16_t>(p), std::to_string(p));
        }
        if (c.rows)
            sheet.delete_rows(c.idx, c.amount);
        else
            sheet.delete_columns(static_cast<std::uint16_t>(c.idx), static_cast<std::uint16_t>(c.amount));
        std::vector<std::uint32_t> after;
        for (const CellRef& cell : sheet.ordered_cells()) {
            const Coordinate at = cell->coordinate();
            after.push_back(c.rows ? at.row : at.column);
            // The position on the other axis must stay at 7.
            EXPECT_EQ(c.rows ? at.column : at.row, 7u) << c.what;
        }
        EXPECT_EQ(after, c.after) << c.what;
        // max_row is recomputed after the deletion: the last surviving row in row cases, 7 in
        // column cases, 0 if nothing is left.
        EXPECT_EQ(sheet.max_row(), after.empty() ? 0u : (c.rows ? after.back() : 7u)) << c.what;
        expect_keys_match(sheet);
    }
}

TEST(Sheet, BatchWritesFileNewCellsAndUpdateExistingOnes) {
    using tabulon::CellBatch;
    using tabulon::CellValue;
    SheetContent sheet("S");
    const CellRef kept = sheet.get_or_create_cell(2, 2, "old");
    // The formula is set so the test can show that a batch write clears it.
    kept->write([](CellData& d) { d.set_formula("=A1"); });

    CellBatch batch;
    for (std::uint32_t r = 1; r <= 100; ++r)
        for (std::uint16_t c = 1; c <= 60; ++c) batch.add({r, c}, CellValue::integer(static_cast<std::int32_t>(r * c)));
    sheet.write_cells(batch);
    // write_cells consumes the batch and leaves it empty.
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(sheet.cell_count(), 6000u);
    EXPECT_EQ(sheet.max_row(), 100u);
    // The existing cell at (2, 2) is updated in place, so the count is 6000, not 6001.
    EXPECT_EQ(sheet.find_cell(2, 2)->get(), kept.get());  // the same record, updated
    EXPECT_EQ(kept->value_text(), "4");
    EXPECT_FALSE(kept->read([](const CellData& d) { return d.formula().has_value(); }));
    EXPECT_EQ(sheet.first_value_at(100, 60), "6000");
    expect_keys_match(sheet);
    EXPECT_EQ(listing(sheet).front().first, (Coordinate{1, 1}));

    CellBatch row;
    // The batch row is 0. append_row files the cells at max_row + 1 = 101 and returns that row.
    row.add({0, 3}, CellValue::text("x"));
    const auto appended = sheet.append_row(row);
    ASSERT_TRUE(appended.ok());
    EXPECT_EQ(appended.value(), 101u);
    EXPECT_EQ(sheet.first_value_at(101, 3), "x");
    expect_keys_match(sheet);

    SheetContent full("F");
    full.get_or_create_cell(4294967295u, 1, "last");
    CellBatch more;
    more.add({0, 1}, CellValue::text("y"));
    // At row 4294967295 there is no next row, so append_row fails and adds nothing.
    EXPECT_FALSE(full.append_row(more).ok());
    EXPECT_EQ(full.cell_count(), 1u);
}

// The map holds only record pointers and finds a cell by the key read from its record, so
// growing it (one cell at a time, by a bulk write, after deletions) must re-file every
// record under its own coordinate, the same record behind every handle.
TEST(Sheet, GrowingTheMapKeepsEveryRecordFindable) {
    using tabulon::CellBatch;
    using tabulon::CellValue;
    SheetContent sheet("S");
    std::vector<CellRef> handles;
    for (std::uint32_t r = 1; r <= 3000; ++r) handles.push_back(sheet.get_or_create_cell(r, 1, std::to_string(r)));
    CellBatch batch;
    for (std::uint32_t r = 1; r <= 3000; ++r)
        for (std::uint16_t c = 1; c <= 4; ++c) batch.add({r, c}, CellValue::integer(static_cast<std::int32_t>(-r)));
    sheet.write_cells(batch);  // column 1 updated in place, columns 2-4 new
    // Rows 1..1000 are deleted, and rows 1001..3000 move up to rows 1..2000.
    sheet.delete_rows(1, 1000);
    for (std::uint32_t r = 2001; r <= 9000; ++r) sheet.get_or_create_cell(r, 7, "x");
    sheet.reserve_cells(40000);

    // 2000 rows by 4 columns plus 7000 cells in column 7 gives 15000.
    EXPECT_EQ(sheet.cell_count(), 2000u * 4 + 7000);
    for (std::uint32_t r = 1; r <= 2000; ++r) {
        const CellRef* cell = sheet.find_cell(r, 1);
        ASSERT_NE(cell, nullptr) << r;
        // Row r now holds the record first created at row r+1000, which is handles[r+999]. For r =
        // 1 that is handles[1000], with value -1001.
        EXPECT_EQ(cell->get(), handles[r + 999].get()) << r;
        EXPECT_EQ((*cell)->value_text(), std::to_string(-static_cast<int>(r + 1000))) << r;
        for (std::uint16_t c = 2; c <= 4; ++c) ASSERT_NE(sheet.find_cell(r, c), nullptr) << r << "," << c;
    }
    for (std::uint32_t r = 2001; r <= 9000; ++r) ASSERT_NE(sheet.find_cell(r, 7), nullptr) << r;
    // Column 1 ends at row 2000 after the shift.
    EXPECT_EQ(sheet.find_cell(2001, 1), nullptr);
    EXPECT_EQ(sheet.max_row(), 9000u);
    EXPECT_EQ(sheet.max_column(), 7u);
    expect_keys_match(sheet);
}

// Deleting rows and columns shifts only cells. Merge ranges, comments, heights and widths stay at
// their old positions, while the cell at (2, 2) moves to (1, 1).
TEST(Sheet, DeletionsKeepRangesCommentsAndDimensions) {
    SheetContent sheet("S");
    sheet.add_merge_range({2, 3, 1, 1});
    sheet.add_comment(2, 1, "text", "author");
    sheet.set_row_height(2, 33.0);
    sheet.set_column_width(2, 44.0);
    sheet.get_or_create_cell(2, 2, "v");
    sheet.delete_rows(1, 1);
    sheet.delete_columns(1, 1);
    EXPECT_EQ(sheet.merge_ranges().at(0), (tabulon::MergeRange{2, 3, 1, 1}));
    EXPECT_EQ(sheet.comments().at(0)->row(), 2u);
    EXPECT_EQ(sheet.row_height(2), 33.0);
    EXPECT_EQ(sheet.column_width(2), 44.0);
    EXPECT_EQ(sheet.first_value_at(1, 1), "v");
}

TEST(Sheet, Dimensions) {
    SheetContent sheet("S");
    // Hiding a row keeps the default height, and setting a height later keeps the hidden flag.
    // Columns behave the same way.
    sheet.set_row_hidden(7, true);
    EXPECT_EQ(sheet.row_height(7), 20.0);
    EXPECT_TRUE(sheet.row_hidden(7));
    sheet.set_row_height(7, 30.5);
    EXPECT_EQ(sheet.row_height(7), 30.5);
    EXPECT_TRUE(sheet.row_hidden(7));
    sheet.set_column_width(3, 10.0);
    EXPECT_EQ(sheet.column_width(3), 10.0);
    EXPECT_FALSE(sheet.column_hidden(3));
    sheet.set_column_hidden(4, true);
    EXPECT_EQ(sheet.column_width(4), 22.5);
    // Sizes are stored as passed.
    sheet.set_row_height(1, -1.0);
    sheet.set_row_height(2, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(sheet.row_height(1), -1.0);
    EXPECT_TRUE(std::isnan(sheet.row_height(2)));
    // Listings come in ascending key order with the filing key in the record.
    for (std::uint32_t r : {900u, 5u, 4294967295u, 0u}) sheet.set_row_hidden(r, false);
    std::vector<std::uint32_t> rows;
    for (const auto& d : sheet.row_dimensions()) rows.push_back(d.row_num);
    // Rows 1 and 2 come from their heights and row 7 from its earlier settings, merged in key
    // order.
    EXPECT_EQ(rows, (std::vector<std::uint32_t>{0, 1, 2, 5, 7, 900, 4294967295u}));
    std::vector<std::uint16_t> columns;
    for (const auto& d : sheet.column_dimensions()) columns.push_back(d.col_num);
    EXPECT_EQ(columns, (std::vector<std::uint16_t>{3, 4}));
}

// Duplicate merge ranges and an all-zero range are all kept. Two comments on one cell are both
// kept, in the order they were added.
TEST(Sheet, MergesAndCommentsKeepInsertionOrder) {
    SheetContent sheet("S");
    sheet.add_merge_range({5, 2, 4, 1});
    sheet.add_merge_range({5, 2, 4, 1});
    sheet.add_merge_range({0, 0, 0, 0});
    ASSERT_EQ(sheet.merge_ranges().size(), 3u);
    EXPECT_EQ(sheet.merge_ranges()[1], (tabulon::MergeRange{5, 2, 4, 1}));
    sheet.add_comment(1, 1, "first", "A");
    sheet.add_comment(1, 1, "second", "B");
    ASSERT_EQ(sheet.comments().size(), 2u);
    EXPECT_EQ(sheet.comments()[0]->text(), "first");
    EXPECT_EQ(sheet.comments()[1]->author(), "B");
    // The setters on a handle from comments() change the stored comment, as snapshot() then shows.
    sheet.comments()[1]->set_text("edited");
    sheet.comments()[1]->set_author("C");
    const tabulon::CommentData d = sheet.comments()[1]->snapshot();
    EXPECT_EQ(d.text, "edited");
    EXPECT_EQ(d.author, "C");
    EXPECT_EQ(sheet.cell_count(), 0u);  // a comment needs no cell
}

TEST(Sheet, InsertCellReplacesByCoordinate) {
    SheetContent sheet("S");
    sheet.get_or_create_cell(1, 1, "old");
    const auto fresh = tabulon::make_ref<tabulon::Cell>(Coordinate{1, 1}, tabulon::parse_cell_value("new"));
    // Inserting a record at an occupied coordinate replaces the old record, and ordered_cells then
    // holds the new handle.
    sheet.insert_cell(fresh);
    EXPECT_EQ(sheet.cell_count(), 1u);
    EXPECT_EQ(sheet.first_value_at(1, 1), "new");
    EXPECT_EQ(sheet.ordered_cells()[0], fresh);
}

// Names are not validated: an empty name and non-ASCII text are both stored as given.
TEST(Sheet, RenameTakesAnyText) {
    SheetContent sheet("S");
    sheet.rename("");
    EXPECT_EQ(sheet.name(), "");
    sheet.rename("Лист 1");
    EXPECT_EQ(sheet.name(), "Лист 1");
}

TEST(SeededHash, SpreadsNeighbouringKeys) {
    const tabulon::SeededHash hash;
    EXPECT_EQ(hash(Coordinate{1, 1}.key()), hash(Coordinate{1, 1}.key()));
    // Low bits (the map's group index) differ for neighbouring coordinates.
    int same_low_byte = 0;
    // For a random-looking hash, each neighbouring pair has a 1 in 256 chance of sharing the low
    // byte, so about one match is expected in 256 pairs. The bound of 8 leaves room for that.
    for (std::uint32_t r = 0; r < 256; ++r)
        same_low_byte += (hash(Coordinate{r, 1}.key()) & 0xFF) == (hash(Coordinate{r + 1, 1}.key()) & 0xFF);
    EXPECT_LT(same_low_byte, 8);
}

}  // namespace
