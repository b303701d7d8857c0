#include "search/sheet_queries.hpp"

#include "parallel/parallel.hpp"

namespace tabulon {

std::vector<CellRef> cells_in_range(const SheetContent& sheet, const CellRange& range) {
    const std::uint32_t start_row = range.start_row.value_or(1);
    const std::uint32_t end_row = range.end_row.value_or(kDefaultEndRow);
    const std::uint16_t start_col = range.start_col.value_or(1);
    const std::uint16_t end_col = range.end_col.value_or(kDefaultEndColumn);
    if (start_row > end_row || start_col > end_col) return {};

    // The map can only be walked in one pass, and its keys are the cells' coordinates, so
    // the filter is a key test per slot (no cell lock); the pool sorts the survivors.
    std::vector<std::pair<std::uint64_t, Cell*>> keyed;
    keyed.reserve(sheet.cell_count());
    for (const auto& [key, cell] : sheet.cell_map()) {
        const Coordinate c = Coordinate::from_key(key);
        if (c.row >= start_row && c.row <= end_row && c.column >= start_col && c.column <= end_col)
            keyed.emplace_back(key, cell.get());
    }
    parallel_sort_by_key(std::span(keyed));
    // One reference count increment per cell: worth spreading too.
    std::vector<CellRef> result(keyed.size());
    parallel_for(keyed.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) result[i] = CellRef(keyed[i].second);
    });
    return result;
}

CellRef stored_cell_at(const SheetContent& sheet, std::uint32_t row, std::uint16_t col) {
    const CellRef* cell = sheet.find_cell(row, col);
    return cell ? *cell : CellRef();
}

std::optional<std::string> stored_value_at(const SheetContent& sheet, std::uint32_t row, std::uint16_t col) {
    const CellRef* cell = sheet.find_cell(row, col);
    if (!cell) return std::nullopt;
    return (*cell)->value_text();
}

}  // namespace tabulon
