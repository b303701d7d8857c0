/*
 * Keeps one ProcessState for the whole process as a function-local static, built on the first
 * call, and reset puts every field back to its initial value so that a runtime started again finds
 * nothing left from the one before.
 */
#include "module/process_state.hpp"

#include "py/errors.hpp"

namespace tabulon::bindings {

void ProcessState::reset() noexcept {
    module.store(nullptr, std::memory_order_release);
    interpreter_id.store(-1, std::memory_order_release);
    exit_hook_registered.store(false, std::memory_order_release);
    for (auto& type : class_types) type.store(nullptr, std::memory_order_release);
    json_module.store(nullptr, std::memory_order_release);
    py::forget_panic_exception_type();
}

ProcessState& process_state() noexcept {
    static ProcessState state;
    return state;
}

}  // namespace tabulon::bindings
