// Searches of one snapshot, with the answers the cell-list searches give over its ordered
// cells, but using what a snapshot keeps: containment scans its joined texts, row bands
// are index ranges (cells are ordered by row first) and coordinates are found through its
// row index. The snapshot is immutable, so nothing is locked; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"
#include "snapshot.hpp"

namespace tabulon::in_snapshot {

// The cell at (row, col) and its value text; null / nullopt when there is none.
CellRef first_cell_at(const Snapshot& snapshot, std::uint32_t row, std::uint16_t col);
std::optional<std::string> first_value_at(const Snapshot& snapshot, std::uint32_t row, std::uint16_t col);
// The cell at an A1 reference; an Error (ReferenceInvalid) for a reference without a
// column or a row.
Result<CellRef> cell_at_reference(const Snapshot& snapshot, std::string_view reference);

// Literal containment and trimmed equality, as in cell_search.hpp.
CellRef first_cell_containing(const Snapshot& snapshot, std::string_view needle);
std::vector<CellRef> cells_containing(const Snapshot& snapshot, std::string_view needle);
std::vector<CellRef> cells_equal_trimmed(const Snapshot& snapshot, std::string_view value);
std::vector<CellRef> cells_containing_up_to_column(const Snapshot& snapshot, std::string_view needle,
                                                   std::uint16_t col_stop);
std::vector<CellRef> cells_containing_up_to_row(const Snapshot& snapshot, std::string_view needle,
                                                std::uint32_t row_stop);

// Row bands and rectangles; absent range bounds default as in sheet_queries.hpp.
std::vector<CellRef> cells_in_rows(const Snapshot& snapshot, std::uint32_t start_row, std::uint32_t end_row);
std::vector<CellRef> cells_in_range(const Snapshot& snapshot, std::optional<std::uint32_t> start_row,
                                    std::optional<std::uint32_t> end_row, std::optional<std::uint16_t> start_col,
                                    std::optional<std::uint16_t> end_col);
std::vector<std::string> values_in_row_at_columns(const Snapshot& snapshot, std::uint32_t row,
                                                  std::span<const std::uint16_t> cols);

}  // namespace tabulon::in_snapshot
