// Panes, autofilter, report objects and defined names in the stored form.
// The Objects section's payload:
//   u8 flags (1 freeze panes, 2 split panes, 4 autofilter); then, as flagged, u32 row,
//   u16 column; f64 y, f64 x; an area; then u64 count of objects, each u8 kind, an area
//   and its options.
// An area is u32 start_row, u32 end_row, u16 start_col, u16 end_col with start <= end.
// Options are u32 count, then per item a text key and a typed value: u8 type (0 none,
// 1 bool u8, 2 i64, 3 f64, 4 text, 5 bytes, 6 u64 count of texts, 7 u64 count of
// nested options). The bytes of a Bytes value (an image) lie in the texts block, as a
// length header and the raw bytes, so that a large image travels with the other large
// block; the head keeps only the type.
// The DefinedNames payload: u64 count, each text name, text refers_to, u8 scoped
// (then text sheet), u8 hidden.
#pragma once

#include <string_view>
#include <vector>

#include "report_objects.hpp"
#include "serial/form_bytes.hpp"

namespace tabulon::serial {

void write_sheet_objects(const SheetObjects& objects, FormWriter& head, FormWriter& texts);
// Reads into `objects` (empty); false when the payload or the image bytes are malformed.
bool read_sheet_objects(std::string_view payload, FormReader& texts, SheetObjects& objects);

void write_defined_names(const std::vector<DefinedName>& names, FormWriter& head);
bool read_defined_names(std::string_view payload, std::vector<DefinedName>& names);

}  // namespace tabulon::serial
