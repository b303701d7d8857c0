/*
 * Serialises one TablePlan into the XML of a table part and holds the totals-row function
 * vocabulary shared with the reader. kTotalFunctions pairs each vocabulary name with its spelling
 * in the file and its SUBTOTAL code. The three lookups scan that table linearly and return
 * nullptr, 0 or an empty view on a miss. table_part_xml writes the root attributes, an optional
 * autoFilter, one tableColumn per column numbered from 1, and always one tableStyleInfo element.
 */
#include "xlsx/parts/table_part_writer.hpp"

#include "xlsx/parts/object_xml.hpp"

namespace tabulon::xlsx {

namespace {

struct TotalFunction {
    std::string_view name;
    const char* file_name;
    int code;
};

// Eight entries. The lookups use exact, case-sensitive matches, so "Sum" or "SUM" finds nothing.
constexpr TotalFunction kTotalFunctions[] = {
    {"average", "average", 101}, {"count_nums", "countNums", 102}, {"count", "count", 103},
    {"max", "max", 104},         {"min", "min", 105},              {"std_dev", "stdDev", 107},
    {"sum", "sum", 109},         {"var", "var", 110},
};

}  // namespace

const char* total_function_file_name(std::string_view name) noexcept {
    for (const TotalFunction& f : kTotalFunctions)
        if (f.name == name) return f.file_name;
    return nullptr;
}

int total_function_code(std::string_view name) noexcept {
    for (const TotalFunction& f : kTotalFunctions)
        if (f.name == name) return f.code;
    return 0;
}

std::string_view total_function_name(std::string_view file_name) noexcept {
    for (const TotalFunction& f : kTotalFunctions)
        if (file_name == f.file_name) return f.name;
    return {};
}

std::string table_part_xml(const TablePlan& t) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<table xmlns=\"";
    x.append(kMainNamespace).append("\" id=\"");
    append_uint_text(x, t.id);
    x.push_back('"');
    append_attribute(x, "name", t.name);
    // name and displayName both take t.name, so the reader gets the same value whichever attribute
    // it uses.
    append_attribute(x, "displayName", t.name);
    x.append(" ref=\"");
    append_area(t.area, x);
    x.push_back('"');
    // Only non-default counts are written: the reader treats a missing headerRowCount as 1 and a
    // missing totalsRowCount as 0.
    if (!t.header_row) x.append(" headerRowCount=\"0\"");
    if (t.totals_row) x.append(" totalsRowCount=\"1\"");
    x.push_back('>');
    // A table without a header row gets no autoFilter element, even when autofilter is set.
    if (t.autofilter && t.header_row) {
        CellArea filter = t.area;
        // The filter leaves out the totals row: for area A1:C10 with totals, the filter covers
        // A1:C9.
        if (t.totals_row) --filter.end_row;
        x.append("<autoFilter ref=\"");
        append_area(filter, x);
        x.append("\"/>");
    }
    x.append("<tableColumns count=\"");
    append_uint_text(x, t.columns.size());
    x.append("\">");
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        const TableColumnPlan& c = t.columns[i];
        x.append("<tableColumn id=\"");
        append_uint_text(x, i + 1);
        x.push_back('"');
        append_attribute(x, "name", c.header);
        // A totals function takes precedence over a label, and neither is written when the table
        // has no totals row.
        if (t.totals_row && !c.total_function.empty())
            append_attribute(x, "totalsRowFunction", total_function_file_name(c.total_function));
        else if (t.totals_row && !c.total_label.empty())
            append_attribute(x, "totalsRowLabel", c.total_label);
        x.append("/>");
    }
    x.append("</tableColumns>");
    {
        // Without a name the table has no style, and keeps its banding flags.
        x.append("<tableStyleInfo");
        if (!t.style.empty()) append_attribute(x, "name", t.style);
        x.append(" showFirstColumn=\"0\" showLastColumn=\"0\" showRowStripes=\"");
        x.append(t.banded_rows ? "1" : "0");
        x.append("\" showColumnStripes=\"");
        x.append(t.banded_columns ? "1" : "0");
        x.append("\"/>");
    }
    x.append("</table>");
    return x;
}

}  // namespace tabulon::xlsx
