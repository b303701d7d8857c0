// Python sequences as arguments, and traversing lists safely on the free-threaded build.
//
// List arguments (cells, name_list, rows, cols): a str is refused, anything else must
// pass the sequence check (list, tuple, ... but not set, dict, iterator, generator), is
// iterated with the iterator protocol and every item converted in order; the first item
// that fails ends the call with that parameter's argument error.
//
// for_each_list_item walks a list by index inside a critical section on the list (a
// no-op with the GIL), taking a strong reference to each item, and re-checks the length
// before every item so a list shortened meanwhile is never read past its end. Items are
// read with PyList_GET_ITEM while the list's lock is held: PyList_GetItemRef would enter
// the list's critical section again, suspending the outer one, so another thread could
// shrink the list between the length check and the read. Exceptions
// thrown by the callback are carried out of the critical section before being rethrown:
// nothing may jump across Py_BEGIN/END_CRITICAL_SECTION. The one exception is the forced
// unwind of a thread ended at interpreter exit: it has no thread state (detaching
// released the section), so it passes on at once.
#pragma once

#include <cxxabi.h>

#include <exception>
#include <type_traits>
#include <vector>

#include "py/convert.hpp"
#include "py/entry_guard.hpp"
#include "py/owned.hpp"

namespace tabulon::py {

// Refuses a str or a non-sequence as the list argument `name` (TypeError).
void check_list_argument(PyObject* value, const char* name);

// A size for reserving: a list's or tuple's length; another sequence's claimed length
// up to kClaimedLengthCap (beyond it the vector grows as items come); 0 if it cannot tell.
inline constexpr Py_ssize_t kClaimedLengthCap = 1 << 16;
Py_ssize_t length_hint(PyObject* value);

// Converts every item of the list argument `name` with convert(item, name).
template <class T, class Convert>
std::vector<T> to_vector(PyObject* value, const char* name, Convert&& convert) {
    check_list_argument(value, name);
    std::vector<T> out;
    out.reserve(static_cast<std::size_t>(length_hint(value)));
    const Owned iterator = check(PyObject_GetIter(value));
    while (Owned item = Owned::steal(PyIter_Next(iterator.get()))) out.push_back(convert(item.get(), name));
    if (PyErr_Occurred()) throw_pending();  // the sequence's own failure, unchanged
    return out;
}

// Calls visit(item) for each item of `list` (borrowed PyObject*, valid during the call).
// visit may return bool; false stops the traversal.
template <class Visit>
TABULON_PASSES_FORCED_UNWIND void for_each_list_item(PyObject* list, Visit&& visit) {
    std::exception_ptr failure;
    Py_BEGIN_CRITICAL_SECTION(list);
    try {
        const Py_ssize_t initial = PyList_GET_SIZE(list);
        for (Py_ssize_t i = 0; i < initial && i < PyList_GET_SIZE(list); ++i) {
            const Owned item = Owned::incref(PyList_GET_ITEM(list, i));
            if constexpr (std::is_same_v<decltype(visit(item.get())), bool>) {
                if (!visit(item.get())) break;
            } else {
                visit(item.get());
            }
        }
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    Py_END_CRITICAL_SECTION();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tabulon::py
