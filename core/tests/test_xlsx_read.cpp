// The .xlsx reading layers on their own: formula moving, date serials, date format codes,
// the XML scanner's refusals and decoding, zip directory checks, and a whole small
// package read into snapshots (states and merges included, which Python cannot see).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <libdeflate.h>

#include "number_format_code.hpp"
#include "xlsx/date_serial.hpp"
#include "xlsx/formula_shifter.hpp"
#include "xlsx/parts/shared_strings_reader.hpp"
#include "xlsx/parts/sheet_part_reader.hpp"
#include "xlsx/parts/styles_reader.hpp"
#include "xlsx/xlsx_reader.hpp"
#include "xlsx/xml/xml_scanner.hpp"

namespace {

using namespace tabulon;
using namespace tabulon::xlsx;

// Shift_formula appends to out, so a fresh string gives exactly one formula's result.
std::string shifted(std::string_view formula, std::int64_t rows, std::int64_t columns) {
    std::string out;
    shift_formula(formula, rows, columns, out);
    return out;
}

TEST(XlsxFormulaShift, MovesRelativeReferencesOnly) {
    // Only references without $ move, including whole-column and whole-row ranges and
    // sheet-qualified ones. String literals, function names with digits and structured table
    // references are left alone. A reference moved before row 1 or past column XFD becomes #REF!,
    // while ABCD1, 1E3 and TRUE are not references.
    struct Case {
        const char* formula;
        int rows, columns;
        const char* expected;
    } cases[] = {
        {"A1+B2", 1, 1, "B2+C3"},
        {"$A$1+A$1+$A1", 2, 2, "$A$1+C$1+$A3"},
        {"SUM(A1:B2)", 3, 0, "SUM(A4:B5)"},
        {"SUM(A:A)+SUM(1:2)", 1, 1, "SUM(B:B)+SUM(2:3)"},
        {"'Q1 Data'!A1+Sheet2!B1", 0, 1, "'Q1 Data'!B1+Sheet2!C1"},
        {"\"A1\"&A1", 1, 0, "\"A1\"&A2"},
        {"LOG10(A1)+ATAN2(A1,B1)", 1, 0, "LOG10(A2)+ATAN2(A2,B2)"},
        {"Table1[Col A1]+A1", 1, 0, "Table1[Col A1]+A2"},
        {"A1-1", -1, 0, "#REF!-1"},
        {"XFD1+A1048576", 0, 1, "#REF!+B1048576"},
        {"ABCD1+1E3", 5, 5, "ABCD1+1E3"},
        {"TRUE+A1", 0, 0, "TRUE+A1"},
    };
    for (const Case& c : cases) EXPECT_EQ(shifted(c.formula, c.rows, c.columns), c.expected) << c.formula;
}

TEST(XlsxFormulaShift, FuturePrefixesAreDropped) {
    // _xlfn. and _xlws. prefixes are removed, except inside string literals and where the prefix
    // continues a longer name, as in my_xlfn.X.
    std::string out;
    strip_future_prefixes("_xlfn.CONCAT(\"_xlfn.\",_xlws.FILTER(A1))+my_xlfn.X", out);
    EXPECT_EQ(out, "CONCAT(\"_xlfn.\",FILTER(A1))+my_xlfn.X");
}

TEST(XlsxDateSerial, BothDateSystems) {
    // Serial 60 gives February 28 and 61 gives March 1, so a phantom February 29 never appears. A
    // value just below a whole day rounds forward into the next day. In the 1904 system serial 0
    // is 1904-01-01. 0.0000057870 × 86400 rounds to half a second, 500'000'000 nanoseconds.
    struct Case {
        double serial;
        bool date1904;
        DateTime expected;
    } cases[] = {
        {0.5, false, {1899, 0, 12, 31, 12, 0, 0}},
        {1, false, {1900, 0, 1, 1, 0, 0, 0}},
        {60, false, {1900, 0, 2, 28, 0, 0, 0}},
        {61, false, {1900, 0, 3, 1, 0, 0, 0}},
        {59.9999999999, false, {1900, 0, 3, 1, 0, 0, 0}},  // rounds past midnight, not onto the phantom day
        {60.9999999999, false, {1900, 0, 3, 1, 0, 0, 0}},
        {45351.75, false, {2024, 0, 2, 29, 18, 0, 0}},
        {0, true, {1904, 0, 1, 1, 0, 0, 0}},
        {1.5, true, {1904, 0, 1, 2, 12, 0, 0}},
        {45000.0000057870, false, {2023, 500'000'000, 3, 15, 0, 0, 0}},
        {2958465.5, false, {9999, 0, 12, 31, 12, 0, 0}},
    };
    for (const Case& c : cases) {
        DateTime out;
        ASSERT_TRUE(date_from_serial(c.serial, c.date1904, out)) << c.serial;
        EXPECT_EQ(out, c.expected) << c.serial;
    }
    DateTime out;
    // Refused: negative serials, 2958466 (one day after 9999-12-31) and NaN.
    EXPECT_FALSE(date_from_serial(-0.5, false, out));
    EXPECT_FALSE(date_from_serial(2958466, false, out));
    EXPECT_FALSE(date_from_serial(std::numeric_limits<double>::quiet_NaN(), false, out));
}

TEST(XlsxDateFormats, CodesOutsideQuotesAndBrackets) {
    // Date tokens count only outside quotes, brackets and backslash escapes. [h] counts as a date
    // code, [$-F800] and [Red] do not, and the "_(" padding in the last case is not a date.
    EXPECT_TRUE(is_date_format_code("yyyy-mm-dd"));
    EXPECT_TRUE(is_date_format_code("[h]:mm"));
    EXPECT_TRUE(is_date_format_code("[$-F800]dddd"));
    EXPECT_FALSE(is_date_format_code("\"day\" 0"));
    EXPECT_FALSE(is_date_format_code("[Red]0.00"));
    EXPECT_FALSE(is_date_format_code("General"));
    EXPECT_FALSE(is_date_format_code("0\\h"));
    EXPECT_FALSE(is_date_format_code("_(* #,##0_)"));
}

TEST(XlsxXmlScanner, RefusesWhatCouldExpandOrRecurse) {
    // Refused: DTD and entity declarations, mismatched and unclosed elements, unquoted attributes,
    // a second root element, text before the root, and '<' inside an attribute value.
    const char* refused[] = {
        "<!DOCTYPE a [<!ENTITY x \"y\">]><a/>",
        "<!ENTITY x \"y\"><a/>",
        "<a><b></a></b>",
        "<a x=1/>",
        "<a/><b/>",
        "text<a/>",
        "<a>",
        "<a x=\"<\"/>",
    };
    for (const char* text : refused) {
        XmlScanner scanner(text);
        XmlScanner::Token token;
        do token = scanner.next();
        while (token != XmlScanner::Token::Finished && token != XmlScanner::Token::Failed);
        EXPECT_EQ(token, XmlScanner::Token::Failed) << text;
    }
    std::string deep;
    // 1000 unclosed elements must fail on depth alone, before the missing end tags are reached;
    // the loop stops at the first token that is not Start.
    for (int i = 0; i < 1000; ++i) deep += "<a>";
    XmlScanner scanner(deep);
    XmlScanner::Token token;
    do token = scanner.next();
    while (token == XmlScanner::Token::Start);
    EXPECT_EQ(token, XmlScanner::Token::Failed);
    EXPECT_EQ(scanner.error(), "elements nest too deeply");
}

TEST(XlsxXmlScanner, TokensAndDecoding) {
    // The declaration and comment yield no tokens, and local_name and attribute lookups ignore the
    // x: prefix. text() is the raw, undecoded text, while CDATA content comes back marked
    // verbatim.
    XmlScanner scanner("<?xml version=\"1.0\"?><x:a xmlns:x=\"u\" x:k='v'><!-- c --><b/>t&amp;<![CDATA[<&>]]></x:a>");
    ASSERT_EQ(scanner.next(), XmlScanner::Token::Start);
    EXPECT_EQ(scanner.local_name(), "a");
    std::string_view value;
    ASSERT_TRUE(scanner.attribute("k", value));
    EXPECT_EQ(value, "v");
    EXPECT_EQ(scanner.next(), XmlScanner::Token::Start);
    EXPECT_EQ(scanner.next(), XmlScanner::Token::End);
    ASSERT_EQ(scanner.next(), XmlScanner::Token::Text);
    EXPECT_EQ(scanner.text(), "t&amp;");
    ASSERT_EQ(scanner.next(), XmlScanner::Token::Text);
    EXPECT_TRUE(scanner.text_verbatim());
    EXPECT_EQ(scanner.text(), "<&>");
    EXPECT_EQ(scanner.next(), XmlScanner::Token::End);
    EXPECT_EQ(scanner.next(), XmlScanner::Token::Finished);

    std::string out;
    // Named and numeric references are decoded, and CRLF becomes LF.
    EXPECT_TRUE(decode_xml_text("a&lt;&#x263A;&#65;\r\nb", out));
    EXPECT_EQ(out, "a<\xE2\x98\xBA" "A\nb");
    // Refused: an unknown entity, code point 0, a surrogate, a missing ';' and a value past the
    // Unicode range.
    for (const char* bad : {"&lol;", "&#0;", "&#xD800;", "&amp", "&#x110000;"}) {
        out.clear();
        EXPECT_FALSE(decode_xml_text(bad, out)) << bad;
    }
    out.clear();
    // _x005F_ gives a literal underscore, so the x0041_ after it stays text. The two surrogate
    // escapes join into one four-byte character, and the short _x00_ is left as written.
    append_unescaped("_x0041__x005F_x0041__xD83D__xDE00__x00_", out);
    EXPECT_EQ(out, "A_x0041_\xF0\x9F\x98\x80_x00_");
}

// A stored (uncompressed) zip of `parts`.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& parts) {
    // Each part gets a local header and a central directory entry, all fields little-endian.
    // Method 0 (stored) makes the compressed and uncompressed sizes the same, and the CRC covers
    // the data.
    std::string out, directory;
    auto u16 = [](std::string& s, std::uint32_t v) { s.push_back(char(v & 0xFF)), s.push_back(char(v >> 8 & 0xFF)); };
    auto u32 = [&](std::string& s, std::uint32_t v) { u16(s, v & 0xFFFF), u16(s, v >> 16); };
    for (const auto& [name, data] : parts) {
        const std::uint32_t crc = libdeflate_crc32(0, data.data(), data.size());
        const auto offset = static_cast<std::uint32_t>(out.size());
        // Local file header: signature, version 20, flags, method, zero time and date, CRC, both
        // sizes, name length and no extra field.
        u32(out, 0x04034b50), u16(out, 20), u16(out, 0), u16(out, 0), u32(out, 0), u32(out, crc);
        u32(out, std::uint32_t(data.size())), u32(out, std::uint32_t(data.size())), u16(out, std::uint32_t(name.size())), u16(out, 0);
        out += name + data;
        // The central directory entry repeats the header's fields and adds comment length, disk,
        // attributes and this part's offset.
        u32(directory, 0x02014b50), u16(directory, 20), u16(directory, 20), u16(directory, 0), u16(directory, 0);
        u32(directory, 0), u32(directory, crc), u32(directory, std::uint32_t(data.size())), u32(directory, std::uint32_t(data.size()));
        u16(directory, std::uint32_t(name.size())), u16(directory, 0), u16(directory, 0), u16(directory, 0), u16(directory, 0);
        u32(directory, 0), u32(directory, offset);
        directory += name;
    }
    // The end record gives the entry counts, the directory size and its offset, with no comment.
    const auto at = static_cast<std::uint32_t>(out.size());
    out += directory;
    u32(out, 0x06054b50), u16(out, 0), u16(out, 0), u16(out, std::uint32_t(parts.size())), u16(out, std::uint32_t(parts.size()));
    u32(out, std::uint32_t(directory.size())), u32(out, at), u16(out, 0);
    return out;
}

const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

std::string rels(const std::string& items) {
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + items +
           "</Relationships>";
}

std::string rel(const char* id, const char* type, const char* target) {
    // Type is given as a URI whose last segment names the relationship kind (officeDocument,
    // worksheet or chartsheet).
    return std::string("<Relationship Id=\"") + id + "\" Type=\"http://x/relationships/" + type + "\" Target=\"" +
           target + "\"/>";
}

TEST(XlsxReader, ReadsSheetsStatesMergesAndSkipsChartSheets) {
    // B2 appears twice, with A2 between the two, and the second merge is the single cell A1.
    const std::string sheet = std::string("<worksheet xmlns=\"") + kMain + "\"><sheetData><row r=\"2\">"
        "<c r=\"B2\"><v>7</v></c><c r=\"A2\" t=\"inlineStr\"><is><t>late</t></is></c><c r=\"B2\"><v>8</v></c>"
        "</row></sheetData><mergeCells><mergeCell ref=\"C3:D4\"/><mergeCell ref=\"A1\"/></mergeCells></worksheet>";
    // The workbook lists three sheets. Both worksheet relationships reach the same part, one by a
    // relative and one by an absolute target; the chart sheet has no part at all.
    const std::string zip = stored_zip({
        {"_rels/.rels", rels(rel("r1", "officeDocument", "xl/workbook.xml"))},
        {"xl/_rels/workbook.xml.rels", rels(rel("a", "worksheet", "worksheets/s.xml") + rel("b", "chartsheet", "c.xml") +
                                            rel("c", "worksheet", "/xl/worksheets/s.xml"))},
        {"xl/workbook.xml", std::string("<workbook xmlns:r=\"r\"><sheets><sheet name=\"One\" r:id=\"a\"/>"
                                        "<sheet name=\"Chart\" r:id=\"b\"/><sheet name=\"T&amp;wo\" state=\"veryHidden\" "
                                        "r:id=\"c\"/></sheets></workbook>")},
        {"xl/worksheets/s.xml", sheet},
    });
    Result<XlsxReader> reader = XlsxReader::open(zip);
    ASSERT_TRUE(reader) << reader.error().message;
    ASSERT_EQ(reader.value().sheets().size(), 3u);
    // Listing keeps the chart sheet but marks it as not a worksheet; read_all then returns only
    // the two worksheets.
    EXPECT_FALSE(reader.value().sheets()[1].worksheet);
    Result<std::vector<SnapshotRef>> read = reader.value().read_all();
    ASSERT_TRUE(read) << read.error().message;
    const auto& snapshots = read.value();
    ASSERT_EQ(snapshots.size(), 2u);
    snapshots[1]->sheet()->read([](const SheetContent& content) {
        // The &amp; in the sheet name is decoded. An explicit state is kept and one left out reads
        // as visible.
        EXPECT_EQ(content.name(), "T&wo");
        EXPECT_EQ(content.sheet_state(), "veryHidden");
        ASSERT_EQ(content.merge_ranges().size(), 2u);
        // Merges stay in document order, and a single-cell reference gives a 1×1 range.
        EXPECT_EQ(content.merge_ranges()[0], (MergeRange{3, 4, 3, 4}));
        EXPECT_EQ(content.merge_ranges()[1], (MergeRange{1, 1, 1, 1}));
    });
    snapshots[0]->sheet()->read([](const SheetContent& content) { EXPECT_EQ(content.sheet_state(), "visible"); });
    // Out of order and repeated: sorted, the last of a coordinate kept.
    ASSERT_EQ(snapshots[0]->size(), 2u);
    EXPECT_EQ(snapshots[0]->text(0), "late");
    EXPECT_EQ(snapshots[0]->text(1), "8");
    EXPECT_TRUE(snapshots[0]->cells()[0]->frozen());
}

// Everything a snapshot shows of its cells, in order.
std::string describe(const SnapshotRef& snapshot) {
    // Each line gives row, column, text, data type and formula ('-' when there is none), so two
    // snapshots compare as strings.
    std::string out;
    for (std::size_t i = 0; i < snapshot->size(); ++i) {
        const CellSnapshot cell = snapshot->cells()[i]->snapshot();
        out += std::to_string(cell.coordinate.row) + "," + std::to_string(cell.coordinate.column) + " " +
               std::string(snapshot->text(i)) + " " + cell.data_type + " " + cell.formula.value_or("-") + "\n";
    }
    return out;
}

TEST(XlsxSheetPart, ChunkedReadsEqualWholeReads) {
    // Column B uses shared formulas with masters on rows 1, 251, … 2751, si = r / 250 (0 to 11).
    // Each follower takes the group of its preceding master, (r - 1) / 250. Every master has ref
    // B1:B9, yet row 3000 still gets its master's formula moved down 249 rows.
    std::string xml = std::string("<worksheet xmlns=\"") + kMain + "\"><sheetData>";
    for (int r = 1; r <= 3000; ++r) {
        const std::string row = std::to_string(r);
        xml += "<row r=\"" + row + "\"><c r=\"A" + row + "\"><v>" + row + "</v></c>";
        if ((r - 1) % 250 == 0)
            xml += "<c r=\"B" + row + "\"><f t=\"shared\" ref=\"B1:B9\" si=\"" + std::to_string(r / 250) + "\">A" + row +
                   "*2</f><v>1</v></c>";
        else
            xml += "<c r=\"B" + row + "\"><f t=\"shared\" si=\"" + std::to_string((r - 1) / 250) + "\"/><v>1</v></c>";
        if (r % 7 == 0) xml += "<c r=\"C" + row + "\"><f t=\"shared\" si=\"999\"/></c>";  // a lost group, no value
        if (r % 11 == 0) xml += "<c r=\"D" + row + "\" t=\"inlineStr\"><is><t>t" + row + "</t></is></c>";
        xml += "</row>";
    }
    xml += "</sheetData><mergeCells><mergeCell ref=\"A1:B2\"/></mergeCells></worksheet>";
    const SharedStrings strings;
    const CellFormats formats;
    SheetTables whole{&strings, &formats, false};
    SheetTables chunked = whole;
    // 64 bytes forces the sheet data to be split into many chunks for parallel reading, which must
    // give the same snapshot as the whole read.
    chunked.parallel_bytes = 64;
    const auto a = read_sheet_part(xml, "p", "S", "hidden", whole);
    const auto b = read_sheet_part(xml, "p", "S", "hidden", chunked);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(describe(a.value()), describe(b.value()));
    // A and B on each row plus D on rows divisible by 11: 6000 + 272. The value-less C cells of
    // the lost group are not cells.
    EXPECT_EQ(a.value()->size(), 3000u * 2 + 3000 / 11);
    b.value()->sheet()->read([](const SheetContent& content) {
        EXPECT_EQ(content.sheet_state(), "hidden");
        ASSERT_EQ(content.merge_ranges().size(), 1u);
    });
    const std::optional<std::size_t> last = a.value()->index_of(3000, 2);
    ASSERT_NE(last, std::nullopt);
    EXPECT_EQ(b.value()->cells()[*last]->snapshot().formula.value_or(""), "=A3000*2");
}

TEST(XlsxReader, RefusesContainersThatAreNotZips) {
    // Input that begins with these bytes is reported as an OLE file rather than as a zip.
    EXPECT_NE(XlsxReader::open("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 and more").error().message.find("OLE"), std::string::npos);
    EXPECT_NE(XlsxReader::open("plain text").error().message.find("not a zip"), std::string::npos);
    const std::string zip = stored_zip({{"a", "b"}});
    EXPECT_NE(XlsxReader::open(zip).error().message.find("xl/workbook.xml' is missing"), std::string::npos);
    // With its last byte cut off, the end record is incomplete and the open fails.
    EXPECT_FALSE(XlsxReader::open(zip.substr(0, zip.size() - 1)));
}

}  // namespace

namespace {

// Style numbers, styled blanks, row layout and used styles of a snapshot, as text.
std::string describe_formats(const SnapshotRef& snapshot) {
    std::string out;
    // Style numbers are listed per cell. Styled blanks are keyed, and row layout comes from the
    // sheet's row dimensions.
    for (const CellRef& cell : snapshot->cells())
        out += std::to_string(cell->coordinate().row) + ":" + std::to_string(cell->style_number()) + " ";
    out += "| blanks";
    for (const auto& [key, number] : snapshot->styled_blanks()) out += " " + std::to_string(key) + ":" + std::to_string(number);
    out += " | used";
    for (const std::uint32_t number : snapshot->used_style_numbers()) out += " " + std::to_string(number);
    snapshot->sheet()->read([&](const SheetContent& content) {
        out += " | rows";
        for (const RowDimension& row : content.row_dimensions())
            out += " " + std::to_string(row.row_num) + "=" + std::to_string(row.height) + (row.hidden ? "h" : "");
    });
    return out;
}

}  // namespace

TEST(XlsxSheetPart, ChunkedReadsKeepFormatsAndLayout) {
    // Row r has format r % 4, a height of 30 when divisible by 9 and hidden when divisible by 13.
    // Every fifth row adds a value-less B cell with format 3.
    std::string xml = std::string("<worksheet xmlns=\"") + kMain + "\"><sheetFormatPr defaultRowHeight=\"18\"/><sheetData>";
    for (int r = 1; r <= 2000; ++r) {
        const std::string row = std::to_string(r);
        xml += "<row r=\"" + row + "\"" + (r % 9 == 0 ? " ht=\"30\"" : "") + (r % 13 == 0 ? " hidden=\"1\"" : "") + ">";
        xml += "<c r=\"A" + row + "\" s=\"" + std::to_string(r % 4) + "\"><v>" + row + "</v></c>";
        if (r % 5 == 0) xml += "<c r=\"B" + row + "\" s=\"3\"/>";  // a format without a value
        xml += "</row>";
    }
    xml += "</sheetData></worksheet>";
    const SharedStrings strings;
    CellFormats formats;
    // style_numbers maps a format index to a style number, so formats 1 and 2 share number 2 and
    // format 0 maps to 0.
    formats.is_date = {false, false, false, false};
    formats.style_numbers = {0, 2, 2, 4};  // formats 1 and 2 are equal
    SheetTables whole{&strings, &formats, false};
    SheetTables chunked = whole;
    chunked.parallel_bytes = 64;
    const auto a = read_sheet_part(xml, "p", "S", "visible", whole);
    const auto b = read_sheet_part(xml, "p", "S", "visible", chunked);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(describe_formats(a.value()), describe_formats(b.value()));
    // Number 0 is not listed as used. 2000 / 5 = 400 value-less B cells are kept as styled blanks,
    // not as cells.
    EXPECT_EQ(a.value()->used_style_numbers(), (std::vector<std::uint32_t>{2, 4}));
    EXPECT_EQ(a.value()->styled_blanks().size(), 400u);
    EXPECT_EQ(a.value()->cells()[0]->style_number(), 2u);  // row 1: format 1
    a.value()->sheet()->read([](const SheetContent& content) {
        EXPECT_EQ(content.row_height(9), 30.0);
        // Hidden row 13 has no ht of its own, so it takes the sheetFormatPr default of 18.
        EXPECT_EQ(content.row_height(13), 18.0);
        EXPECT_TRUE(content.row_hidden(13));
        EXPECT_EQ(content.default_height(), 18.0);
    });
}
