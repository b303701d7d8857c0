#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "snapshot.hpp"

namespace {

using tabulon::CellRef;
using tabulon::CellValue;
using tabulon::Coordinate;
using tabulon::JoinedTexts;
using tabulon::Snapshot;

struct Built {
    tabulon::SnapshotRef snapshot;
    std::vector<Coordinate> at;
    std::vector<std::string> texts;
};

// A snapshot of the given cells (ascending), each cell's text being its value.
Built build(const std::vector<std::pair<Coordinate, std::string>>& cells) {
    Built built;
    std::vector<CellRef> records;
    std::vector<std::uint64_t> keys;
    JoinedTexts texts;
    for (const auto& [at, text] : cells) {
        CellRef cell = tabulon::make_ref<tabulon::Cell>(at, CellValue::text(text));
        cell->freeze();
        records.push_back(std::move(cell));
        keys.push_back(at.key());
        texts.append(text);
        built.at.push_back(at);
        built.texts.push_back(text);
    }
    built.snapshot = tabulon::make_ref<Snapshot>(tabulon::make_ref<tabulon::Sheet>("S"), std::move(records),
                                                 std::move(keys), std::move(texts));
    return built;
}

// Texts are found from a mark every few cells by walking the record headers, and cells by
// bisecting the records' own coordinates. Long texts (nine-byte headers), empty texts,
// rows too sparse for a row index and rows dense enough for one, at every position
// around the marks, against a plain scan of the same cells.
TEST(Snapshot, TextsLookupsAndScansAgreeWithAPlainScan) {
    for (const std::uint32_t row_step : {1u, 1000u}) {
        std::vector<std::pair<Coordinate, std::string>> cells;
        for (std::uint32_t i = 0; i < 700; ++i) {
            std::string text = "t" + std::to_string(i);
            if (i % 37 == 5) text = std::string(300 + i, 'x') + "needle";
            if (i % 11 == 3) text.clear();
            if (i % 13 == 0) text += " needle";
            cells.push_back({Coordinate{1 + (i / 3) * row_step, static_cast<std::uint16_t>(2 + (i % 3) * 2)}, text});
        }
        const Built b = build(cells);
        const Snapshot& s = *b.snapshot;
        ASSERT_EQ(s.size(), cells.size());
        EXPECT_EQ(s.max_row(), b.at.back().row);
        EXPECT_EQ(s.max_column(), 6u);
        std::vector<std::size_t> with_needle;
        for (std::size_t i = 0; i < s.size(); ++i) {
            ASSERT_EQ(s.text(i), b.texts[i]) << i;
            ASSERT_EQ(s.index_of(b.at[i].row, b.at[i].column), i) << i;
            EXPECT_EQ(s.index_of(b.at[i].row, b.at[i].column + 1), std::nullopt) << i;
            if (b.texts[i].find("needle") != std::string::npos) with_needle.push_back(i);
        }
        EXPECT_EQ(s.index_of(b.at.back().row + 1, 2), std::nullopt);
        EXPECT_EQ(s.index_of(0, 2), std::nullopt);

        for (const auto& [begin, end] : std::vector<std::pair<std::size_t, std::size_t>>{
                 {0, s.size()}, {5, 6}, {15, 17}, {16, 33}, {37, 600}, {699, 700}}) {
            std::vector<const tabulon::Cell*> expected, found;
            for (const std::size_t i : with_needle)
                if (i >= begin && i < end) expected.push_back(s.cells()[i].get());
            for (const CellRef& cell : s.cells_containing("needle", begin, end)) found.push_back(cell.get());
            EXPECT_EQ(found, expected) << begin << ".." << end;
        }
        EXPECT_EQ(s.first_containing("needle"), with_needle.front());
        const auto [first, last] = s.row_band(b.at[20].row, b.at[40].row);
        EXPECT_EQ(first, 18u);  // three cells a row: row of cell 20 starts at cell 18
        EXPECT_EQ(last, 42u);
    }
}

}  // namespace
