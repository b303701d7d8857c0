// The module's entry point: PyInit__tabulon creates tabulon._tabulon once per process
// and registers its names in a fixed order (the order of __all__). The module belongs to
// the first interpreter that imports it; a subinterpreter gets ImportError. A repeated
// call in that interpreter returns the same module object without re-running anything.
#include <atomic>
#include <cstdint>

#include "module/functions.hpp"
#include "module/process_state.hpp"
#include "module/registration.hpp"
#include "module/types.hpp"
#include "pickling/pickling.hpp"
#include "py/entry_guard.hpp"
#include "py/entry_points.hpp"
#include "py/results.hpp"
#include "writable/book_methods.hpp"

namespace tabulon::bindings {

namespace {

constexpr const char* kVersion = TABULON_VERSION;  // CMake's project version

PyModuleDef g_definition = {
    PyModuleDef_HEAD_INIT,
    "_tabulon",  // m_name
    "",          // m_doc
    0,           // m_size
    nullptr,     // m_methods: every function is added by the initialiser
    nullptr,     // m_slots: single-phase initialisation
    nullptr,     // m_traverse
    nullptr,     // m_clear
    nullptr,     // m_free
};

void forget_process_state() { process_state().reset(); }

py::Owned version(py::Args&) { return py::str(kVersion); }

PyMethodDef g_version = py::function<
    "version()\n--\n\nReturns the version of the underlying brindle library.\n\nReturns\n-------\n"
    "version : str\n  The version of the underlying brindle library.\n",
    &version>();

void add_float(PyObject* module, const char* name, double value) {
    const py::Owned number = py::check(PyFloat_FromDouble(value));
    add_to_module(module, name, number.get());
}

void initialise(PyObject* module) {
    const py::Owned version_text = py::check(PyUnicode_FromString(kVersion));
    add_to_module(module, "__version__", version_text.get());

    for (ClassId id : {ClassId::Service, ClassId::Book, ClassId::Sheet, ClassId::Cell, ClassId::Comment})
        add_class(module, class_type(id));

    add_function(module, &g_version);
    for (PyMethodDef& definition : pickling_functions()) add_private_function(module, &definition);
    for (PyMethodDef& definition : coordinate_functions()) add_function(module, &definition);

    add_float(module, "DEFAULT_ROW_HEIGHT", 20.0);
    add_float(module, "DEFAULT_COLUMN_WIDTH", 22.5);

    const py::Owned readable = py::check(PyModule_New("readable"));
    for (ClassId id : {ClassId::Finder, ClassId::ReadableSheet, ClassId::ReadableCell})
        add_class(readable.get(), class_type(id));
    for (PyMethodDef& definition : readable_functions()) add_function(readable.get(), &definition);
    for (PyMethodDef& definition : grep_functions()) add_private_function(readable.get(), &definition);
    // What to_arrow returns: reachable for isinstance and the stubs, but not in __all__.
    py::check_status(PyObject_SetAttrString(readable.get(), "_ArrowTable",
                                            reinterpret_cast<PyObject*>(class_type(ClassId::ArrowTable))));
    add_submodule(module, readable.get());

    const py::Owned sys = py::check(PyImport_ImportModule("sys"));
    const py::Owned modules = py::check(PyObject_GetAttrString(sys.get(), "modules"));
    py::check_status(PyObject_SetItem(modules.get(), py::str("tabulon.readable").get(), readable.get()));

    // Reachable for `except`, but not a registered name: it is not part of __all__.
    PyObject* panic = py::panic_exception_type();
    if (!panic) py::throw_pending();
    py::check_status(PyObject_SetAttrString(module, "PanicException", panic));
}

PyObject* create_module() {
    PyInterpreterState* interpreter = PyInterpreterState_Get();
    const std::int64_t id = PyInterpreterState_GetID(interpreter);
    if (id == -1) py::throw_pending();

    std::int64_t expected = -1;
    ProcessState& state = process_state();
    if (!state.interpreter_id.compare_exchange_strong(expected, id) && expected != id)
        py::raise(PyExc_ImportError,
                  "tabulon._tabulon does not support subinterpreters: it is bound to the interpreter that "
                  "imported it first");

    if (PyObject* existing = state.module.load(std::memory_order_acquire)) return Py_NewRef(existing);
    if (!state.exit_hook_registered.exchange(true)) (void)Py_AtExit(&forget_process_state);

    cache_json_loads();
    py::Owned module = py::check(PyModule_Create2(&g_definition, 1013));
#ifdef Py_GIL_DISABLED
    py::check_status(PyUnstable_Module_SetGIL(module.get(), Py_MOD_GIL_USED));
#endif
    initialise(module.get());

    // The cell keeps one reference for the life of the process. Two threads racing here
    // end with one module: the loser returns the winner's.
    PyObject* none = nullptr;
    if (!state.module.compare_exchange_strong(none, module.get(), std::memory_order_acq_rel)) return Py_NewRef(none);
    Py_INCREF(module.get());
    return module.release();
}

}  // namespace

}  // namespace tabulon::bindings

PyMODINIT_FUNC PyInit__tabulon(void) {
    return tabulon::py::guarded<PyObject*>(nullptr, [] { return tabulon::bindings::create_module(); });
}
