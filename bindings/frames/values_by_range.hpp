// get_values_by_range on Sheet and ReadableSheet: the cells inside the bounds as a list of
// rows of typed Python values (str, int, float, bool, datetime, None), the counterpart of
// write_rows. Rows run from the start bounds to the last row and column that hold a cell
// inside the bounds, so every row has the same length and write_rows(values, start_row,
// start_col) puts the same values back. No cell handle is made per cell.
#pragma once

#include "py/args.hpp"
#include "py/owned.hpp"
#include "readable/readable_objects.hpp"
#include "writable/writable_objects.hpp"

namespace tabulon::bindings {

py::Owned readable_values_by_range(ReadableSheetObject* self, py::Args& args);
py::Owned sheet_values_by_range(SheetObject* self, py::Args& args);

}  // namespace tabulon::bindings
