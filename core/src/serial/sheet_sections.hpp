// Sections that writable sheets and readable snapshots share: name, state and merged
// ranges, written from and read into a SheetContent, and the cells block walk.
#pragma once

#include <cstdint>
#include <string_view>

#include "serial/form_sections.hpp"
#include "sheet.hpp"

namespace tabulon::serial {

// Name, State and Merges sections of `sheet`.
void write_sheet_identity(const SheetContent& sheet, FormWriter& head);

// True for the Name, State and Merges tags. read_identity_section reads such a section
// into `sheet`; false with `problem` set when its payload is malformed.
bool handles_identity(Tag tag) noexcept;
bool read_identity_section(const Section& section, SheetContent& sheet, const char*& problem);

// A Cells section's count, checked against the bytes left in the cells block.
bool read_cell_count(const Section& section, const FormReader& cells, std::uint64_t& count, const char*& problem);

// The whole payload of a section as one text.
bool read_whole_text(std::string_view payload, std::string_view& text);

}  // namespace tabulon::serial
