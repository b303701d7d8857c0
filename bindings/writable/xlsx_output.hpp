// Book.to_xlsx and Service.to_xlsx: the `file` argument (a path, or a binary file object
// with write()) and the `styles` mapping are converted first; the file is then built
// with the interpreter lock released. A file object receives the finished bytes only
// after the whole book was written successfully.
#pragma once

#include "book.hpp"
#include "py/args.hpp"
#include "py/owned.hpp"

namespace tabulon::bindings {

// Arguments: 0 `file`, 1 `styles` (optional), 2 `on_loss` (optional; Book.to_xlsx only).
py::Owned book_to_xlsx(const Book& book, const py::Args& args);

}  // namespace tabulon::bindings
