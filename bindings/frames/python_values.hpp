// A cell value as the Python value it stands for: str, int, float, bool, a naive datetime
// (its value text when the date-time has no datetime equivalent), None when empty.
#pragma once

#include "cell_value.hpp"
#include "py/owned.hpp"

namespace tabulon::bindings {

py::Owned python_value(const CellValue& value);

}  // namespace tabulon::bindings
