/*
 * Wraps the text tests into the parallel scans. The marker searches are a single sequential pass
 * instead, because whether a cell is a marker depends on the inside flag left by the cells before
 * it. That pass records each marker's list index and row. marker_cells maps the indexes back to
 * handles, and cells_between_markers uses the rows to bound a parallel filter.
 */
#include "search/cell_search.hpp"

#include <limits>

#include "search/cell_scan.hpp"
#include "search/text_match.hpp"

namespace tabulon {

namespace {

using cell_scan::cells_where;
using cell_scan::first_cell;

// The index picks the handle out of a list that may repeat cells. The row is taken during the same
// locked read, so the band needs no second read.
struct Marker {
    std::size_t index;
    std::uint32_t row;
};

// The sequential marker scan; stops once `max_markers` were reported.
std::vector<Marker> scan_markers(const LiteralPattern& before, const LiteralPattern& after, CellList cells,
                                 std::size_t max_markers) {
    std::vector<Marker> markers;
    bool inside = false;
    // The cap is checked before each cell and a cell adds at most one marker, so no more than
    // max_markers are returned.
    for (std::size_t i = 0; i < cells.size() && markers.size() < max_markers; ++i) {
        cell_scan::prefetch_ahead(cells, i);
        if (!cells[i]) continue;
        cells[i]->read([&](const CellData& data) {
            char buffer[kValueTextBufferSize];
            const std::string_view text = value_text_view(data.value, buffer);
            // While outside, opening takes priority. With before "START" and after "END", the
            // cells "START", "x", "END", "END" give markers at 0 and 2; the last "END" is skipped
            // because the scan is outside by then.
            if (!inside && before.found_in(text)) {
                inside = true;
            } else if (inside && after.found_in(text)) {
                inside = false;
            } else {
                return;
            }
            markers.push_back({i, data.row});
        });
    }
    return markers;
}

}  // namespace

CellRef first_cell_equal_trimmed(std::string_view value, CellList cells) {
    return first_cell(cells, EqualsTrimmedText(value));
}

std::vector<CellRef> cells_equal_trimmed(std::string_view value, CellList cells) {
    return cells_where(cells, EqualsTrimmedText(value));
}

CellRef first_cell_containing(std::string_view needle, CellList cells) {
    return first_cell(cells, ContainsText(needle));
}

std::vector<CellRef> cells_containing(std::string_view needle, CellList cells) {
    return cells_where(cells, ContainsText(needle));
}

std::vector<CellRef> cells_containing_up_to_column(std::string_view needle, std::uint16_t col_stop, CellList cells) {
    const ContainsText test(needle);
    // The column comparison short-circuits, so the text test runs only on cells within the bound.
    return cells_where(cells, [&](const CellData& data) { return data.column <= col_stop && test(data); });
}

std::vector<CellRef> cells_containing_up_to_row(std::string_view needle, std::uint32_t row_stop, CellList cells) {
    const ContainsText test(needle);
    return cells_where(cells, [&](const CellData& data) { return data.row <= row_stop && test(data); });
}

std::vector<CellRef> marker_cells(std::string_view before, std::string_view after, CellList cells) {
    const std::vector<Marker> markers =
        scan_markers(LiteralPattern(before), LiteralPattern(after), cells, std::numeric_limits<std::size_t>::max());
    std::vector<CellRef> result;
    result.reserve(markers.size());
    for (const Marker& m : markers) result.push_back(cells[m.index]);
    return result;
}

std::vector<CellRef> cells_between_markers(std::string_view before, std::string_view after, CellList cells) {
    // Markers after the second do not change the band, so the scan can stop there.
    const std::vector<Marker> markers = scan_markers(LiteralPattern(before), LiteralPattern(after), cells, 2);
    if (markers.empty()) return {};
    const std::uint32_t low = markers[0].row;
    // With one marker, the band runs from its row to the largest row. Markers on rows 5 and 9 give
    // rows 5 to 9.
    const std::uint32_t high = markers.size() > 1 ? markers[1].row : std::numeric_limits<std::uint32_t>::max();
    // Markers come in list order, not row order, so an opener on row 9 and a closer on row 5 leave
    // the band empty.
    if (low > high) return {};
    return cells_where(cells, [&](const CellData& data) { return data.row >= low && data.row <= high; });
}

}  // namespace tabulon
