// Releasing the interpreter lock around core work (the RAII form of
// Py_BEGIN_ALLOW_THREADS / Py_END_ALLOW_THREADS). Inside the scope nothing may touch a
// Python object or raise a Python exception: convert every argument first, keep core
// results and core Error values as plain C++ values, build Python results after the
// scope ends. A C++ exception leaving the scope re-acquires the lock on its way out.
// Re-acquiring it after the interpreter began to exit ends the thread with a forced
// unwind from the destructor, which therefore may throw.
#pragma once

#include <utility>

#include "py/python.hpp"

namespace tabulon::py {

class AllowThreads {
public:
    AllowThreads() noexcept : state_(PyEval_SaveThread()) {}
    ~AllowThreads() noexcept(false) { PyEval_RestoreThread(state_); }
    AllowThreads(const AllowThreads&) = delete;
    AllowThreads& operator=(const AllowThreads&) = delete;

private:
    PyThreadState* state_;
};

// Runs `work` without the interpreter lock and returns its result.
template <class F>
decltype(auto) allow_threads(F&& work) {
    AllowThreads scope;
    return std::forward<F>(work)();
}

}  // namespace tabulon::py
