// Turning search results into Python objects, shared by every searching entry point
// (the readable functions, ReadableSheet and Sheet): found cells become new handles of the
// caller's cell class (moved out of the result, so no extra reference counting), value
// texts become str. Call with the interpreter lock held and no core lock.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cell.hpp"
#include "py/instance.hpp"
#include "py/results.hpp"

namespace tabulon::bindings {

// A new handle on the cell, or None.
template <class CellObject>
py::Owned found_cell(CellRef&& cell) {
    if (!cell) return py::none();
    return py::new_instance<CellObject>(std::move(cell));
}

// A new list of new handles, in result order.
template <class CellObject>
py::Owned found_cells(std::vector<CellRef>&& cells) {
    return py::new_instance_list<CellObject>(std::move(cells));
}

// A str, or None for a missing value.
py::Owned found_value(const std::optional<std::string>& text);
// A list of str.
py::Owned found_values(const std::vector<std::string>& texts);

}  // namespace tabulon::bindings
