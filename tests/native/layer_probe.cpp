// _tabulon_layer_probe: a throwaway extension that drives the binding layer the way the
// module's classes do, so tests/test_binding_layer.py can check argument binding,
// converters, claims, the entry guard, GC support, list traversal and lock release
// directly. Built by that test from tests/native/CMakeLists.txt; never installed.
#include <atomic>
#include <new>
#include <stdexcept>
#include <string>

#include "py/allow_threads.hpp"
#include "py/class_builder.hpp"
#include "py/entry_points.hpp"
#include "py/results.hpp"
#include "py/sequences.hpp"

namespace probe {

using namespace tabulon;

// Holds the Probe type once create builds it; the release store in create pairs with the acquire
// load in ProbeClass::type, so a reader that sees the pointer also sees the finished type.
std::atomic<PyTypeObject*> g_type{nullptr};

// Gives py::Instance the class name and a way to look up the built type object.
struct ProbeClass {
    static constexpr const char* name = "Probe";
    static PyTypeObject* type() { return g_type.load(std::memory_order_acquire); }
};

// Holds a Python object, so the type must take part in garbage collection.
struct ProbePayload {
    // May be empty after clear runs, so get_held turns an empty reference into None.
    py::Owned held;
    std::uint32_t number = 0;

    int traverse(visitproc visit, void* arg) const {
        Py_VISIT(held.get());
        return 0;
    }
    // Dropping the held reference lets the collector break a cycle that runs through a Probe.
    void clear() noexcept { held.reset(); }
};

using ProbeObject = py::Instance<ProbeClass, ProbePayload>;

// The first argument becomes held and the optional second sets number. For example, Probe(x)
// leaves number at 0 and Probe(x, 7) sets it to 7.
py::Owned probe_new(PyTypeObject* type, py::Args& args) {
    const std::uint32_t number = args.optional_u32(1).value_or(0);
    return py::new_instance_of<ProbeObject>(type, ProbePayload{py::Owned::incref(args[0]), number});
}

// Reads six positional arguments through the typed converters and returns them as a tuple, so the
// test can compare each converted value with the one it passed.
py::Owned convert(ProbeObject*, py::Args& args) {
    const auto u32 = args.u32(0);
    const auto u16 = args.u16(1);
    const auto i32 = args.i32(2);
    const auto f64 = args.f64(3);
    const bool flag = args.boolean(4);
    const auto text = args.str(5);
    return py::tuple_of(py::integer(u32), py::integer(u16), py::integer(i32), py::floating(f64), py::boolean(flag),
                        py::str(text));
}

// An argument left out comes back as None in its tuple slot rather than as a default value.
py::Owned optional(ProbeObject*, py::Args& args) {
    const auto a = args.optional_u32(0);
    const auto b = args.optional_str(1);
    return py::tuple_of(a ? py::integer(*a) : py::none(), b ? py::str(*b) : py::none());
}

// Rejects a non-list first argument, then returns it along with the keyword dict, or None when no
// keywords were given.
py::Owned hook(ProbeObject*, py::Args& args) {
    py::check_list(args[0], "sheets");
    return py::tuple_of(py::Owned::incref(args[0]), args.kwargs() ? py::Owned::incref(args.kwargs()) : py::none());
}

// Writes to the payload; the method table registers this with Claim::Exclusive, while read takes
// no claim.
py::Owned edit(ProbeObject* self, py::Args& args) {
    self->value.number = args.u32(0);
    return py::none();
}

py::Owned read(ProbeObject* self, py::Args&) { return py::integer(self->value.number); }

// Calls fn with no arguments, so Python code can run in the middle of a bound method.
py::Owned call(ProbeObject*, py::Args& args) { return py::check(PyObject_CallNoArgs(args[0])); }

// Each kind throws a different C++ exception type so the test can see how the entry guard turns it
// into Python. Any other kind raises ValueError.
py::Owned fail(ProbeObject*, py::Args& args) {
    const std::string_view kind = args.str(0);
    if (kind == "panic") throw std::logic_error("probe fault");
    if (kind == "memory") throw std::bad_alloc();
    if (kind == "unknown") throw 42;
    if (kind == "silent") throw py::PythonError{};  // no exception set: a bug the guard reports
    py::raise(PyExc_ValueError, "probe error");
}

// Sums 0 through n while the lock is released, so n=4 gives 10. It also reports whether a thread
// state was still attached inside the released section.
py::Owned without_lock(ProbeObject*, py::Args& args) {
    const std::uint32_t n = args.u32(0);
    bool lock_held_inside = true;
    const unsigned long long sum = py::allow_threads([&] {
        lock_held_inside = PyThreadState_GetUnchecked() != nullptr;  // detached while released
        unsigned long long total = 0;
        for (std::uint32_t i = 0; i <= n; ++i) total += i;
        return total;
    });
    return py::tuple_of(py::unsigned_integer(sum), py::boolean(lock_held_inside));
}

// Converts every item of cols with to_u16 and returns the values as a new list of ints.
py::Owned columns(ProbeObject*, py::Args& args) {
    const auto values = py::to_vector<std::uint16_t>(args[0], args.name(0), py::to_u16);
    return py::list_of(values, [](std::uint16_t v) { return py::integer(v); });
}

// str() of each item, which may run Python code that changes the list meanwhile.
py::Owned walk(ProbeObject*, py::Args& args) {
    py::check_list(args[0], "items");
    // With stop=2 only the first two items are stringified, because returning false ends the
    // traversal.
    const auto stop = args.optional_u32(1);
    py::Owned out = py::check(PyList_New(0));
    std::uint32_t seen = 0;
    py::for_each_list_item(args[0], [&](PyObject* item) {
        if (stop && seen == *stop) return false;
        ++seen;
        const py::Owned text = py::check(PyObject_Str(item));
        py::check_status(PyList_Append(out.get(), text.get()));
        return true;
    });
    return out;
}

py::Owned get_number(ProbeObject* self) { return py::integer(self->value.number); }
void set_number(ProbeObject* self, PyObject* value) { self->value.number = py::to_u32(value, "val"); }
// After clear, held is empty, and the getter reports None instead.
py::Owned get_held(ProbeObject* self) { return py::Owned::incref(self->value.held ? self->value.held.get() : Py_None); }
void set_held(ProbeObject* self, PyObject* value) { self->value.held = py::Owned::incref(value); }

py::Owned probe_repr(ProbeObject* self) {
    // The cast matches the %lu format, which expects an unsigned long.
    return py::check(PyUnicode_FromFormat("Probe, number: %lu", static_cast<unsigned long>(self->value.number)));
}

// Each docstring begins with a signature followed by a "--" line, so Python reads it as the
// method's text signature.
PyMethodDef g_methods[] = {
    py::method<"convert($self, u32, u16, i32, f64, flag, text)\n--\n\n", &convert>(),
    py::method<"optional($self, a=None, b=None)\n--\n\n", &optional>(),
    py::method<"hook($self, sheets, /, **kwargs)\n--\n\n", &hook>(),
    py::method<"edit($self, value)\n--\n\n", &edit, py::Claim::Exclusive>(),
    py::method<"read($self)\n--\n\n", &read>(),
    py::method<"call($self, fn)\n--\n\n", &call>(),
    py::method<"fail($self, kind)\n--\n\n", &fail>(),
    py::method<"without_lock($self, n)\n--\n\n", &without_lock>(),
    py::method<"columns($self, cols)\n--\n\n", &columns>(),
    py::method<"walk($self, items, stop=None)\n--\n\n", &walk>(),
    py::kMethodsEnd,
};

PyGetSetDef g_getset[] = {
    py::property<&get_number, &set_number, py::Claim::Exclusive>("number"),
    py::property<&get_held, &set_held>("held"),
    py::kGetSetEnd,
};

// When b is omitted, args[1] is null and the second slot of the tuple becomes None.
py::Owned pair(py::Args& args) { return py::tuple_of(py::Owned::incref(args[0]), py::Owned::incref(args[1] ? args[1] : Py_None)); }

PyMethodDef g_functions[] = {
    py::function<"pair(a, b=None)\n--\n\n", &pair>(),
    py::kMethodsEnd,
};

PyModuleDef g_definition = {
    PyModuleDef_HEAD_INIT, "_tabulon_layer_probe", "", 0, g_functions, nullptr, nullptr, nullptr, nullptr,
};

PyObject* create() {
    py::Owned module = py::check(PyModule_Create(&g_definition));
#ifdef Py_GIL_DISABLED
    py::check_status(PyUnstable_Module_SetGIL(module.get(), Py_MOD_GIL_USED));
#endif
    // The type is built only on the first import, and later module creations reuse the same type
    // object.
    if (!ProbeClass::type()) {
        py::ClassBuilder builder("tabulon_probe.Probe", Py_TPFLAGS_BASETYPE);
        builder.constructor<"Probe(held, number=None)\n--\n\n", &probe_new>();
        builder.instance<ProbeObject>();
        builder.methods(g_methods);
        builder.getset(g_getset);
        builder.repr<&probe_repr>();
        g_type.store(builder.build(), std::memory_order_release);
    }
    py::check_status(PyModule_AddObjectRef(module.get(), "Probe", reinterpret_cast<PyObject*>(ProbeClass::type())));
    // A null panic type leaves a Python error pending, and throw_pending raises it out of create.
    PyObject* panic = py::panic_exception_type();
    if (!panic) py::throw_pending();
    py::check_status(PyModule_AddObjectRef(module.get(), "PanicException", panic));
    return module.release();
}

}  // namespace probe

PyMODINIT_FUNC PyInit__tabulon_layer_probe(void) {
    // Any failure thrown from create is turned by the guard into a null return from module init.
    return tabulon::py::guarded<PyObject*>(nullptr, [] { return probe::create(); });
}
