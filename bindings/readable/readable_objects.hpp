// Instance layouts of the three readable classes. Each holds core handles only and never
// a Python object: a Finder its snapshots in position order (never changed after
// construction, so read without locking), a ReadableSheet one snapshot, a ReadableCell
// one frozen cell record.
#pragma once

#include <vector>

#include "cell.hpp"
#include "module/types.hpp"
#include "py/instance.hpp"
#include "sheet.hpp"
#include "snapshot.hpp"

namespace tabulon::bindings {

// The snapshots, and their sheets again for the sheet lookups, which work on sheet lists.
struct FinderRecord {
    std::vector<SnapshotRef> snapshots;
    std::vector<SheetRef> sheets;
    std::vector<DefinedName> defined_names;  // read from a file; none for sources
};

using FinderObject = py::Instance<ClassOf<ClassId::Finder>, FinderRecord>;
using ReadableSheetObject = py::Instance<ClassOf<ClassId::ReadableSheet>, SnapshotRef>;
using ReadableCellObject = py::Instance<ClassOf<ClassId::ReadableCell>, CellRef>;

}  // namespace tabulon::bindings
