// Parallel scans of a cell list with a per-cell test test(const CellData&) -> bool, run
// under the cell's shared lock (frozen cells: no lock), one cell at a time. Null handles
// never match. Cells a little ahead are prefetched: the records are scattered in memory
// and the test itself is cheaper than fetching one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "search/cell_search.hpp"
#include "parallel/parallel.hpp"

namespace tabulon::cell_scan {

inline constexpr std::size_t kPrefetchAhead = 16;

inline void prefetch_ahead(CellList cells, std::size_t i) noexcept {
    if (i + kPrefetchAhead < cells.size()) __builtin_prefetch(cells[i + kPrefetchAhead].get());
}

template <class Test>
bool passes(const CellRef& cell, const Test& test) {
    return cell && cell->read(test);
}

// Index of the earliest cell passing the test, if any.
template <class Test>
std::optional<std::size_t> first_index(CellList cells, const Test& test) {
    return parallel_find_first(cells.size(), [&](std::size_t i) {
        prefetch_ahead(cells, i);
        return passes(cells[i], test);
    });
}

template <class Test>
CellRef first_cell(CellList cells, const Test& test) {
    const std::optional<std::size_t> at = first_index(cells, test);
    return at ? cells[*at] : CellRef();
}

// Every cell passing the test, in list order (repeats included).
template <class Test>
std::vector<CellRef> cells_where(CellList cells, const Test& test) {
    return parallel_collect<CellRef>(cells.size(), [&](std::size_t i, std::vector<CellRef>& out) {
        prefetch_ahead(cells, i);
        if (passes(cells[i], test)) out.push_back(cells[i]);
    });
}

// The value text of every cell passing the test, in list order; test and rendering share
// one locked read.
template <class Test>
std::vector<std::string> values_where(CellList cells, const Test& test) {
    return parallel_collect<std::string>(cells.size(), [&](std::size_t i, std::vector<std::string>& out) {
        prefetch_ahead(cells, i);
        if (!cells[i]) return;
        cells[i]->read([&](const CellData& data) {
            if (!test(data)) return;
            char buffer[kValueTextBufferSize];
            out.emplace_back(value_text_view(data.value, buffer));
        });
    });
}

}  // namespace tabulon::cell_scan
