// Instance layouts of the three readable classes. Each holds core handles only and never
// a Python object: a Finder its snapshots in position order (never changed after
// construction, so read without locking), a ReadableSheet one snapshot, a ReadableCell
// one frozen cell record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cell.hpp"
#include "module/types.hpp"
#include "py/instance.hpp"
#include "sheet.hpp"
#include "snapshot.hpp"
#include "xlsx/parts/styles_reader.hpp"

namespace tabulon::bindings {

// The snapshots, and their sheets again for the sheet lookups, which work on sheet lists;
// the formats of the workbook read (none for snapshots of sources).
struct FinderRecord {
    std::vector<SnapshotRef> snapshots;
    std::vector<SheetRef> sheets;
    std::shared_ptr<const xlsx::CellFormats> formats;
    std::vector<DefinedName> defined_names;  // read from a file; none for sources
};

// "xf<N>" for style number N + 1 (Cell::style_number).
inline std::string style_id_text(std::uint32_t style_number) { return "xf" + std::to_string(style_number - 1); }

using FinderObject = py::Instance<ClassOf<ClassId::Finder>, FinderRecord>;
using ReadableSheetObject = py::Instance<ClassOf<ClassId::ReadableSheet>, SnapshotRef>;
using ReadableCellObject = py::Instance<ClassOf<ClassId::ReadableCell>, CellRef>;

}  // namespace tabulon::bindings
