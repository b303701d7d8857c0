/*
 * Checks the coordinate, reference and range queries over plain cell lists and over a sheet.
 * Queries over a list keep the list's order, including repeated and duplicate entries. Queries
 * over a sheet return cells sorted by row and then column. Unless bounds are given, they keep to
 * the normal grid and leave out row and column zero. The cell builders come from the shared search
 * test support, and coordinates reduces a result to its coordinates in order. The last test checks
 * the parallel key sort on coordinate keys.
 */
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "search/range_queries.hpp"
#include "search/sheet_queries.hpp"
#include "parallel/parallel.hpp"
#include "test_search_support.hpp"

namespace tabulon {
namespace {

using test::at;
using test::cell_at;
using test::ptrs;
using test::text_at;

std::vector<Coordinate> coordinates(const std::vector<CellRef>& cells) {
    std::vector<Coordinate> out;
    for (const CellRef& c : cells) out.push_back(c->coordinate());
    return out;
}

// ---- over cell lists ----

TEST(CoordinateSearch, FirstCellAtTheCoordinateInListOrder) {
    // Two cells share (3, 2); the one earlier in the list must win.
    const std::vector<CellRef> cells = {text_at(1, 1, "a"), text_at(3, 2, "first"), text_at(3, 2, "second"),
                                        cell_at(4, 4, CellValue())};
    EXPECT_EQ(first_cell_at(3, 2, cells), cells[1]);
    EXPECT_EQ(first_cell_at(2, 3, cells), nullptr);
    EXPECT_EQ(first_value_at(3, 2, cells), "first");
    EXPECT_EQ(first_value_at(4, 4, cells), "");  // an empty cell has the empty text…
    EXPECT_EQ(first_value_at(5, 5, cells), std::nullopt);  // …a missing one has none
    EXPECT_EQ(first_cell_at(1, 1, {}), nullptr);
}

// A reference is read without regard to case, and $ signs are ignored. Text after the row digits
// is allowed, so "AB12CD" finds AB12: AB = 1 × 26 + 2 = column 28. A missing column or row fails,
// and so does a row past 4294967295, the largest 32-bit value.
TEST(CoordinateSearch, LetterReferences) {
    const std::vector<CellRef> cells = {text_at(7, 2, "B7"), text_at(7, 3, "C7"), text_at(12, 28, "AB12")};
    struct Case {
        const char* letter;
        bool incomplete;
        const Cell* want;
    };
    const Case cases[] = {
        {"c7", false, cells[1].get()},   {"C7", false, cells[1].get()},  {"$C$7", false, cells[1].get()},
        {"AB12CD", false, cells[2].get()}, {"D7", false, nullptr},       {"C", true, nullptr},
        {"7", true, nullptr},            {"", true, nullptr},            {"$", true, nullptr},
        {"C4294967296", true, nullptr},
    };
    for (const Case& c : cases) {
        const Result<CellRef> got = cell_at_reference(c.letter, cells);
        // A reference that cannot be read is an error, not just a missing cell; a readable one
        // with no matching cell gives a null cell.
        EXPECT_EQ(!got, c.incomplete) << c.letter;
        EXPECT_EQ(got ? got.value().get() : nullptr, c.want) << c.letter;
        if (!got) {
            EXPECT_EQ(got.error().code, ErrorCode::ReferenceInvalid) << c.letter;
        }
        // The reference is checked before any cell, so an empty list fails alike.
        EXPECT_EQ(!cell_at_reference(c.letter, {}), c.incomplete) << c.letter;
    }
}

// Bands include both ends. A start above the end, as in 5..4, gives nothing rather than being
// swapped. Row 4294967295 and column 65535, the largest values of their types, and row and column
// zero are all reachable.
TEST(RangeSearch, RowAndColumnBandsAreInclusiveAndNeverSwapped) {
    const std::vector<CellRef> cells = {text_at(4, 9, "a"), text_at(3, 1, "b"), text_at(4, 1, "c"),
                                        text_at(5, 2, "d"), text_at(0, 0, "e"), text_at(4294967295u, 65535, "f"),
                                        text_at(4, 9, "dup")};
    struct Case {
        std::uint32_t start, end;
        std::vector<std::size_t> rows, cols;
    };
    const Case cases[] = {
        {4, 4, {0, 2, 6}, {}},
        {5, 4, {}, {}},
        {1, 2, {}, {1, 2, 3}},
        {0, 0, {4}, {4}},
        {9, 9, {}, {0, 6}},
        {0, 65535, {0, 1, 2, 3, 4, 6}, {0, 1, 2, 3, 4, 5, 6}},
        {5, 4294967295u, {3, 5}, {}},
    };
    for (const Case& c : cases) {
        std::vector<const Cell*> want_rows, want_cols;
        for (std::size_t p : c.rows) want_rows.push_back(cells[p].get());
        for (std::size_t p : c.cols) want_cols.push_back(cells[p].get());
        EXPECT_EQ(ptrs(cells_in_rows(c.start, c.end, cells)), want_rows) << c.start << ".." << c.end;
        // Columns are 16-bit, so cases that end past 65535 are checked for rows only.
        if (c.end <= 65535) {
            const auto start = static_cast<std::uint16_t>(c.start), end = static_cast<std::uint16_t>(c.end);
            EXPECT_EQ(ptrs(cells_in_columns(start, end, cells)), want_cols) << c.start << ".." << c.end;
        }
    }
}

TEST(RangeSearch, ValuesByRowsOrColumnsFollowTheCellList) {
    // Column 1 holds rows 1..5 (row 3 empty); plus a cell of column 2 in row 3.
    std::vector<CellRef> cells;
    for (std::uint32_t r = 1; r <= 5; ++r)
        cells.push_back(r == 3 ? cell_at(r, 1, CellValue()) : cell_at(r, 1, CellValue::integer(static_cast<int>(r * 10))));
    cells.push_back(text_at(3, 2, "other column"));
    // cells[3] is row 4; pushing the same reference again makes that cell appear twice in the
    // list.
    cells.push_back(cells[3]);  // row 4 listed twice

    using Rows = std::vector<std::uint32_t>;
    using Texts = std::vector<std::string>;
    // Results follow the list, one output per matching entry. A row asked for twice still yields
    // row 3 once, row 99 yields nothing, and asking for {5, 2} gives row 2 first.
    EXPECT_EQ(values_in_column_at_rows(1, Rows{3, 3, 99}, cells), Texts{""});
    EXPECT_EQ(values_in_column_at_rows(1, Rows{5, 2}, cells), (Texts{"20", "50"}));
    // Row 4 is in the list twice, so its value comes out twice.
    EXPECT_EQ(values_in_column_at_rows(1, Rows{4}, cells), (Texts{"40", "40"}));
    EXPECT_EQ(values_in_column_at_rows(1, Rows{}, cells), Texts{});
    EXPECT_EQ(values_in_column_at_rows(2, Rows{3}, cells), Texts{"other column"});

    using Cols = std::vector<std::uint16_t>;
    // In row 3 the list holds column 1, which is empty, before column 2, so the order of the
    // requested columns does not matter.
    EXPECT_EQ(values_in_row_at_columns(3, Cols{2, 1, 2, 7}, cells), (Texts{"", "other column"}));
    EXPECT_EQ(values_in_row_at_columns(3, Cols{}, cells), Texts{});
    EXPECT_EQ(values_in_row_at_columns(9, Cols{1}, cells), Texts{});
}

TEST(RangeSearch, LargeListsKeepListOrder) {
    std::mt19937 rng(9);
    std::vector<CellRef> cells;
    for (int i = 0; i < 50'000; ++i)
        cells.push_back(cell_at(rng() % 100, static_cast<std::uint16_t>(rng() % 20), CellValue::integer(i)));
    std::vector<const Cell*> want_rows;
    std::vector<std::string> want_values;
    for (const CellRef& c : cells) {
        const Coordinate at = c->coordinate();
        if (at.row >= 10 && at.row <= 20) want_rows.push_back(c.get());
        if (at.column == 7 && (at.row == 3 || at.row == 50)) want_values.push_back(c->value_text());
    }
    EXPECT_EQ(ptrs(cells_in_rows(10, 20, cells)), want_rows);
    EXPECT_EQ(values_in_column_at_rows(7, std::vector<std::uint32_t>{50, 3}, cells), want_values);
    for (int run = 0; run < 20; ++run) {
        const CellRef& some = cells[rng() % cells.size()];
        const Coordinate c = some->coordinate();
        // The reference answer is the first cell in the list with the same coordinate, which may
        // be an earlier cell than the one picked.
        const CellRef first = *std::find_if(cells.begin(), cells.end(), [&](const CellRef& x) { return x->coordinate() == c; });
        ASSERT_EQ(first_cell_at(c.row, c.column, cells), first);
    }
}

// ---- over a sheet ----

class SheetQueries : public ::testing::Test {
protected:
    void add(std::uint32_t row, std::uint16_t col, CellValue value = CellValue::text("v")) {
        // Cells are inserted under the sheet's write lock, one call per cell.
        sheet->write([&](SheetContent& s) { s.insert_cell(cell_at(row, col, std::move(value))); });
    }
    std::vector<Coordinate> range(CellRange r) {
        return sheet->read([&](const SheetContent& s) { return coordinates(cells_in_range(s, r)); });
    }
    SheetRef sheet = make_ref<Sheet>("Data");
};

// The range is given as first row, last row, first column, last column, and a missing bound is
// open. The cells are added out of order, and the result must come back sorted.
TEST_F(SheetQueries, RangeIsFilteredThenSortedByRowThenColumn) {
    add(2, 1);
    add(1, 3);
    add(1, 1);
    add(3, 1);
    EXPECT_EQ(range({1, 2, 1, 3}), (std::vector<Coordinate>{{1, 1}, {1, 3}, {2, 1}}));
    EXPECT_EQ(range({}), (std::vector<Coordinate>{{1, 1}, {1, 3}, {2, 1}, {3, 1}}));
    EXPECT_EQ(range({std::nullopt, std::nullopt, 1, 1}), (std::vector<Coordinate>{{1, 1}, {2, 1}, {3, 1}}));
    // Rows 3..2 form an empty band, so nothing is returned.
    EXPECT_EQ(range({3, 2, std::nullopt, std::nullopt}), std::vector<Coordinate>{});
}

// With default bounds, only (5, 5) and the last grid cell (1048576, 16384) remain. Giving 0 as the
// lower bounds admits row and column zero, while the upper defaults still cap at the grid. Giving
// every bound admits all seven cells.
TEST_F(SheetQueries, DefaultBoundsLeaveOutRowAndColumnZeroAndCellsBeyondTheGrid) {
    for (Coordinate c : std::vector<Coordinate>{{0, 1}, {1, 0}, {1048576, 16384}, {1048577, 1}, {1, 16385},
                                                 {4294967295u, 65535}, {5, 5}})
        add(c.row, c.column);
    EXPECT_EQ(range({}), (std::vector<Coordinate>{{5, 5}, {1048576, 16384}}));
    EXPECT_EQ(range({0, std::nullopt, 0, std::nullopt}),
              (std::vector<Coordinate>{{0, 1}, {1, 0}, {5, 5}, {1048576, 16384}}));
    EXPECT_EQ(range({0, 4294967295u, 0, 65535}),
              (std::vector<Coordinate>{{0, 1}, {1, 0}, {1, 16385}, {5, 5}, {1048576, 16384}, {1048577, 1},
                                       {4294967295u, 65535}}));
}

// The reference answer is filtered straight from the sheet's map and then sorted with std::sort on
// coordinates.
TEST_F(SheetQueries, LargeSheetRangeMatchesAReferenceSort) {
    std::mt19937 rng(13);
    sheet->write([&](SheetContent& s) {
        for (int i = 0; i < 60'000; ++i)
            s.get_or_create_cell(rng() % 5000 + 1, static_cast<std::uint16_t>(rng() % 300 + 1), std::nullopt);
    });
    std::vector<Coordinate> want = sheet->read([](const SheetContent& s) {
        std::vector<Coordinate> all;
        for (const auto& [key, cell] : s.cell_map()) {
            const Coordinate c = Coordinate::from_key(key);
            if (c.row >= 100 && c.row <= 4000 && c.column <= 250) all.push_back(c);
        }
        return all;
    });
    std::sort(want.begin(), want.end());
    EXPECT_EQ(range({100, 4000, std::nullopt, 250}), want);
}

// The stored lookups find cells by coordinate: a number's value reads as "2.5", an empty cell
// gives "", and a missing cell gives nothing.
TEST_F(SheetQueries, CoordinateLookupsProbeTheMap) {
    add(3, 2, CellValue::number(2.5));
    add(4, 4, CellValue());
    sheet->read([&](const SheetContent& s) {
        ASSERT_NE(stored_cell_at(s, 3, 2), nullptr);
        EXPECT_EQ(stored_cell_at(s, 3, 2)->coordinate(), (Coordinate{3, 2}));
        EXPECT_EQ(stored_cell_at(s, 2, 3), nullptr);
        EXPECT_EQ(stored_value_at(s, 3, 2), "2.5");
        EXPECT_EQ(stored_value_at(s, 4, 4), "");
        EXPECT_EQ(stored_value_at(s, 9, 9), std::nullopt);
        EXPECT_EQ(s.cell_count(), 2u);  // lookups create nothing
    });
}

// The keys come from random coordinates that use the full row and column range. The payloads are
// distinct pointer values i + 1; they serve only as tags and are never dereferenced.
TEST(SheetSort, CoordinateKeySortOrdersLargeInputs) {
    std::mt19937_64 rng(17);
    std::vector<std::pair<std::uint64_t, Cell*>> keyed(200'000);
    for (std::size_t i = 0; i < keyed.size(); ++i)
        keyed[i] = {Coordinate{static_cast<std::uint32_t>(rng()), static_cast<std::uint16_t>(rng())}.key(),
                    reinterpret_cast<Cell*>(i + 1)};
    auto want = keyed;
    std::sort(want.begin(), want.end());
    // No pool is passed here.
    parallel_sort_by_key(std::span(keyed));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first < b.first || (a.first == b.first && a.second < b.second);  // order of equal keys is free
    });
    EXPECT_EQ(keyed, want);
}

}  // namespace
}  // namespace tabulon
