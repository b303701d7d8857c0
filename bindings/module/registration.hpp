// Adding names to a module. Every registration goes through add_to_module, so every
// registered name is listed in the module's __all__, in registration order.
#pragma once

#include "py/owned.hpp"

namespace tabulon::bindings {

// Appends `name` to the module's __all__ (created as an empty list when missing; a
// non-list __all__ is a TypeError; a failed append is the panic "could not append
// __name__ to __all__"), then sets the attribute. Throws PythonError on failure.
void add_to_module(PyObject* module, PyObject* name, PyObject* value);
void add_to_module(PyObject* module, const char* name, PyObject* value);

// A built-in function bound to `module`, whose __module__ is the module's __name__,
// added under the function's __name__. `definition` must live for the process.
void add_function(PyObject* module, PyMethodDef* definition);
// The same, set as an attribute only: a private helper, not listed in __all__.
void add_private_function(PyObject* module, PyMethodDef* definition);
// A class added under its __name__.
void add_class(PyObject* module, PyTypeObject* type);
// A submodule added under its __name__.
void add_submodule(PyObject* module, PyObject* submodule);

}  // namespace tabulon::bindings
