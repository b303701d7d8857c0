// Sections that writable sheets and readable snapshots share: name, state and merged
// ranges; the layout (row and column dimensions, defaults), comments, panes, autofilter
// and report objects; and the cells block walk. Written from and read into a SheetContent.
#pragma once

#include <cstdint>
#include <string_view>

#include "serial/form_sections.hpp"
#include "sheet.hpp"

namespace tabulon::serial {

// Name, State and Merges sections of `sheet`.
void write_sheet_identity(const SheetContent& sheet, FormWriter& head);
// Rows, Columns, Defaults, Comments and Objects sections; an image's bytes go to `texts`.
void write_sheet_layout(const SheetContent& sheet, FormWriter& head, FormWriter& texts);

// True for the tags written by write_sheet_identity and write_sheet_layout.
// read_sheet_section reads such a section into `sheet` (`texts` for image bytes); false
// with `problem` set when its payload is malformed.
bool handles_sheet_section(Tag tag) noexcept;
bool read_sheet_section(const Section& section, SheetContent& sheet, FormReader& texts, const char*& problem);

// A Cells section's count, checked against the bytes left in the cells block.
bool read_cell_count(const Section& section, const FormReader& cells, std::uint64_t& count, const char*& problem);

// The whole payload of a section as one text.
bool read_whole_text(std::string_view payload, std::string_view& text);

}  // namespace tabulon::serial
