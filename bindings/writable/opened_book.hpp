// Book.from_xlsx and Book.styles: a writable book opened from a file, which keeps the
// file for saving it again, and the formats that file defines.
#pragma once

#include "book.hpp"
#include "py/args.hpp"
#include "py/owned.hpp"
#include "py/python.hpp"

namespace tabulon::bindings {

// Argument 0 is `file` (as for Finder.from_xlsx); a new instance of `type`.
py::Owned book_from_xlsx(PyTypeObject* type, py::Args& args);
// The `styles` dict of the file a book was opened from; empty for any other book.
py::Owned book_file_styles(const Book& book);

}  // namespace tabulon::bindings
