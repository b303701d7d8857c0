#include "py/class_builder.hpp"

namespace tabulon::py {

PyTypeObject* ClassBuilder::build() {
    unsigned long flags = Py_TPFLAGS_DEFAULT | flags_;
    if (!has_constructor_) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
    std::vector<PyType_Slot> slots = slots_;
    slots.push_back({0, nullptr});
    PyType_Spec definition{full_name_, basic_size_, 0, static_cast<unsigned int>(flags), slots.data()};
    // Name and docstring are copied; the slot tables (methods, getset) are referenced
    // and must live as long as the process, hence static arrays in the class files.
    PyObject* type = PyType_FromSpec(&definition);
    if (!type) throw_pending();
    return reinterpret_cast<PyTypeObject*>(type);
}

}  // namespace tabulon::py
