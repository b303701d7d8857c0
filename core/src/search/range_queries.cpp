/*
 * Answers position queries over a cell list: an A1 reference is parsed into a coordinate before
 * any cell is read, single-cell lookups take the first list index whose row and column both match,
 * and band and pick-list queries filter the whole list. The scans go through cell_scan's
 * first_index, cells_where and values_where, each given a predicate over CellData. Forms that
 * return values render texts; the others return cell references.
 */
#include "search/range_queries.hpp"

#include <algorithm>

#include "coordinates.hpp"
#include "search/cell_scan.hpp"

namespace tabulon {

using cell_scan::cells_where;
using cell_scan::first_index;
using cell_scan::values_where;

// parse_a1_coordinate yields nullopt when the text lacks column letters or a row number; the
// message quotes the rejected reference as given.
Result<Coordinate> read_a1_reference(std::string_view reference) {
    const std::optional<Coordinate> coordinate = parse_a1_coordinate(reference);
    if (!coordinate)
        return Error{ErrorCode::ReferenceInvalid,
                     "invalid A1 reference '" + std::string(reference) +
                         "': expected column letters followed by a row number, such as 'B3'"};
    return *coordinate;
}

// Both coordinates must match; when no index is found, a default-constructed CellRef is the null
// answer.
CellRef first_cell_at(std::uint32_t row, std::uint16_t col, CellList cells) {
    const std::optional<std::size_t> at =
        first_index(cells, [&](const CellData& d) { return d.row == row && d.column == col; });
    return at ? cells[*at] : CellRef();
}

std::optional<std::string> first_value_at(std::uint32_t row, std::uint16_t col, CellList cells) {
    // Only the found cell is rendered, in a second read after the parallel search.
    std::optional<std::string> value;
    const std::optional<std::size_t> at =
        first_index(cells, [&](const CellData& d) { return d.row == row && d.column == col; });
    // No cell at the position gives nullopt, which callers can tell apart from a cell whose text
    // is empty.
    if (!at) return value;
    // The text is rendered into a stack buffer inside the read and copied into the string by
    // emplace before the buffer goes out of scope.
    cells[*at]->read([&](const CellData& d) {
        char buffer[kValueTextBufferSize];
        value.emplace(value_text_view(d.value, buffer));
    });
    return value;
}

Result<CellRef> cell_at_reference(std::string_view reference, CellList cells) {
    const Result<Coordinate> at = read_a1_reference(reference);
    // A malformed reference returns its parse error before first_cell_at scans anything, so even
    // an empty list yields the error.
    if (!at) return at.error();
    return first_cell_at(at.value().row, at.value().column, cells);
}

std::vector<CellRef> cells_in_rows(std::uint32_t start_row, std::uint32_t end_row, CellList cells) {
    // An inverted band, such as rows 5..2, returns empty without scanning.
    if (start_row > end_row) return {};
    return cells_where(cells, [&](const CellData& d) { return d.row >= start_row && d.row <= end_row; });
}

std::vector<CellRef> cells_in_columns(std::uint16_t start_col, std::uint16_t end_col, CellList cells) {
    // An inverted band, such as columns 9..3, returns empty without scanning.
    if (start_col > end_col) return {};
    return cells_where(cells, [&](const CellData& d) { return d.column >= start_col && d.column <= end_col; });
}

std::vector<std::string> values_in_column_at_rows(std::uint16_t col, std::span<const std::uint32_t> rows,
                                                 CellList cells) {
    // An empty pick list can match no cell, so the scan is skipped.
    if (rows.empty()) return {};
    return values_where(cells, [&](const CellData& d) {
        // std::find is linear in rows, and each cell is tested once, so rows {3, 3} still yield
        // the column's row-3 cell a single time.
        return d.column == col && std::find(rows.begin(), rows.end(), d.row) != rows.end();
    });
}

std::vector<std::string> values_in_row_at_columns(std::uint32_t row, std::span<const std::uint16_t> cols,
                                                 CellList cells) {
    if (cols.empty()) return {};
    return values_where(cells, [&](const CellData& d) {
        return d.row == row && std::find(cols.begin(), cols.end(), d.column) != cols.end();
    });
}

}  // namespace tabulon
