#include "search/cell_search.hpp"

#include <limits>

#include "search/cell_scan.hpp"
#include "search/text_match.hpp"

namespace tabulon {

namespace {

using cell_scan::cells_where;
using cell_scan::first_cell;

// Literal patterns cannot fail to prepare; a pattern engine with limits would return its
// Error from here, before any cell is read.
Result<ContainsText> prepare_pattern(std::string_view pattern) { return ContainsText(pattern); }

struct Marker {
    std::size_t index;
    std::uint32_t row;
};

// The sequential marker scan; stops once `max_markers` were reported.
std::vector<Marker> scan_markers(const LiteralPattern& before, const LiteralPattern& after, CellList cells,
                                 std::size_t max_markers) {
    std::vector<Marker> markers;
    bool inside = false;
    for (std::size_t i = 0; i < cells.size() && markers.size() < max_markers; ++i) {
        cell_scan::prefetch_ahead(cells, i);
        if (!cells[i]) continue;
        cells[i]->read([&](const CellData& data) {
            char buffer[kValueTextBufferSize];
            const std::string_view text = value_text_view(data.value, buffer);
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

CellRef find_cell_by_str(std::string_view value, CellList cells) {
    return first_cell(cells, EqualsTrimmedText(value));
}

std::vector<CellRef> find_cells_by_str(std::string_view value, CellList cells) {
    return cells_where(cells, EqualsTrimmedText(value));
}

Result<CellRef> find_cell_by_regex(std::string_view regex, CellList cells) {
    auto contains = prepare_pattern(regex);
    if (!contains) return contains.error();
    return first_cell(cells, contains.value());
}

Result<std::vector<CellRef>> find_cells_by_regex(std::string_view regex, CellList cells) {
    auto contains = prepare_pattern(regex);
    if (!contains) return contains.error();
    return cells_where(cells, contains.value());
}

Result<std::vector<CellRef>> find_cells_for_rows_by_regex(std::string_view regex, std::uint16_t col_stop,
                                                          CellList cells) {
    auto contains = prepare_pattern(regex);
    if (!contains) return contains.error();
    const ContainsText& test = contains.value();
    return cells_where(cells, [&](const CellData& data) { return data.column <= col_stop && test(data); });
}

Result<std::vector<CellRef>> find_cells_for_cols_by_regex(std::string_view regex, std::uint32_t row_stop,
                                                          CellList cells) {
    auto contains = prepare_pattern(regex);
    if (!contains) return contains.error();
    const ContainsText& test = contains.value();
    return cells_where(cells, [&](const CellData& data) { return data.row <= row_stop && test(data); });
}

Result<std::vector<CellRef>> find_cells_multi_regex(std::string_view before_regex, std::string_view after_regex,
                                                    CellList cells) {
    auto before = prepare_pattern(before_regex);
    if (!before) return before.error();
    auto after = prepare_pattern(after_regex);
    if (!after) return after.error();
    const std::vector<Marker> markers = scan_markers(before.value().pattern(), after.value().pattern(), cells,
                                                     std::numeric_limits<std::size_t>::max());
    std::vector<CellRef> result;
    result.reserve(markers.size());
    for (const Marker& m : markers) result.push_back(cells[m.index]);
    return result;
}

Result<std::vector<CellRef>> find_cells_between_regex(std::string_view before_regex, std::string_view after_regex,
                                                      CellList cells) {
    auto before = prepare_pattern(before_regex);
    if (!before) return before.error();
    auto after = prepare_pattern(after_regex);
    if (!after) return after.error();
    // Markers after the second do not change the band, so the scan can stop there.
    const std::vector<Marker> markers = scan_markers(before.value().pattern(), after.value().pattern(), cells, 2);
    if (markers.empty()) return std::vector<CellRef>();
    const std::uint32_t low = markers[0].row;
    const std::uint32_t high = markers.size() > 1 ? markers[1].row : std::numeric_limits<std::uint32_t>::max();
    if (low > high) return std::vector<CellRef>();
    return cells_where(cells, [&](const CellData& data) { return data.row >= low && data.row <= high; });
}

}  // namespace tabulon
