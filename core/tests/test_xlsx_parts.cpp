// Part generation of the .xlsx writer: text escaping, date serials, the checks that
// refuse a book before anything is written, and the XML of cells, rows and formats.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "book.hpp"
#include "xlsx/date_serial.hpp"
#include "xlsx/parts/sheet_part_writer.hpp"
#include "xlsx/workbook_writer.hpp"
#include "xlsx/xml/xml_text_writer.hpp"

namespace {

using tabulon::Book;
using tabulon::BookContent;
using tabulon::CellData;
using tabulon::CellValue;
using tabulon::DateTime;
using tabulon::SheetContent;
using tabulon::SheetRef;
namespace xlsx = tabulon::xlsx;

std::string escaped(std::string_view text) {
    std::string out;
    xlsx::append_xml_text(text, out);
    return out;
}

// Markup characters become entities and tab and newline pass through. CR, NUL and the 0x1F control
// become _xHHHH_ escapes, while 0x7F is kept. A literal _x0041_ run gets its underscore written as
// _x005F_ so that a reader will not unescape it; incomplete runs such as _x12_ and _xABCD stay as
// written. The FFFE and FFFF code points are escaped, valid multibyte text is unchanged, and
// malformed sequences become U+FFFD, here one for the lone lead byte and three for the three-byte
// sequence.
TEST(XlsxText, Escaping) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {"a<b>&\"c\"", "a&lt;b&gt;&amp;&quot;c&quot;"},
        {"tab\tline\n", "tab\tline\n"},
        {"cr\r", "cr_x000D_"},
        {std::string("nul\0x", 5), "nul_x0000_x"},
        {"\x1f\x7f", "_x001F_\x7f"},
        {"_x0041_ and _x12_ and _xABCD", "_x005F_x0041_ and _x12_ and _xABCD"},
        {"\xEF\xBF\xBE|\xEF\xBF\xBF", "_xFFFE_|_xFFFF_"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"bad \xC3 \xED\xA0\x80 end", "bad \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD end"},
    };
    for (const auto& c : cases) EXPECT_EQ(escaped(c.in), c.out) << c.in;
    // The count is in UTF-16 code units: one each for a, é and the euro sign and two for the
    // four-byte emoji, 1 + 1 + 1 + 2 = 5.
    EXPECT_EQ(xlsx::utf16_length("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 5u);
    // Leading whitespace or a newline needs xml:space="preserve"; a single inner space does not.
    EXPECT_TRUE(xlsx::needs_space_preserve(" a"));
    EXPECT_TRUE(xlsx::needs_space_preserve("a\nb"));
    EXPECT_FALSE(xlsx::needs_space_preserve("a b"));
}

TEST(XlsxDates, Serials) {
    // Initialisers read as year, nanoseconds, month, day, hour, minute, second: 500'000'000 adds
    // 0.5 / 86400 of a day to 45351.5. February 28 1900 is 59 and March 1 is 61, so no real date
    // yields serial 60.
    const struct {
        DateTime dt;
        double serial;
    } cases[] = {
        {{1900, 0, 1, 1}, 1.0},
        {{1900, 0, 2, 28}, 59.0},
        {{1900, 0, 3, 1}, 61.0},
        {{1970, 0, 1, 1}, 25569.0},
        {{2024, 500'000'000, 2, 29, 12, 0, 0}, 45351.5 + 0.5 / 86400},
        {{9999, 0, 12, 31, 23, 59, 59}, 2958465.0 + 86399.0 / 86400},
    };
    for (const auto& c : cases) {
        const auto serial = xlsx::date_serial(c.dt);
        ASSERT_TRUE(serial.has_value()) << c.dt.year;
        EXPECT_NEAR(*serial, c.serial, 1e-9) << c.dt.year << "-" << int(c.dt.month) << "-" << int(c.dt.day);
    }
    // Refused: one second before 1900-01-01, year 10000, a negative year, and a 60th second on the
    // last day that would carry past 9999-12-31.
    EXPECT_FALSE(xlsx::date_serial({1899, 0, 12, 31, 23, 59, 59}));
    EXPECT_FALSE(xlsx::date_serial({10000, 0, 1, 1}));
    EXPECT_FALSE(xlsx::date_serial({-5, 0, 1, 1}));
    EXPECT_FALSE(xlsx::date_serial({9999, 0, 12, 31, 23, 59, 60}));  // a leap second past the end
}

TEST(XlsxNames, SheetNameRules) {
    EXPECT_EQ(xlsx::sheet_name_problem("Report 2024"), "");
    EXPECT_EQ(xlsx::sheet_name_problem(std::string(31, 'x')), "");
    EXPECT_EQ(xlsx::sheet_name_problem("it's"), "");
    for (const std::string& bad : {std::string(), std::string(32, 'x'), std::string("a:b"), std::string("a\\b"), std::string("a/b"),
                                  std::string("a?"), std::string("*"), std::string("[x"), std::string("x]"),
                                  std::string("'x"), std::string("x'"), std::string("tab\there")})
        EXPECT_NE(xlsx::sheet_name_problem(bad), "") << bad;
    // 16 emoji are 32 UTF-16 units.
    std::string emoji;
    // The length limit is checked in UTF-16 units, not bytes or code points.
    for (int i = 0; i < 16; ++i) emoji += "\xF0\x9F\x98\x80";
    EXPECT_NE(xlsx::sheet_name_problem(emoji), "");
}

// A book from a list of (sheet name, filler) pairs.
template <class Fill>
tabulon::BookRef book_with(const std::string& name, Fill fill) {
    // The sheet is added inside one BookContent write and then filled in its own SheetContent
    // write, so the filler sees the sheet's content directly.
    auto book = tabulon::make_ref<Book>();
    SheetRef sheet = book->write([&](BookContent& c) { return c.add_sheet(name); });
    sheet->write([&](SheetContent& s) { fill(s); });
    return book;
}

// The refusals all come from build_workbook_parts, so a refused book stops before any part is
// produced. The result is an empty string on success and the error message otherwise.
std::string error_of(const tabulon::BookRef& book, const xlsx::StyleTable& styles = {}) {
    auto parts = xlsx::build_workbook_parts(*book, styles);
    return parts ? std::string() : parts.error().message;
}

TEST(XlsxChecks, RefusalsNameSheetAndCell) {
    // Rows and columns start at 1, with rows up to 1048576 and columns up to 16384. Merge ranges
    // are {first row, last row, first column, last column}: {1,2,1,2} is A1:B2 and {2,3,2,3} is
    // B2:C3, which share B2. {3,1,3,1} normalises to rows 1-3 and columns 1-3, A1:C3, which
    // contains C2:C2. Each message is matched as a substring.
    const struct {
        const char* name;
        void (*fill)(SheetContent&);
        const char* message;
    } cases[] = {
        {"S", [](SheetContent& s) { s.get_or_create_cell(0, 1, "x"); }, "Sheet 'S', cell at row 0, column 1: outside"},
        {"S", [](SheetContent& s) { s.get_or_create_cell(1, 16385, "x"); }, "Sheet 'S', cell at row 1, column 16385"},
        {"S", [](SheetContent& s) { s.get_or_create_cell(1048577, 1, "x"); }, "cell at row 1048577, column 1"},
        {"S", [](SheetContent& s) { s.add_merge_range({0, 2, 1, 2}); }, "Sheet 'S': merged range (0, 2, 1, 2)"},
        {"S",
         [](SheetContent& s) {
             s.add_merge_range({1, 2, 1, 2});
             s.add_merge_range({5, 6, 1, 1});
             s.add_merge_range({2, 3, 2, 3});
         },
         "Sheet 'S': merged ranges A1:B2 and B2:C3 overlap"},
        {"S",
         [](SheetContent& s) {
             s.add_merge_range({3, 1, 3, 1});  // reversed: C1:C3 after normalising
             s.add_merge_range({2, 2, 3, 3});
         },
         "merged ranges A1:C3 and C2:C2 overlap"},
        {"S", [](SheetContent& s) { s.set_row_height(0, 5); }, "Sheet 'S': row 0 has a height"},
        {"S", [](SheetContent& s) { s.set_column_hidden(16385, true); }, "Sheet 'S': column 16385 has a width"},
        {"S", [](SheetContent& s) { s.add_comment(3, 0, "t", "a"); }, "Sheet 'S': comment at row 3, column 0"},
        {"S",
         [](SheetContent& s) { s.get_or_create_cell(2, 2, std::string(32768, 'x')); },
         "Sheet 'S', cell B2: text longer than 32767 characters"},
        {"a:b", [](SheetContent&) {}, "Sheet 'a:b': a sheet name cannot contain"},
    };
    for (const auto& c : cases) {
        // Each case builds its own one-sheet book, so only that case's defect can be reported.
        const std::string message = error_of(book_with(c.name, c.fill));
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
    // The earliest bad cell in row order is named, whichever block finds one first.
    auto many = book_with("S", [](SheetContent& s) {
        for (std::uint32_t r = 1; r <= 200000; ++r) s.get_or_create_cell(r, 1, "1");
        s.get_or_create_cell(150000, 0, "x");
        s.get_or_create_cell(190000, 20000, "x");
    });
    EXPECT_NE(error_of(many).find("cell at row 150000, column 0"), std::string::npos) << error_of(many);

    // A book with no sheets is refused.
    EXPECT_NE(error_of(tabulon::make_ref<Book>()).find("without sheets"), std::string::npos);
    // The two names differ only in letter case, including the accented capital, and count as the
    // same name; the later sheet is the one reported.
    auto twins = tabulon::make_ref<Book>();
    twins->write([](BookContent& c) {
        c.add_sheet("Données");
        c.add_sheet("DONNÉES");
    });
    EXPECT_NE(error_of(twins).find("Sheet 'DONNÉES': the name is already used by sheet 'Données'"), std::string::npos);
}

TEST(XlsxChecks, StyleIdsMustBeMapped) {
    auto book = book_with("S", [](SheetContent& s) {
        // C2 is row 2, column 3.
        s.get_or_create_cell(1, 1, "x");
        s.get_or_create_cell(2, 3, "y")->write([](CellData& d) { d.set_style("missing"); });
    });
    EXPECT_EQ(error_of(book), "");  // without a mapping, style ids are ignored
    // Once the table holds any entry, every style id in use must be in it.
    xlsx::StyleTable styles({{"other", xlsx::CellFormat{}}});
    EXPECT_EQ(error_of(book, styles), "Sheet 'S', cell C2: style 'missing' is not in styles");
}

// The chunks are joined and inflated as raw deflate (window bits -15, so no zlib header or
// trailer). The output buffer is e.size bytes, so a single Z_FINISH call reaches Z_STREAM_END only
// if the part fits in its recorded size.
std::string inflate_chunks(const tabulon::xlsx::CompressedPart& e) {
    std::string data;
    for (const auto& c : e.chunks) data += c;
    z_stream z{};
    inflateInit2(&z, -15);
    std::string out(e.size, '\0');
    z.next_in = reinterpret_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    inflateEnd(&z);
    return out;
}

// A build failure or a missing part name records a test failure and returns an empty string, so
// every later find on it fails as well.
std::string part(const tabulon::BookRef& book, const std::string& name, const xlsx::StyleTable& styles = {}) {
    auto parts = xlsx::build_workbook_parts(*book, styles);
    EXPECT_TRUE(parts.ok()) << (parts ? "" : parts.error().message);
    if (!parts) return {};
    for (const auto& e : parts.value())
        if (e.name == name) return inflate_chunks(e);
    ADD_FAILURE() << "no part " << name;
    return {};
}

// Text that reads as a number, TRUE or a date is typed on writing. Formulas are set with and
// without a leading '=' and with or without a cached value.
TEST(XlsxSheetPart, CellsRowsAndColumns) {
    auto book = book_with("S", [](SheetContent& s) {
        s.get_or_create_cell(1, 1, " Hi & <bye> ");
        s.get_or_create_cell(1, 2, "2.5");
        s.get_or_create_cell(1, 3, "-7");
        s.get_or_create_cell(1, 4, "TRUE");
        s.get_or_create_cell(1, 5, "2024-02-29 12:00:00");
        s.get_or_create_cell(1, 6, std::nullopt);
        s.get_or_create_cell(2, 1, "1800-01-01 00:00:00");
        s.get_or_create_cell(2, 2, "3")->write([](CellData& d) { d.set_formula("=A2+1"); });
        s.get_or_create_cell(2, 3, std::nullopt)->write([](CellData& d) { d.set_formula("NOW()"); });
        s.get_or_create_cell(2, 4, "x")->write([](CellData& d) { d.set_formula("=\"x\""); });
        s.get_or_create_cell(3, 1, std::nullopt)->write([](CellData& d) { d.set_value(CellValue::number(std::nan(""))); });
        s.get_or_create_cell(3, 2, std::nullopt)->write(
            [](CellData& d) { d.set_value(CellValue::number(-std::numeric_limits<double>::infinity())); });
        s.set_row_height(2, 30);
        s.set_row_hidden(5, true);
        s.set_column_width(2, 12.5);
        s.set_column_hidden(4, true);
    });
    // The first sheet is written as sheet1.xml.
    const std::string xml = part(book, "xl/worksheets/sheet1.xml");
    // The dimension covers F because blank F1 is a cell, but row 5 has only a record and does not
    // extend it. The default height 20 and width 22.5 fill in for the hidden row and column. Date
    // text becomes serial 45351.5 with format 1, while the 1800 date stays text because serials
    // start in 1900. A leading '=' is dropped, a formula with no value has no <v>, a text result
    // is typed str, and NaN and -inf become #NUM!. F1 has no value and is not written at all.
    for (const char* expected : {
             "<dimension ref=\"A1:F3\"/>",
             "<sheetFormatPr defaultRowHeight=\"20\" customHeight=\"1\" defaultColWidth=\"22.5\"/>",
             "<cols><col min=\"2\" max=\"2\" width=\"12.5\" customWidth=\"1\"/>"
             "<col min=\"4\" max=\"4\" width=\"22.5\" customWidth=\"1\" hidden=\"1\"/></cols>",
             "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> Hi &amp; &lt;bye&gt; </t></is></c>"
             "<c r=\"B1\"><v>2.5</v></c><c r=\"C1\"><v>-7</v></c><c r=\"D1\" t=\"b\"><v>1</v></c>"
             "<c r=\"E1\" s=\"1\"><v>45351.5</v></c></row>",
             "<row r=\"2\" ht=\"30\" customHeight=\"1\"><c r=\"A2\" t=\"inlineStr\"><is><t>1800-01-01 00:00:00</t></is></c>"
             "<c r=\"B2\"><f>A2+1</f><v>3</v></c><c r=\"C2\"><f>NOW()</f></c>"
             "<c r=\"D2\" t=\"str\"><f>&quot;x&quot;</f><v>x</v></c></row>",
             "<row r=\"3\"><c r=\"A3\" t=\"e\"><v>#NUM!</v></c><c r=\"B3\" t=\"e\"><v>#NUM!</v></c></row>"
             "<row r=\"5\" ht=\"20\" customHeight=\"1\" hidden=\"1\"></row></sheetData>",
         })
        EXPECT_NE(xml.find(expected), std::string::npos) << expected << "\n" << xml;
}

TEST(XlsxSheetPart, RowRecordsAcrossBlocks) {
    // More cells than one block: the row records between and after cells stay in order.
    const std::uint32_t rows = 3 * xlsx::kCellsPerBlock / 2;
    auto book = book_with("S", [&](SheetContent& s) {
        for (std::uint32_t r = 1; r <= rows; r += 2) {
            s.get_or_create_cell(r, 1, "1");
            s.get_or_create_cell(r, 2, "2");
        }
        for (std::uint32_t r = 2; r <= rows + 4; r += 2) s.set_row_height(r, 7);
    });
    const std::string xml = part(book, "xl/worksheets/sheet1.xml");
    std::vector<std::uint32_t> seen, expected;
    // 8 is the length of `<row r="`, and stoul stops at the closing quote.
    for (std::size_t at = xml.find("<row r=\""); at != std::string::npos; at = xml.find("<row r=\"", at + 1))
        seen.push_back(static_cast<std::uint32_t>(std::stoul(xml.substr(at + 8))));
    for (std::uint32_t r = 1; r <= rows; ++r) expected.push_back(r);  // cells on odd rows, records on even ones
    expected.push_back(rows + 2);
    expected.push_back(rows + 4);
    EXPECT_EQ(seen, expected);
}

TEST(XlsxSheetPart, FormatsOfStyledCells) {
    auto book = book_with("S", [](SheetContent& s) {
        s.get_or_create_cell(1, 1, "x")->write([](CellData& d) { d.set_style("b"); });
        s.get_or_create_cell(1, 2, "2024-01-01 00:00:00")->write([](CellData& d) { d.set_style("b"); });
        s.get_or_create_cell(1, 3, "2024-01-01 00:00:00")->write([](CellData& d) { d.set_style("a"); });
        s.get_or_create_cell(1, 4, std::nullopt)->write([](CellData& d) { d.set_style("a"); });
    });
    // Format a has its own number format, so date cell C1 keeps format 2. Format b has none, so
    // date cell B1 gets b's date-time variant 4. Blank D1 still carries its format.
    xlsx::CellFormat a;
    a.num_format = "dd/mm/yyyy";
    a.bg_color = 0x112233;
    xlsx::CellFormat b;
    b.bold = true;
    b.border = xlsx::BorderStyle::Thin;
    xlsx::StyleTable styles({{"b", b}, {"a", a}});  // ids are sorted: a -> 2, b -> 3 and 4 (date-time)
    const std::string xml = part(book, "xl/worksheets/sheet1.xml", styles);
    EXPECT_NE(xml.find("<c r=\"A1\" s=\"3\" t=\"inlineStr\">"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<c r=\"B1\" s=\"4\"><v>45292</v></c><c r=\"C1\" s=\"2\"><v>45292</v></c><c r=\"D1\" s=\"2\"/>"),
              std::string::npos)
        << xml;
    // Custom number formats are numbered from 164, with the default date-time code first. The
    // colour gets an FF alpha prefix. The 5 cellXfs are the default, the default date-time, a, b
    // and b's date-time variant.
    const std::string css = part(book, "xl/styles.xml", styles);
    for (const char* expected : {"<numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd hh:mm:ss\"/>",
                                 "<numFmt numFmtId=\"165\" formatCode=\"dd/mm/yyyy\"/>",
                                 "<fgColor rgb=\"FF112233\"/>", "<font><b/><sz val=\"11\"/>",
                                 "<cellXfs count=\"5\">"})
        EXPECT_NE(css.find(expected), std::string::npos) << expected << "\n" << css;
}

// 40000 rows spread over columns 1 to 7 plus a comment. Two separately built books must give
// identical bytes, so nothing in part order or compression varies from run to run.
TEST(XlsxParts, SameBookSameBytes) {
    auto fill = [](SheetContent& s) {
        for (std::uint32_t r = 1; r <= 40000; ++r) s.get_or_create_cell(r, (r % 7) + 1, std::to_string(r * 3));
        s.add_comment(1, 1, "note", "me");
    };
    auto first = xlsx::write_workbook_bytes(*book_with("S", fill), {});
    auto second = xlsx::write_workbook_bytes(*book_with("S", fill), {});
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first.value(), second.value());
}

// Authors are listed in order of first use, bo before al, while comments are ordered by cell. Both
// comments on B2 are joined with a newline under the first one's author, id 0.
TEST(XlsxParts, CommentsOnOneCellAreJoined) {
    auto book = book_with("S", [](SheetContent& s) {
        s.add_comment(2, 2, "second cell", "bo");
        s.add_comment(1, 1, "first", "al");
        s.add_comment(2, 2, "again", "al");
    });
    const std::string xml = part(book, "xl/comments1.xml");
    EXPECT_NE(xml.find("<authors><author>bo</author><author>al</author></authors>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<comment ref=\"A1\" authorId=\"1\"><text><r><t xml:space=\"preserve\">first</t></r></text>"
                       "</comment><comment ref=\"B2\" authorId=\"0\"><text><r><t xml:space=\"preserve\">second cell\n"
                       "again</t></r></text></comment>"),
              std::string::npos)
        << xml;
}

}  // namespace
