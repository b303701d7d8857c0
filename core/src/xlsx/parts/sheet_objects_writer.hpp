// A sheet's report objects as the file stores them: the fragments of the worksheet part
// (view and panes, autofilter, conditional formats, data validations, hyperlinks, the
// links to the drawing and the tables), the sheet's relationships for them, and the parts
// they need (tables, the drawing, images). Everything is checked here, before any part
// is written: table names and overlaps, ranges, style ids, option values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "result.hpp"
#include "sheet.hpp"
#include "xlsx/parts/sheet_part_writer.hpp"
#include "xlsx/parts/styles_part_writer.hpp"

namespace tabulon::xlsx {

// What the sheets written so far have used, so that names and numbers are unique in the book.
struct BookObjectState {
    std::uint32_t next_table_id = 1;
    std::uint32_t next_image = 1;
    std::uint32_t next_drawing = 1;
    // Table names in use, case-folded, with their sheet's name (for the message).
    std::vector<std::pair<std::string, std::string>> table_names;
};

struct ExtraPart {
    std::string name;          // package path, e.g. "xl/tables/table1.xml"
    std::string content;       // XML or image bytes
    std::string content_type;  // an override for the part; empty for images (by extension)
};

struct SheetObjectOutput {
    std::string views;          // the <sheetViews> element
    std::string before_merges;  // <autoFilter>
    std::string after_merges;   // <conditionalFormatting>, <dataValidations>, <hyperlinks>
    std::string drawing;        // <drawing>, before the comments' legacy drawing
    std::string table_parts;    // <tableParts>, last
    std::string relationships;  // <Relationship> elements for the sheet's own relationships
    std::vector<ExtraPart> parts;
    std::vector<std::string> image_extensions;  // "png", "jpeg", "gif" used
    // Formulas of cells the tables' totals rows compute, by cell key.
    boost::unordered_flat_map<std::uint64_t, std::string> cell_formulas;
    std::optional<CellArea> filter_range;  // the sheet's autofilter, for its hidden name
};

// Points the sheet part's object fragments at this output, which must outlive the writing
// of the part.
void place_objects(const SheetObjectOutput& objects, SheetPartInput& input);

// `merges` checked and normalised; relationship ids start at `first_relationship`. The
// conditional formats' styles are registered in `styles` as differential formats.
[[nodiscard]] Result<SheetObjectOutput> write_sheet_objects(const SheetContent& sheet,
                                                           const std::vector<MergeRange>& merges,
                                                           StyleTable& styles, BookObjectState& state,
                                                           std::size_t first_relationship);

// Why a table or defined name cannot be used, or an empty string when it can.
std::string object_name_problem(std::string_view name);

// ASCII case folding, for names the file compares ignoring case.
std::string fold_ascii(std::string_view text);

}  // namespace tabulon::xlsx
