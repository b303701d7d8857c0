/*
 * Each converter passes py::to_vector only the rule for one item, so walking the sequence and
 * reporting argument errors happen there, and only the item conversion differs here.
 */
#include "readable/list_arguments.hpp"

#include "py/sequences.hpp"
#include "readable/readable_objects.hpp"

namespace tabulon::bindings {

// Each item must be a ReadableCell, and its shared record reference is taken as it is.
std::vector<CellRef> to_cell_list(PyObject* value, const char* name) {
    return py::to_vector<CellRef>(value, name, [](PyObject* item, const char* item_name) {
        return py::to_instance<ReadableCellObject>(item, item_name)->value;
    });
}

std::vector<std::uint32_t> to_row_list(PyObject* value, const char* name) {
    return py::to_vector<std::uint32_t>(value, name, &py::to_u32);
}

std::vector<std::uint16_t> to_column_list(PyObject* value, const char* name) {
    return py::to_vector<std::uint16_t>(value, name, &py::to_u16);
}

std::vector<std::string> to_name_list(PyObject* value, const char* name) {
    return py::to_vector<std::string>(value, name,
                                      [](PyObject* item, const char* item_name) { return std::string(py::to_str(item, item_name)); });
}

}  // namespace tabulon::bindings
