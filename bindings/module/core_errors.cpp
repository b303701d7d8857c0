/*
 * Turns a core Error into a raised Python exception, chosen by the error's code, with the subject
 * quoted or attached where given.
 */
#include "module/core_errors.hpp"

#include <cstring>
#include <string_view>

#include "py/errors.hpp"
#include "py/owned.hpp"

namespace tabulon::bindings {

void raise_error(const Error& error, PyObject* subject) {
    switch (error.code) {
        // A case that breaks ends in the ValueError below with the core's message:
        // ReferenceInvalid without a subject, SystemCall without an errno, and the three listed
        // codes.
        case ErrorCode::PatternInvalid: py::raise(PyExc_RuntimeError, std::string_view(error.message));
        case ErrorCode::ReferenceInvalid:
            if (!subject) break;
            py::raise_format(PyExc_ValueError,
                             "invalid A1 reference %R: expected column letters followed by a row number, such as 'B3'",
                             subject);
        case ErrorCode::RowsExhausted: py::raise(PyExc_OverflowError, std::string_view(error.message));
        case ErrorCode::SystemCall: {
            // Without an errno, OSError has nothing to carry, so the error falls back to
            // ValueError.
            if (error.system_error == 0) break;
            const char* text = std::strerror(error.system_error);
            // When a subject is given, it becomes OSError's third argument, the filename.
            const py::Owned exception =
                py::check(subject ? PyObject_CallFunction(PyExc_OSError, "isO", error.system_error, text, subject)
                                  : PyObject_CallFunction(PyExc_OSError, "is", error.system_error, text));
            // The constructor picks the subclass for the errno (FileNotFoundError, ...).
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())), exception.get());
            // The exception is already set, so PythonError only signals that one is pending.
            throw py::PythonError{};
        }
        case ErrorCode::FileInvalid:
        case ErrorCode::ContentInvalid:
        case ErrorCode::WriteFailed: break;
    }
    py::raise(PyExc_ValueError, std::string_view(error.message));
}

}  // namespace tabulon::bindings
