// The guard around every entry point (method, getter, setter, constructor, function,
// slot, module init): it turns anything thrown by the body into the interpreter's error
// convention. PythonError means the exception is already set; std::bad_alloc becomes
// MemoryError; any other C++ exception is an internal fault and becomes the panic
// exception. Nothing is thrown past it but a forced unwind: when the interpreter exits, a
// thread still inside a call is ended with pthread_exit, whose unwind must reach the
// thread's start or the process aborts. No Python API may be used on that path (the
// thread has no thread state any more).
#pragma once

#include <cxxabi.h>

#include <exception>
#include <new>
#include <type_traits>

#include "py/errors.hpp"

namespace tabulon::py {

// A forced unwind carries no exception object, so `catch (abi::__forced_unwind&)` binds a
// reference to null by design; the null check of UBSan must not run on that clause.
#define TABULON_PASSES_FORCED_UNWIND __attribute__((no_sanitize("null")))

// Runs `body` and returns its result, or `error_value` with a Python exception set.
// Not noexcept, so that a forced unwind can pass.
template <class R, class F>
TABULON_PASSES_FORCED_UNWIND R guarded(R error_value, F&& body) {
    try {
        return body();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const PythonError&) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& fault) {
        set_panic(fault.what());
    } catch (...) {
        set_panic("unknown internal error");
    }
    return error_value;
}

}  // namespace tabulon::py
