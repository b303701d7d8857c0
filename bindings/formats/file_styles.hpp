// The `styles` dict of a workbook read from a file (Finder.styles, Book.styles): every
// style id its cells use ("xf<N>") and every differential format ("dxf<N>"), each with
// what it sets beyond the workbook's default format. Call with the interpreter lock held.
#pragma once

#include <cstdint>
#include <span>

#include "py/owned.hpp"
#include "xlsx/parts/styles_reader.hpp"

namespace tabulon::bindings {

// `used`: style numbers (Cell::style_number), ascending, distinct; 0 and numbers beyond
// the formats are skipped. A null `formats` gives an empty dict.
py::Owned file_styles_dict(const xlsx::CellFormats* formats, std::span<const std::uint32_t> used);

}  // namespace tabulon::bindings
