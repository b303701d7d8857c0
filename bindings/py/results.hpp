// Building Python results from core values. Each returns a new reference or throws
// PythonError (memory exhaustion); call them after every core lock has been released.
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>
#include <utility>

#include "py/owned.hpp"

namespace tabulon::py {

inline Owned str(std::string_view text) {
    return check(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}
inline Owned integer(long long value) { return check(PyLong_FromLongLong(value)); }
inline Owned unsigned_integer(unsigned long long value) { return check(PyLong_FromUnsignedLongLong(value)); }
inline Owned floating(double value) { return check(PyFloat_FromDouble(value)); }
inline Owned boolean(bool value) { return Owned::incref(value ? Py_True : Py_False); }
inline Owned none() { return Owned::incref(Py_None); }

// A new list holding make(item) for each item of `items` (a sized range), in order.
template <class Range, class Make>
Owned list_of(const Range& items, Make&& make) {
    Owned list = check(PyList_New(static_cast<Py_ssize_t>(std::size(items))));
    Py_ssize_t index = 0;
    for (const auto& item : items) {
        Owned element = make(item);
        PyList_SET_ITEM(list.get(), index++, element.release());  // the list is not shared yet
    }
    return list;
}

// A new tuple of the given objects.
template <class... Items>
Owned tuple_of(Items&&... items) {
    Owned owned[] = {std::forward<Items>(items)...};
    Owned tuple = check(PyTuple_New(static_cast<Py_ssize_t>(sizeof...(Items))));
    for (Py_ssize_t i = 0; i < static_cast<Py_ssize_t>(sizeof...(Items)); ++i)
        PyTuple_SET_ITEM(tuple.get(), i, owned[i].release());
    return tuple;
}

}  // namespace tabulon::py
