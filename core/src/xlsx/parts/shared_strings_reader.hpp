// The shared-string table: every <si> item's text (plain, or rich-text runs joined,
// phonetic runs left out), with the _xHHHH_ escapes decoded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cell_value.hpp"
#include "result.hpp"

namespace tabulon::xlsx {

// Each string is a text value: the cells that use it copy the value and so share its
// text instead of holding one copy each.
struct SharedStrings {
    std::vector<CellValue> values;
    std::size_t size() const noexcept { return values.size(); }
    std::string_view at(std::size_t i) const noexcept { return values[i].as_text(); }
};

[[nodiscard]] Result<SharedStrings> read_shared_strings(std::string_view xml, std::string_view part);

class XmlScanner;

// Called just after the start tag of an <si> or <is> element: reads through its end tag
// and appends the text of its <t> elements, outside phonetic runs, to `out` (entities
// decoded, _xHHHH_ escapes not yet). Returns nullptr, or what went wrong (when the
// scanner failed, its own error says more).
const char* read_rich_text(XmlScanner& scanner, std::string& out);

// Replaces the _xHHHH_ escapes of `text` (appended to `out`): each stands for one UTF-16
// code unit; a surrogate pair gives one character, "_x005F_" a literal underscore, a
// control character or U+FFFE/U+FFFF itself. An escape for a lone surrogate stays as
// written.
void append_unescaped(std::string_view text, std::string& out);

}  // namespace tabulon::xlsx
