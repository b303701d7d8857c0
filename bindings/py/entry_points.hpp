// Entry points: the C functions CPython calls, generated from a text signature and a
// plain C++ body. Each runs inside the entry guard, binds its arguments by the
// signature, checks self and takes the instance claim before calling the body, so a body
// only converts, calls the core and builds its result.
//
//   Owned sheet_cell(SheetObject* self, py::Args& args);       // method body
//   Owned column_letter(py::Args& args);                         // function body
//   Owned cell_row(CellObject* self);                            // getter body
//   void cell_set_value(CellObject* self, PyObject* value);      // setter body (never deletion)
//   Owned book_new(PyTypeObject* type, py::Args& args);          // constructor body
//   Owned sheet_repr(SheetObject* self);                         // __repr__ body
//
//   static PyMethodDef kMethods[] = {
//       py::method<"cell($self, row, col, value=None)\n--\n\n", &sheet_cell>(),
//       py::method<"add_comment($self, row, col, text, author)\n--\n\n", &add_comment, py::Claim::Exclusive>(),
//       py::kMethodsEnd};
//   static PyGetSetDef kGetSet[] = {py::getter<&cell_row>("row"),
//                                   py::property<&cell_value, &cell_set_value>("value"), py::kGetSetEnd};
//
// Bodies may return Owned or a new-reference PyObject*; they report errors by throwing
// (py::raise..., PythonError) and may throw std::bad_alloc. The claim covers argument
// conversion, as it is taken before the body starts. The entry functions are not
// noexcept: the forced unwind of a thread ended at interpreter exit passes through them.
#pragma once

#include <type_traits>

#include "py/args.hpp"
#include "py/entry_guard.hpp"
#include "py/instance.hpp"
#include "py/owned.hpp"
#include "py/signature.hpp"

namespace tabulon::py {

enum class Claim { None, Shared, Exclusive };

inline constexpr PyMethodDef kMethodsEnd = {nullptr, nullptr, 0, nullptr};
inline constexpr PyGetSetDef kGetSetEnd = {nullptr, nullptr, nullptr, nullptr, nullptr};

namespace detail {

template <class F>
struct body_traits;
template <class R, class Self>
struct body_traits<R (*)(Self*, Args&)> {
    using Object = Self;
};
template <class R, class Self>
struct body_traits<R (*)(Self*)> {
    using Object = Self;
};
template <class Self>
struct body_traits<void (*)(Self*, PyObject*)> {
    using Object = Self;
};

template <class R>
PyObject* into_result(R&& result) noexcept {
    if constexpr (std::is_same_v<std::decay_t<R>, Owned>) {
        return result.release();
    } else {
        static_assert(std::is_same_v<std::decay_t<R>, PyObject*>, "a body returns Owned or PyObject*");
        return result;
    }
}

template <class Object>
Object* self_as(PyObject* self) {
    PyTypeObject* type = Object::Class::type();
    if (!PyObject_TypeCheck(self, type))
        raise_format(PyExc_TypeError, "descriptor requires a '%N' object but received '%T'", type, self);
    return reinterpret_cast<Object*>(self);
}

template <Claim C, class Object, class F>
decltype(auto) claimed(Object* self, F&& body) {
    if constexpr (C == Claim::Shared) {
        SharedClaim claim(self->claims);
        return body();
    } else if constexpr (C == Claim::Exclusive) {
        ExclusiveClaim claim(self->claims);
        return body();
    } else {
        return body();
    }
}

template <class Function>
PyCFunction as_cfunction(Function function) noexcept {
    // CPython stores every calling convention in one pointer type; the flags say which.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

template <Text Doc, auto Body, Claim C>
PyObject* method_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    using Object = typename body_traits<decltype(Body)>::Object;
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        Object* object = self_as<Object>(self);
        Args bound(signature_of<Doc>);
        bound.bind_fastcall(Object::Class::name, args, nargs, kwnames);
        return claimed<C>(object, [&] { return into_result(Body(object, bound)); });
    });
}

template <Text Doc, auto Body>
PyObject* function_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        Args bound(signature_of<Doc>);
        bound.bind_fastcall(nullptr, args, nargs, kwnames);
        return into_result(Body(bound));
    });
}

template <auto Body, Claim C>
PyObject* getter_entry(PyObject* self, void*) {
    using Object = typename body_traits<decltype(Body)>::Object;
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        Object* object = self_as<Object>(self);
        return claimed<C>(object, [&] { return into_result(Body(object)); });
    });
}

template <auto Body, Claim C>
int setter_entry(PyObject* self, PyObject* value, void*) {
    using Object = typename body_traits<decltype(Body)>::Object;
    return guarded<int>(-1, [&]() -> int {
        if (!value) raise(PyExc_AttributeError, "can't delete attribute");
        Object* object = self_as<Object>(self);
        claimed<C>(object, [&] { Body(object, value); });
        return 0;
    });
}

template <Text Doc, auto Body>
PyObject* constructor_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        Args bound(signature_of<Doc>);
        bound.bind_tuple(nullptr, args, kwargs);
        return into_result(Body(type, bound));
    });
}

template <Text Doc, auto Body>
PyObject* class_method_entry(PyObject* type, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        Args bound(signature_of<Doc>);
        // Messages name the class as methods do ("Finder.from_xlsx()"), without its module.
        const char* owner = reinterpret_cast<PyTypeObject*>(type)->tp_name;
        for (const char* at = owner; *at; ++at)
            if (*at == '.') owner = at + 1;
        bound.bind_fastcall(owner, args, nargs, kwnames);
        return into_result(Body(reinterpret_cast<PyTypeObject*>(type), bound));
    });
}

template <auto Body, Claim C>
PyObject* repr_entry(PyObject* self) {
    return getter_entry<Body, C>(self, nullptr);
}

}  // namespace detail

// A method taking its arguments as the text signature `Doc` says ("name($self, ...)").
template <Text Doc, auto Body, Claim C = Claim::Shared>
PyMethodDef method() noexcept {
    return {signature_of<Doc>.function(), detail::as_cfunction(&detail::method_entry<Doc, Body, C>),
            METH_FASTCALL | METH_KEYWORDS, Doc.c_str()};
}

// A class method ("name($type, ...)"); the body gets the class it was called on.
template <Text Doc, auto Body>
PyMethodDef class_method() noexcept {
    return {signature_of<Doc>.function(), detail::as_cfunction(&detail::class_method_entry<Doc, Body>),
            METH_FASTCALL | METH_KEYWORDS | METH_CLASS, Doc.c_str()};
}

// A module-level function ("name(a, b)\n--\n\n...").
template <Text Doc, auto Body>
PyMethodDef function() noexcept {
    return {signature_of<Doc>.function(), detail::as_cfunction(&detail::function_entry<Doc, Body>),
            METH_FASTCALL | METH_KEYWORDS, Doc.c_str()};
}

// A read-only property; properties carry no documentation string.
template <auto Get, Claim C = Claim::Shared>
PyGetSetDef getter(const char* name) noexcept {
    return {name, &detail::getter_entry<Get, C>, nullptr, nullptr, nullptr};
}

// A property with a setter; deleting it raises AttributeError "can't delete attribute".
template <auto Get, auto Set, Claim SetClaim = Claim::Shared, Claim GetClaim = Claim::Shared>
PyGetSetDef property(const char* name) noexcept {
    return {name, &detail::getter_entry<Get, GetClaim>, &detail::setter_entry<Set, SetClaim>, nullptr, nullptr};
}

}  // namespace tabulon::py
