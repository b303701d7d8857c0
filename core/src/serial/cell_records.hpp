// One cell in the stored form: a record in the cells block and its texts in the texts
// block. The record is
//   u32 row, u16 column, u8 data type code, u8 value kind, u8 flags, then by kind:
//   Number f64, Integer i32, Bool u8 (0 or 1), DateTime i32 year, u32 nanosecond and
//   u8 month, day, hour, minute, second; Empty and Text nothing.
// Flags say which texts follow in the texts block, in this order: the Text value, the
// formula (1), the style (2), the hidden value (4), the data type text (8, exactly when
// the code is Other). Reading checks every field against what a cell can hold.
#pragma once

#include <cstdint>
#include <string_view>

#include "cell.hpp"
#include "serial/form_bytes.hpp"

namespace tabulon::serial {

// The smallest record: coordinate, code, kind and flags.
inline constexpr std::size_t kMinCellRecord = 9;

void write_cell_record(const CellData& data, FormWriter& cells, FormWriter& texts);

// Reads the next record into a new, unfrozen cell. On failure returns an empty handle and
// sets `problem` (a static text).
CellRef read_cell_record(FormReader& cells, FormReader& texts, const char*& problem);

}  // namespace tabulon::serial
