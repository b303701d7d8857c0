// Binding a call's arguments to a Signature. Positional and keyword arguments are matched
// the way CPython matches them for a Python function, and the errors use its wording:
//   "f() missing 1 required positional argument: 'row'"
//   "f() takes 2 positional arguments but 3 were given"
//   "f() got multiple values for argument 'row'"
//   "f() got an unexpected keyword argument 'x'"
// where f is the function name or "Class.method" (self is not counted). The values are
// borrowed from the caller for the duration of the call; typed access goes through the
// converters, which name the parameter in their errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "py/convert.hpp"
#include "py/owned.hpp"
#include "py/signature.hpp"

namespace tabulon::py {

class Args {
public:
    Args(const Signature& signature) noexcept : signature_(&signature) {}

    int size() const noexcept { return signature_->parameter_count; }
    const char* name(int index) const noexcept { return signature_->name(index); }
    // Borrowed; nullptr when an optional parameter was omitted.
    PyObject* operator[](int index) const noexcept { return values_[index]; }
    // Omitted, or given as None.
    bool is_none(int index) const noexcept { return !values_[index] || values_[index] == Py_None; }
    // The **kwargs dictionary (borrowed), or nullptr when no extra keyword was given.
    PyObject* kwargs() const noexcept { return kwargs_.get(); }

    std::uint32_t u32(int i) const { return to_u32(values_[i], name(i)); }
    std::uint16_t u16(int i) const { return to_u16(values_[i], name(i)); }
    std::int32_t i32(int i) const { return to_i32(values_[i], name(i)); }
    double f64(int i) const { return to_f64(values_[i], name(i)); }
    bool boolean(int i) const { return to_bool(values_[i], name(i)); }
    std::string_view str(int i) const { return to_str(values_[i], name(i)); }
    template <class Object>
    Object* instance(int i) const {
        return to_instance<Object>(values_[i], name(i));
    }

    // Omitted or None gives nullopt.
    std::optional<std::uint32_t> optional_u32(int i) const;
    std::optional<std::uint16_t> optional_u16(int i) const;
    std::optional<std::string_view> optional_str(int i) const;

    // Fills the arguments of a METH_FASTCALL | METH_KEYWORDS call. `owner` is the class
    // name for a method (messages say "Owner.function()"), nullptr for a function.
    void bind_fastcall(const char* owner, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
    // Fills the arguments of a tp_new / tp_call style call (tuple, optional dict).
    void bind_tuple(const char* owner, PyObject* args, PyObject* kwargs);

private:
    void bind_keyword(const char* owner, PyObject* key, PyObject* value);
    void finish(const char* owner, Py_ssize_t nargs);

    const Signature* signature_;
    PyObject* values_[kMaxParameters] = {};
    Owned kwargs_;
};

}  // namespace tabulon::py
