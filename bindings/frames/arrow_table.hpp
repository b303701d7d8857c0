// tabulon.readable._ArrowTable: the typed columns of a sheet, handed to frame libraries
// through the Arrow PyCapsule interface (__arrow_c_schema__, __arrow_c_stream__). Each
// call exports fresh structures sharing the immutable columns, so the object may be read
// any number of times; each capsule releases what it still holds when it is destroyed.
#pragma once

#include "arrow/arrow_export.hpp"
#include "module/types.hpp"
#include "py/instance.hpp"

namespace tabulon::bindings {

using ArrowTableObject = py::Instance<ClassOf<ClassId::ArrowTable>, SharedColumnTable>;

}  // namespace tabulon::bindings
