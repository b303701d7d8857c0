// Copying worksheet sources into native snapshots: a Sheet record whose cells are Cell
// records frozen before the sheet is published, wrapped in a Snapshot whose ordered cells
// are fixed here (taken as given when the source lists its cells in order, which readers
// do, else sorted once), so searches on a snapshot never sort. Runs on the calling thread
// with the interpreter attached; nothing of a failed build survives, and the finished
// snapshot refers to no Python object.
#pragma once

#include "py/python.hpp"
#include "readable/snapshot.hpp"
#include "readable/source_fields.hpp"

namespace tabulon::bindings {

// The snapshot of one sheet source, `position` being its index in Finder's list (used in
// error messages). Throws PythonError with the source's or the conversion's exception.
SnapshotRef build_readable_sheet(PyObject* source, Py_ssize_t position);

// One frozen cell from a cell source. The value is parsed unless data_type is exactly "s";
// data_type is kept as the source gave it.
CellRef build_readable_cell(PyObject* source, FieldPlace where);

}  // namespace tabulon::bindings
