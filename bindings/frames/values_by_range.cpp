#include "frames/values_by_range.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "cell_value.hpp"
#include "frames/python_values.hpp"
#include "py/errors.hpp"
#include "search/cell_search.hpp"
#include "search/sheet_queries.hpp"
#include "snapshot.hpp"

namespace tabulon::bindings {

namespace {

// Python lists of this many items or more are refused as a MemoryError up front (2 GiB of
// item pointers), rather than attempted.
constexpr std::uint64_t kMostSlots = std::uint64_t{1} << 28;

struct Bounds {
    std::uint32_t start_row;
    std::uint32_t end_row;
    std::uint16_t start_col;
    std::uint16_t end_col;
};

Bounds bounds_of(py::Args& args) {
    return {args.optional_u32(0).value_or(1), args.optional_u32(1).value_or(kDefaultEndRow),
            args.optional_u16(2).value_or(1), args.optional_u16(3).value_or(kDefaultEndColumn)};
}

// The rows of the rectangle from (bounds.start_row, bounds.start_col) to the last row and
// column of `cells` (ascending, all inside the bounds); value_at(i) gives cell i's value.
template <class Coordinates, class ValueAt>
py::Owned rows_of(const Bounds& bounds, std::size_t count, Coordinates coordinate_at, ValueAt value_at) {
    if (count == 0) return py::check(PyList_New(0));
    std::uint32_t last_row = coordinate_at(count - 1).row;
    std::uint16_t last_col = 0;
    for (std::size_t i = 0; i < count; ++i) last_col = std::max(last_col, coordinate_at(i).column);
    const std::uint64_t row_count = std::uint64_t{last_row} - bounds.start_row + 1;
    const std::uint64_t col_count = std::uint64_t{last_col} - bounds.start_col + 1;
    if (row_count * col_count >= kMostSlots)
        py::raise_format(PyExc_MemoryError, "the range holds %llu rows of %llu values, too many for lists",
                         static_cast<unsigned long long>(row_count), static_cast<unsigned long long>(col_count));

    py::Owned rows = py::check(PyList_New(static_cast<Py_ssize_t>(row_count)));
    std::size_t next = 0;
    for (std::uint64_t r = 0; r < row_count; ++r) {
        PyObject* row = PyList_New(static_cast<Py_ssize_t>(col_count));
        if (!row) py::throw_pending();
        PyList_SET_ITEM(rows.get(), static_cast<Py_ssize_t>(r), row);  // not shared yet
        // Filled left to right: the cells of this row first, then None for the gaps.
        const std::uint64_t row_number = bounds.start_row + r;
        Py_ssize_t filled = 0;
        const auto pad_to = [&](Py_ssize_t end) {
            for (; filled < end; ++filled) PyList_SET_ITEM(row, filled, Py_NewRef(Py_None));
        };
        for (; next < count && coordinate_at(next).row == row_number; ++next) {
            const Py_ssize_t at = coordinate_at(next).column - bounds.start_col;
            pad_to(at);
            PyList_SET_ITEM(row, at, python_value(value_at(next)).release());
            filled = at + 1;
        }
        pad_to(static_cast<Py_ssize_t>(col_count));
    }
    return rows;
}

}  // namespace

py::Owned readable_values_by_range(ReadableSheetObject* self, py::Args& args) {
    const Bounds bounds = bounds_of(args);
    const Snapshot& snapshot = *self->value;
    if (bounds.start_row > bounds.end_row || bounds.start_col > bounds.end_col) return py::check(PyList_New(0));
    // Snapshot cells are frozen: their records are read in place, without copies.
    const auto [begin, end] = snapshot.row_band(bounds.start_row, bounds.end_row);
    std::vector<const CellData*> inside;
    for (std::size_t i = begin; i < end; ++i) {
        const CellData* data = snapshot.cells()[i]->read([](const CellData& d) { return &d; });
        if (data->column >= bounds.start_col && data->column <= bounds.end_col) inside.push_back(data);
    }
    return rows_of(
        bounds, inside.size(), [&](std::size_t i) { return inside[i]->coordinate(); },
        [&](std::size_t i) -> const CellValue& { return inside[i]->value; });
}

py::Owned sheet_values_by_range(SheetObject* self, py::Args& args) {
    const Bounds bounds = bounds_of(args);
    const CellRange range{bounds.start_row, bounds.end_row, bounds.start_col, bounds.end_col};
    // Copied under each cell's lock: a writable cell may change while the lists are built.
    std::vector<std::pair<Coordinate, CellValue>> values;
    {
        const std::vector<CellRef> cells =
            self->value->read([&](const SheetContent& sheet) { return tabulon::cells_in_range(sheet, range); });
        values.reserve(cells.size());
        for (const CellRef& cell : cells)
            cell->read([&](const CellData& d) { values.emplace_back(d.coordinate(), d.value); });
    }
    return rows_of(
        bounds, values.size(), [&](std::size_t i) { return values[i].first; },
        [&](std::size_t i) -> const CellValue& { return values[i].second; });
}

}  // namespace tabulon::bindings
