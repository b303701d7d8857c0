// Bulk writing on Sheet: write_rows and append. Every item is converted into a new,
// unshared cell record before the sheet is locked; they are then filed under one lock,
// so a call that fails on any item leaves the sheet exactly as it was. No Cell objects
// are made.
#pragma once

#include "py/args.hpp"
#include "py/owned.hpp"
#include "writable/writable_objects.hpp"

namespace tabulon::bindings {

py::Owned sheet_write_rows(SheetObject* self, py::Args& args);
py::Owned sheet_append(SheetObject* self, py::Args& args);

}  // namespace tabulon::bindings
