// The list arguments of the readable classes and functions: `cells` (ReadableCell handles,
// whose records are shared, never copied), `rows`, `cols` and `name_list`. Any sequence
// other than str is accepted and walked in order with repetitions kept; the first item that
// does not convert ends the call with that parameter's argument error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cell.hpp"
#include "py/python.hpp"

namespace tabulon::bindings {

std::vector<CellRef> to_cell_list(PyObject* value, const char* name);
std::vector<std::uint32_t> to_row_list(PyObject* value, const char* name);
std::vector<std::uint16_t> to_column_list(PyObject* value, const char* name);
std::vector<std::string> to_name_list(PyObject* value, const char* name);

}  // namespace tabulon::bindings
