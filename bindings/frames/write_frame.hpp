// Sheet.write_frame: the columns of any object with __arrow_c_stream__ (or
// __arrow_c_array__) written as cells. The stream is moved out of its capsule and
// released here; every batch is converted into new cell records without the interpreter
// lock, and all of them are filed under one sheet lock, so a failed call changes nothing.
#pragma once

#include "py/args.hpp"
#include "py/owned.hpp"
#include "writable/writable_objects.hpp"

namespace tabulon::bindings {

py::Owned sheet_write_frame(SheetObject* self, py::Args& args);

}  // namespace tabulon::bindings
