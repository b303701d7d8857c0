// The module-level function tables, each in registration order. Definitions live in the
// file of their behaviour and for the life of the process.
#pragma once

#include <span>

#include "py/python.hpp"

namespace tabulon::bindings {

// column_number_to_letter, get_letter_coordinate (main module, after version).
std::span<PyMethodDef> coordinate_functions();
// The search functions of tabulon.readable, from find_cell_by_coords to
// find_values_by_row_cols.
std::span<PyMethodDef> readable_functions();
// _grep_file, the native search of the command-line grep (tabulon.readable, not in
// __all__).
std::span<PyMethodDef> grep_functions();

}  // namespace tabulon::bindings
