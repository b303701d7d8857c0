// The search methods of Sheet. Each converts its arguments, then holds the sheet's shared
// lock while the search runs over the sheet's ordered cells (or probes its map) and the
// found cells' handles are taken; the interpreter lock stays held throughout. Found
// cells become new, live Cell objects after the sheet's lock is released.
#pragma once

#include "py/args.hpp"
#include "py/owned.hpp"
#include "writable_objects.hpp"

namespace tabulon::bindings {

// Also serves find_cell_by_str: containment, not the text equality of find_cells_by_str.
py::Owned sheet_find_cell_by_regex(SheetObject* self, py::Args& args);
py::Owned sheet_find_cell_by_letter(SheetObject* self, py::Args& args);
py::Owned sheet_find_cells_by_regex(SheetObject* self, py::Args& args);
py::Owned sheet_find_cells_by_str(SheetObject* self, py::Args& args);
py::Owned sheet_find_cells_for_rows_by_regex(SheetObject* self, py::Args& args);
py::Owned sheet_find_cells_for_cols_by_regex(SheetObject* self, py::Args& args);
py::Owned sheet_find_cells_multi_regex(SheetObject* self, py::Args& args);
py::Owned sheet_find_cells_between_regex(SheetObject* self, py::Args& args);
py::Owned sheet_find_cells_range_rows(SheetObject* self, py::Args& args);
py::Owned sheet_find_cells_range_cols(SheetObject* self, py::Args& args);
py::Owned sheet_find_value_by_coords(SheetObject* self, py::Args& args);

}  // namespace tabulon::bindings
