// Text content and attribute values of the written XML parts. Characters XML 1.0 cannot
// carry (controls other than tab, LF and CR, and U+FFFE/U+FFFF) are written as the
// spreadsheet's _xHHHH_ escape, and a literal "_xHHHH_" in the text has its underscore
// escaped as _x005F_, so every text reads back unchanged. Bytes that are not valid
// UTF-8 become U+FFFD rather than make the part unreadable.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tabulon::xlsx {

// Appends `text` escaped for element content and for double-quoted attribute values.
void append_xml_text(std::string_view text, std::string& out);

// Appends `text` with only the XML escaping, for texts the _xHHHH_ escape does not apply
// to (sheet names, formulas): a "_x0041_" stays as it is. Characters XML cannot hold
// become U+FFFD; callers that must not lose them refuse such texts first.
void append_xml_markup_text(std::string_view text, std::string& out);

// Worst-case growth factor of append_xml_text (a control byte becomes seven bytes).
inline constexpr std::size_t kXmlEscapeGrowth = 7;

// Leading or trailing blanks, or line breaks and tabs, which need xml:space="preserve".
bool needs_space_preserve(std::string_view text) noexcept;

// Length in UTF-16 code units, the unit in which spreadsheets count text limits.
std::size_t utf16_length(std::string_view text) noexcept;

// True when the text holds a character that cannot appear in an attribute or element
// of the file even escaped, for names that must stay readable as they are (sheet names,
// number formats, font names): the controls, U+FFFE and U+FFFF.
bool has_control_characters(std::string_view text) noexcept;

// True when the text holds a character XML 1.0 cannot carry even as a reference: a
// control other than tab, LF and CR, or U+FFFE/U+FFFF.
bool has_unwritable_characters(std::string_view text) noexcept;

}  // namespace tabulon::xlsx
