// The upper-casing table against the list Python's str.upper() produced
// (data/ascii_upper_mappings.txt, itself checked by the pytest suite), over every code point.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "unicode_upper.hpp"

namespace {

using tabulon::append_upper_for_matching;
using tabulon::ascii_upper_mapping;

// Builds the expected map from code point to upper-cased text. The letters a to z are seeded
// first, so 0x61 maps to "A". Then each line that is neither blank nor a '#' comment gives a hex
// code point and its text, split on whitespace; a later line overwrites an earlier one. The path
// is built from __FILE__, so the working directory does not matter. A failed open is only an
// EXPECT because ASSERT cannot be used where a value is returned; the map then holds just the 26
// seeded letters.
std::map<std::uint32_t, std::string> load_expected() {
    const auto path = std::filesystem::path(__FILE__).parent_path() / "data" / "ascii_upper_mappings.txt";
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot open " << path;
    std::map<std::uint32_t, std::string> expected;
    for (char c = 'a'; c <= 'z'; ++c) expected[static_cast<std::uint32_t>(c)] = std::string(1, static_cast<char>(c - 'a' + 'A'));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string hex, upper;
        fields >> hex >> upper;
        expected[static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16))] = upper;
    }
    return expected;
}

// Wraps the append call so that each case starts from an empty output.
std::string upper(std::string_view text) {
    std::string out;
    append_upper_for_matching(text, out);
    return out;
}

TEST(UnicodeUpper, TableMatchesPythonOverEveryCodePoint) {
    const auto expected = load_expected();
    // More than 26 entries shows the data file added at least one line beyond the seeded letters.
    ASSERT_GT(expected.size(), 26u);
    for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        const auto it = expected.find(cp);
        // A code point missing from the map must have no mapping, which the table reports as an
        // empty view.
        const std::string_view want = it == expected.end() ? std::string_view{} : std::string_view(it->second);
        ASSERT_EQ(ascii_upper_mapping(cp), want) << "code point " << std::hex << cp;
    }
}

TEST(UnicodeUpper, AppendsMappedTextAndCopiesEverythingElse) {
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"", ""},
        {"abc XYZ 09$", "ABC XYZ 09$"},
        {"ß5", "SS5"},
        {"\xC4\xB1\xC5\xBF", "IS"},                                         // ı ſ
        {"\xEF\xAC\x80\xEF\xAC\x83\xEF\xAC\x86", "FFFFIST"},                // ﬀ ﬃ ﬆ
        {"\xC3\x84\xC3\xA4", "\xC3\x84\xC3\xA4"},                           // Ä ä: not ASCII when upper-cased
        {"\xEF\xAC\x87\xEF\xAC", "\xEF\xAC\x87\xEF\xAC"},                   // U+FB07 unassigned, truncated tail
        {"\xC3", "\xC3"},                                                   // lone lead byte
        {"\x9F\xC3\x9F", "\x9FSS"},                                         // stray continuation byte
        {"\xF0\x9F\x98\x80" "a", "\xF0\x9F\x98\x80" "A"},                     // emoji untouched
    };
    for (const auto& c : cases) EXPECT_EQ(upper(c.in), c.out) << c.in;
}

TEST(UnicodeUpper, AppendsToExistingText) {
    std::string out = "x";
    append_upper_for_matching("b", out);
    EXPECT_EQ(out, "xB");
}

}  // namespace
