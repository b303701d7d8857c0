/*
 * Turns single Python arguments into fixed-width integers, doubles, booleans, UTF-8 views and type
 * checks, with errors that name the parameter. The integer converters share to_integer, which
 * reads the value once through CPython's integer protocol, and to_bounded, which applies each
 * width's range. raise_argument_error rewraps a pending TypeError with the argument prefix for the
 * integer, float and bool converters.
 */
#include "py/convert.hpp"

#include "py/owned.hpp"

namespace tabulon::py {

// Any other pending exception passes unchanged. A TypeError is replaced by a new TypeError whose
// text is the original's str() behind the prefix, e.g. "argument 'row': <original message>".
void raise_argument_error(const char* name) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw_pending();
    PyObject* original = PyErr_GetRaisedException();
    PyObject* message = PyObject_Str(original);
    // If the original cannot be turned into text, it is dropped and the str() failure itself
    // propagates.
    if (!message) {
        Py_DECREF(original);
        throw_pending();
    }
    PyErr_Format(PyExc_TypeError, "argument '%s': %U", name, message);
    Py_DECREF(message);
    // Keep the original's cause so an __index__ failure still shows where it came from.
    if (PyObject* cause = PyException_GetCause(original)) {
        PyObject* replacement = PyErr_GetRaisedException();
        PyException_SetCause(replacement, cause);  // steals cause
        PyErr_SetRaisedException(replacement);
    }
    // The original is released on both paths; only its message and its cause live on in the
    // replacement.
    Py_DECREF(original);
    throw PythonError{};
}

namespace {

// The integer value of `value` through __index__ (called once: user code may not be
// consistent between calls). `beyond_64_bits` reports a value too long for long long.
long long to_integer(PyObject* value, const char* name, bool& beyond_64_bits) {
    // A too-large value comes back as -1 with overflow set to ±1 and no exception (2**70 gives
    // overflow 1); -1 with a pending error means __index__ itself failed.
    int overflow = 0;
    const long long result = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (result == -1 && PyErr_Occurred()) raise_argument_error(name);
    beyond_64_bits = overflow != 0;
    return result;
}

template <class T>
T to_bounded(PyObject* value, const char* name, const char* width, long long low, long long high) {
    bool beyond = false;
    const long long number = to_integer(value, name, beyond);
    if (beyond)  // a number that long is not worth printing
        raise_format(PyExc_OverflowError, "argument '%s': value is out of range for %s (%lld to %lld)", name, width,
                     low, high);
    // For to_u32, -1 passes to_integer but is below 0, giving "argument 'x': -1 is out of range
    // for an unsigned 32-bit integer (0 to 4294967295)".
    if (number < low || number > high)
        raise_format(PyExc_OverflowError, "argument '%s': %lld is out of range for %s (%lld to %lld)", name, number,
                     width, low, high);
    // The range check above makes this cast exact for each width used here.
    return static_cast<T>(number);
}

}  // namespace

std::uint32_t to_u32(PyObject* value, const char* name) {
    return to_bounded<std::uint32_t>(value, name, "an unsigned 32-bit integer", 0, 4294967295LL);
}

std::uint16_t to_u16(PyObject* value, const char* name) {
    return to_bounded<std::uint16_t>(value, name, "an unsigned 16-bit integer", 0, 65535);
}

std::int32_t to_i32(PyObject* value, const char* name) {
    return to_bounded<std::int32_t>(value, name, "a signed 32-bit integer", -2147483648LL, 2147483647LL);
}

double to_f64(PyObject* value, const char* name) {
    // Exact floats are read directly; subclasses and other types go through PyFloat_AsDouble,
    // which may call __float__ or __index__.
    if (PyFloat_CheckExact(value)) return PyFloat_AS_DOUBLE(value);
    const double result = PyFloat_AsDouble(value);
    // -1.0 is also a legitimate result, so only a pending exception marks failure.
    if (result == -1.0 && PyErr_Occurred()) raise_argument_error(name);
    return result;
}

namespace {

bool is_numpy_bool(PyObject* value) {
    PyTypeObject* type = Py_TYPE(value);
    const Owned module = check(PyType_GetModuleName(type));
    // A type's module name can be any object, so a non-str module means the type is not NumPy's.
    if (!PyUnicode_Check(module.get()) || PyUnicode_CompareWithASCIIString(module.get(), "numpy") != 0) return false;
    const Owned type_name = check(PyType_GetName(type));
    return PyUnicode_CompareWithASCIIString(type_name.get(), "bool_") == 0 ||
           PyUnicode_CompareWithASCIIString(type_name.get(), "bool") == 0;
}

}  // namespace

bool to_bool(PyObject* value, const char* name) {
    // Only the two singletons pass here, so 1, 0 and other truthy objects are refused below unless
    // they are NumPy booleans.
    if (value == Py_True) return true;
    if (value == Py_False) return false;
    bool numpy = false;
    try {
        numpy = is_numpy_bool(value);
    } catch (const PythonError&) {
        PyErr_Clear();  // a type whose module or name cannot be read is simply not NumPy's
    }
    if (!numpy) raise_format(PyExc_TypeError, "argument '%s': expected bool, got %T", name, value);
    // A negative return means the object's truth test raised.
    const int truth = PyObject_IsTrue(value);
    if (truth < 0) raise_argument_error(name);
    return truth != 0;
}

std::string_view to_str(PyObject* value, const char* name) {
    if (!PyUnicode_Check(value)) raise_format(PyExc_TypeError, "argument '%s': expected str, got %T", name, value);
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(value, &size);
    // Lone surrogates: the UnicodeEncodeError passes unchanged, with a note naming the argument.
    if (!data) throw_pending_noted("argument '%s'", name);
    return {data, static_cast<std::size_t>(size)};
}

void check_instance(PyObject* value, PyTypeObject* type, const char* name) {
    // PyObject_TypeCheck accepts subclasses; %N prints the expected type's fully qualified name
    // and %T the actual object's type name.
    if (!PyObject_TypeCheck(value, type))
        raise_format(PyExc_TypeError, "argument '%s': expected %N, got %T", name, type, value);
}

void check_list(PyObject* value, const char* name) {
    if (!PyList_Check(value)) raise_format(PyExc_TypeError, "argument '%s': expected list, got %T", name, value);
}

}  // namespace tabulon::py
