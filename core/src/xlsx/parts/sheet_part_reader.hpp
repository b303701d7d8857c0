// One worksheet part straight into a snapshot: cells with a value or a formula (typed by
// their cell type and, for numbers, by whether their format shows a date), shared
// formulas expanded for each cell, merged ranges in file order. Cell and row positions
// come from their `r` attributes or, without them, from document order; <dimension> is
// not consulted. Runs on any thread; touches only its own data and the read-only tables.
#pragma once

#include <cstddef>
#include <string_view>

#include "result.hpp"
#include "snapshot.hpp"
#include "xlsx/parts/shared_strings_reader.hpp"
#include "xlsx/parts/sheet_objects_reader.hpp"
#include "xlsx/parts/styles_reader.hpp"

namespace tabulon::xlsx {

struct SheetTables {
    const SharedStrings* strings = nullptr;
    const CellFormats* formats = nullptr;
    bool date1904 = false;
    // Parts at least this large are read in chunks of rows on the pool.
    std::size_t parallel_bytes = std::size_t{2} << 20;
    // The workbook names a shared-string part the package lacks.
    bool strings_missing = false;
};

// The report objects of the part go into the snapshot's sheet record; `links`, when
// given, receives the relationship ids of those kept in other parts.
[[nodiscard]] Result<SnapshotRef> read_sheet_part(std::string_view xml, std::string_view part, std::string name,
                                                  std::string state, const SheetTables& tables,
                                                  SheetPartLinks* links = nullptr);

// "B12" -> (12, 2); false when malformed or out of range.
bool parse_cell_reference(std::string_view text, std::uint32_t& row, std::uint16_t& column) noexcept;

}  // namespace tabulon::xlsx
