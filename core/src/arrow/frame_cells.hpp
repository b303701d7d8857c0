// Cells from Arrow data: what Sheet.write_frame files. A FramePlan is read from the
// stream's schema once (which columns are written, under which names, each checked to be
// a type a cell can hold); append_batch_cells then turns one record batch into new cell
// records. Values map as write_rows maps Python values; nulls give no cell. Producers'
// buffers are read in place and never written. Pure C++, no Python.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arrow/arrow_abi.hpp"
#include "sheet.hpp"

namespace tabulon {

struct FrameError {
    enum class Kind { Type, Value, Overflow } kind;
    std::string message;
};

struct FramePlan {
    bool is_struct = true;          // a record batch; else one plain array is one column
    std::vector<std::int64_t> fields;  // the schema's children written, in order
    std::vector<std::string> names;    // their header texts ("" for an unnamed index)
};

// Index columns (those a pandas frame's metadata lists) come first when keep_index holds
// and are left out otherwise.
std::optional<FrameError> plan_frame(const ArrowSchema& schema, bool keep_index, FramePlan& plan);

// Adds the batch's cells: its row i at row first_row + i, the plan's column k at column
// first_col + k. Positions past the sheet's limits are an Overflow error.
std::optional<FrameError> append_batch_cells(const ArrowSchema& schema, const ArrowArray& batch,
                                             const FramePlan& plan, std::uint64_t first_row,
                                             std::uint64_t first_col, CellBatch& out);

}  // namespace tabulon
