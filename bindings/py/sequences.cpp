#include "py/sequences.hpp"

namespace tabulon::py {

void check_list_argument(PyObject* value, const char* name) {
    if (PyUnicode_Check(value))
        raise_format(PyExc_TypeError, "argument '%s': expected a sequence other than str, got %T", name, value);
    if (!PySequence_Check(value))
        raise_format(PyExc_TypeError, "argument '%s': expected a sequence, got %T", name, value);
}

Py_ssize_t length_hint(PyObject* value) {
    // A list or tuple holds its items already, so its length is real; any other
    // sequence's __len__ is only a claim and may overstate wildly.
    if (PyList_CheckExact(value) || PyTuple_CheckExact(value)) return Py_SIZE(value);
    const Py_ssize_t size = PyObject_Size(value);
    if (size < 0) {
        PyErr_Clear();
        return 0;
    }
    return size < kClaimedLengthCap ? size : kClaimedLengthCap;
}

}  // namespace tabulon::py
