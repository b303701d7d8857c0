// ReadableSheet.to_arrow: the sheet's table as typed columns behind the Arrow PyCapsule
// interface. Arguments are resolved against the header first; the columns are then built
// without the interpreter lock, in parallel by column.
#pragma once

#include "py/args.hpp"
#include "py/owned.hpp"
#include "readable/readable_objects.hpp"

namespace tabulon::bindings {

py::Owned readable_to_arrow(ReadableSheetObject* self, py::Args& args);

}  // namespace tabulon::bindings
