// The one seam between the core's errors and the interpreter's exceptions: every core
// Error reaching Python goes through raise_error, which picks the exception by the error's
// code alone. (The generic layer in py/ knows nothing of the core, so the seam is here.)
#pragma once

#include <utility>

#include "py/python.hpp"
#include "result.hpp"

namespace tabulon::bindings {

// Raises the exception a core error's code calls for. `subject` is the argument the
// operation was about (the reference text, the file), quoted or attached where the
// exception carries it; may be nullptr.
//   PatternInvalid    RuntimeError(message)
//   ReferenceInvalid  ValueError "invalid A1 reference <repr of subject>: ..."
//   RowsExhausted     OverflowError(message)
//   SystemCall        OSError(errno, strerror(errno), subject)
//   anything else     ValueError(message)
[[noreturn]] void raise_error(const Error& error, PyObject* subject = nullptr);

// The value of an operation that may fail, or the exception for its error.
template <class T>
T take_result(Result<T>&& result, PyObject* subject = nullptr) {
    if (!result) raise_error(result.error(), subject);
    return std::move(result).value();
}

}  // namespace tabulon::bindings
