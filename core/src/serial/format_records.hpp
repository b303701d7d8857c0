// The cell formats of a workbook read from a file (what Finder.styles shows), in the
// stored form: the Formats section's payload.
//   u64 count, u8 is_date each; u64 count, CellFormat each; u64 count, u32 style number
//   each; u64 count, differential CellFormat each.
// A CellFormat is its fields in declaration order: booleans and enumerations as u8,
// sizes as f64, rotation as i16, colours as u8 presence and u32, texts as form texts.
// Reading checks every enumeration, flag and text.
#pragma once

#include <string_view>

#include "serial/form_bytes.hpp"
#include "xlsx/parts/styles_reader.hpp"

namespace tabulon::serial {

void write_cell_formats(const xlsx::CellFormats& formats, FormWriter& out);
bool read_cell_formats(std::string_view payload, xlsx::CellFormats& formats);

}  // namespace tabulon::serial
