#include "module/types.hpp"

#include <atomic>

#include "module/process_state.hpp"

namespace tabulon::bindings {

namespace {

struct ClassEntry {
    const char* full_name;
    unsigned long flags;
    void (*define)(py::ClassBuilder&);
};

// In ClassId order.
constexpr ClassEntry kClasses[kClassCount] = {
    {"tabulon.Service", Py_TPFLAGS_BASETYPE, &define_service},
    {"tabulon.Book", 0, &define_book},
    {"tabulon.Sheet", 0, &define_sheet},
    {"tabulon.Cell", 0, &define_cell},
    {"tabulon.Comment", 0, &define_comment},
    {"tabulon.readable.Finder", 0, &define_finder},
    {"tabulon.readable.ReadableSheet", 0, &define_readable_sheet},
    {"tabulon.readable.ReadableCell", 0, &define_readable_cell},
    {"tabulon.readable._ArrowTable", 0, &define_arrow_table},
};

}  // namespace

PyTypeObject* class_type(ClassId id) {
    std::atomic<PyTypeObject*>& cached = process_state().class_types[static_cast<int>(id)];
    if (PyTypeObject* type = cached.load(std::memory_order_acquire)) return type;

    const ClassEntry& entry = kClasses[static_cast<int>(id)];
    py::ClassBuilder builder(entry.full_name, entry.flags);
    entry.define(builder);
    PyTypeObject* created = builder.build();
    // The cache keeps this reference for the life of the process; a thread that lost a
    // race to create the same type drops its own copy.
    PyTypeObject* expected = nullptr;
    if (!cached.compare_exchange_strong(expected, created, std::memory_order_acq_rel)) {
        Py_DECREF(created);
        return expected;
    }
    return created;
}

}  // namespace tabulon::bindings
