// Pickling and deep copies of Book, Sheet, Finder, ReadableSheet and ReadableCell through
// the core's stored form (core/src/serial/). __reduce_ex__ gives
// (tabulon._tabulon._restore, (head, cells, texts)); from protocol 5 on, a large block
// goes as a PickleBuffer, so a pickler with a buffer_callback hands it over out of band.
// _restore checks the form as untrusted input (ValueError) and makes new objects; a Sheet
// comes back as the same sheet of a new copy of its book. __deepcopy__ goes through the
// same form without making Python bytes. Saving and loading release the interpreter lock.
#pragma once

#include <span>

#include "py/args.hpp"
#include "py/owned.hpp"
#include "readable/readable_objects.hpp"
#include "writable/writable_objects.hpp"

namespace tabulon::bindings {

py::Owned book_reduce(BookObject* self, py::Args& args);
py::Owned book_deepcopy(BookObject* self, py::Args& args);
py::Owned sheet_reduce(SheetObject* self, py::Args& args);
py::Owned sheet_deepcopy(SheetObject* self, py::Args& args);
py::Owned finder_reduce(FinderObject* self, py::Args& args);
py::Owned finder_deepcopy(FinderObject* self, py::Args& args);
py::Owned readable_sheet_reduce(ReadableSheetObject* self, py::Args& args);
py::Owned readable_sheet_deepcopy(ReadableSheetObject* self, py::Args& args);
py::Owned readable_cell_reduce(ReadableCellObject* self, py::Args& args);
py::Owned readable_cell_deepcopy(ReadableCellObject* self, py::Args& args);

// _restore(head, cells, texts): private, in tabulon._tabulon (not in __all__).
std::span<PyMethodDef> pickling_functions();

}  // namespace tabulon::bindings
