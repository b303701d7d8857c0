// Opening a file as a writable book: its worksheets in order with every cell (typed
// value, formula, the style id "xf<N>" of its format), merges, dimensions, comments and
// objects, and its defined names; the book keeps the file (KeptPackage) and each sheet
// its position in the file's sheet list; nothing counts as changed yet. Chart sheets and
// other sheets that are not worksheets stay in the kept file only.
#pragma once

#include <memory>
#include <string>

#include "book.hpp"
#include "result.hpp"
#include "xlsx/container/part_inflater.hpp"

namespace tabulon::xlsx {

[[nodiscard]] Result<BookRef> open_book(std::shared_ptr<const std::string> bytes, const InflateLimits& limits = {});

// The style id of a style number (Cell::style_number): "xf<N>", N its cell format index.
std::string style_id_of(std::uint32_t style_number);

}  // namespace tabulon::xlsx
