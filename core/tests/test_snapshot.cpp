#include <gtest/gtest.h>

#include <cstdint>
#include <map>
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

// A snapshot of the given cells (ascending), each cell's text being its value. With
// `share`, a long text met before is kept once: later records are aliases of the first.
Built build(const std::vector<std::pair<Coordinate, std::string>>& cells, bool share = false) {
    Built built;
    std::vector<CellRef> records;
    std::vector<std::uint64_t> keys;
    JoinedTexts texts;
    std::map<std::string, std::size_t> first_at;
    for (const auto& [at, text] : cells) {
        CellRef cell = tabulon::make_ref<tabulon::Cell>(at, CellValue::text(text));
        cell->freeze();
        records.push_back(std::move(cell));
        keys.push_back(at.key());
        const auto [found, fresh] = first_at.try_emplace(text, texts.stream.size());
        if (share && text.size() >= 64 && !fresh) texts.append_alias(found->second);
        else texts.append(text);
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
    for (const std::uint32_t row_step : {1u, 1000u})
    for (const bool share : {false, true}) {
        std::vector<std::pair<Coordinate, std::string>> cells;
        for (std::uint32_t i = 0; i < 700; ++i) {
            std::string text = "t" + std::to_string(i);
            if (i % 37 == 5) text = std::string(300 + i % 3, 'x') + "needle";  // repeated: aliases when shared
            if (i % 29 == 7) text = std::string(100, 'y') + (i % 2 ? "needle" : "");
            if (i % 11 == 3) text.clear();
            if (i % 13 == 0) text += " needle";
            cells.push_back({Coordinate{1 + (i / 3) * row_step, static_cast<std::uint16_t>(2 + (i % 3) * 2)}, text});
        }
        const Built b = build(cells, share);
        const Snapshot& s = *b.snapshot;
        ASSERT_EQ(s.size(), cells.size());
        EXPECT_EQ(s.max_row(), b.at.back().row);
        EXPECT_EQ(s.max_column(), 6u);
        if (share) EXPECT_EQ(s.text(5).data(), s.text(116).data());  // one copy of a repeated long text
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

// Texts kept once through aliases stay shared, and keep their cells, when chunks of
// records are joined (offsets moved) and when records are sorted into place.
TEST(Snapshot, SharedTextsSurviveJoiningAndSorting) {
    const std::string long_a = std::string(80, 'a') + "needle";
    const std::string long_b = std::string(90, 'b');
    std::vector<std::string> expected;
    auto chunk = [&] {
        JoinedTexts texts;
        const std::size_t a = texts.stream.size();
        texts.append(long_a);
        const std::size_t b = texts.stream.size();
        texts.append(long_b);
        texts.append("short needle");
        texts.append_alias(a);
        texts.append_alias(b);
        texts.append_alias(a);
        for (const std::string& t : {long_a, long_b, std::string("short needle"), long_a, long_b, long_a})
            expected.push_back(t);
        return texts;
    };
    JoinedTexts whole = chunk();
    whole.append_all(chunk());
    ASSERT_EQ(whole.count(), 12u);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(whole.text(i), expected[i]) << i;
    EXPECT_EQ(whole.text(9).data(), whole.text(6).data());

    // Records listed backwards: sorting reverses them and keeps the texts shared.
    std::vector<CellRef> records;
    std::vector<std::uint64_t> keys;
    for (std::size_t i = 0; i < 12; ++i) {
        const Coordinate at{static_cast<std::uint32_t>(12 - i), 1};
        CellRef cell = tabulon::make_ref<tabulon::Cell>(at, CellValue::text(expected[i]));
        cell->freeze();
        records.push_back(std::move(cell));
        keys.push_back(at.key());
    }
    tabulon::sort_snapshot_cells(records, keys, whole);
    ASSERT_EQ(whole.count(), 12u);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(whole.text(i), expected[11 - i]) << i;
    EXPECT_EQ(whole.aliases.size(), 6u);  // each chunk's copy of the two long texts, and no more
    const Snapshot s(tabulon::make_ref<tabulon::Sheet>("S"), std::move(records), std::move(keys), std::move(whole));
    std::vector<std::uint32_t> rows;
    for (const CellRef& cell : s.cells_containing("needle")) rows.push_back(Coordinate::from_key(cell->key()).row);
    std::vector<std::uint32_t> want;
    for (std::size_t i = 0; i < 12; ++i)
        if (expected[11 - i].find("needle") != std::string::npos) want.push_back(static_cast<std::uint32_t>(i + 1));
    EXPECT_EQ(rows, want);
    EXPECT_EQ(s.cells_containing("aab").size(), 0u);
    EXPECT_EQ(s.cells_containing("bbb").size(), 4u);
}

}  // namespace
