// Owning reference to a Python object: the reference is dropped on every exit path, so
// nothing leaks when a later step raises. Move-only; an empty Owned holds nullptr.
// A thread without a thread state (one ended by pthread_exit at interpreter exit, whose
// unwind runs these destructors) may not touch objects: it leaves the reference, as the
// interpreter does with everything such a thread held.
#pragma once

#include <utility>

#include "py/errors.hpp"
#include "py/python.hpp"

namespace tabulon::py {

class Owned {
public:
    Owned() noexcept = default;
    // Takes over a new reference (which may be nullptr).
    static Owned steal(PyObject* object) noexcept { return Owned(object); }
    // Takes a further reference to a borrowed object.
    static Owned incref(PyObject* object) noexcept {
        Py_XINCREF(object);
        return Owned(object);
    }

    Owned(Owned&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        Owned old(std::exchange(object_, std::exchange(other.object_, nullptr)));
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        if (object_ && PyThreadState_GetUnchecked()) Py_DECREF(object_);
    }

    PyObject* get() const noexcept { return object_; }
    // Hands the reference to the caller (for returning to the interpreter).
    [[nodiscard]] PyObject* release() noexcept { return std::exchange(object_, nullptr); }
    void reset() noexcept { Owned old(std::exchange(object_, nullptr)); }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    explicit Owned(PyObject* object) noexcept : object_(object) {}
    PyObject* object_ = nullptr;
};

// A new reference from a CPython call that returns nullptr with an exception set on
// failure: the reference, or PythonError.
inline Owned check(PyObject* new_reference) {
    if (!new_reference) throw_pending();
    return Owned::steal(new_reference);
}

// A CPython status that is negative with an exception set on failure.
inline int check_status(int status) {
    if (status < 0) throw_pending();
    return status;
}

}  // namespace tabulon::py
