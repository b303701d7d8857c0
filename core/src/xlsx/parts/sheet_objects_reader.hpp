// The report objects a worksheet part holds (panes, autofilter, hyperlinks, conditional
// formats, data validations) and the relationship ids of those kept in other parts
// (hyperlink targets, tables, the drawing), which the workbook reader resolves.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report_objects.hpp"
#include "result.hpp"
#include "xlsx/xml/xml_scanner.hpp"

namespace tabulon::xlsx {

struct SheetPartLinks {
    std::vector<std::pair<std::size_t, std::string>> hyperlinks;  // object index, relationship id
    std::vector<std::string> tables;
    std::string drawing;
    bool empty() const noexcept { return hyperlinks.empty() && tables.empty() && drawing.empty(); }
};

class SheetObjectsReader {
public:
    // Whether an element of this local name, a child of the worksheet, is read here.
    static bool wants(std::string_view local_name) noexcept;
    // Reads the element the scanner just started, through its end tag.
    [[nodiscard]] std::optional<Error> read(XmlScanner& scanner, std::string_view part);

    SheetObjects objects;
    SheetPartLinks links;
};

}  // namespace tabulon::xlsx
