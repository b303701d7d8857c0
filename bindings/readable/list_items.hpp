// Walking a Python list by index inside one critical section on the list (a no-op with
// the GIL), re-checking the length before every item, so a list that another thread
// shortens meanwhile (the section is suspended while the callback blocks) is never read
// past its end. Items are read with PyList_GET_ITEM while the list's lock is held: on
// 3.13, PyList_GetItemRef may enter the list's critical section again, which suspends the
// outer one and lets another thread shrink the list between the length check and the read.
// Exceptions thrown by the callback are carried out of the critical section before being
// rethrown: nothing may jump across Py_BEGIN/END_CRITICAL_SECTION.
#pragma once

#include <exception>
#include <type_traits>

#include "py/owned.hpp"

namespace tabulon::bindings {

// Calls visit(item) for each item of `list` (a borrowed PyObject*, valid during the call),
// visiting at most the number of items the list had at the start.
template <class Visit>
void for_each_list_item_locked(PyObject* list, Visit&& visit) {
    std::exception_ptr failure;
    Py_BEGIN_CRITICAL_SECTION(list);
    try {
        const Py_ssize_t initial = PyList_GET_SIZE(list);
        for (Py_ssize_t i = 0; i < initial && i < PyList_GET_SIZE(list); ++i) {
            const py::Owned item = py::Owned::incref(PyList_GET_ITEM(list, i));
            visit(item.get());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    Py_END_CRITICAL_SECTION();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tabulon::bindings
