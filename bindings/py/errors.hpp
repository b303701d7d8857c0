// Raising Python exceptions from C++. A binding body that sets a Python exception throws
// PythonError to unwind to its entry point, which returns the interpreter's error value;
// no other exception type is used for Python errors.
#pragma once

#include <string_view>

#include "py/python.hpp"

namespace tabulon::py {

// Thrown after a Python exception has been set (the exception itself is pending).
struct PythonError {};

// Throws PythonError for the pending exception; sets SystemError if none is pending.
[[noreturn]] void throw_pending();
[[noreturn]] void raise(PyObject* type, const char* message);
[[noreturn]] void raise(PyObject* type, std::string_view message);
// PyUnicode_FromFormat-style message.
[[noreturn]] void raise_format(PyObject* type, const char* format, ...);
// Throws PythonError for the pending exception, unchanged but for a note (add_note) made
// from a PyUnicode_FromFormat-style text that says where it arose ("argument 'author'").
[[noreturn]] void throw_pending_noted(const char* format, ...);

// The exception raised for an internal fault: a BaseException subclass named
// tabulon.PanicException, created once per process. nullptr only if creating it failed.
PyObject* panic_exception_type();
// Drops the cached type without touching it; only for after the runtime was finalised.
void forget_panic_exception_type() noexcept;
// Sets the panic exception (SystemError if the type cannot be made) with `message`.
void set_panic(const char* message) noexcept;

}  // namespace tabulon::py
