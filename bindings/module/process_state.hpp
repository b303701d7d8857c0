// Everything the module keeps between calls, in one record for the life of the Python
// runtime: the interpreter it belongs to, the module object, the class types and the
// json module for to_dict (the panic exception type is kept by the generic layer, which
// is built and tested on its own). Each entry is published once with an atomic
// compare-and-exchange, so threads racing on first use agree on one object.
#pragma once

#include <atomic>
#include <cstdint>

#include "module/types.hpp"
#include "py/python.hpp"

namespace tabulon::bindings {

struct ProcessState {
    std::atomic<std::int64_t> interpreter_id{-1};
    std::atomic<PyObject*> module{nullptr};
    std::atomic<bool> exit_hook_registered{false};
    std::atomic<PyTypeObject*> class_types[kClassCount] = {};
    std::atomic<PyObject*> json_module{nullptr};

    // An embedding application may finalise the runtime and initialise it again in the
    // same process. Everything kept belonged to the finalised runtime, so it is forgotten
    // (not freed: those objects are gone or unreachable) and the next import starts afresh.
    void reset() noexcept;
};

ProcessState& process_state() noexcept;

}  // namespace tabulon::bindings
