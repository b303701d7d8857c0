// The workbook's structure: where the workbook part is (package relationships), its
// sheet list in workbook order with names, states and part paths (workbook
// relationships; chart and other non-worksheet sheets are marked), the date system, and
// where the shared strings and styles are. Relationship targets may be relative to the
// source part's folder or absolute within the package.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"
#include "xlsx/container/zip_reader.hpp"

namespace tabulon::xlsx {

struct SheetEntry {
    std::string name;
    std::string state;  // "visible", "hidden" or "veryHidden"
    std::string part;   // package path of the sheet part
    bool worksheet = false;
    std::string relationship_id;  // of the workbook relationship to the part
    std::uint32_t sheet_id = 0;   // the workbook's sheetId; 0 when missing or not a number
};

// A defined name as the workbook part holds it; `sheet` is a position in `sheets`.
struct DefinedNameEntry {
    std::string name;
    std::string refers_to;
    std::optional<std::size_t> sheet;
    bool hidden = false;
};

struct Relationship {
    std::string id;
    std::string type;
    std::string target;
    bool external = false;
};

struct WorkbookInfo {
    std::string workbook_part;
    std::vector<SheetEntry> sheets;
    bool date1904 = false;
    std::string shared_strings_part;  // empty when the workbook has none
    std::string styles_part;
    std::string theme_part;  // empty when the workbook has none
    std::vector<DefinedNameEntry> defined_names;
};

// Reads the package and workbook relationships and the workbook part of `zip`. Refuses
// binary (.xlsb) workbooks.
[[nodiscard]] Result<WorkbookInfo> read_workbook(const ZipReader& zip);

// The relationships of `rels_part`; a missing part gives none.
[[nodiscard]] Result<std::vector<Relationship>> read_relationships(const ZipReader& zip, const std::string& rels_part);
// "xl/worksheets/sheet1.xml" -> "xl/worksheets/_rels/sheet1.xml.rels".
std::string rels_part_of(std::string_view part);

// The package path `target` names, relative to the folder of `source_part`.
std::string resolve_target(std::string_view source_part, std::string_view target);

}  // namespace tabulon::xlsx
