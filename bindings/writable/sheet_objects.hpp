// The report-object members of Sheet (panes, autofilter, hyperlinks, images, conditional
// formats, data validations, tables) and Book.define_name. Each converts and checks its
// arguments by the vocabularies before the sheet is locked, so a refused call changes
// nothing; what depends on the whole book (names, overlaps, style ids) is checked when
// the book is written.
#pragma once

#include "py/args.hpp"
#include "py/owned.hpp"
#include "writable/writable_objects.hpp"

namespace tabulon::bindings {

py::Owned sheet_set_freeze_panes(SheetObject* self, py::Args& args);
py::Owned sheet_set_split_panes(SheetObject* self, py::Args& args);
py::Owned sheet_set_autofilter(SheetObject* self, py::Args& args);
py::Owned sheet_add_hyperlink(SheetObject* self, py::Args& args);
py::Owned sheet_add_image(SheetObject* self, py::Args& args);
py::Owned sheet_add_conditional_format(SheetObject* self, py::Args& args);
py::Owned sheet_add_data_validation(SheetObject* self, py::Args& args);
py::Owned sheet_add_table(SheetObject* self, py::Args& args);

py::Owned sheet_freeze_panes(SheetObject* self);
py::Owned sheet_split_panes(SheetObject* self);
py::Owned sheet_autofilter(SheetObject* self);
py::Owned sheet_hyperlinks(SheetObject* self);
py::Owned sheet_images(SheetObject* self);
py::Owned sheet_conditional_formats(SheetObject* self);
py::Owned sheet_data_validations(SheetObject* self);
py::Owned sheet_tables(SheetObject* self);

// Arguments: name, refers_to, sheet=None.
py::Owned book_define_name(Book& book, const py::Args& args);
py::Owned book_defined_names(const Book& book);

}  // namespace tabulon::bindings
