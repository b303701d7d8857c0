/*
 * Checks how cell text becomes a typed CellValue and how values render back to text.
 * parse_cell_value picks a kind and payload, value_text renders it (also through a view form and
 * an append form), and data_type_code gives a one-letter code; the tables pin the kind, text and
 * code for each input shape. Float parsing is compared bit for bit with std::from_chars and with
 * known rounding cases, and rendered numbers are fed back through the parser to show they read as
 * the same double. Date-time rendering, text storage under copy, move and assignment, equality,
 * and parse_date_time are checked last.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <random>
#include <limits>
#include <string>

#include "cell_value.hpp"

namespace {

using tabulon::CellValue;
using tabulon::DateTime;
using tabulon::ValueKind;

// Gives each kind its name so a failed EXPECT prints words rather than enum integers; "?" is
// returned for any value outside the six listed.
const char* kind_name(ValueKind k) {
    switch (k) {
        case ValueKind::Empty: return "Empty";
        case ValueKind::Text: return "Text";
        case ValueKind::Number: return "Number";
        case ValueKind::Integer: return "Integer";
        case ValueKind::Bool: return "Bool";
        case ValueKind::DateTime: return "DateTime";
    }
    return "?";
}

// One row of the classification table: the input, the kind expected, its expected value_text and
// its expected data_type_code.
struct ParseCase {
    const char* input;
    ValueKind kind;
    const char* text;  // value text
    const char* code;  // data_type code
};

TEST(ParseCellValue, ClassifiesAndRenders) {
    // Notable rows: "2147483648" is one past the 32-bit maximum, so it becomes a Number.
    // "99999999999999999999" becomes the nearest double, exactly 1e20, and so renders as
    // "100000000000000000000". Exponents too large for any integer still give inf or 0 rather than
    // text.
    const ParseCase cases[] = {
        {"", ValueKind::Empty, "", ""},
        // Booleans: any case, no blanks.
        {"TRUE", ValueKind::Bool, "true", "b"},
        {"true", ValueKind::Bool, "true", "b"},
        {"tRuE", ValueKind::Bool, "true", "b"},
        {"False", ValueKind::Bool, "false", "b"},
        {" TRUE", ValueKind::Text, " TRUE", "s"},
        {"TRUE ", ValueKind::Text, "TRUE ", "s"},
        {"TRU", ValueKind::Text, "TRU", "s"},
        {"truee", ValueKind::Text, "truee", "s"},
        // Non-ASCII letters whose upper case is ASCII: "ſ" -> "S", and a text with a
        // character that stays non-ASCII.
        {"fal\xC5\xBF" "e", ValueKind::Bool, "false", "b"},
        {"tru\xC3\xA9", ValueKind::Text, "tru\xC3\xA9", "s"},
        // Integers: 32-bit range, sign, leading zeros.
        {"42", ValueKind::Integer, "42", "n"},
        {"+5", ValueKind::Integer, "5", "n"},
        {"-0", ValueKind::Integer, "0", "n"},
        {"007", ValueKind::Integer, "7", "n"},
        {"2147483647", ValueKind::Integer, "2147483647", "n"},
        {"-2147483648", ValueKind::Integer, "-2147483648", "n"},
        {"0000000000000000000002147483647", ValueKind::Integer, "2147483647", "n"},
        {"2147483648", ValueKind::Number, "2147483648", "n"},
        {"-2147483649", ValueKind::Number, "-2147483649", "n"},
        {"99999999999999999999", ValueKind::Number, "100000000000000000000", "n"},
        {"+", ValueKind::Text, "+", "s"},
        {"-", ValueKind::Text, "-", "s"},
        {"--1", ValueKind::Text, "--1", "s"},
        // Floats.
        {"1.0", ValueKind::Number, "1", "n"},
        {"1e3", ValueKind::Number, "1000", "n"},
        {"1E+3", ValueKind::Number, "1000", "n"},
        {"2.5e-3", ValueKind::Number, "0.0025", "n"},
        {".5", ValueKind::Number, "0.5", "n"},
        {"5.", ValueKind::Number, "5", "n"},
        {"-.5", ValueKind::Number, "-0.5", "n"},
        {"+1.5", ValueKind::Number, "1.5", "n"},
        {"-0.0", ValueKind::Number, "-0", "n"},
        {"3.50", ValueKind::Number, "3.5", "n"},
        {"0.1", ValueKind::Number, "0.1", "n"},
        {"123456.789", ValueKind::Number, "123456.789", "n"},
        {"NaN", ValueKind::Number, "NaN", "n"},
        {"nan", ValueKind::Number, "NaN", "n"},
        {"-nan", ValueKind::Number, "NaN", "n"},
        {"inf", ValueKind::Number, "inf", "n"},
        {"+INF", ValueKind::Number, "inf", "n"},
        {"-Infinity", ValueKind::Number, "-inf", "n"},
        {"iNfInItY", ValueKind::Number, "inf", "n"},
        {"1e400", ValueKind::Number, "inf", "n"},
        {"-1e400", ValueKind::Number, "-inf", "n"},
        {"0.0001e99999999999999999999", ValueKind::Number, "inf", "n"},
        {"1e-400", ValueKind::Number, "0", "n"},
        {"-1e-400", ValueKind::Number, "-0", "n"},
        {"1000e-99999999999999999999", ValueKind::Number, "0", "n"},
        {"0e99999", ValueKind::Number, "0", "n"},
        // Rejected float shapes stay text.
        {".", ValueKind::Text, ".", "s"},
        {"e5", ValueKind::Text, "e5", "s"},
        {"1e", ValueKind::Text, "1e", "s"},
        {"1e+", ValueKind::Text, "1e+", "s"},
        {"1.2.3", ValueKind::Text, "1.2.3", "s"},
        {"1,5", ValueKind::Text, "1,5", "s"},
        {" 1", ValueKind::Text, " 1", "s"},
        {"1 ", ValueKind::Text, "1 ", "s"},
        {"1_000", ValueKind::Text, "1_000", "s"},
        {"0x10", ValueKind::Text, "0x10", "s"},
        {"infinit", ValueKind::Text, "infinit", "s"},
        {"nan(1)", ValueKind::Text, "nan(1)", "s"},
        {"in", ValueKind::Text, "in", "s"},
        // Date-times: strict shape and real calendar dates.
        {"2024-01-31 08:05:09", ValueKind::DateTime, "2024-01-31 08:05:09", "d"},
        {"2024-02-29 23:59:59", ValueKind::DateTime, "2024-02-29 23:59:59", "d"},
        {"0000-01-01 00:00:00", ValueKind::DateTime, "0000-01-01 00:00:00", "d"},
        {"2023-02-29 00:00:00", ValueKind::Text, "2023-02-29 00:00:00", "s"},
        {"2024-02-30 00:00:00", ValueKind::Text, "2024-02-30 00:00:00", "s"},
        {"2024-13-01 00:00:00", ValueKind::Text, "2024-13-01 00:00:00", "s"},
        {"2024-00-01 00:00:00", ValueKind::Text, "2024-00-01 00:00:00", "s"},
        {"2024-01-00 00:00:00", ValueKind::Text, "2024-01-00 00:00:00", "s"},
        {"2024-01-31 24:00:00", ValueKind::Text, "2024-01-31 24:00:00", "s"},
        {"2024-01-31 08:60:00", ValueKind::Text, "2024-01-31 08:60:00", "s"},
        {"2024-01-31 08:05:60", ValueKind::Text, "2024-01-31 08:05:60", "s"},
        {"2024-01-31", ValueKind::Text, "2024-01-31", "s"},
        {"2024-01-31T08:05:09", ValueKind::Text, "2024-01-31T08:05:09", "s"},
        {"2024-01-31 08:05:09.5", ValueKind::Text, "2024-01-31 08:05:09.5", "s"},
        {"2024-1-31 08:05:09", ValueKind::Text, "2024-1-31 08:05:09", "s"},
        {"2024-01-31  8:05:09", ValueKind::Text, "2024-01-31  8:05:09", "s"},
        // Plain texts, short and long (heap-stored).
        {"hello", ValueKind::Text, "hello", "s"},
        {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", ValueKind::Text,
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "s"},
        {"a text that is longer than twenty-two bytes", ValueKind::Text,
         "a text that is longer than twenty-two bytes", "s"},
    };
    // The codes in the table are "b" for Bool, "n" for both Integer and Number, "d" for DateTime,
    // "s" for Text and "" for Empty.
    for (const auto& c : cases) {
        const CellValue v = tabulon::parse_cell_value(c.input);
        EXPECT_EQ(kind_name(v.kind()), std::string(kind_name(c.kind))) << "input: " << c.input;
        EXPECT_EQ(tabulon::value_text(v), c.text) << "input: " << c.input;
        EXPECT_EQ(tabulon::data_type_code(v), c.code) << "input: " << c.input;
    }
}

// 9007199254740993 is 2^53 + 1, exactly halfway between the doubles 2^53 and 2^53 + 2, so
// ties-to-even gives 2^53. The 2.4703282292062328e-324 row lies just above 2^-1075, half of
// denorm_min, and so rounds up to denorm_min.
TEST(ParseCellValue, FloatsRoundCorrectly) {
    const struct {
        const char* input;
        double expected;
    } cases[] = {
        {"0.1", 0.1},
        {"5e-324", std::numeric_limits<double>::denorm_min()},
        {"2.4703282292062328e-324", std::numeric_limits<double>::denorm_min()},  // just above half
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"2.2250738585072014e-308", std::numeric_limits<double>::min()},
        {"9007199254740993", 9007199254740992.0},  // ties to even
        {"0.30000000000000004", 0.1 + 0.2},
    };
    for (const auto& c : cases) {
        const CellValue v = tabulon::parse_cell_value(c.input);
        ASSERT_EQ(v.kind(), ValueKind::Number) << c.input;
        EXPECT_EQ(v.as_number(), c.expected) << c.input;
    }
    // Just below half the smallest subnormal (2^-1075 = 2.47032822920623272088...e-324)
    // rounds to zero.
    const CellValue half = tabulon::parse_cell_value(
        "2.4703282292062327208828439643411068618252990130716238221279284125033775363e-324");
    ASSERT_EQ(half.kind(), ValueKind::Number);
    EXPECT_EQ(half.as_number(), 0.0);
    // EXPECT_EQ against 0.0 also accepts -0.0, so the sign bit is checked separately to require a
    // positive zero.
    EXPECT_FALSE(std::signbit(half.as_number()));
}

// Short decimals take a shortcut past the general conversion; both must give the same
// double, bit for bit, at every digit count and point position up to the shortcut's limit.
TEST(ParseCellValue, ShortDecimalsMatchTheGeneralConversion) {
    // A fixed seed keeps the 200000 generated texts the same on every run.
    std::mt19937_64 random(13);
    for (int round = 0; round < 200000; ++round) {
        const int digits = 1 + static_cast<int>(random() % 17);  // past the 15-digit limit too
        std::string text = random() % 4 == 0 ? "-" : "";
        // The point goes before digit number point, or after the last digit when point equals
        // digits. For example, digits 3, point 1 and digits 4, 0, 7 give "4.07", while point 0
        // gives a leading ".". Every text holds a point, so none can parse as an Integer, which is
        // why the kind is asserted as Number.
        const int point = static_cast<int>(random() % (digits + 1));
        for (int k = 0; k < digits; ++k) {
            if (k == point) text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        if (point == digits) text += '.';
        double expected = 0;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), expected);
        // from_chars is the reference and must consume the whole text; otherwise the two results
        // would not come from the same input.
        ASSERT_EQ(parsed.ptr, text.data() + text.size()) << text;
        const CellValue v = tabulon::parse_cell_value(text);
        ASSERT_EQ(v.kind(), ValueKind::Number) << text;
        // Bit patterns are compared so that a sign or last-bit difference cannot hide behind
        // double equality.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(v.as_number()), std::bit_cast<std::uint64_t>(expected)) << text;
    }
    // The random texts may or may not produce negative zero, so it is checked once directly.
    EXPECT_TRUE(std::signbit(tabulon::parse_cell_value("-0.0").as_number()));
}

// The denorm_min row is "0." then 323 zeros then "5", the digit at 10^-324. The -max row is 17
// significant digits followed by 292 zeros, 309 digits in all, matching 1.7976931348623157e308.
TEST(ValueText, NumbersInPlainPositionalNotation) {
    const struct {
        double value;
        std::string text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0, "1"},
        {-2.5, "-2.5"},
        {1e20, "100000000000000000000"},
        {1e-7, "0.0000001"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456.789, "123456.789"},
        {1e16, "10000000000000000"},
        {std::numeric_limits<double>::denorm_min(), "0." + std::string(323, '0') + "5"},
        {-std::numeric_limits<double>::max(), "-17976931348623157" + std::string(292, '0')},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tabulon::value_text(CellValue::number(c.value)), c.text) << c.value;
        // The text reads back as the same double.
        if (std::isfinite(c.value)) {
            const CellValue back = tabulon::parse_cell_value(c.text);
            // Texts without a point that fit in 32 bits, such as "0" or "1", parse as Integer, so
            // the value is read through as_integer; larger ones such as 1e16 come back as Number.
            const double read = back.kind() == ValueKind::Integer ? back.as_integer() : back.as_number();
            EXPECT_EQ(read, c.value) << c.text;
        }
    }
}

// Plain positional texts of arbitrary doubles parse back to the same value.
TEST(ValueText, NumbersRoundTripThroughTheParser) {
    std::mt19937_64 random(54321);
    for (int i = 0; i < 100000; ++i) {
        // Random 64-bit patterns reach every exponent, subnormals included; NaN and infinity
        // patterns are skipped because they have no positional text.
        const double v = std::bit_cast<double>(random());
        if (!std::isfinite(v)) continue;
        const std::string text = tabulon::value_text(CellValue::number(v));
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        const CellValue back = tabulon::parse_cell_value(text);
        const double read = back.kind() == ValueKind::Integer ? back.as_integer() : back.as_number();
        ASSERT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(v)) << text;
    }
}

TEST(ValueText, IntegersBooleansAndEmpty) {
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit in int, so
    // -2147483648 would negate a wider type.
    EXPECT_EQ(tabulon::value_text(CellValue::integer(-2147483647 - 1)), "-2147483648");
    EXPECT_EQ(tabulon::value_text(CellValue::integer(0)), "0");
    EXPECT_EQ(tabulon::value_text(CellValue::boolean(true)), "true");
    EXPECT_EQ(tabulon::value_text(CellValue::boolean(false)), "false");
    EXPECT_EQ(tabulon::value_text(CellValue()), "");
    // An empty text renders like Empty but keeps the text code "s", so the two stay apart by code.
    EXPECT_EQ(tabulon::value_text(CellValue::text("")), "");
    EXPECT_EQ(tabulon::data_type_code(CellValue::text("")), "s");
}

TEST(ValueText, DateTimeFractionsAndYears) {
    // Builds a value with every field fixed except year and nanosecond, the two fields the cases
    // vary.
    const auto dt = [](std::int32_t year, std::uint32_t ns) {
        DateTime d;
        d.year = year;
        d.month = 3;
        d.day = 5;
        d.hour = 14;
        d.minute = 7;
        d.second = 0;
        d.nanosecond = ns;
        return CellValue::date_time(d);
    };
    const struct {
        std::int32_t year;
        std::uint32_t ns;
        const char* text;
    } cases[] = {
        {2024, 0, "2024-03-05 14:07:00"},
        {2024, 250'000'000, "2024-03-05 14:07:00.250"},
        {2024, 123'456'000, "2024-03-05 14:07:00.123456"},
        {2024, 1'000, "2024-03-05 14:07:00.000001"},
        {2024, 1, "2024-03-05 14:07:00.000000001"},
        {2024, 999'999'999, "2024-03-05 14:07:00.999999999"},
        {7, 0, "0007-03-05 14:07:00"},
        {0, 0, "0000-03-05 14:07:00"},
        {10000, 0, "+10000-03-05 14:07:00"},
        {-1, 0, "-0001-03-05 14:07:00"},
        {-2147483647 - 1, 0, "-2147483648-03-05 14:07:00"},
    };
    // The table shows fractions written in groups of three digits, using the fewest groups that
    // hold them: 250000000 ns gives ".250", 1000 ns gives ".000001", and 1 ns needs nine digits.
    // Years are padded to four digits, take a "-" when negative, and take a "+" when past 9999.
    for (const auto& c : cases) EXPECT_EQ(tabulon::value_text(dt(c.year, c.ns)), c.text);
}

TEST(ValueText, ViewPointsIntoTextOrBuffer) {
    const CellValue text = CellValue::text("a text that is longer than twenty-two bytes");
    char buffer[tabulon::kValueTextBufferSize];
    // A long text's view points at its own storage, while a rendered number is written into the
    // caller's buffer of kValueTextBufferSize bytes and viewed there.
    EXPECT_EQ(tabulon::value_text_view(text, buffer).data(), text.as_text().data());
    const CellValue number = CellValue::number(2.5);
    EXPECT_EQ(tabulon::value_text_view(number, buffer).data(), buffer);
    std::string out = "x=";
    // append_value_text adds the rendering after whatever out already holds.
    tabulon::append_value_text(number, out);
    EXPECT_EQ(out, "x=2.5");
}

TEST(CellValueStorage, CopyMoveAndAssignKeepTexts) {
    // Lengths sit on both sides of 14/15 and 22/23 bytes, alongside empty, one byte and 1000
    // bytes, so texts on each side of those lengths go through copy, move and every assignment
    // form.
    const std::string lengths[] = {"", "a", std::string(14, 'b'), std::string(15, 'c'), std::string(22, 'e'), std::string(23, 'f'), std::string(1000, 'd')};
    for (const std::string& s : lengths) {
        CellValue a = CellValue::text(s);
        EXPECT_EQ(a.as_text(), s);
        CellValue b = a;  // copy
        EXPECT_EQ(b.as_text(), s);
        EXPECT_EQ(a, b);
        CellValue c = std::move(a);  // move leaves the source empty
        EXPECT_EQ(c.as_text(), s);
        EXPECT_EQ(a.kind(), ValueKind::Empty);
        c = CellValue::number(1.5);  // replacing a heap text frees it (ASan checks)
        EXPECT_EQ(c.as_number(), 1.5);
        c = b;
        EXPECT_EQ(c.as_text(), s);
        c = c;  // self-assignment
        EXPECT_EQ(c.as_text(), s);
        b = std::move(c);
        EXPECT_EQ(b.as_text(), s);
    }
}

TEST(CellValueStorage, EqualityIsByKindAndPayload) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Equality does not follow double ==: NaN equals NaN here while 0.0 and -0.0 differ. Equal
    // numbers of different kinds are unequal, and so are an empty text and Empty.
    EXPECT_EQ(CellValue::number(nan), CellValue::number(nan));
    EXPECT_NE(CellValue::number(0.0), CellValue::number(-0.0));
    EXPECT_NE(CellValue::number(3.0), CellValue::integer(3));
    EXPECT_NE(CellValue::text("1"), CellValue::integer(1));
    EXPECT_EQ(CellValue(), CellValue());
    EXPECT_NE(CellValue(), CellValue::text(""));
    EXPECT_NE(CellValue::boolean(true), CellValue::boolean(false));
    EXPECT_EQ(tabulon::parse_cell_value("2024-01-31 08:05:09"), tabulon::parse_cell_value("2024-01-31 08:05:09"));
}

// 1900 and 2000 both divide by 100, but only 2000 divides by 400, so only its 29 February is a
// real date. nanosecond stays 0 because the accepted shape has no fraction.
TEST(ParseDateTime, FillsEveryField) {
    DateTime d;
    ASSERT_TRUE(tabulon::parse_date_time("1999-12-31 23:59:58", d));
    EXPECT_EQ(d.year, 1999);
    EXPECT_EQ(d.month, 12);
    EXPECT_EQ(d.day, 31);
    EXPECT_EQ(d.hour, 23);
    EXPECT_EQ(d.minute, 59);
    EXPECT_EQ(d.second, 58);
    EXPECT_EQ(d.nanosecond, 0u);
    EXPECT_TRUE(tabulon::parse_date_time("2000-02-29 00:00:00", d));   // divisible by 400
    EXPECT_FALSE(tabulon::parse_date_time("1900-02-29 00:00:00", d));  // divisible by 100
    EXPECT_FALSE(tabulon::parse_date_time("2024-04-31 00:00:00", d));
}

}  // namespace
