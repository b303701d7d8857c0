// Converting one Python argument into a core value. Every converter takes the parameter
// name: a TypeError from the conversion is raised as "argument '<name>': <reason>", an
// integer outside the declared width as OverflowError "argument '<name>': <value> is out
// of range for an unsigned 16-bit integer (0 to 65535)"; other errors pass unchanged.
// Nothing is stored anywhere by a failed conversion.
#pragma once

#include <cstdint>
#include <string_view>

#include "py/python.hpp"

namespace tabulon::py {

// Re-raises the pending exception; a TypeError gets the "argument '<name>': " prefix.
[[noreturn]] void raise_argument_error(const char* name);

// Integers through CPython's integer protocol (__index__ accepted, bool is 1 or 0,
// float refused), then checked against the width.
std::uint32_t to_u32(PyObject* value, const char* name);
std::uint16_t to_u16(PyObject* value, const char* name);
std::int32_t to_i32(PyObject* value, const char* name);
// CPython's float conversion: float, __float__, __index__ (int rounded to nearest).
double to_f64(PyObject* value, const char* name);
// True or False only, plus NumPy's boolean scalar (type "bool_" or "bool" of "numpy").
bool to_bool(PyObject* value, const char* name);
// A str (or subclass) as UTF-8, valid while `value` lives. A str holding lone surrogates
// raises UnicodeEncodeError (unprefixed: it is not a type error).
std::string_view to_str(PyObject* value, const char* name);
// `value` must be an instance of `type` or of a subclass.
void check_instance(PyObject* value, PyTypeObject* type, const char* name);
// `value` must be a list (or subclass).
void check_list(PyObject* value, const char* name);

// An instance of the binding class Object (see py/instance.hpp).
template <class Object>
Object* to_instance(PyObject* value, const char* name) {
    check_instance(value, Object::Class::type(), name);
    return reinterpret_cast<Object*>(value);
}

}  // namespace tabulon::py
