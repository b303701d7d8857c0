// Building a heap type from a PyType_Spec. The class table (bindings/types.cpp) fixes a
// class's full name ("tabulon.Book", which also gives __module__) and whether Python may
// subclass it; the class's own file fills in the rest through define_<class>(builder):
//
//   void define_sheet(py::ClassBuilder& b) {
//       b.instance<SheetObject>();          // layout, dealloc (+ GC slots when the payload holds Python objects)
//       b.methods(kMethods);                // static tables, alive for the process
//       b.getset(kGetSet);
//       b.repr<&sheet_repr>();
//   }
//   void define_book(py::ClassBuilder& b) { b.constructor<"Book()\n--\n\n", &book_new>(); ... }
//
// Flags: Py_TPFLAGS_DEFAULT, plus what the table asks (BASETYPE), HAVE_GC when the
// payload holds Python objects, and DISALLOW_INSTANTIATION when there is no constructor
// (calling the class then raises TypeError "cannot create 'tabulon.Sheet' instances").
// A class docstring that starts with the text signature gives __text_signature__.
#pragma once

#include <vector>

#include "py/entry_points.hpp"
#include "py/instance.hpp"

namespace tabulon::py {

class ClassBuilder {
public:
    ClassBuilder(const char* full_name, unsigned long extra_flags) : full_name_(full_name), flags_(extra_flags) {}

    // The class docstring: "Name(params)\n--\n\n" for a class with a constructor.
    void doc(const char* text) { add(Py_tp_doc, const_cast<char*>(text)); }

    // tp_new taking the arguments of the class signature `Doc`, which is also the docstring.
    template <Text Doc, auto Body>
    void constructor() {
        doc(Doc.c_str());
        add(Py_tp_new, reinterpret_cast<void*>(&detail::constructor_entry<Doc, Body>));
        has_constructor_ = true;
    }

    template <class Object>
    void instance() {
        basic_size_ = static_cast<int>(sizeof(Object));
        add(Py_tp_dealloc, reinterpret_cast<void*>(&detail::instance_dealloc<Object>));
        if constexpr (HoldsPythonObjects<typename Object::Payload>) {
            add(Py_tp_traverse, reinterpret_cast<void*>(&detail::instance_traverse<Object>));
            add(Py_tp_clear, reinterpret_cast<void*>(&detail::instance_clear<Object>));
            flags_ |= Py_TPFLAGS_HAVE_GC;
        }
    }

    void methods(PyMethodDef* table) { add(Py_tp_methods, table); }
    void getset(PyGetSetDef* table) { add(Py_tp_getset, table); }

    template <auto Body, Claim C = Claim::Shared>
    void repr() {
        add(Py_tp_repr, reinterpret_cast<void*>(&detail::repr_entry<Body, C>));
    }

    // Any other slot, for a function that runs its own entry guard.
    void slot(int id, void* function) { add(id, function); }

    // Creates the type (a new reference), or throws PythonError.
    PyTypeObject* build();

private:
    void add(int id, void* pointer) { slots_.push_back({id, pointer}); }

    const char* full_name_;
    unsigned long flags_;
    int basic_size_ = 0;
    bool has_constructor_ = false;
    std::vector<PyType_Slot> slots_;
};

}  // namespace tabulon::py
