/*
 * Checks the search layer against plain string operations. The white-space trim and the literal
 * byte-substring test come first. Next, the per-kind character screens are compared with the
 * rendered text of a wide spread of values. After that come the list searches: equality after
 * trimming, containment, row and column stops, and marker bands, each with results in list order.
 * Expectations name cells by record pointer, so a record listed twice must be reported at each
 * position. The last tests use lists large enough for the parallel paths and check that they give
 * the sequential answer, including while another thread rewrites cell values.
 */
#include <atomic>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "search/cell_search.hpp"
#include "search/text_match.hpp"
#include "test_search_support.hpp"

namespace tabulon {
namespace {

using test::at;
using test::cell_at;
using test::ptrs;
using test::text_at;
using test::text_column;

// ---- the two text rules ----

TEST(TextMatch, TrimRemovesEveryWhiteSpaceCharacterAtBothEnds) {
    // The white-space set the trim must remove: ASCII controls, space, and the Unicode separators
    // of two and three UTF-8 bytes.
    const char* spaces[] = {"\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00A0", "\u1680", "\u2000",
                            "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
                            "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
    for (const char* s : spaces) {
        // Each character is doubled at both ends and used once between a and b, so the check also
        // shows that inner white space is kept.
        const std::string padded = std::string(s) + s + "a" + s + "b" + s + s;
        EXPECT_EQ(trim_white_space(padded), std::string("a") + s + "b") << "U+" << padded;
        // A string made only of white space trims to empty.
        EXPECT_EQ(trim_white_space(std::string(s) + s), "");
    }
}

// None of these is in the set. Some share a lead byte with a space character, so a trim that
// looked only at the first byte would wrongly remove them.
TEST(TextMatch, TrimKeepsCharactersOutsideTheWhiteSpaceSet) {
    // Zero-width space, Mongolian vowel separator, information separators, word joiner,
    // and characters sharing lead bytes with spaces (U+2010 hyphen, U+00A9, U+3001).
    for (const char* kept : {"\u200B", "\u180E", "\x1C", "\x1F", "\u2060", "\u2010", "\u00A9", "\u3001", "\u1681"}) {
        const std::string text = std::string(kept) + "x" + kept;
        EXPECT_EQ(trim_white_space(text), text);
    }
    EXPECT_EQ(trim_white_space(""), "");
    // Broken UTF-8 is left alone, never read past.
    EXPECT_EQ(trim_white_space("\xC2"), "\xC2");
    EXPECT_EQ(trim_white_space("\xE2\x80"), "\xE2\x80");
    // The leading space is still trimmed; the truncated trailing sequence stays as it is.
    EXPECT_EQ(trim_white_space(" \xE2"), "\xE2");
}

// The pattern is matched byte for byte: case matters, regex characters such as . ( + * [ ^ stand
// for themselves, and the empty pattern is found everywhere.
TEST(TextMatch, LiteralPatternIsAByteSubstringTest) {
    struct Case {
        const char* pattern;
        std::string text;
        bool found;
    };
    // A run of 1000 a's drives texts long enough to reach the second code path, and the near-miss
    // prefixes test it with repeated partial matches.
    const std::string long_miss(1000, 'a');
    const Case cases[] = {
        {"", "", true},
        {"", "anything", true},
        {"Total", "Grand Total:", true},
        {"total", "Total", false},
        {"a.c", "xa.cy", true},
        {"a.c", "abc", false},
        {"(a+b)*[c]", "x(a+b)*[c]y", true},
        {"(a+b)*[c]", "aabc", false},
        {"^Total", "Total", false},
        {"öß", "Größe", true},
        {"abcd", "abc", false},
        {"aab", long_miss + "aab", true},  // long texts take the other path
        {"aab", long_miss + "c", false},
        {"ba", long_miss, false},
        {"ab", "ab", true},
        {"b", "ab", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LiteralPattern(c.pattern).found_in(c.text), c.found) << c.pattern << " in " << c.text.substr(0, 20);
}

// Values of every kind, extremes included, for checking the kind screen against rendering.
std::vector<CellValue> values_of_every_kind() {
    // Covers every value kind at its limits: integer extremes, negative zero, the smallest
    // subnormal, the largest double, both infinities and NaN.
    std::vector<CellValue> values = {CellValue(), CellValue::boolean(true), CellValue::boolean(false),
                                     CellValue::text(""), CellValue::text(" x ")};
    for (std::int32_t i : {0, -1, 7, 2147483647, -2147483647 - 1}) values.push_back(CellValue::integer(i));
    for (double d : {0.0, -0.0, 2.5, -1e-300, 5e-324, 1.7976931348623157e308, 1e21, 1e-7, 123456.789,
                     std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()})
        values.push_back(CellValue::number(d));
    // With a fixed seed, the 2000 arbitrary bit patterns (NaNs and subnormals included) are the
    // same on every run.
    std::mt19937_64 rng(1);
    for (int i = 0; i < 2000; ++i) {
        const std::uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        values.push_back(CellValue::number(d));
    }
    // Years below zero and beyond four digits, with second 60 and nanoseconds of 0, 7, a thousand
    // and five million, stretch the date rendering.
    for (std::int32_t year : {-12345, -1, 0, 999, 2024, 9999, 10000, 275760}) {
        for (std::uint32_t ns : {0u, 5'000'000u, 1'000u, 7u}) {
            DateTime t;
            t.year = year;
            t.month = 12;
            t.day = 31;
            t.hour = 23;
            t.minute = 59;
            t.second = 60;
            t.nanosecond = ns;
            values.push_back(CellValue::date_time(t));
        }
    }
    return values;
}

// Every character of a non-text value's rendering must lie in its kind's alphabet; text is skipped
// because it can hold any character.
TEST(TextMatch, KindAlphabetsCoverEveryRendering) {
    for (const CellValue& v : values_of_every_kind()) {
        if (v.kind() == ValueKind::Text) continue;
        const std::string text = value_text(v);
        EXPECT_EQ(text.find_first_not_of(KindScreen::alphabet(v.kind())), std::string::npos) << text;
    }
}

// The screened predicates must give exactly what find and trimmed equality give on the rendered
// text, so screening can only skip work, never change an answer.
TEST(TextMatch, ScreenedTestsAgreeWithRenderingEveryCell) {
    const char* needles[] = {"", "1", "-", ".", "NaN", "inf", "e", "true", "rue", "false", " ", ":", "+", "12-31 ",
                             "x", " x ", "0.0", "9"};
    for (const CellValue& v : values_of_every_kind()) {
        CellData data;
        data.value = v;
        const std::string text = value_text(v);
        for (const char* needle : needles) {
            EXPECT_EQ(ContainsText(needle)(data), text.find(needle) != std::string::npos) << needle << " in " << text;
            EXPECT_EQ(EqualsTrimmedText(needle)(data), trim_white_space(text) == trim_white_space(needle))
                << needle << " = " << text;
        }
    }
}

// ---- text equality and containment over cell lists ----

class ValueSearch : public ::testing::Test {
protected:
    // Positions used below: 0-2 are Total with ASCII padding, 6 with non-breaking and ideographic
    // spaces, 14 behind a zero-width space; 7-9 and 13 are blank or empty.
    void SetUp() override {
        cells = {
            text_at(1, 1, "Total"),        text_at(1, 2, " Total "),     text_at(1, 3, "\tTotal\n"),
            text_at(2, 1, "Grand Total:"), text_at(2, 2, "total"),       text_at(2, 3, "TOTAL"),
            text_at(3, 1, "\u00A0Total\u3000"), text_at(3, 2, ""),       text_at(3, 3, "  "),
            text_at(4, 1, "\u2028"),       cell_at(4, 2, CellValue::number(2.5)),
            cell_at(4, 3, CellValue::integer(7)), cell_at(5, 1, CellValue::boolean(true)),
            cell_at(5, 2, CellValue()),    text_at(5, 3, "\u200BTotal"),
            text_at(6, 1, "x(a+b)*[c]y"),  text_at(6, 2, "aabbc"),
        };
    }
    std::vector<CellRef> cells;
};

TEST_F(ValueSearch, TextEqualityTrimsBothSides) {
    struct Case {
        const char* value;
        std::vector<std::size_t> want;
    };
    // Total matches 0, 1, 2 and 6 because both sides are trimmed, but not 14, since a zero-width
    // space is not white space. 2.50 and True fail because the comparison is on rendered text, not
    // on numbers or booleans.
    const Case cases[] = {
        {"  Total\t", {0, 1, 2, 6}},
        {"Total", {0, 1, 2, 6}},
        {"total", {4}},
        {"", {7, 8, 9, 13}},  // empty, blank-only, and the Empty value
        {" \u3000 ", {7, 8, 9, 13}},
        {"2.5", {10}},
        {"2,5", {}},
        {"2.50", {}},
        {"7", {11}},
        {"true", {12}},
        {"True", {}},
        {"Grand Total", {}},
    };
    for (const Case& c : cases) {
        std::vector<const Cell*> want;
        for (std::size_t p : c.want) want.push_back(cells[p].get());
        EXPECT_EQ(ptrs(cells_equal_trimmed(c.value, cells)), want) << "value '" << c.value << "'";
        // The first match must be the earliest of the full result, or null when there is none.
        const CellRef first = first_cell_equal_trimmed(c.value, cells);
        EXPECT_EQ(first.get(), want.empty() ? nullptr : want.front()) << "value '" << c.value << "'";
    }
}

TEST_F(ValueSearch, ContainmentIsLiteralAndUntrimmed) {
    struct Case {
        const char* regex;
        std::vector<std::size_t> want;
    };
    // Containment is untrimmed, so " Total " matches only the padded cell 1, and "Total" also
    // matches Grand Total: and the zero-width-space cell 14.
    const Case cases[] = {
        {"Total", {0, 1, 2, 3, 6, 14}},
        {" Total ", {1}},
        {"total", {4}},
        {"(a+b)*[c]", {15}},
        {"a+b", {15}},
        {"ab", {16}},
        {".5", {10}},
        {"true", {12}},
        {"\u3000", {6}},
    };
    for (const Case& c : cases) {
        std::vector<const Cell*> want;
        for (std::size_t p : c.want) want.push_back(cells[p].get());
        const auto all = cells_containing(c.regex, cells);
        EXPECT_EQ(ptrs(all), want) << "regex '" << c.regex << "'";
        const auto first = first_cell_containing(c.regex, cells);
        EXPECT_EQ(first.get(), want.empty() ? nullptr : want.front()) << "regex '" << c.regex << "'";
    }
    // The empty pattern matches every cell, the Empty value included.
    EXPECT_EQ(ptrs(cells_containing("", cells)), ptrs(cells));
}

// Dates, booleans, integers and large doubles are searched through value_text. The 1e21 case
// searches for value_text's own output, so it does not depend on how that number is written.
TEST(CellSearch, OtherValueKindsAreSearchedByTheirValueText) {
    DateTime when;
    when.year = 2024;
    when.month = 3;
    when.day = 9;
    when.hour = 14;
    const std::vector<CellRef> cells = {cell_at(1, 1, CellValue::date_time(when)), cell_at(1, 2, CellValue::boolean(false)),
                                        cell_at(1, 3, CellValue::integer(-42)), cell_at(1, 4, CellValue::number(1e21))};
    EXPECT_EQ(first_cell_containing("2024-03-09 14:00:00", cells), cells[0]);
    EXPECT_EQ(first_cell_equal_trimmed("false", cells), cells[1]);
    EXPECT_EQ(first_cell_equal_trimmed("-42", cells), cells[2]);
    EXPECT_EQ(ptrs(cells_containing("-4", cells)), at(cells, {2}));
    EXPECT_EQ(first_cell_containing(value_text(CellValue::number(1e21)), cells), cells[3]);
}

// An empty list gives null or an empty result for every search, even with the empty pattern that
// would match any cell.
TEST(CellSearch, EmptyListsGiveNothing) {
    const std::vector<CellRef> none;
    EXPECT_EQ(first_cell_equal_trimmed("", none), nullptr);
    EXPECT_TRUE(cells_equal_trimmed("", none).empty());
    EXPECT_EQ(first_cell_containing("", none), nullptr);
    EXPECT_TRUE(cells_containing("", none).empty());
    EXPECT_TRUE(cells_containing_up_to_column("", 65535, none).empty());
    EXPECT_TRUE(cells_containing_up_to_row("", 4294967295u, none).empty());
    EXPECT_TRUE(marker_cells("", "", none).empty());
    EXPECT_TRUE(cells_between_markers("", "", none).empty());
}

// Results follow list order, not coordinates. Repeated records appear once per position, so a at 1
// and 3 are both reported.
TEST(CellSearch, FirstMatchIsEarliestInListOrderAndDuplicatesRepeat) {
    const CellRef a = text_at(9, 9, "match a"), b = text_at(1, 1, "match b"), c = text_at(5, 5, "nothing");
    const std::vector<CellRef> cells = {c, a, b, a, c};
    EXPECT_EQ(first_cell_containing("match", cells), a);  // list order, not coordinate order
    EXPECT_EQ(first_cell_equal_trimmed("match b", cells), b);
    EXPECT_EQ(ptrs(cells_containing("match", cells)), at(cells, {1, 2, 3}));
    EXPECT_EQ(ptrs(cells_equal_trimmed("nothing", cells)), at(cells, {0, 4}));
}

// The two cells at 1,1 reading "x" are different records, one frozen, and both are found.
TEST(CellSearch, CellsOfSeveralSheetsAndFrozenCellsMix) {
    CellRef frozen = text_at(1, 1, "x");
    frozen->freeze();
    const std::vector<CellRef> cells = {text_at(1, 1, "x"), frozen, text_at(1, 1, "y")};
    EXPECT_EQ(ptrs(cells_containing("x", cells)), at(cells, {0, 1}));
}

// Stops are inclusive: a stop keeps cells with row or column up to and including it. Stop 0 keeps
// only the column-0 or row-0 cell, and the "no" cell never matches.
TEST(CellSearch, RowAndColumnStopsIncludeTheirBoundAndNothingBeyond) {
    const std::vector<CellRef> cells = {text_at(1, 0, "k"), text_at(1, 1, "k"), text_at(1, 3, "k"),
                                        text_at(1, 4, "k"), text_at(1, 65535, "k"), text_at(0, 2, "k"),
                                        text_at(4294967295u, 2, "k"), text_at(2, 2, "no")};
    struct Case {
        std::uint32_t stop;
        std::vector<std::size_t> by_column, by_row;
    };
    const Case cases[] = {
        {0, {0}, {5}},
        {1, {0, 1}, {0, 1, 2, 3, 4, 5}},
        {3, {0, 1, 2, 5, 6}, {0, 1, 2, 3, 4, 5}},
        {65535, {0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5}},
        {4294967295u, {}, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        // The column search takes a 16-bit stop, so stops above 65535 are tested by row only.
        if (c.stop <= 65535) {
            std::vector<const Cell*> want;
            for (std::size_t p : c.by_column) want.push_back(cells[p].get());
            EXPECT_EQ(ptrs(cells_containing_up_to_column("k", static_cast<std::uint16_t>(c.stop), cells)), want)
                << "col_stop " << c.stop;
        }
        std::vector<const Cell*> want;
        for (std::size_t p : c.by_row) want.push_back(cells[p].get());
        EXPECT_EQ(ptrs(cells_containing_up_to_row("k", c.stop, cells)), want) << "row_stop " << c.stop;
    }
}

// ---- marker scan ----

TEST(MarkerScan, ReportsOpeningsAndClosingsInListOrder) {
    // Scanning in list order: outside, a cell matching before opens; inside, a cell matching after
    // closes. Case one reports 0, 2, 4 and 6, ignoring the second Start and the last End.
    struct Case {
        std::vector<std::string> texts;
        const char* before;
        const char* after;
        std::vector<std::size_t> markers;
    };
    // With before and after equal, cells alternate between opening and closing.
    const Case cases[] = {
        {{"Start", "a", "End", "b", "Start", "Start", "End", "End"}, "Start", "End", {0, 2, 4, 6}},
        {{"x", "x", "x"}, "x", "x", {0, 1, 2}},             // open, close, open
        {{"End", "End", "a"}, "Start", "End", {}},          // closing while outside is ignored
        {{"Start", "Start End", "End"}, "Start", "End", {0, 1}},  // both patterns while inside: closes
        {{"Start End", "End"}, "Start", "End", {0, 1}},     // both patterns while outside: opens
        {{"a", "b"}, "", "", {0, 1}},                       // empty patterns match every cell
        {{"Start"}, "Start", "End", {0}},
    };
    for (const Case& c : cases) {
        std::vector<CellRef> cells;
        for (std::size_t i = 0; i < c.texts.size(); ++i) cells.push_back(text_at(static_cast<std::uint32_t>(i + 1), 1, c.texts[i]));
        std::vector<const Cell*> want;
        for (std::size_t p : c.markers) want.push_back(cells[p].get());
        EXPECT_EQ(ptrs(marker_cells(c.before, c.after, cells)), want) << c.texts.front();
    }
}

// Only the first two markers count. Their rows, 5 and 9 here, give a band that filters every cell
// in the list: rows 7, 5, 5, 9 and 9 match, while rows 2, 10, 4 and 12 do not.
TEST(MarkerScan, BetweenFiltersTheWholeListByTheBandOfTheFirstTwoMarkers) {
    // Deliberately not in row order: the band applies to cells before the opening too.
    const std::vector<CellRef> cells = {
        text_at(7, 3, "a"),      text_at(2, 1, "b"),     text_at(5, 1, "Begin"), text_at(5, 9, "c"),
        text_at(9, 2, "Finish"), text_at(10, 1, "d"),    text_at(4, 4, "Begin"), text_at(12, 1, "Finish"),
        text_at(9, 7, "e"),
    };
    EXPECT_EQ(ptrs(cells_between_markers("Begin", "Finish", cells)), at(cells, {0, 2, 3, 4, 8}));

    // One marker only: that row and every row after it.
    const std::vector<CellRef> open_only = {text_at(3, 1, "a"), text_at(6, 2, "b"), text_at(5, 1, "Begin"),
                                            text_at(5, 2, "c"), text_at(4294967295u, 1, "z")};
    // With no closing marker, the band runs from row 5 to the last row, so rows 6, 5, 5 and the
    // maximum row match but row 3 does not.
    EXPECT_EQ(ptrs(cells_between_markers("Begin", "Finish", open_only)), at(open_only, {1, 2, 3, 4}));

    // No opening marker: nothing, even though the closing pattern occurs.
    const std::vector<CellRef> close_only = {text_at(1, 1, "Finish"), text_at(2, 1, "x")};
    EXPECT_TRUE(cells_between_markers("Begin", "Finish", close_only).empty());

    // First marker's row above the second's: empty band, bounds never swapped.
    const std::vector<CellRef> inverted = {text_at(9, 1, "Begin"), text_at(7, 1, "x"), text_at(5, 1, "Finish")};
    // Begin at row 9 and Finish at row 5 give no rows.
    EXPECT_TRUE(cells_between_markers("Begin", "Finish", inverted).empty());

    // Same pattern on three cells: the first two markers fix the band.
    const std::vector<CellRef> same = {text_at(2, 1, "x"), text_at(4, 1, "x"), text_at(8, 1, "x"), text_at(3, 5, "y")};
    // The first two x cells, rows 2 and 4, fix the band; the x at row 8 falls outside, and y at
    // row 3 falls inside.
    EXPECT_EQ(ptrs(cells_between_markers("x", "x", same)), at(same, {0, 1, 3}));
}

// ---- the parallel paths (lists well above the inline size) ----

TEST(CellSearch, LargeListsGiveTheSequentialAnswerOnEveryRun) {
    std::mt19937 rng(3);
    // 60,000 cells give each search enough work to reach the parallel paths.
    const std::size_t n = 60'000;
    std::vector<CellRef> cells;
    cells.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        cells.push_back(text_at(static_cast<std::uint32_t>(i / 10 + 1), static_cast<std::uint16_t>(i % 10 + 1),
                                "cell " + std::to_string(i)));
    for (int run = 0; run < 40; ++run) {
        // Plant a few needles at random places, and a duplicate of one of them.
        std::vector<std::size_t> planted;
        // Random positions may coincide, so the expected list is built by scanning rather than
        // from the planted positions.
        for (int k = 0; k < 3; ++k) planted.push_back(rng() % n);
        std::vector<CellRef> list = cells;
        for (std::size_t p : planted) list[p] = text_at(1, 1, "has NEEDLE inside");
        // Appending a record already in the list checks that the parallel merge reports it twice
        // and in list order.
        list.push_back(list[planted[1]]);

        std::vector<const Cell*> want;
        for (const CellRef& c : list)
            if (c->value_text().find("NEEDLE") != std::string::npos) want.push_back(c.get());
        // ASSERT stops at the first failing run, since later runs would only repeat the message.
        ASSERT_EQ(ptrs(cells_containing("NEEDLE", list)), want) << "run " << run;
        ASSERT_EQ(first_cell_containing("NEEDLE", list).get(), want.front()) << "run " << run;
        // The padded value equals the planted text after trimming, so the earliest planted cell
        // must come first.
        ASSERT_EQ(first_cell_equal_trimmed(" has NEEDLE inside ", list).get(), want.front());
        ASSERT_EQ(cells_equal_trimmed("has NEEDLE inside", list).size(), want.size());
    }
    EXPECT_EQ(first_cell_containing("absent", cells), nullptr);
    // The empty pattern matches all n cells.
    EXPECT_EQ(cells_containing("", cells).size(), n);
}

// The editor alternates long text containing needle with integers while two threads search. The
// values seen are unpredictable; the test only checks that no result holds a null reference and
// that nothing crashes.
TEST(CellSearch, SearchesRunWhileAnotherThreadEditsTheCells) {
    const std::size_t n = 20'000;
    std::vector<CellRef> cells;
    for (std::size_t i = 0; i < n; ++i) cells.push_back(text_at(static_cast<std::uint32_t>(i + 1), 1, "plain"));
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        std::mt19937 rng(5);
        for (int edit = 0; !stop.load(); ++edit) {
            // Only cell contents change through write; the vector itself is never resized, so the
            // searchers may keep iterating it.
            CellRef& cell = cells[rng() % n];
            cell->write([&](CellData& d) {
                d.set_value(edit % 2 ? CellValue::text("now with a needle and a longer text than fits inline")
                                     : CellValue::integer(edit));
            });
        }
    });
    std::vector<std::thread> searchers;
    std::atomic<int> bad{0};
    for (int t = 0; t < 2; ++t) {
        searchers.emplace_back([&] {
            for (int run = 0; run < 15; ++run) {
                const auto found = cells_containing("needle", cells);
                for (const CellRef& c : found)
                    if (!c) bad.fetch_add(1);
                (void)first_cell_equal_trimmed("plain", cells);
                (void)cells_between_markers("needle", "needle", cells);
            }
        });
    }
    for (auto& s : searchers) s.join();
    // The editor is stopped only after every searcher has finished, so edits overlap all the
    // searches.
    stop = true;
    editor.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace tabulon
