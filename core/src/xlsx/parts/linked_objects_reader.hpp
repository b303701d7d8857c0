// The report objects of a sheet kept outside its worksheet part, found through the
// sheet's relationships: hyperlink targets, tables, the drawing's images and the
// comments. Parts that are missing or of no use are passed over (as spreadsheet programs
// do); malformed ones are refused.
#pragma once

#include <string_view>

#include "result.hpp"
#include "sheet.hpp"
#include "xlsx/container/part_inflater.hpp"
#include "xlsx/container/zip_reader.hpp"
#include "xlsx/parts/sheet_objects_reader.hpp"

namespace tabulon::xlsx {

// Adds them to `sheet` (a snapshot's record, not yet published).
[[nodiscard]] Result<std::monostate> read_linked_objects(const ZipReader& zip, const InflateLimits& limits,
                                                         const std::string& sheet_part, const SheetPartLinks& links,
                                                         SheetContent& sheet);

}  // namespace tabulon::xlsx
