/*
 * Sets Python exceptions and throws PythonError so C++ unwinds to the entry guard, which then
 * returns the interpreter's error value with the exception pending. The panic exception type is
 * created on first use and cached in a process-wide atomic, so threads racing on the first call
 * all end up with one type.
 */
#include "py/errors.hpp"

#include <atomic>
#include <cstdarg>

namespace tabulon::py {

void throw_pending() {
    // Throwing with nothing pending would make the entry point report an error without an
    // exception, so a SystemError is set first.
    if (!PyErr_Occurred())
        PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    throw PythonError{};
}

void raise(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw PythonError{};
}

void raise(PyObject* type, std::string_view message) {
    // "replace": a core message is never allowed to fail for a stray byte.
    if (PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace")) {
        PyErr_SetObject(type, text);
        Py_DECREF(text);
    }
    throw PythonError{};
}

void raise_format(PyObject* type, const char* format, ...) {
    va_list vargs;
    va_start(vargs, format);
    PyErr_FormatV(type, format, vargs);
    va_end(vargs);
    throw PythonError{};
}

void throw_pending_noted(const char* format, ...) {
    if (!PyErr_Occurred()) throw_pending();
    // The exception is taken out first so add_note runs with none pending, then put back
    // unchanged.
    PyObject* raised = PyErr_GetRaisedException();
    va_list vargs;
    va_start(vargs, format);
    PyObject* note = PyUnicode_FromFormatV(format, vargs);
    va_end(vargs);
    PyObject* added = note ? PyObject_CallMethod(raised, "add_note", "O", note) : nullptr;
    if (!added) PyErr_Clear();  // the original error matters more than its note
    Py_XDECREF(added);
    Py_XDECREF(note);
    PyErr_SetRaisedException(raised);
    throw PythonError{};
}

namespace {
std::atomic<PyObject*> g_panic_type{nullptr};
}

PyObject* panic_exception_type() {
    if (PyObject* type = g_panic_type.load(std::memory_order_acquire)) return type;
    PyObject* created = PyErr_NewExceptionWithDoc(
        "tabulon.PanicException",
        "Raised when the extension hits an internal fault it cannot report otherwise.\n\n"
        "Derives from BaseException, so ``except Exception`` does not swallow it.",
        PyExc_BaseException, nullptr);
    if (!created) return nullptr;
    PyObject* expected = nullptr;
    // Kept for the life of the process; a racing thread's copy is dropped.
    if (!g_panic_type.compare_exchange_strong(expected, created, std::memory_order_acq_rel)) {
        Py_DECREF(created);
        return expected;
    }
    return created;
}

// No Py_DECREF: after finalisation the object must not be touched, so the reference is abandoned.
void forget_panic_exception_type() noexcept { g_panic_type.store(nullptr, std::memory_order_release); }

void set_panic(const char* message) noexcept {
    PyObject* type = panic_exception_type();
    // Creating the type can itself raise; that error is cleared so only the panic message is
    // reported.
    if (!type) {
        PyErr_Clear();
        type = PyExc_SystemError;
    }
    PyErr_SetString(type, message);
}

}  // namespace tabulon::py
