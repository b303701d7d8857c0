/*
 * Checks conversions between column numbers and letters (bijective base 26), building A1 texts,
 * display text and ordering of `Coordinate`, and parsing of A1 references. The parser accepts
 * lower case, `$` marks, leading zeros, a trailing tail and some non-ASCII letters that upper-case
 * to ASCII. It refuses more than three letters and rows above 4294967295.
 */
#include <gtest/gtest.h>

#include <optional>

#include "coordinates.hpp"

namespace {

using tabulon::Coordinate;

TEST(Coordinates, ColumnLetters) {
    const struct {
        std::uint16_t column;
        const char* letters;
    } cases[] = {{0, ""},      {1, "A"},      {26, "Z"},      {27, "AA"},      {28, "AB"},     {52, "AZ"},
                 {53, "BA"},   {702, "ZZ"},   {703, "AAA"},   {16384, "XFD"},  {18278, "ZZZ"}, {18279, "AAAA"},
                 {65535, "CRXO"}};
    // Worked example: 27 is 1 × 26 + 1, giving "AA", and 703 is 1 × 676 + 1 × 26 + 1, giving
    // "AAA". Column 0 has no letters.
    for (const auto& c : cases) {
        EXPECT_EQ(tabulon::column_number_to_letter(c.column), c.letters) << c.column;
        // The reverse direction is checked only from 1 to 18278 ("ZZZ"), since four letters are
        // refused.
        if (c.column >= 1 && c.column <= 18278) {
            EXPECT_EQ(tabulon::column_letters_to_number(c.letters), c.column) << c.letters;
        }
    }
}

TEST(Coordinates, LettersRoundTripForEveryThreeLetterColumn) {
    // 18278 is 26 + 676 + 17576, which covers every one-, two- and three-letter column.
    for (unsigned column = 1; column <= 18278; ++column) {
        const auto letters = tabulon::column_number_to_letter(static_cast<std::uint16_t>(column));
        ASSERT_EQ(tabulon::column_letters_to_number(letters), column) << letters;
    }
}

TEST(Coordinates, ColumnLettersToNumberRejects) {
    // Refused inputs: the empty string, four letters, lower case, trailing digits, a `$` mark and
    // a letter that does not upper-case to ASCII.
    for (const char* bad : {"", "AAAA", "a", "A1", "$A", "Ä"})
        EXPECT_EQ(tabulon::column_letters_to_number(bad), std::nullopt) << bad;
}

TEST(Coordinates, A1Texts) {
    EXPECT_EQ(tabulon::get_letter_coordinate(1, 1), "A1");
    EXPECT_EQ(tabulon::get_letter_coordinate(10, 28), "AB10");
    // Column 0 contributes no letters, so only the row is printed. Row 0 is still printed after
    // "A".
    EXPECT_EQ(tabulon::get_letter_coordinate(5, 0), "5");
    EXPECT_EQ(tabulon::get_letter_coordinate(0, 1), "A0");
    EXPECT_EQ(tabulon::get_letter_coordinate(4294967295u, 65535), "CRXO4294967295");
}

TEST(Coordinates, DisplayAndOrder) {
    EXPECT_EQ(tabulon::coordinate_display({3, 2}), "Coordinate { row: 3, column: 2 }");
    EXPECT_EQ(tabulon::coordinate_display({4294967295u, 65535}), "Coordinate { row: 4294967295, column: 65535 }");
    // Ordering compares rows first, so the last column of row 1 sorts before column 1 of row 2.
    EXPECT_LT((Coordinate{1, 65535}), (Coordinate{2, 1}));
    EXPECT_LT((Coordinate{2, 1}), (Coordinate{2, 2}));
    // `key` and `from_key` must round-trip at the largest row and column.
    EXPECT_EQ(Coordinate::from_key(Coordinate{4294967295u, 65535}.key()), (Coordinate{4294967295u, 65535}));
}

TEST(Coordinates, ParseA1Accepts) {
    const struct {
        const char* text;
        Coordinate want;
    } cases[] = {
        {"A1", {1, 1}},
        {"a1", {1, 1}},
        {"$A$1", {1, 1}},
        {"A$1", {1, 1}},
        {"$B3", {3, 2}},
        {"b3", {3, 2}},
        {"XFD1048576", {1048576, 16384}},
        {"ZZZ1", {1, 18278}},
        {"A0", {0, 1}},
        {"A007", {7, 1}},
        {"A4294967295", {4294967295u, 1}},
        {"A00000000000000000001", {1, 1}},
        {"AB12CD", {12, 28}},      // the tail is ignored
        {"A1 ", {1, 1}},
        {"\xC3\x9F" "5", {5, 513}},  // ß upper-cases to SS
        {"\xEF\xAC\x83" "2", {2, 4221}},  // ﬃ -> FFI
        {"\xC4\xB1" "9", {9, 9}},        // ı -> I
    };
    // "ß" upper-cases to "SS", which is 19 × 26 + 19 = 513. "AB12CD" parses as AB12 with the tail
    // ignored.
    for (const auto& c : cases) {
        const auto got = tabulon::parse_a1_coordinate(c.text);
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(*got, c.want) << c.text;
    }
}

TEST(Coordinates, ParseA1Rejects) {
    // A leading space is refused while a trailing one is ignored. Rows past 4294967295 are
    // refused, and "ßß" upper-cases to four letters, which are refused like "AAAA".
    for (const char* bad : {"", "A", "1", "$1", "$", "$$A1", " A1", "AAAA1", "A-1", "\xC3\x84" "1", "A4294967296",
                            "A99999999999999999999", "A$$1", "\xC3\x9F\xC3\x9F" "1"})
        EXPECT_EQ(tabulon::parse_a1_coordinate(bad), std::nullopt) << bad;
}

}  // namespace
