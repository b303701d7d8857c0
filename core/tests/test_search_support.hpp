// Small builders shared by the search tests: cells from values and results as pointers,
// so expectations can name the exact records (a list may hold one record twice).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "cell.hpp"
#include "cell_value.hpp"

namespace tabulon::test {

inline CellRef cell_at(std::uint32_t row, std::uint16_t col, CellValue value) {
    return make_ref<Cell>(Coordinate{row, col}, std::move(value));
}

inline CellRef text_at(std::uint32_t row, std::uint16_t col, std::string_view text) {
    return cell_at(row, col, CellValue::text(text));
}

// One text cell per entry, in rows 1, 2, 3 … of column 1.
inline std::vector<CellRef> text_column(std::initializer_list<std::string_view> texts) {
    std::vector<CellRef> cells;
    std::uint32_t row = 1;
    for (std::string_view t : texts) cells.push_back(text_at(row++, 1, t));
    return cells;
}

inline std::vector<const Cell*> ptrs(const std::vector<CellRef>& cells) {
    std::vector<const Cell*> out;
    for (const CellRef& c : cells) out.push_back(c.get());
    return out;
}

// The records at the given positions of `cells`.
inline std::vector<const Cell*> at(const std::vector<CellRef>& cells, std::initializer_list<std::size_t> positions) {
    std::vector<const Cell*> out;
    for (std::size_t p : positions) out.push_back(cells.at(p).get());
    return out;
}

}  // namespace tabulon::test
