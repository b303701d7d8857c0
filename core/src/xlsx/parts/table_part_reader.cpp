/*
 * Parses a table part's XML into a table report object, reversing table_part_xml. It reads the
 * root element's range, name, header and totals counts, filter, style and banding. It then reads
 * each tableColumn's header, totals function and label into an option list. Totals functions are
 * mapped from the file's spelling back to the vocabulary's through total_function_name, so a
 * function missing from the shared table comes back as none.
 */
#include "xlsx/parts/table_part_reader.hpp"

#include "xlsx/parts/object_xml.hpp"
#include "xlsx/parts/table_part_writer.hpp"
#include "xlsx/xml/xml_tree.hpp"

namespace tabulon::xlsx {

Result<std::optional<ReportObject>> read_table_part(std::string_view xml, std::string_view part) {
    Result<std::unique_ptr<XmlNode>> tree = read_xml_document(xml, part);
    // An XML failure is passed on as an error. A well-formed part that is not a usable table gives
    // an empty optional instead, in the next steps.
    if (!tree) return tree.error();
    const XmlNode& table = *tree.value();
    const std::optional<CellArea> area = parse_area(table.attribute("ref"));
    // A root of another name, or a ref that parse_area cannot read, yields nullopt rather than an
    // error.
    if (table.name != "table" || !area) return std::optional<ReportObject>();
    ReportObject o;
    o.kind = ObjectKind::Table;
    o.area = *area;
    std::string_view name = table.attribute("displayName");
    // displayName wins and name is the fallback. When both are empty, the option gets an empty
    // OptionValue rather than an empty string.
    if (name.empty()) name = table.attribute("name");
    o.options.set("name", name.empty() ? OptionValue() : OptionValue(std::string(name)));
    const XmlNode* style = table.child("tableStyleInfo");
    o.options.set("style", style && style->has_attribute("name") ? OptionValue(std::string(style->attribute("name")))
                                                                 : OptionValue());
    // headerRowCount defaults to "1" when absent, so only an explicit "0" turns the header off;
    // any other value, even "2", counts as a header.
    o.options.set("header_row", table.attribute("headerRowCount", "1") != "0");
    const std::string_view totals = table.attribute("totalsRowCount", "0");
    // totalsRowCount defaults to "0"; any non-empty value other than "0" means a totals row, so
    // "1" gives true.
    o.options.set("totals_row", !totals.empty() && totals != "0");
    OptionList columns;
    if (const XmlNode* list = table.child("tableColumns")) {
        for (const auto& column : list->children) {
            // Children of other names are skipped, so the list keeps only tableColumn entries, in
            // document order.
            if (column->name != "tableColumn") continue;
            ObjectOptions c;
            c.set("header", std::string(column->attribute("name")));
            // An unknown or absent totalsRowFunction maps to an empty view and is stored as an
            // empty OptionValue.
            const std::string_view function = total_function_name(column->attribute("totalsRowFunction"));
            c.set("total_function", function.empty() ? OptionValue() : OptionValue(std::string(function)));
            c.set("total_label", column->has_attribute("totalsRowLabel")
                                     ? OptionValue(std::string(column->attribute("totalsRowLabel")))
                                     : OptionValue());
            columns.push_back(std::move(c));
        }
    }
    o.options.set("columns", std::move(columns));
    o.options.set("autofilter", table.child("autoFilter") != nullptr);
    // Banding reads false when there is no tableStyleInfo, and xml_flag gets false as its default
    // when a stripe attribute is missing.
    o.options.set("banded_rows", style ? xml_flag(style->attribute("showRowStripes"), false) : false);
    o.options.set("banded_columns", style ? xml_flag(style->attribute("showColumnStripes"), false) : false);
    return std::optional<ReportObject>(std::move(o));
}

}  // namespace tabulon::xlsx
