#include "search/range_queries.hpp"

#include <algorithm>

#include "coordinates.hpp"
#include "search/cell_scan.hpp"

namespace tabulon {

using cell_scan::cells_where;
using cell_scan::first_index;
using cell_scan::values_where;

CellRef find_cell_by_coords(std::uint32_t row, std::uint16_t col, CellList cells) {
    const std::size_t at = first_index(cells, [&](const CellData& d) { return d.row == row && d.column == col; });
    return at == kNotFound ? CellRef() : cells[at];
}

std::optional<std::string> find_value_by_coords(std::uint32_t row, std::uint16_t col, CellList cells) {
    // Only the found cell is rendered, in a second read after the parallel search.
    std::optional<std::string> value;
    const std::size_t at = first_index(cells, [&](const CellData& d) { return d.row == row && d.column == col; });
    if (at == kNotFound) return value;
    cells[at]->read([&](const CellData& d) {
        char buffer[kValueTextBufferSize];
        value.emplace(value_text_view(d.value, buffer));
    });
    return value;
}

LetterSearch find_cell_by_letter(std::string_view letter, CellList cells) {
    const std::optional<Coordinate> coordinate = parse_a1_coordinate(letter);
    if (!coordinate) return LetterSearch{true, nullptr};
    return LetterSearch{false, find_cell_by_coords(coordinate->row, coordinate->column, cells)};
}

std::vector<CellRef> find_cells_range_rows(std::uint32_t start_row, std::uint32_t end_row, CellList cells) {
    if (start_row > end_row) return {};
    return cells_where(cells, [&](const CellData& d) { return d.row >= start_row && d.row <= end_row; });
}

std::vector<CellRef> find_cells_range_cols(std::uint16_t start_col, std::uint16_t end_col, CellList cells) {
    if (start_col > end_col) return {};
    return cells_where(cells, [&](const CellData& d) { return d.column >= start_col && d.column <= end_col; });
}

std::vector<std::string> find_values_by_col_rows(std::uint16_t col, std::span<const std::uint32_t> rows,
                                                 CellList cells) {
    if (rows.empty()) return {};
    return values_where(cells, [&](const CellData& d) {
        return d.column == col && std::find(rows.begin(), rows.end(), d.row) != rows.end();
    });
}

std::vector<std::string> find_values_by_row_cols(std::uint32_t row, std::span<const std::uint16_t> cols,
                                                 CellList cells) {
    if (cols.empty()) return {};
    return values_where(cells, [&](const CellData& d) {
        return d.row == row && std::find(cols.begin(), cols.end(), d.column) != cols.end();
    });
}

}  // namespace tabulon
