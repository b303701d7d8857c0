// Edits of the package-level parts of an opened file that keep whatever they do not
// change byte for byte: a relationships part (some relationships dropped, some added), the
// content types (overrides dropped and added, defaults added), the workbook part (its
// sheet list, defined names and calculation properties).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.hpp"

namespace tabulon::xlsx {

struct RelationshipElement {
    std::string id;
    std::string type;
    std::string target;  // decoded
    bool external = false;
    std::string_view bytes;  // the element as written
};

// The relationships of a relationships part's XML (an empty text has none).
[[nodiscard]] Result<std::vector<RelationshipElement>> parse_relationships(std::string_view xml);

// A relationships part holding `kept` (elements as written) and then `added`.
std::string relationships_xml(const std::vector<std::string_view>& kept, std::string_view added);

// A relationship element; `target` is escaped here.
std::string relationship_element(std::string_view id, std::string_view type, std::string_view target, bool external = false);

// An id "rId<N>" that none of `used` has, N from `next` on; `next` moves past it.
std::string fresh_relationship_id(const std::vector<std::string>& used, std::uint32_t& next);

struct ContentTypeEdit {
    std::vector<std::string> dropped;                             // part names without "/"
    std::vector<std::pair<std::string, std::string>> overrides;   // part name, content type
    std::vector<std::pair<std::string, std::string>> defaults;    // extension, content type
};

// Overrides of dropped parts go (and those of overridden ones, replaced); defaults are
// added only for extensions without one (compared ignoring ASCII case).
[[nodiscard]] Result<std::string> edit_content_types(std::string_view xml, const ContentTypeEdit& edit);

struct WorkbookSheetItem {
    // The sheet's original <sheet> element (an index into the part's sheet list) is
    // written as it was, with `name` and `state` set when given; a new sheet has none.
    std::optional<std::size_t> original;
    std::optional<std::string> name;   // unescaped
    std::optional<std::string> state;  // "visible" removes the attribute
    std::uint32_t sheet_id = 0;        // new sheets
    std::string relationship_id;       // new sheets
};

struct WorkbookEdit {
    std::optional<std::vector<WorkbookSheetItem>> sheets;  // nothing: the list stays
    std::optional<std::string> defined_names;  // the <definedName> elements; nothing: they stay
    bool full_calculation_on_load = false;
};

[[nodiscard]] Result<std::string> edit_workbook_part(std::string_view xml, const WorkbookEdit& edit);

}  // namespace tabulon::xlsx
