/*
 * Carries out the in_snapshot searches using the snapshot's own indexes: coordinate lookups go
 * through index_of, containment and trimmed equality through the snapshot's scans, and row-limited
 * queries narrow its ordered cell list to a contiguous index range from row_band. When a query
 * also filters or picks columns, the narrowed span is handed to the cell-list searches of
 * range_queries, so both routes apply the same tests.
 */
#include "search/snapshot_search.hpp"

#include <utility>

#include "coordinates.hpp"
#include "search/range_queries.hpp"
#include "search/sheet_queries.hpp"

namespace tabulon::in_snapshot {

namespace {

// Maps an optional index to the cell at that position in cells(), or to null.
CellRef cell_of(const Snapshot& snapshot, std::optional<std::size_t> index) {
    return index ? snapshot.cells()[*index] : CellRef();
}

// row_band gives a half-open [begin, end) index pair; because cells are ordered by row first, the
// subspan holds exactly the band's cells.
CellList band(const Snapshot& snapshot, std::uint32_t start_row, std::uint32_t end_row) {
    const auto [begin, end] = snapshot.row_band(start_row, end_row);
    return snapshot.cells().subspan(begin, end - begin);
}

}  // namespace

CellRef first_cell_at(const Snapshot& snapshot, std::uint32_t row, std::uint16_t col) {
    return cell_of(snapshot, snapshot.index_of(row, col));
}

std::optional<std::string> first_value_at(const Snapshot& snapshot, std::uint32_t row, std::uint16_t col) {
    const std::optional<std::size_t> at = snapshot.index_of(row, col);
    if (!at) return std::nullopt;
    // The text comes from the snapshot's stored texts at the found index and is copied out; the
    // cell itself is not read.
    return std::string(snapshot.text(*at));
}

Result<CellRef> cell_at_reference(const Snapshot& snapshot, std::string_view reference) {
    Result<Coordinate> at = read_a1_reference(reference);
    // A malformed reference returns its parse error before any lookup.
    if (!at) return at.error();
    return first_cell_at(snapshot, at.value().row, at.value().column);
}

CellRef first_cell_containing(const Snapshot& snapshot, std::string_view needle) {
    return cell_of(snapshot, snapshot.first_containing(needle));
}

std::vector<CellRef> cells_containing(const Snapshot& snapshot, std::string_view needle) {
    return snapshot.cells_containing(needle);
}

std::vector<CellRef> cells_equal_trimmed(const Snapshot& snapshot, std::string_view value) {
    return snapshot.cells_equal_trimmed(value);
}

std::vector<CellRef> cells_containing_up_to_column(const Snapshot& snapshot, std::string_view needle,
                                                   std::uint16_t col_stop) {
    std::vector<CellRef> cells = snapshot.cells_containing(needle);
    // The containment scan covers every column; cells past col_stop are removed afterwards, and
    // erase_if keeps the others in list order.
    std::erase_if(cells, [&](const CellRef& cell) { return cell->coordinate().column > col_stop; });
    return cells;
}

std::vector<CellRef> cells_containing_up_to_row(const Snapshot& snapshot, std::string_view needle,
                                                std::uint32_t row_stop) {
    // Rows are contiguous, so the scan is bounded to the indices from 0 up to the end of the band
    // of rows 0..row_stop instead of filtering afterwards.
    return snapshot.cells_containing(needle, 0, snapshot.row_band(0, row_stop).second);
}

std::vector<CellRef> cells_in_rows(const Snapshot& snapshot, std::uint32_t start_row, std::uint32_t end_row) {
    const CellList cells = band(snapshot, start_row, end_row);
    // Copies the band's references into a new vector.
    return std::vector<CellRef>(cells.begin(), cells.end());
}

std::vector<CellRef> cells_in_range(const Snapshot& snapshot, std::optional<std::uint32_t> start_row,
                                    std::optional<std::uint32_t> end_row, std::optional<std::uint16_t> start_col,
                                    std::optional<std::uint16_t> end_col) {
    // Rows are narrowed by index range first, then cells_in_columns filters columns; with every
    // bound absent this means rows 1..1048576 and columns 1..16384.
    return cells_in_columns(start_col.value_or(1), end_col.value_or(kDefaultEndColumn),
                            band(snapshot, start_row.value_or(1), end_row.value_or(kDefaultEndRow)));
}

std::vector<std::string> values_in_row_at_columns(const Snapshot& snapshot, std::uint32_t row,
                                                  std::span<const std::uint16_t> cols) {
    // Only the single-row band is passed, so values_where tests that row's cells alone.
    return tabulon::values_in_row_at_columns(row, cols, band(snapshot, row, row));
}

}  // namespace tabulon::in_snapshot
