// Typed columns built from a snapshot's cells: the data behind a sheet's Arrow export.
// frame_shape finds the header, the data rows and the columns a sheet's table spans;
// build_columns fills one typed column per requested sheet column, in parallel by column,
// reading the frozen cells in place (no lock, no allocation per cell besides the growth of
// a text column's data). Pure C++, no Python.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "result.hpp"
#include "snapshot.hpp"

namespace tabulon {

enum class ColumnType : std::uint8_t { Null, Int64, Float64, Bool, Timestamp, String };

// "int64", "float64", "bool", "timestamp[ms]", "string", "null".
const char* column_type_name(ColumnType type) noexcept;

struct FrameRequest {
    std::optional<std::uint32_t> header_row;  // nullopt: no header, columns named by letter
    std::uint32_t skip_rows = 0;              // rows left out between the header and the data
    std::optional<std::uint32_t> n_rows;      // at most this many data rows
};

struct FrameShape {
    std::uint32_t first_row = 0;  // the first data row
    std::uint32_t row_count = 0;  // data rows, up to the last one holding a cell
    std::uint16_t first_col = 1;
    std::uint16_t last_col = 0;   // below first_col: no columns
    // One per column from first_col to last_col: the header text, or the column's letter
    // where the header is empty or missing; repeated names get "_1", "_2", ...
    std::vector<std::string> names;
};

FrameShape frame_shape(const Snapshot& snapshot, const FrameRequest& request);

struct ColumnRequest {
    std::uint16_t column;                    // sheet column
    std::string name;
    std::optional<ColumnType> type;          // nullopt: inferred from the cells
};

// One column's Arrow buffers. Nulls are cleared bits of `validity` (empty when there is no
// null); Int64, Float64 and Timestamp values are 8-byte words; Bool values are bits of
// `bits`; String values are `text` cut by `offsets32` (or `offsets64` when the text
// passes 2^31 - 1 bytes).
struct BuiltColumn {
    std::string name;
    ColumnType type = ColumnType::Null;
    std::int64_t null_count = 0;
    std::vector<std::uint8_t> validity;
    std::vector<std::int64_t> words;
    std::vector<std::uint8_t> bits;
    std::vector<std::int32_t> offsets32;
    std::vector<std::int64_t> offsets64;
    std::string text;
};

struct ColumnTable {
    std::int64_t row_count = 0;
    std::vector<BuiltColumn> columns;
};

// The columns over rows [first_row, first_row + row_count). Inference per column: only
// integers (whole numbers within 2^53 count as integers) give Int64, only numbers
// Float64, only booleans Bool, only date-times Timestamp (milliseconds), no cell at all
// Null, anything else String (each cell's value text). A requested type that some cell
// cannot take is an Error (ContentInvalid) naming the column and the cell.
Result<ColumnTable> build_columns(const Snapshot& snapshot, std::uint32_t first_row, std::uint32_t row_count,
                                  const std::vector<ColumnRequest>& columns);

}  // namespace tabulon
