// Copying worksheet sources into native snapshots (see snapshot.hpp): frozen Cell records
// in row-then-column order (taken as listed when the source lists its cells in that order,
// as readers do, else sorted once, the last of a repeated coordinate winning), their keys
// and value texts, and a Sheet record with the name, state and merged ranges. Runs on the
// calling thread with the interpreter attached; nothing of a failed build survives, and
// the finished snapshot refers to no Python object.
#pragma once

#include "py/python.hpp"
#include "snapshot.hpp"
#include "readable/source_fields.hpp"

namespace tabulon::bindings {

// The snapshot of one sheet source, `position` being its index in Finder's list (used in
// error messages). Throws PythonError with the source's or the conversion's exception.
SnapshotRef build_readable_sheet(PyObject* source, Py_ssize_t position);

// One frozen cell from a cell source; its value text is appended to `texts`. The value is
// parsed unless data_type is exactly "s"; data_type is kept as the source gave it.
CellRef build_readable_cell(PyObject* source, FieldPlace where, JoinedTexts& texts);

}  // namespace tabulon::bindings
