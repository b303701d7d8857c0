/*
 * Checks the JSON writer at several levels: the layout of floats, the escaping of strings,
 * whole-book and single-sheet output with their key order, and parallel pieces. The pieces must
 * join into exactly the text of the one-pass writer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <random>
#include <limits>
#include <string>

#include "book.hpp"
#include "json_writer.hpp"

namespace {

using tabulon::BookContent;
using tabulon::CellData;
using tabulon::CellValue;
using tabulon::SheetContent;
using tabulon::SheetRef;

// Wraps the appending writer so each float can be compared as a whole string.
std::string json_float(double v) {
    std::string out;
    tabulon::append_json_float(v, out);
    return out;
}

// Floats use the shortest digits that read back exactly. Whole values keep ".0", and positional
// form is used while the value has at most 16 integer digits or is no smaller than 1e-5. Otherwise
// exponent form is used, with no "+". NaN and both infinities become null.
TEST(JsonFloat, LayoutRules) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {20.0, "20.0"},
        {22.5, "22.5"},
        {3.0, "3.0"},
        {-3.0, "-3.0"},
        {0.1, "0.1"},
        {123456.789, "123456.789"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1e17, "1e17"},
        {1.5e16, "1.5e16"},
        {1234567890123456.0, "1234567890123456.0"},
        {12345678901234567.0, "1.2345678901234568e16"},  // 17 digits: past the positional forms
        {9007199254740993.0, "9007199254740992.0"},
        {0.001234, "0.001234"},
        {1e-4, "0.0001"},
        {1e-5, "0.00001"},
        {1.5e-5, "0.000015"},
        {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {-1.5e-7, "-1.5e-7"},
        {1.2345e20, "1.2345e20"},
        {0.30000000000000004, "0.30000000000000004"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {-std::numeric_limits<double>::max(), "-1.7976931348623157e308"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    // The literal 9007199254740993.0 is not representable as a double and becomes
    // 9007199254740992, which is the text expected for it.
    for (const auto& c : cases) {
        EXPECT_EQ(json_float(c.value), c.text) << c.text;
    }
}

// Every finite double, written in the export format, reads back as itself.
TEST(JsonFloat, RoundTripsRandomBitPatterns) {
    // A fixed seed keeps the run repeatable.
    std::mt19937_64 random(12345);
    for (int i = 0; i < 200000; ++i) {
        // Raw bit patterns reach subnormals and extreme exponents. Non-finite values are skipped
        // because they are written as null.
        const double v = std::bit_cast<double>(random());
        if (!std::isfinite(v)) continue;
        const std::string text = json_float(v);
        double back = 0;
        const auto res = std::from_chars(text.data(), text.data() + text.size(), back);
        // `from_chars` must consume the whole text, so trailing characters would fail here.
        ASSERT_TRUE(res.ec == std::errc{} && res.ptr == text.data() + text.size()) << text;
        // Comparing bits distinguishes -0.0 from 0.0, which `==` would treat as equal.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v)) << text;
        ASSERT_EQ(text.find('+'), std::string::npos) << text;
    }
}

TEST(JsonString, EscapesEveryControlCharacter) {
    for (int c = 0; c < 0x20; ++c) {
        std::string expected;
        switch (c) {
            case '\b': expected = "\\b"; break;
            case '\t': expected = "\\t"; break;
            case '\n': expected = "\\n"; break;
            case '\f': expected = "\\f"; break;
            case '\r': expected = "\\r"; break;
            default: {
                static const char hex[] = "0123456789abcdef";
                expected = std::string("\\u00") + hex[c >> 4] + hex[c & 15];
            }
        }
        std::string out;
        tabulon::append_json_string(std::string(1, static_cast<char>(c)), out);
        EXPECT_EQ(out, "\"" + expected + "\"") << c;
    }
}

// Only quotes, backslashes and control bytes are escaped. `/`, 0x7F and multibyte UTF-8 pass
// through unchanged.
TEST(JsonString, EscapesQuotesAndBackslashesOnly) {
    const struct {
        std::string input;
        std::string output;
    } cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"a\"b\\c\nd\te\x01", R"("a\"b\\c\nd\te\u0001")"},
        {"\"", R"("\"")"},
        {"/\x7F", "\"/\x7F\""},
        {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\""},
        {std::string("a\0b", 3), R"("a\u0000b")"},
        {"\x1f\x1f", R"("\u001f\u001f")"},
        {std::string(300, 'x') + "\n", "\"" + std::string(300, 'x') + "\\n\""},
    };
    for (const auto& c : cases) {
        // The prefix checks that the writer appends to the output rather than overwriting it.
        std::string out = "prefix";
        tabulon::append_json_string(c.input, out);
        EXPECT_EQ(out, "prefix" + c.output);
    }
}

TEST(Json, EmptyBook) {
    BookContent book;
    const auto result = tabulon::to_json(book);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), R"({"sheets":[]})");
}

// Cell members appear in the order row, column, value, formula, data_type, style_id. A formula
// cell has data type "f" and a numeric value. The row and column dimensions carry default heights
// and widths, and columns are omitted when none were set.
TEST(Json, WorkedExample) {
    BookContent book;
    const SheetRef sheet = book.add_sheet("Report");
    sheet->write([](SheetContent& s) {
        s.get_or_create_cell(1, 1, "Total");
        s.get_or_create_cell(1, 2, "12.5")->write([](CellData& d) {
            d.set_formula("=B2*5");
            d.set_style("3");
        });
        s.add_merge_range({1, 1, 1, 2});
        s.set_row_height(1, 30.0);
        s.add_comment(1, 1, "Check", "Ann");
    });
    const auto result = tabulon::to_json(book);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(),
              R"({"sheets":[{"name":"Report","sheet_state":"visible","merge_cells":[[1,1,1,2]],"cells":[)"
              R"({"row":1,"column":1,"value":"Total","data_type":"s"},)"
              R"({"row":1,"column":2,"value":12.5,"formula":"=B2*5","data_type":"f","style_id":"3"}],)"
              R"("row_dimensions":{"rows":{"1":{"row_num":1,"height":30.0,"hidden":false}},"default_height":20.0},)"
              R"("column_dimensions":{"default_width":22.5},)"
              R"("comments":[{"row":1,"column":1,"author":"Ann","text":"Check"}]}]})");
}

// Cells are listed in coordinate order, not the order they were made. NaN and infinite values and
// heights are written as null. Fractional seconds are written in groups of three digits, as many
// as needed. Year 10000 gets a "+". A hidden row or column with no size set is written with the
// default.
TEST(Json, CellValuesAndMembers) {
    BookContent book;
    const SheetRef sheet = book.add_sheet("S\"1");
    sheet->write([](SheetContent& s) {
        s.get_or_create_cell(2, 1, "3");
        s.get_or_create_cell(1, 3, "3.0");
        s.get_or_create_cell(1, 2, std::nullopt);
        const auto set = [&](std::uint32_t row, CellValue v) {
            s.get_or_create_cell(row, 1, std::nullopt)->write([&](CellData& d) { d.set_value(std::move(v)); });
        };
        set(3, CellValue::number(std::nan("")));
        set(4, CellValue::number(-std::numeric_limits<double>::infinity()));
        set(5, CellValue::boolean(false));
        tabulon::DateTime dt;
        dt.year = 2024, dt.month = 3, dt.day = 5, dt.hour = 14, dt.minute = 7, dt.nanosecond = 500'000'000;
        set(6, CellValue::date_time(dt));
        dt.year = 10000, dt.nanosecond = 123'456'000;
        set(7, CellValue::date_time(dt));
        set(8, CellValue::text("q\"\\\n\t\x01"));
        set(9, CellValue::integer(-2147483647 - 1));
        s.get_or_create_cell(10, 1, std::nullopt)->write([](CellData& d) {
            d.set_hidden_value("hv");
            d.set_data_type_text("inline\"Str");
        });
        s.set_column_width(12, 1e16);
        s.set_column_hidden(3, true);
        s.set_row_hidden(12, true);
        s.set_row_height(2, std::nan(""));
    });
    std::string out;
    // Writes just one sheet, with no book wrapper around it.
    tabulon::append_sheet_json(*sheet, out);
    EXPECT_EQ(out,
              R"({"name":"S\"1","sheet_state":"visible","cells":[)"
              R"({"row":1,"column":2,"value":null,"data_type":""},)"
              R"({"row":1,"column":3,"value":3.0,"data_type":"n"},)"
              R"({"row":2,"column":1,"value":3,"data_type":"n"},)"
              R"({"row":3,"column":1,"value":null,"data_type":"n"},)"
              R"({"row":4,"column":1,"value":null,"data_type":"n"},)"
              R"({"row":5,"column":1,"value":false,"data_type":"b"},)"
              R"({"row":6,"column":1,"value":"2024-03-05T14:07:00.500","data_type":"d"},)"
              R"({"row":7,"column":1,"value":"+10000-03-05T14:07:00.123456","data_type":"d"},)"
              R"({"row":8,"column":1,"value":"q\"\\\n\t\u0001","data_type":"s"},)"
              R"({"row":9,"column":1,"value":-2147483648,"data_type":"n"},)"
              R"({"row":10,"column":1,"value":null,"data_type":"inline\"Str","hidden_value":"hv"}],)"
              R"("row_dimensions":{"rows":{"2":{"row_num":2,"height":null,"hidden":false},)"
              R"("12":{"row_num":12,"height":20.0,"hidden":true}},"default_height":20.0},)"
              R"("column_dimensions":{"columns":{"3":{"col_num":3,"width":22.5,"hidden":true},)"
              R"("12":{"col_num":12,"width":1e16,"hidden":false}},"default_width":22.5},"comments":[]})");
}

// Sheets are written in the order they were added, not by name.
TEST(Json, SheetsInBookOrder) {
    BookContent book;
    book.add_sheet("b");
    book.add_sheet("a");
    const auto result = tabulon::to_json(book);
    ASSERT_TRUE(result.ok());
    const std::string& text = result.value();
    // `rfind` with position 0 works as a starts-with check.
    EXPECT_EQ(text.rfind(R"({"sheets":[{"name":"b")", 0), 0u);
    EXPECT_NE(text.find(R"(},{"name":"a")"), std::string::npos);
}

}  // namespace

namespace {

// Large sheets are formatted in parallel pieces; joined, they must give the text of the
// one-pass writer, whatever the block boundaries cut through.
TEST(Json, PiecesJoinToTheOnePassText) {
    // Sheets of 7000, 3 and 9001 rows make the pieces cut through rows and sheets. "é" in every
    // row not divisible by 3 puts non-ASCII bytes into some pieces and not others.
    BookContent book;
    for (const std::uint32_t rows : {7000u, 3u, 9001u}) {
        const SheetRef sheet = book.add_sheet("S" + std::to_string(rows));
        sheet->write([&](SheetContent& s) {
            for (std::uint32_t r = 1; r <= rows; ++r) {
                s.get_or_create_cell(r, 1, "t\"" + std::to_string(r));
                s.get_or_create_cell(r, 2, std::to_string(r));
                s.get_or_create_cell(r, 3, r % 3 ? "é" : "2024-01-02 03:04:05");
                s.get_or_create_cell(r, 5, "1.5")->write([](CellData& d) { d.set_formula("=A1"); });
            }
            s.add_comment(1, 1, "c", "a");
        });
    }
    // Builds the expected text with the single-sheet writer, joining sheets with commas as the
    // book writer does.
    std::string expected = "{\"sheets\":[";
    bool first = true;
    for (const SheetRef& sheet : book.sheets()) {
        if (!first) expected += ',';
        first = false;
        tabulon::append_sheet_json(*sheet, expected);
    }
    expected += "]}";
    const auto pieces = tabulon::to_json_pieces(book);
    ASSERT_TRUE(pieces.ok());
    // More than two pieces shows the large sheets were actually split.
    EXPECT_GT(pieces.value().size(), 2u);
    std::string joined;
    for (const auto& piece : pieces.value()) {
        joined += piece.text;
        // Each piece's `ascii` flag must match its bytes exactly.
        const bool ascii = std::none_of(piece.text.begin(), piece.text.end(),
                                        [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        EXPECT_EQ(piece.ascii, ascii);
    }
    EXPECT_EQ(joined, expected);
    const auto whole = tabulon::to_json(book);
    ASSERT_TRUE(whole.ok());
    // The whole-book writer must give the same text as the joined pieces.
    EXPECT_EQ(whole.value(), expected);
}

}  // namespace
