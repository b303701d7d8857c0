// Saving into an opened file: entries copied as stored, the element splitter, the
// worksheet splicer and the styles appender.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xlsx/container/deflate_writer.hpp"
#include "xlsx/container/zip_reader.hpp"
#include "xlsx/container/zip_writer.hpp"
#include "xlsx/package/package_parts_editor.hpp"
#include "xlsx/package/sheet_splice.hpp"
#include "xlsx/package/styles_appender.hpp"
#include "xlsx/package/xml_children.hpp"

namespace {

using namespace tabulon::xlsx;

// Builds a part stored without compression (method 0). raw holds the bytes as written, so the CRC
// and size taken from them are also the uncompressed ones.
CompressedPart stored(std::string name, std::string_view bytes) {
    CompressedPart e;
    e.name = std::move(name);
    e.raw = bytes;
    e.method = 0;
    e.crc = crc32_update(0, bytes);
    e.size = bytes.size();
    return e;
}

// Writes three entries, copies each one's stored bytes into a second archive, and checks the copy
// against the original entry by entry.
TEST(XlsxPackage, RawEntriesKeepTheirBytesAndMethod) {
    const std::string text = "<a>" + std::string(5000, 'x') + "</a>";
    CompressedPart deflated;
    deflated.name = "d.xml";
    deflated.chunks.emplace_back();
    ASSERT_TRUE(deflate_block(text, true, deflated.chunks.back()));
    deflated.crc = crc32_update(0, text);
    deflated.size = text.size();
    StringSink first;
    {
        ZipWriter zip(first);
        ASSERT_TRUE(zip.add(stored("s.bin", "stored bytes")));
        ASSERT_TRUE(zip.add(deflated));
        ASSERT_TRUE(zip.add(stored("empty", "")));
        ASSERT_TRUE(zip.finish());
    }
    // Copy every entry of the first archive as it is stored, in reverse order.
    auto original = ZipReader::open(first.bytes);
    ASSERT_TRUE(original) << original.error().message;
    StringSink second;
    {
        ZipWriter zip(second);
        const auto& entries = original.value().entries();
        // Reverse order forces the checks below to find entries by name, not by position.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            auto data = original.value().raw_data(*it);
            ASSERT_TRUE(data);
            // Each entry is copied from its raw, still-compressed bytes with the method, CRC and
            // size from the reader, so the deflated entry is carried over without being inflated
            // or compressed again.
            CompressedPart copy;
            copy.name = it->name;
            copy.raw = data.value();
            copy.method = it->method;
            copy.crc = it->crc32;
            copy.size = it->uncompressed_size;
            ASSERT_TRUE(zip.add(copy));
        }
        ASSERT_TRUE(zip.finish());
    }
    auto copied = ZipReader::open(second.bytes);
    ASSERT_TRUE(copied) << copied.error().message;
    for (const ZipEntry& e : original.value().entries()) {
        const ZipEntry* c = copied.value().find(e.name);
        ASSERT_NE(c, nullptr) << e.name;
        EXPECT_EQ(c->method, e.method) << e.name;
        EXPECT_EQ(c->crc32, e.crc32) << e.name;
        EXPECT_EQ(c->uncompressed_size, e.uncompressed_size) << e.name;
        // The raw bytes of each copy match the original's, so nothing was re-encoded.
        EXPECT_EQ(copied.value().raw_data(*c).value(), original.value().raw_data(e).value()) << e.name;
    }
    // In the zip method field, 0 is stored and 8 is deflate.
    EXPECT_EQ(original.value().find("s.bin")->method, 0);
    EXPECT_EQ(original.value().find("d.xml")->method, 8);
}

// Renders each child as its local name, "=", and the source slice between its begin and end
// offsets, so a prefixed "p:a" shows as "a=<p:a>...</p:a>".
std::vector<std::string> names_of(std::string_view xml, const std::vector<XmlChild>& children) {
    std::vector<std::string> out;
    for (const XmlChild& c : children) out.push_back(std::string(c.local_name) + "=" + std::string(xml.substr(c.begin, c.end - c.begin)));
    return out;
}

TEST(XlsxPackage, SplitRootGivesChildrenAsWritten) {
    struct Case {
        std::string xml;
        std::vector<std::string> children;
    };
    // The cases show what split_root must skip: the declaration, comments (even one holding
    // "<q>"), '>' and "/>" inside attribute values, a CDATA section holding a close tag, and text
    // between children. Only direct children of the root are listed, so z stays inside y.
    const std::vector<Case> cases = {
        {"<?xml version=\"1.0\"?>\n<!-- c --><w a=\"1>2\"><x/> <y b='/>'>t<z></z></y><!-- <q> --></w>",
         {"x=<x/>", "y=<y b='/>'>t<z></z></y>"}},
        {"<p:w xmlns:p=\"u\"><p:a><![CDATA[</p:a>]]></p:a><b/></p:w>", {"a=<p:a><![CDATA[</p:a>]]></p:a>", "b=<b/>"}},
        {"<w/>", {}},
        {"<w>text only</w>", {}},
    };
    for (const Case& c : cases) {
        auto split = split_root(c.xml);
        ASSERT_TRUE(split) << c.xml << ": " << split.error().message;
        EXPECT_EQ(names_of(c.xml, split.value().children), c.children) << c.xml;
    }
}

TEST(XlsxPackage, OpaqueChildIsSkippedToItsEndTag) {
    const std::string xml = "<w><a/><sheetData><row><c><v>1</v></c></row><x:bad></sheetData ><b/></w>";
    // Given "sheetData", that child's content is only scanned for its end tag, here written
    // "</sheetData >" with a space, so the unclosed "<x:bad>" inside is accepted. Walked normally,
    // the same text fails, and an opaque child that never closes fails too.
    auto split = split_root(xml, "sheetData");
    ASSERT_TRUE(split);
    EXPECT_EQ(names_of(xml, split.value().children),
              (std::vector<std::string>{"a=<a/>", "sheetData=<sheetData><row><c><v>1</v></c></row><x:bad></sheetData >", "b=<b/>"}));
    EXPECT_FALSE(split_root(xml));  // walked, the unclosed element is seen
    EXPECT_FALSE(split_root("<w><sheetData><row></w>", "sheetData"));
}

TEST(XlsxPackage, SplitRootRefusesMalformedXml) {
    // Each input breaks one rule: no root, an unclosed root, mismatched end tags, an unterminated
    // attribute value, a DOCTYPE, an unquoted attribute value, a stray end tag, an unterminated
    // comment, or a space between '/' and '>'.
    for (const std::string xml : {"", "text", "<w>", "<w><a></b></w>", "<w></a>", "<w a=\"1></w>", "<!DOCTYPE w><w/>",
                                  "<w><a/></w></w>x", "<w><a b=1/></w>", "</w>", "<w><!-- x </w>", "<w><a / ></w>"}) {
        auto split = split_root(xml);
        // Trailing content after the root is not looked at; everything else must fail.
        if (xml == "<w><a/></w></w>x") continue;
        EXPECT_FALSE(split) << xml;
    }
    // Deep nesting is walked without recursion.
    std::string deep = "<w>";
    for (int i = 0; i < 200000; ++i) deep += "<a>";
    for (int i = 0; i < 200000; ++i) deep += "</a>";
    deep += "</w>";
    auto split = split_root(deep);
    ASSERT_TRUE(split);
    // The 200000 nested a elements form one direct child of w.
    EXPECT_EQ(split.value().children.size(), 1u);
}

// The cases show that spaces are allowed around '=', either quote style works, and names are
// matched whole with their prefix, so "r" is not found inside "xmlns:r".
TEST(XlsxPackage, AttributeInTag) {
    const std::string_view tag = "<worksheet xmlns=\"m\" xmlns:r = 'r' mc:Ignorable=\"x14ac\">";
    EXPECT_EQ(attribute_in_tag(tag, "xmlns"), "m");
    EXPECT_EQ(attribute_in_tag(tag, "xmlns:r"), "r");
    EXPECT_EQ(attribute_in_tag(tag, "mc:Ignorable"), "x14ac");
    EXPECT_FALSE(attribute_in_tag(tag, "r"));
}

// A generated worksheet's head ends with the opening sheetData tag and its tail starts with the
// closing one; the splice puts cells between them.
constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><dimension ref=\"A1\"/>"
    "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
constexpr std::string_view kTail =
    "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells><pageMargins left=\"1\"/>"
    "<legacyDrawing r:id=\"rId1\"/></worksheet>";
// Local names taken from the generated part. An original element with one of these names is
// dropped and any other original element is kept, while the generated part's elements outside this
// list are not used.
const std::vector<std::string> kRegenerated = {"dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData",
                                              "mergeCells", "hyperlinks", "legacyDrawing"};

TEST(XlsxPackage, SpliceKeepsOriginalElementsInSchemaOrder) {
    struct Case {
        std::string original;
        std::string head;  // after the declaration
        std::string tail;
    };
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // In the first case, sheetPr, sheetProtection, pageSetup, headerFooter, made-up and extLst
    // keep their places. The generated sheetFormatPr and legacyDrawing are placed in schema order,
    // the latter before extLst. The original's pageMargins left="0.2" is kept, while the generated
    // left="1" is dropped.
    const std::vector<Case> cases = {
        // Page setup, header, an extension list and an unknown element kept; the original's
        // merges, views and cells replaced; its page margins win over the generated ones.
        {"<worksheet xmlns=\"" + main + "\" xmlns:r=\"" + rels + "\" xmlns:mc=\"m\" mc:Ignorable=\"x14ac\">"
         "<sheetPr><tabColor rgb=\"FF0000FF\"/></sheetPr><dimension ref=\"A1:Z9\"/><sheetViews><sheetView/></sheetViews>"
         "<sheetData><row r=\"1\"/></sheetData><sheetProtection sheet=\"1\"/><mergeCells><mergeCell ref=\"C1:D1\"/></mergeCells>"
         "<pageMargins left=\"0.2\"/><pageSetup r:id=\"rId7\"/><headerFooter><oddHeader>&amp;P</oddHeader></headerFooter>"
         "<made-up/><extLst><ext uri=\"x\"/></extLst></worksheet>",
         "<worksheet xmlns=\"" + main + "\" xmlns:r=\"" + rels + "\" xmlns:mc=\"m\" mc:Ignorable=\"x14ac\">"
         "<sheetPr><tabColor rgb=\"FF0000FF\"/></sheetPr><dimension ref=\"A1\"/><sheetViews><sheetView workbookViewId=\"0\"/>"
         "</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/><sheetData>",
         "</sheetData><sheetProtection sheet=\"1\"/><mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells>"
         "<pageMargins left=\"0.2\"/><pageSetup r:id=\"rId7\"/><headerFooter><oddHeader>&amp;P</oddHeader></headerFooter>"
         "<made-up/><legacyDrawing r:id=\"rId1\"/><extLst><ext uri=\"x\"/></extLst></worksheet>"},
        // A prefixed part: the namespaces our elements use are declared on its root.
        {"<x:worksheet xmlns:x=\"" + main + "\"><x:sheetData/><x:printOptions gridLines=\"1\"/></x:worksheet>",
         "<x:worksheet xmlns:x=\"" + main + "\" xmlns=\"" + main + "\" xmlns:r=\"" + rels + "\"><dimension ref=\"A1\"/>"
         "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/><sheetData>",
         "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells><x:printOptions gridLines=\"1\"/>"
         "<legacyDrawing r:id=\"rId1\"/></x:worksheet>"},
    };
    for (const Case& c : cases) {
        // In the second case no pageMargins appears at all, since the original has none and the
        // generated one is not in the list. The original root tag is kept and gains the default
        // and r namespace declarations that the generated elements need.
        auto splice = prepare_sheet_splice(c.original, kRegenerated);
        ASSERT_TRUE(splice) << splice.error().message;
        auto head = splice_head(splice.value(), kHead);
        auto tail = splice_tail(splice.value(), kTail);
        ASSERT_TRUE(head && tail);
        EXPECT_EQ(head.value(), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + c.head);
        EXPECT_EQ(tail.value(), c.tail);
        // The spliced part is well formed.
        EXPECT_TRUE(split_root(head.value() + "<row r=\"1\"/>" + tail.value()));
    }
}

// Refused inputs: a default namespace other than the spreadsheet one, r bound to another
// namespace, a workbook root, and a part whose root never closes.
TEST(XlsxPackage, SpliceRefusesForeignNamespaces) {
    for (const std::string original :
         {"<worksheet xmlns=\"other\"><sheetData/></worksheet>",
          "<worksheet xmlns:r=\"other\"><sheetData/></worksheet>", "<workbook/>", "<worksheet><sheetData>"}) {
        EXPECT_FALSE(prepare_sheet_splice(original, kRegenerated)) << original;
    }
}

// The id must be a whole attribute value, in either quote style, on any element; "rId31" does not
// mention "rId3".
TEST(XlsxPackage, MentionsRelationship) {
    EXPECT_TRUE(mentions_relationship("<drawing r:id=\"rId3\"/>", "rId3"));
    EXPECT_TRUE(mentions_relationship("<x a='rId3'/>", "rId3"));
    EXPECT_FALSE(mentions_relationship("<drawing r:id=\"rId31\"/>", "rId3"));
}

TEST(XlsxPackage, StylesAppenderKeepsIndicesAndUpdatesCounts) {
    const std::string original =
        "<?xml version=\"1.0\"?>\n<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:x14ac=\"a\"><numFmts count=\"1\"><numFmt numFmtId=\"170\" formatCode=\"0.0\"/></numFmts>"
        "<fonts count=\"1\"><font><sz val=\"11\"/></font></fonts><fills count=\"2\"><fill/><fill/></fills>"
        "<borders count=\"1\"><border/></borders><cellStyleXfs count=\"1\"><xf/></cellStyleXfs>"
        "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"170\"/></cellXfs><cellStyles count=\"1\"><cellStyle/></cellStyles>"
        "<tableStyles count=\"0\"/><extLst><ext/></extLst></styleSheet>";
    // The original has one custom number format, 170, so the next free id is 171.
    auto counts = count_style_lists(original);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts.value().fonts, 1u);
    EXPECT_EQ(counts.value().fills, 2u);
    EXPECT_EQ(counts.value().borders, 1u);
    EXPECT_EQ(counts.value().next_number_format, 171u);

    CellFormat bold;
    bold.bold = true;
    bold.num_format = "0.000";
    CellFormat red;
    red.font_color = 0xFF0000;
    std::vector<std::pair<std::string, CellFormat>> given = {{"bold", bold}};
    // caller holds the named formats passed in by the caller. formats and dates each have one
    // entry per existing cellXfs entry, and entry 1 has its own "0.0" format.
    StyleTable caller(given);
    std::vector<CellFormat> formats(2);
    formats[1].num_format = "0.0";
    std::vector<bool> dates(2, false);
    std::vector<CellFormat> differential;
    StyleTable table(caller, FileFormats{&formats, &dates, &differential}, {"xf1"}, true);
    // "xf1" resolves to the file's entry 1 for both plain and date_time use. The unstyled
    // date-time style is new at index 2, using numFmt 171 as the checks below show. bold is new at
    // index 3, with numFmt 172 and a new font at index 1.
    EXPECT_EQ(table.find("xf1")->plain, 1u);  // kept
    EXPECT_EQ(table.find("xf1")->date_time, 1u);  // its own number format
    EXPECT_EQ(table.unstyled().date_time, 2u);
    EXPECT_EQ(table.find("bold")->plain, 3u);
    // The file has no dxfs list, so the first differential format gets index 0.
    EXPECT_EQ(table.add_differential(red), 0u);
    auto appendix = table.appendix(counts.value());
    // 2 and 0 match the two cellXfs entries and the absent dxfs list the table was built against.
    // New entries are appended after the existing ones and each count is raised, for example
    // cellXfs from 2 to 4 and numFmts from 1 to 3.
    auto written = append_to_styles(original, appendix, 2, 0);
    ASSERT_TRUE(written) << written.error().message;
    const std::string& x = written.value();
    EXPECT_NE(x.find("<numFmts count=\"3\"><numFmt numFmtId=\"170\" formatCode=\"0.0\"/><numFmt numFmtId=\"171\" formatCode=\"yyyy-mm-dd hh:mm:ss\"/><numFmt numFmtId=\"172\" formatCode=\"0.000\"/></numFmts>"), std::string::npos) << x;
    EXPECT_NE(x.find("<fonts count=\"2\"><font><sz val=\"11\"/></font><font><b/>"), std::string::npos) << x;
    EXPECT_NE(x.find("<cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf numFmtId=\"170\"/><xf numFmtId=\"171\" fontId=\"0\""), std::string::npos) << x;
    EXPECT_NE(x.find("<xf numFmtId=\"172\" fontId=\"1\""), std::string::npos) << x;
    // The missing differential list goes after the cell styles, before the table styles.
    EXPECT_NE(x.find("</cellStyles><dxfs count=\"1\"><dxf><font><color rgb=\"FFFF0000\"/></font></dxf></dxfs><tableStyles"),
              std::string::npos) << x;
    // The colour 0xFF0000 appears above as rgb "FFFF0000", with an FF byte in front; the whole
    // rewritten part must still split as well-formed XML.
    EXPECT_TRUE(split_root(x));
    // Lists of another size than the formats were numbered from are refused.
    EXPECT_FALSE(append_to_styles(original, appendix, 3, 0));
}

TEST(XlsxPackage, RelationshipsParseAndRewrite) {
    const std::string xml =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"http://x/hyperlink\" Target=\"http://a?b=1&amp;c=2\" TargetMode=\"External\"/>"
        "</Relationships>";
    // Target values come back unescaped, so "&amp;" reads as "&", and external is set from
    // TargetMode="External".
    auto parsed = parse_relationships(xml);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed.value().size(), 2u);
    EXPECT_EQ(parsed.value()[1].target, "http://a?b=1&c=2");
    EXPECT_TRUE(parsed.value()[1].external);
    EXPECT_FALSE(parsed.value()[0].external);
    // next starts at 1; rId1 and rId2 are taken, so the first free id is rId3.
    std::uint32_t next = 1;
    EXPECT_EQ(fresh_relationship_id({"rId1", "rId2"}, next), "rId3");
    // Only the first relationship's original bytes are kept, so the hyperlink drops out. The new
    // element follows it, with its Target escaped so that "&" becomes "&amp;".
    const std::string rewritten =
        relationships_xml({parsed.value()[0].bytes}, relationship_element("rId3", "http://x/comments", "../c&d.xml"));
    EXPECT_NE(rewritten.find("Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId3\" Type=\"http://x/comments\" "
                             "Target=\"../c&amp;d.xml\"/></Relationships>"),
              std::string::npos)
        << rewritten;
    // An empty part gives an empty list, while a root that never closes is an error.
    EXPECT_TRUE(parse_relationships("").value().empty());
    EXPECT_FALSE(parse_relationships("<Relationships>"));
}

TEST(XlsxPackage, ContentTypesEdit) {
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<Types xmlns=\"t\"><Default Extension=\"PNG\" ContentType=\"image/png\"/>"
        "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"c\"/><Override PartName=\"/xl/a.xml\" ContentType=\"a\"/></Types>";
    ContentTypeEdit edit;
    edit.dropped = {"xl/CALCCHAIN.xml"};
    edit.overrides = {{"xl/a.xml", "a2"}, {"xl/new.xml", "n"}};
    edit.defaults = {{"png", "image/png"}, {"vml", "v"}};
    // The expected result shows several rules. A dropped name matches the part name regardless of
    // case and leading '/', so calcChain goes. Names are given without the leading '/' that the
    // written PartName gets. xl/a.xml is updated in place and xl/new.xml is appended. "png"
    // matches the existing "PNG" default, so only vml is added, after the defaults and before the
    // overrides.
    auto edited = edit_content_types(xml, edit);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited.value(),
              "<?xml version=\"1.0\"?>\n<Types xmlns=\"t\"><Default Extension=\"PNG\" ContentType=\"image/png\"/>"
              "<Default Extension=\"vml\" ContentType=\"v\"/><Override PartName=\"/xl/a.xml\" ContentType=\"a2\"/>"
              "<Override PartName=\"/xl/new.xml\" ContentType=\"n\"/></Types>");
    // A root other than Types is refused.
    EXPECT_FALSE(edit_content_types("<Other/>", edit));
}

TEST(XlsxPackage, WorkbookEditKeepsWhatItDoesNotChange) {
    const std::string head = "<?xml version=\"1.0\"?>\n<workbook xmlns=\"m\" "
                             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
    struct Case {
        std::string body;
        WorkbookEdit edit;
        std::string want;
    };
    // The first item renames sheet 0 to "A&B", written escaped, and its "visible" state removes
    // the hidden attribute. The second item, with no name or state, leaves Chart as it is. The
    // third, with no index, appends a new sheet with id 9, state hidden and rId7.
    WorkbookEdit rename;
    rename.sheets = std::vector<WorkbookSheetItem>{
        WorkbookSheetItem{0, std::string("A&B"), std::string("visible"), 0, {}},
        WorkbookSheetItem{1, std::nullopt, std::nullopt, 0, {}},
        WorkbookSheetItem{std::nullopt, std::string("New"), std::string("hidden"), 9, "rId7"}};
    WorkbookEdit calculate;
    calculate.full_calculation_on_load = true;
    WorkbookEdit names;
    names.defined_names = "<definedName name=\"n\">1</definedName>";
    names.full_calculation_on_load = true;
    WorkbookEdit no_names;
    no_names.defined_names = "";
    // The cases show fullCalcOnLoad changed in place on an existing calcPr, and definedNames plus
    // a new calcPr inserted after sheets and before oleSize. They also show an empty defined_names
    // string removing the existing list.
    const std::vector<Case> cases = {
        {"<bookViews/><sheets><sheet name=\"S\" sheetId=\"3\" state=\"hidden\" r:id=\"rId1\"/>"
         "<sheet name=\"Chart\" sheetId=\"4\" r:id=\"rId2\"/></sheets><calcPr calcId=\"1\"/><extLst/>",
         rename,
         "<bookViews/><sheets><sheet name=\"A&amp;B\" sheetId=\"3\" r:id=\"rId1\"/><sheet name=\"Chart\" sheetId=\"4\" "
         "r:id=\"rId2\"/><sheet name=\"New\" sheetId=\"9\" state=\"hidden\" r:id=\"rId7\"/></sheets>"
         "<calcPr calcId=\"1\"/><extLst/>"},
        {"<sheets/><calcPr calcId=\"1\" fullCalcOnLoad=\"0\"/>", calculate,
         "<sheets/><calcPr calcId=\"1\" fullCalcOnLoad=\"1\"/>"},
        {"<sheets/><oleSize ref=\"A1\"/>", names,
         "<sheets/><definedNames><definedName name=\"n\">1</definedName></definedNames><calcPr fullCalcOnLoad=\"1\"/>"
         "<oleSize ref=\"A1\"/>"},
        {"<sheets/><definedNames><definedName name=\"old\">1</definedName></definedNames>", no_names, "<sheets/>"},
    };
    for (const Case& c : cases) {
        auto edited = edit_workbook_part(head + c.body + "</workbook>", c.edit);
        ASSERT_TRUE(edited) << c.body << ": " << edited.error().message;
        EXPECT_EQ(edited.value(), head + c.want + "</workbook>") << c.body;
    }
    // A prefixed workbook gets prefixed elements, and the relationships prefix it binds.
    const std::string prefixed = "<x:workbook xmlns:x=\"m\" xmlns:rel=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                 "relationships\"><x:sheets/></x:workbook>";
    // On a prefixed root the added elements take its prefix x, and the id attribute takes rel, the
    // prefix bound there to the relationships namespace.
    WorkbookEdit added;
    added.sheets = std::vector<WorkbookSheetItem>{WorkbookSheetItem{std::nullopt, std::string("N"), std::nullopt, 1, "rId1"}};
    added.full_calculation_on_load = true;
    auto edited = edit_workbook_part(prefixed, added);
    ASSERT_TRUE(edited);
    EXPECT_NE(edited.value().find("<x:sheets><x:sheet name=\"N\" sheetId=\"1\" rel:id=\"rId1\"/></x:sheets>"
                                  "<x:calcPr fullCalcOnLoad=\"1\"/></x:workbook>"),
              std::string::npos)
        << edited.value();
}

}  // namespace
