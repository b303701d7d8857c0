#include "search/cell_search.hpp"

#include <limits>

#include "search/parallel.hpp"
#include "search/text_match.hpp"

namespace tabulon {

namespace {

// test(data, text) for a non-null cell, under its lock.
template <class Test>
bool cell_matches(const CellRef& cell, const Test& test) {
    return cell && read_value_text(*cell, test);
}

template <class Test>
CellRef first_cell(CellList cells, const Test& test) {
    const std::size_t at = parallel_find_first(cells.size(), [&](std::size_t i) { return cell_matches(cells[i], test); });
    return at == kNotFound ? CellRef() : cells[at];
}

template <class Test>
std::vector<CellRef> cells_where(CellList cells, const Test& test) {
    return parallel_filter<CellRef>(cells, [&](const CellRef& cell) { return cell_matches(cell, test); });
}

// Literal patterns cannot fail to prepare; a pattern engine with limits would return its
// Error from here, before any cell is read.
Result<LiteralPattern> prepare_pattern(std::string_view pattern) { return LiteralPattern(pattern); }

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
    const std::string_view wanted = trim_white_space(value);
    return first_cell(cells, [&](const CellData&, std::string_view text) { return trim_white_space(text) == wanted; });
}

std::vector<CellRef> find_cells_by_str(std::string_view value, CellList cells) {
    const std::string_view wanted = trim_white_space(value);
    return cells_where(cells, [&](const CellData&, std::string_view text) { return trim_white_space(text) == wanted; });
}

Result<CellRef> find_cell_by_regex(std::string_view regex, CellList cells) {
    auto pattern = prepare_pattern(regex);
    if (!pattern) return pattern.error();
    const LiteralPattern& p = pattern.value();
    return first_cell(cells, [&](const CellData&, std::string_view text) { return p.found_in(text); });
}

Result<std::vector<CellRef>> find_cells_by_regex(std::string_view regex, CellList cells) {
    auto pattern = prepare_pattern(regex);
    if (!pattern) return pattern.error();
    const LiteralPattern& p = pattern.value();
    return cells_where(cells, [&](const CellData&, std::string_view text) { return p.found_in(text); });
}

Result<std::vector<CellRef>> find_cells_for_rows_by_regex(std::string_view regex, std::uint16_t col_stop,
                                                          CellList cells) {
    auto pattern = prepare_pattern(regex);
    if (!pattern) return pattern.error();
    const LiteralPattern& p = pattern.value();
    return parallel_filter<CellRef>(cells, [&](const CellRef& cell) {
        return cell && cell->read([&](const CellData& data) {
            if (data.column > col_stop) return false;  // no rendering for cells out of the band
            char buffer[kValueTextBufferSize];
            return p.found_in(value_text_view(data.value, buffer));
        });
    });
}

Result<std::vector<CellRef>> find_cells_for_cols_by_regex(std::string_view regex, std::uint32_t row_stop,
                                                          CellList cells) {
    auto pattern = prepare_pattern(regex);
    if (!pattern) return pattern.error();
    const LiteralPattern& p = pattern.value();
    return parallel_filter<CellRef>(cells, [&](const CellRef& cell) {
        return cell && cell->read([&](const CellData& data) {
            if (data.row > row_stop) return false;
            char buffer[kValueTextBufferSize];
            return p.found_in(value_text_view(data.value, buffer));
        });
    });
}

Result<std::vector<CellRef>> find_cells_multi_regex(std::string_view before_regex, std::string_view after_regex,
                                                    CellList cells) {
    auto before = prepare_pattern(before_regex);
    if (!before) return before.error();
    auto after = prepare_pattern(after_regex);
    if (!after) return after.error();
    const std::vector<Marker> markers =
        scan_markers(before.value(), after.value(), cells, std::numeric_limits<std::size_t>::max());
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
    const std::vector<Marker> markers = scan_markers(before.value(), after.value(), cells, 2);
    if (markers.empty()) return std::vector<CellRef>();
    const std::uint32_t low = markers[0].row;
    const std::uint32_t high = markers.size() > 1 ? markers[1].row : std::numeric_limits<std::uint32_t>::max();
    if (low > high) return std::vector<CellRef>();
    return parallel_filter<CellRef>(cells, [&](const CellRef& cell) {
        return cell && cell->read([&](const CellData& data) { return data.row >= low && data.row <= high; });
    });
}

}  // namespace tabulon
