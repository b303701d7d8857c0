// The sheet operations and exports that Book and Service share: each converts its
// arguments first, then locks the core book (write for additions, read otherwise), and
// wraps the resulting sheets in new Sheet objects after every core lock is released.
#pragma once

#include "book.hpp"
#include "py/args.hpp"
#include "py/owned.hpp"

namespace tabulon::bindings {

// Argument 0 of `args` is `name` (add_sheet, get_sheet_name), `sheet` (copy_sheet) or
// `idx` (get_sheet_index).
py::Owned book_add_sheet(Book& book, const py::Args& args);
py::Owned book_copy_sheet(Book& book, const py::Args& args);
py::Owned book_get_sheet_index(const Book& book, const py::Args& args);
py::Owned book_get_sheet_name(const Book& book, const py::Args& args);
// A new list of new Sheet objects, in book order.
py::Owned book_sheets(const Book& book);
std::size_t book_sheet_count(const Book& book);
// The JSON text as str; ValueError with the writer's message on failure.
py::Owned book_to_json(const Book& book);
// json.loads of that text, called after every core lock is released.
py::Owned book_to_dict(const Book& book);
// Imports json for to_dict (at module creation, so that no call imports).
void cache_json_loads();

}  // namespace tabulon::bindings
