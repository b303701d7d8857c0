// Report objects in the core: image headers, moving objects when rows or columns are
// deleted, the names the file accepts, and ranges as text.
#include <gtest/gtest.h>

#include <string>

#include "image_info.hpp"
#include "report_objects.hpp"
#include "xlsx/parts/object_xml.hpp"
#include "xlsx/parts/sheet_objects_writer.hpp"

namespace {

using tabulon::CellArea;
using tabulon::ObjectKind;
using tabulon::ReportObject;
using tabulon::SheetObjects;

// Builds the first 24 bytes of a PNG file: a fixed 16-byte prefix, then width and height as 32-bit
// big-endian values. The inner loop emits bits 31-24, 23-16, 15-8 and 7-0 of each, so
// png_header(300, 20) ends in 00 00 01 2C 00 00 00 14.
std::string png_header(std::uint32_t w, std::uint32_t h) {
    std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (std::uint32_t v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<char>((v >> shift) & 0xFF));
    return b;
}

// Each header carries its size in its own layout, and each bad input below must give an empty
// result rather than a guess or an out-of-range read.
TEST(ImageInfo, SizesFromHeadersAndNothingFromTruncatedOnes) {
    const auto png = tabulon::image_info(png_header(300, 20));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->format, "png");
    EXPECT_EQ(png->width, 300u);
    EXPECT_EQ(png->height, 20u);
    // GIF stores width and height as 16-bit little-endian values after the six-byte signature:
    // 0x10 + 0x01 * 256 = 272 wide, 0x08 = 8 high.
    const auto gif = tabulon::image_info(std::string("GIF87a\x10\x01\x08\x00", 10));
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->width, 272u);
    EXPECT_EQ(gif->height, 8u);
    // SOI, a comment segment, then a progressive frame (SOF2).
    const std::string jpeg("\xff\xd8\xff\xfe\x00\x04hi\xff\xc2\x00\x0b\x08\x00\x30\x00\x40\x01\x01\x11\x00", 21);
    // The comment segment is skipped by its length field of 4, which counts the two length bytes
    // and "hi". The frame header then gives precision, then height before width, big-endian:
    // 0x0030 = 48 and 0x0040 = 64.
    const auto j = tabulon::image_info(jpeg);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->width, 64u);
    EXPECT_EQ(j->height, 48u);
    // In order: a PNG one byte short of its height, a zero width, a GIF cut before its height, the
    // JPEG cut inside its frame header, a segment whose length of 0 is below the two bytes the
    // field itself takes, a start of scan before any frame, and empty input.
    for (const std::string& bad :
         {png_header(300, 20).substr(0, 23), png_header(0, 5), std::string("GIF89a\x01\x00", 8), jpeg.substr(0, 14),
          std::string("\xff\xd8\xff\xfe\x00\x00", 6), std::string("\xff\xd8\xff\xda\x00\x02", 6), std::string()})
        EXPECT_FALSE(tabulon::image_info(bad)) << bad.size();
}

// Each object is judged against the deleted band: wholly inside is dropped, wholly below shifts up
// by the count, and an area crossing an edge loses only the deleted rows.
TEST(SheetObjects, DeletingRowsMovesShrinksAndDrops) {
    SheetObjects o;
    o.freeze_panes = tabulon::FreezePanes{5, 2};
    o.autofilter = CellArea{1, 10, 1, 3};
    o.objects.push_back(ReportObject{ObjectKind::Hyperlink, CellArea::cell(4, 1), {}});   // inside: dropped
    o.objects.push_back(ReportObject{ObjectKind::Image, CellArea::cell(9, 1), {}});       // below: moves up
    o.objects.push_back(ReportObject{ObjectKind::ConditionalFormat, CellArea{4, 5, 1, 1}, {}});  // inside
    o.objects.push_back(ReportObject{ObjectKind::DataValidation, CellArea{2, 4, 1, 1}, {}});     // crosses the start
    o.objects.push_back(ReportObject{ObjectKind::Table, CellArea{5, 8, 1, 1}, {}});              // crosses the end
    o.delete_rows(3, 3);  // rows 3-5
    // The freeze row 5 falls inside the band and is pulled back to its start, row 3.
    EXPECT_EQ(o.freeze_panes->row, 3u);
    // Rows 1-10 lose three rows in the middle and become 1-7.
    EXPECT_EQ(*o.autofilter, (CellArea{1, 7, 1, 3}));
    // The hyperlink and the conditional format lay wholly inside and are gone; the survivors keep
    // their order. The image moves 9 -> 6, the validation 2-4 -> 2-2, and the table 5-8 -> 3-5.
    ASSERT_EQ(o.objects.size(), 3u);
    EXPECT_EQ(o.objects[0].area, CellArea::cell(6, 1));
    EXPECT_EQ(o.objects[1].area, (CellArea{2, 2, 1, 1}));
    EXPECT_EQ(o.objects[2].area, (CellArea{3, 5, 1, 1}));
    // A band reaching past the last row.
    o.delete_rows(2, 4294967295u);
    // Start 2 plus a count of 2^32-1 would wrap a 32-bit row, yet everything from row 2 down goes.
    // The filter keeps row 1 only, and every remaining object started at row 2 or below.
    EXPECT_EQ(*o.autofilter, (CellArea{1, 1, 1, 3}));
    EXPECT_TRUE(o.objects.empty());
}

// A table's per-column options must shrink with its area, or its column list would no longer match
// its width.
TEST(SheetObjects, DeletingColumnsTrimsATablesColumns) {
    SheetObjects o;
    tabulon::ObjectOptions options;
    tabulon::OptionList columns(4);
    for (int i = 0; i < 4; ++i) columns[i].set("header", std::string(1, static_cast<char>('a' + i)));
    options.set("columns", columns);
    o.objects.push_back(ReportObject{ObjectKind::Table, CellArea{1, 3, 2, 5}, options});
    o.delete_columns(3, 2);  // columns C and D: the table's second and third
    // The table spans columns 2-5; removing 3 and 4 leaves two columns, 2-3.
    EXPECT_EQ(o.objects[0].area, (CellArea{1, 3, 2, 3}));
    // Headers a, b, c, d lose the entries at the deleted positions, so a and d remain.
    const auto& left = std::get<tabulon::OptionList>(*o.objects[0].options.find("columns"));
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].text("header"), "a");
    EXPECT_EQ(left[1].text("header"), "d");
}

// An empty string from object_name_problem means the name is accepted; any other text is the
// reason for refusal.
TEST(ObjectNames, TheFileRefusesThese) {
    // These sit just past the cell-reference limits: four letters, a column past XFD, row 0, a row
    // past 1048576, and R or C followed by more than digits.
    for (const char* good : {"Sales", "_x", "\\a", "Q1.total", "AAAA1", "XFE1", "RC1a", "Größe", "T0", "A1048577"})
        EXPECT_EQ(tabulon::xlsx::object_name_problem(good), "") << good;
    // Refused: empty, a leading digit, a space, A1 and XFD1048576 style references in any case,
    // the lone letters R and C, R1C1 style references, and punctuation.
    for (const char* bad : {"", "1a", "a b", "A1", "xfd1048576", "R", "c", "R1C1", "r12", "C3", "a-b", "a$"})
        EXPECT_NE(tabulon::xlsx::object_name_problem(bad), "") << bad;
}

// Reversed or absolute ends are put in order: $B$2:A1 becomes rows 1-2, columns 1-2.
TEST(ObjectXml, RangesAndFormulaValues) {
    using tabulon::xlsx::parse_area;
    EXPECT_EQ(*parse_area("$B$2:A1"), (CellArea{1, 2, 1, 2}));
    // With a space-separated list, only the first range is read.
    EXPECT_EQ(*parse_area("C3 D4:E5"), CellArea::cell(3, 3));
    EXPECT_FALSE(parse_area("A0"));
    EXPECT_FALSE(parse_area(""));
    EXPECT_EQ(tabulon::xlsx::area_text(CellArea{1, 3, 2, 2}), "B1:B3");
    // A row of 0 has no A1 form, so the text falls back to R0C1 style.
    EXPECT_EQ(tabulon::xlsx::area_text(CellArea{0, 0, 1, 1}), "R0C1");  // never written, but shown safely
    EXPECT_EQ(std::get<std::int64_t>(tabulon::xlsx::formula_value("-12")), -12);
    EXPECT_EQ(std::get<double>(tabulon::xlsx::formula_value("0.5")), 0.5);
    EXPECT_EQ(std::get<std::string>(tabulon::xlsx::formula_value("$A$1")), "$A$1");
    // A value out of double range is kept as the text rather than turned into infinity.
    EXPECT_EQ(std::get<std::string>(tabulon::xlsx::formula_value("1e999")), "1e999");
}

}  // namespace
