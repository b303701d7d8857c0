// The parts of an opened file that saving edits, as hostile input: the element splitter
// (children lie inside the text, in order, each well formed on its own), the worksheet
// splicer (its output splits again), and the relationships, content types, workbook and
// styles editors (no crash, no read outside the input; what they accept splits again).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/package/package_parts_editor.hpp"
#include "xlsx/package/sheet_splice.hpp"
#include "xlsx/package/styles_appender.hpp"
#include "xlsx/package/xml_children.hpp"

using namespace tabulon::xlsx;

namespace {

// A fixed, well-formed head and tail given to splice_head and splice_tail, so any output they
// produce must split as one root.
constexpr std::string_view kHead =
    "<?xml version=\"1.0\"?>\n<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><dimension ref=\"A1\"/>"
    "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><sheetData>";
constexpr std::string_view kTail = "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells></worksheet>";

// Children must be non-empty, in order and non-overlapping within [from, to), start with '<' and
// end with '>', and each must split again as a root on its own.
void check_children(std::string_view xml, const std::vector<XmlChild>& children, std::size_t from, std::size_t to) {
    std::size_t last = from;
    for (const XmlChild& c : children) {
        // `c.begin < last` catches both overlap and disorder with the previous child.
        if (c.begin < last || c.end > to || c.begin >= c.end) std::abort();
        if (xml[c.begin] != '<' || xml[c.end - 1] != '>') std::abort();
        last = c.end;
        if (!split_root(xml.substr(c.begin, c.end - c.begin))) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string_view xml(input);
    if (auto split = split_root(xml)) {
        const XmlRootSplit& root = split.value();
        if (root.content_begin > root.content_end || root.content_end > xml.size()) std::abort();
        check_children(xml, root.children, root.content_begin, root.content_end);
    }
    // When splitting at sheetData, only the spans are checked; these children are not split again.
    if (auto split = split_root(xml, "sheetData")) {
        const XmlRootSplit& root = split.value();
        if (root.content_begin > root.content_end || root.content_end > xml.size()) std::abort();
        std::size_t last = root.content_begin;
        for (const XmlChild& c : root.children) {
            if (c.begin < last || c.end > root.content_end || c.begin >= c.end) std::abort();
            last = c.end;
        }
    }
    if (auto content = split_content(xml)) check_children(xml, content.value(), 0, xml.size());

    // Once the splice is prepared, both halves must succeed, and their joined output must split as
    // one root.
    if (auto splice = prepare_sheet_splice(xml, {"dimension", "sheetViews", "sheetData", "mergeCells"})) {
        auto head = splice_head(splice.value(), kHead);
        auto tail = splice_tail(splice.value(), kTail);
        if (!head || !tail) std::abort();
        if (!split_root(head.value() + tail.value())) std::abort();
    }
    (void)parse_relationships(xml);
    ContentTypeEdit types;
    types.dropped = {"xl/calcChain.xml"};
    types.overrides = {{"xl/worksheets/sheet9.xml", "t"}};
    types.defaults = {{"png", "image/png"}};
    // The edits are fixed; whatever input edit_content_types accepts must give output that splits
    // as a root.
    if (auto edited = edit_content_types(xml, types); edited && !split_root(edited.value())) std::abort();
    WorkbookEdit workbook;
    workbook.sheets = std::vector<WorkbookSheetItem>{WorkbookSheetItem{0, std::string("A"), std::string("hidden"), 0, {}},
                                                    WorkbookSheetItem{std::nullopt, std::string("B"), std::nullopt, 7, "rId9"}};
    workbook.defined_names = "<definedName name=\"x\">1</definedName>";
    workbook.full_calculation_on_load = true;
    if (auto edited = edit_workbook_part(xml, workbook); edited && !split_root(edited.value())) std::abort();
    // The number-format id comes from the counts read from the input itself.
    if (auto counts = count_style_lists(xml)) {
        StyleTable::Appendix appendix;
        appendix.fonts = {"<font/>"};
        appendix.cell_formats = {"<xf/>"};
        appendix.differential = {"<dxf/>"};
        appendix.number_formats = {{counts.value().next_number_format, "0.0"}};
        // Runs the append with four values of its third argument, each result checked the same
        // way.
        for (std::size_t xfs = 0; xfs < 4; ++xfs)
            if (auto edited = append_to_styles(xml, appendix, xfs, 0); edited && !split_root(edited.value())) std::abort();
    }
    return 0;
}
