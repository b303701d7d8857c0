/*
 * Tests for the sheet lookup functions over a list of Sheet handles. They cover exact-name lookup,
 * regex lookup returning a Result, and filters that keep or drop sheets by a list of names. The
 * helpers map each returned handle back to its index by pointer equality, so a test checks which
 * sheets came back and in what order, not only their names. Cases cover duplicate names, empty
 * inputs, pattern features, patterns that fail to compile, and 20000 sheets.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "search/sheet_lookup.hpp"

namespace tabulon {
namespace {

std::vector<SheetRef> sheets_named(const std::vector<std::string>& names) {
    std::vector<SheetRef> sheets;
    for (const std::string& n : names) sheets.push_back(make_ref<Sheet>(n));
    return sheets;
}

// For each found handle, appends the index of the identical handle in sheets. With distinct
// handles this keeps the order of found.
std::vector<std::size_t> positions(const std::vector<SheetRef>& found, const std::vector<SheetRef>& sheets) {
    std::vector<std::size_t> out;
    for (const SheetRef& f : found)
        for (std::size_t i = 0; i < sheets.size(); ++i)
            if (sheets[i] == f) out.push_back(i);
    return out;
}

// Returns nullopt for a null or unknown handle, so a miss compares equal to a case's std::nullopt.
std::optional<std::size_t> position(const SheetRef& found, const std::vector<SheetRef>& sheets) {
    for (std::size_t i = 0; i < sheets.size(); ++i)
        if (sheets[i] == found) return i;
    return std::nullopt;
}

using Positions = std::vector<std::size_t>;
using Names = std::vector<std::string>;

TEST(SheetLookup, ByNameIsExactAndKeepsPositionOrder) {
    // "Data" appears at 0 and 2, next to names that differ only in case or by a leading space.
    const auto sheets = sheets_named({"Data", "Totals", "Data", "data", " Data"});
    // Matching is exact and case-sensitive, and the first of the duplicates (index 0) wins.
    EXPECT_EQ(position(find_sheet_by_name(sheets, "Data"), sheets), 0u);
    EXPECT_EQ(position(find_sheet_by_name(sheets, "data"), sheets), 3u);
    EXPECT_EQ(find_sheet_by_name(sheets, "DATA"), nullptr);
    EXPECT_EQ(find_sheet_by_name(sheets, "Data "), nullptr);

    EXPECT_EQ(positions(get_sheets_with_names(sheets, Names{"Data"}), sheets), (Positions{0, 2}));
    // Results follow sheet order, not list order. "Totals" is named twice yet appears once, giving
    // {0, 1, 2}.
    EXPECT_EQ(positions(get_sheets_with_names(sheets, Names{"Totals", "Data", "Totals"}), sheets), (Positions{0, 1, 2}));
    EXPECT_EQ(positions(get_sheets_without_names(sheets, Names{"Data", "Data"}), sheets), (Positions{1, 3, 4}));
    // An empty name list selects nothing, and its complement keeps every sheet.
    EXPECT_EQ(positions(get_sheets_with_names(sheets, Names{}), sheets), Positions{});
    EXPECT_EQ(positions(get_sheets_without_names(sheets, Names{}), sheets), (Positions{0, 1, 2, 3, 4}));
}

TEST(SheetLookup, NoSheets) {
    const std::vector<SheetRef> none;
    EXPECT_EQ(find_sheet_by_name(none, "a"), nullptr);
    // With no sheets the regex search succeeds and holds a null handle rather than an error.
    EXPECT_EQ(find_sheet_by_regex(none, "a").value(), nullptr);
    EXPECT_TRUE(get_sheets_with_names(none, Names{"a"}).empty());
    EXPECT_TRUE(get_sheets_without_names(none, Names{"a"}).empty());
}

TEST(SheetLookup, PatternLanguage) {
    struct Case {
        Names names;
        const char* pattern;
        std::optional<std::size_t> want;
    };
    const std::string many_a(5000, 'a');
    // Each case expects the index of the first matching sheet. Patterns search anywhere in the
    // name unless anchored.
    const Case cases[] = {
        {{"Summary", "Grand Total"}, "Total", 1},
        {{"Grand Total", "Totals"}, "^Total$", std::nullopt},
        {{"Summary", "TOTALS"}, "(?i)^total", 1},
        {{"Summary", "2023 Q3", "Q1 2024"}, "Q[1-4]", 1},
        {{"Data2023", "Data2024"}, "Data(?=2024)", 1},
        {{"Data2023", "Notes"}, "^(?!Data)", 1},
        {{"Q9", "Q3"}, "(?<=Q)[1-4]", 1},
        {{"SubTotal", "Total"}, "(?<!Sub)Total", 1},
        {{"abc", "abbc"}, "(\\w)\\1", 1},
        {{"aaab", "aab"}, "(?>a+)ab", std::nullopt},  // the atomic group gives no a back
        {{"xyz", "aab"}, "(?>a+)b", 1},
        {{"данные", "Данные"}, "^\\p{Lu}", 1},
        {{"Отчёт 1", "Отчёт"}, "^\\w+$", 1},            // \w is Unicode-aware
        {{"äöüx", "äöü"}, "^.{3}$", 1},                 // one dot per code point
        {{"Data\n", "Data"}, "Data$", 1},               // $ only at the very end
        {{"Data\n"}, "Data\\n$", 0},
        {{"a\nData"}, "^Data", std::nullopt},          // ^ only at the start
        {{many_a + "b", "aaa"}, "(a+)+$", 1},          // backtracking budget: a miss, then the next sheet
        {{std::string("\xff\xfe") + "Data", "Data"}, "Data", 1},  // a broken name never matches
        {{"x"}, "", 0},
    };
    for (const Case& c : cases) {
        const auto sheets = sheets_named(c.names);
        const Result<SheetRef> got = find_sheet_by_regex(sheets, c.pattern);
        // Every pattern in the table must compile. The engine's message is printed if one does
        // not.
        ASSERT_TRUE(got.ok()) << c.pattern << ": " << got.error().message;
        EXPECT_EQ(position(got.value(), sheets), c.want) << c.pattern;
    }
}

TEST(SheetLookup, PatternThatDoesNotCompileGivesTheEngineMessage) {
    const auto sheets = sheets_named({"Data"});
    // An unclosed group, an unclosed class, reversed quantifier bounds, a duplicate group name,
    // and a byte that is not valid UTF-8.
    for (const char* bad : {"(", "[a", "a{2,1}", "(?<n>a)(?<n>b)", "\xff"}) {
        const Result<SheetRef> got = find_sheet_by_regex(sheets, bad);
        ASSERT_FALSE(got.ok()) << bad;
        EXPECT_FALSE(got.error().message.empty()) << bad;
    }
    // The engine's own message text is passed through.
    EXPECT_EQ(find_sheet_by_regex(sheets, "(").error().message, "missing closing parenthesis");
    // A later call still works after a compile failure.
    EXPECT_EQ(position(find_sheet_by_regex(sheets, "Da").value(), sheets), 0u);  // still usable
}

TEST(SheetLookup, ManySheetsGiveTheFirstMatchInPositionOrder) {
    Names names;
    for (int i = 0; i < 20'000; ++i) names.push_back("Sheet " + std::to_string(i));
    const auto sheets = sheets_named(names);
    for (int run = 0; run < 10; ++run) {
        // The pattern matches five-digit names from 10000 to 19999 ending in 7, and the first of
        // them in order is 10007. Repeating the call ten times must give the same answer each
        // time.
        EXPECT_EQ(position(find_sheet_by_regex(sheets, "^Sheet 1\\d{3}7$").value(), sheets), 10007u);
        EXPECT_EQ(position(find_sheet_by_name(sheets, "Sheet 19999"), sheets), 19999u);
    }
    // Index 3 comes before 15000 because results follow sheet order, not the order of the names
    // given.
    EXPECT_EQ(positions(get_sheets_with_names(sheets, Names{"Sheet 15000", "Sheet 3"}), sheets), (Positions{3, 15000}));
    EXPECT_EQ(get_sheets_without_names(sheets, Names{"Sheet 15000", "Sheet 3"}).size(), 19'998u);
}

}  // namespace
}  // namespace tabulon
