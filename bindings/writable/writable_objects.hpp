// Instance layouts of the writable classes. Book, Cell and Comment objects hold one core
// handle each, a Sheet its sheet and its book; a Service holds its connection object (visited by the garbage
// collector, so a cycle through it is collected) and a handle on its own book, which never
// changes after construction.
#pragma once

#include <utility>

#include "book.hpp"
#include "cell.hpp"
#include "comment.hpp"
#include "module/types.hpp"
#include "py/instance.hpp"
#include "sheet.hpp"

namespace tabulon::bindings {

struct ServicePayload {
    py::Owned conn_db;  // empty only after the garbage collector cleared it
    BookRef book;

    int traverse(visitproc visit, void* arg) const {
        Py_VISIT(conn_db.get());
        return 0;
    }
    void clear() noexcept { conn_db.reset(); }
};

using ServiceObject = py::Instance<ClassOf<ClassId::Service>, ServicePayload>;
using BookObject = py::Instance<ClassOf<ClassId::Book>, BookRef>;
// A Sheet object also holds its book, so that it is pickled (and copied) with it.
struct SheetHandle : SheetRef {
    SheetHandle(SheetRef sheet, BookRef owner) noexcept : SheetRef(std::move(sheet)), book(std::move(owner)) {}
    BookRef book;
};

using SheetObject = py::Instance<ClassOf<ClassId::Sheet>, SheetHandle>;
using CellObject = py::Instance<ClassOf<ClassId::Cell>, CellRef>;
using CommentObject = py::Instance<ClassOf<ClassId::Comment>, CommentRef>;

}  // namespace tabulon::bindings
