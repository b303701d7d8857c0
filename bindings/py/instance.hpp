// The layout of every binding class's instances: the Python object header, the claim
// counter, then the payload (usually a core handle, tabulon::Ref<T>). Payloads are
// ordinary C++ objects, constructed when the instance is made and destroyed in dealloc.
//
//   struct SheetClass { static constexpr const char* name = "Sheet"; static PyTypeObject* type(); };
//   using SheetObject = py::Instance<SheetClass, tabulon::Ref<tabulon::Sheet>>;
//   py::Owned handle = py::new_instance<SheetObject>(std::move(ref));
//
// A payload that holds Python objects defines
//   int traverse(visitproc visit, void* arg) const;   void clear() noexcept;
// and the class builder then makes the type a GC type with those slots.
#pragma once

#include <concepts>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "py/claims.hpp"
#include "py/owned.hpp"

namespace tabulon::py {

template <class ClassT, class PayloadT>
struct Instance {
    using Class = ClassT;
    using Payload = PayloadT;

    PyObject_HEAD
    Claims claims;
    Payload value;
};

template <class Payload>
concept HoldsPythonObjects = requires(const Payload& p, Payload& q, visitproc visit, void* arg) {
    { p.traverse(visit, arg) } -> std::same_as<int>;
    { q.clear() } noexcept;
};

// Allocates an instance of `type` (Object's class or a Python subclass of it) through the
// type's own allocation slot and moves the payload in.
template <class Object>
Owned new_instance_of(PyTypeObject* type, typename Object::Payload payload) {
    static_assert(std::is_nothrow_move_constructible_v<typename Object::Payload>);
    PyObject* raw = type->tp_alloc(type, 0);
    if (!raw) throw_pending();
    auto* object = reinterpret_cast<Object*>(raw);
    new (&object->claims) Claims();
    new (&object->value) typename Object::Payload(std::move(payload));
    return Owned::steal(raw);
}

template <class Object>
Owned new_instance(typename Object::Payload payload) {
    return new_instance_of<Object>(Object::Class::type(), std::move(payload));
}

// A new list of new instances, one per payload in order (each moved out of `payloads`).
template <class Object>
Owned new_instance_list(std::vector<typename Object::Payload>&& payloads) {
    Owned list = Owned::steal(PyList_New(static_cast<Py_ssize_t>(payloads.size())));
    if (!list) throw_pending();
    Py_ssize_t index = 0;
    for (auto& payload : payloads) {
        Owned handle = new_instance<Object>(std::move(payload));
        PyList_SET_ITEM(list.get(), index++, handle.release());  // the list is not shared yet
    }
    return list;
}

namespace detail {

template <class Object>
void instance_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    if (PyType_IS_GC(type)) PyObject_GC_UnTrack(self);
    using Payload = typename Object::Payload;
    auto* object = reinterpret_cast<Object*>(self);
    object->value.~Payload();
    object->claims.~Claims();
    type->tp_free(self);
    Py_DECREF(type);  // instances of heap types own a reference to their type
}

template <class Object>
int instance_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    return reinterpret_cast<Object*>(self)->value.traverse(visit, arg);
}

template <class Object>
int instance_clear(PyObject* self) {
    reinterpret_cast<Object*>(self)->value.clear();
    return 0;
}

}  // namespace detail

}  // namespace tabulon::py
