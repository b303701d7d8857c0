/*
 * Registers names on a module. Functions are first bound to the module, with the module's name
 * object as their __module__. Classes and submodules go in under their own __name__. Every public
 * entry runs through add_to_module, which appends to __all__ and then sets the attribute.
 * add_private_function sets the attribute alone.
 */
#include "module/registration.hpp"

namespace tabulon::bindings {

namespace {

// The module's __all__ list, created when missing.
py::Owned all_list(PyObject* module) {
    PyObject* all = PyObject_GetAttrString(module, "__all__");
    if (!all) {
        // Only a missing attribute means __all__ is absent; any other error from the lookup is
        // passed on unchanged.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) py::throw_pending();
        PyErr_Clear();
        py::Owned created = py::check(PyList_New(0));
        py::check_status(PyObject_SetAttrString(module, "__all__", created.get()));
        return created;
    }
    // The reference is taken over before the type check so that it is released when raise_format
    // throws.
    py::Owned owned = py::Owned::steal(all);
    if (!PyList_Check(all)) py::raise_format(PyExc_TypeError, "__all__ must be a list, not %T", all);
    return owned;
}

py::Owned name_of(PyObject* object) {
    py::Owned name = py::check(PyObject_GetAttrString(object, "__name__"));
    if (!PyUnicode_Check(name.get())) py::raise_format(PyExc_TypeError, "__name__ must be a str, not %T", name.get());
    return name;
}

py::Owned bound_function(PyObject* module, PyMethodDef* definition) {
    const py::Owned module_name = py::check(PyModule_GetNameObject(module));
    return py::check(PyCFunction_NewEx(definition, module, module_name.get()));
}

}  // namespace

void add_to_module(PyObject* module, PyObject* name, PyObject* value) {
    const py::Owned all = all_list(module);
    // The name is listed before the attribute is set, so if PyObject_SetAttr fails, the name stays
    // in __all__ with no attribute behind it.
    if (PyList_Append(all.get(), name) < 0) {
        py::set_panic("could not append __name__ to __all__");
        throw py::PythonError{};
    }
    py::check_status(PyObject_SetAttr(module, name, value));
}

void add_to_module(PyObject* module, const char* name, PyObject* value) {
    const py::Owned key = py::check(PyUnicode_FromString(name));
    add_to_module(module, key.get(), value);
}

void add_function(PyObject* module, PyMethodDef* definition) {
    const py::Owned function = bound_function(module, definition);
    // A built-in function's __name__ is its definition's ml_name, so that string is both the
    // attribute name and the __all__ entry.
    const py::Owned name = name_of(function.get());
    add_to_module(module, name.get(), function.get());
}

void add_private_function(PyObject* module, PyMethodDef* definition) {
    const py::Owned function = bound_function(module, definition);
    const py::Owned name = name_of(function.get());
    py::check_status(PyObject_SetAttr(module, name.get(), function.get()));
}

void add_class(PyObject* module, PyTypeObject* type) {
    const py::Owned name = name_of(reinterpret_cast<PyObject*>(type));
    add_to_module(module, name.get(), reinterpret_cast<PyObject*>(type));
}

void add_submodule(PyObject* module, PyObject* submodule) {
    const py::Owned name = name_of(submodule);
    add_to_module(module, name.get(), submodule);
}

}  // namespace tabulon::bindings
