// The snapshot searches give what the cell-list searches give over the snapshot's ordered
// cells: over snapshots whose joined texts span many scan tasks, hold long texts (the wide
// record header), texts that a needle would straddle, and rows dense enough for the row
// index or too sparse for it.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "search/cell_search.hpp"
#include "search/range_queries.hpp"
#include "search/snapshot_search.hpp"
#include "test_search_support.hpp"

namespace tabulon {
namespace {

using test::ptrs;
using test::text_at;

// Cells in ascending coordinate order, frozen, with their keys and texts.
SnapshotRef snapshot_of(std::vector<CellRef> cells) {
    std::vector<std::uint64_t> keys;
    JoinedTexts texts;
    for (const CellRef& cell : cells) {
        cell->freeze();
        keys.push_back(cell->coordinate().key());
        texts.append(cell->value_text());
    }
    return make_ref<Snapshot>(make_ref<Sheet>("S"), std::move(cells), std::move(keys), std::move(texts));
}

// About 300 KiB of text (several scan tasks) in rows `row_step` apart, ten columns each.
SnapshotRef sample(std::uint32_t row_step, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<CellRef> cells;
    for (std::uint32_t r = 0; r < 3000; ++r) {
        for (std::uint16_t c = 1; c <= 10; ++c) {
            std::string text = "cell " + std::to_string(rng() % 1000);
            switch (rng() % 40) {
                case 0: text = "  Total  "; break;
                case 1: text = "Grand Total"; break;
                case 2: text = "Tot"; break;          // with the next text's "al", no match
                case 3: text = "al and more"; break;
                case 4: text = std::string(300, 'x') + "Total"; break;  // a long record
                case 5: text.clear(); break;
                default: break;
            }
            cells.push_back(text_at(1 + r * row_step, c, text));
        }
    }
    return snapshot_of(std::move(cells));
}

class SnapshotSearch : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(SnapshotSearch, AgreesWithTheCellListSearches) {
    const SnapshotRef snapshot = sample(GetParam(), 11);
    const Snapshot& s = *snapshot;
    const CellList all = s.cells();
    const std::uint32_t last_row = s.max_row();
    for (const char* needle : {"Total", "Tot", "otal", "al and", "x", "cell 99", "", "absent", "Totalal"}) {
        SCOPED_TRACE(needle);
        EXPECT_EQ(ptrs(in_snapshot::cells_containing(s, needle)), ptrs(cells_containing(needle, all)));
        EXPECT_EQ(in_snapshot::first_cell_containing(s, needle), first_cell_containing(needle, all));
        EXPECT_EQ(ptrs(in_snapshot::cells_equal_trimmed(s, needle)), ptrs(cells_equal_trimmed(needle, all)));
        for (const std::uint32_t stop : {0u, 1u, last_row / 2, last_row, 4294967295u}) {
            EXPECT_EQ(ptrs(in_snapshot::cells_containing_up_to_row(s, needle, stop)),
                      ptrs(cells_containing_up_to_row(needle, stop, all)));
        }
        for (const std::uint16_t stop : {0, 1, 5, 10, 65535}) {
            EXPECT_EQ(ptrs(in_snapshot::cells_containing_up_to_column(s, needle, static_cast<std::uint16_t>(stop))),
                      ptrs(cells_containing_up_to_column(needle, static_cast<std::uint16_t>(stop), all)));
        }
    }
    const std::uint32_t rows[] = {0, 1, 2, last_row / 3, last_row - 1, last_row, last_row + 1};
    for (const std::uint32_t a : rows) {
        for (const std::uint32_t b : rows) {
            EXPECT_EQ(ptrs(in_snapshot::cells_in_rows(s, a, b)), ptrs(cells_in_rows(a, b, all)));
            EXPECT_EQ(ptrs(in_snapshot::cells_in_range(s, a, b, 3, 7)),
                      ptrs(cells_in_columns(3, 7, cells_in_rows(a, b, all))));
        }
        for (const std::uint16_t c : {0, 1, 10, 11}) {
            EXPECT_EQ(in_snapshot::first_cell_at(s, a, c), first_cell_at(a, c, all));
            EXPECT_EQ(in_snapshot::first_value_at(s, a, c), first_value_at(a, c, all));
        }
        const std::vector<std::uint16_t> cols{10, 2, 2, 11};
        EXPECT_EQ(in_snapshot::values_in_row_at_columns(s, a, cols), values_in_row_at_columns(a, cols, all));
    }
    // Absent range bounds cover rows 1.. and columns 1..16384, as on a sheet.
    EXPECT_EQ(ptrs(in_snapshot::cells_in_range(s, std::nullopt, std::nullopt, std::nullopt, std::nullopt)),
              ptrs(cells_in_rows(1, 1048576, all)));
}

// Step 1: every row used (row index); step 1000: rows too sparse for it (bisection).
INSTANTIATE_TEST_SUITE_P(RowSpacing, SnapshotSearch, ::testing::Values(1u, 1000u));

TEST(SnapshotSearch, ReferencesAreReadBeforeAnyCell) {
    const SnapshotRef full = snapshot_of({text_at(3, 2, "b3"), text_at(7, 28, "ab7")});
    const SnapshotRef empty = snapshot_of({});
    const Result<CellRef> b3 = in_snapshot::cell_at_reference(*full, "$b$3");
    ASSERT_TRUE(b3);
    EXPECT_EQ(b3.value(), full->cells()[0]);
    const Result<CellRef> absent = in_snapshot::cell_at_reference(*full, "C3");
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent.value(), nullptr);
    for (const char* bad : {"", "B", "3", "$"}) {
        for (const SnapshotRef& s : {full, empty}) {
            const Result<CellRef> got = in_snapshot::cell_at_reference(*s, bad);
            ASSERT_FALSE(got) << bad;
            EXPECT_EQ(got.error().code, ErrorCode::ReferenceInvalid);
            EXPECT_EQ(got.error().code, cell_at_reference(bad, s->cells()).error().code);
        }
    }
}

}  // namespace
}  // namespace tabulon
