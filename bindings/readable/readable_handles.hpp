// Search results as new ReadableCell handles: one overload set shared by the module
// functions and the ReadableSheet methods. Call with the interpreter lock held.
#pragma once

#include <utility>
#include <vector>

#include "cell.hpp"
#include "readable/readable_objects.hpp"
#include "result.hpp"
#include "searches/result_handles.hpp"

namespace tabulon::bindings {

inline py::Owned found(CellRef&& cell) { return found_cell<ReadableCellObject>(std::move(cell)); }
inline py::Owned found(std::vector<CellRef>&& cells) { return found_cells<ReadableCellObject>(std::move(cells)); }


}  // namespace tabulon::bindings
