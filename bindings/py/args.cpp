/*
 * Matches a call's positional and keyword arguments to the slots of a Signature, for both of
 * CPython's calling conventions, and raises TypeError in CPython's wording when they do not fit.
 * bind_fastcall and bind_tuple copy positional values up to positional_limit and hand each keyword
 * to bind_keyword. They then call finish, which checks the positional count and then the required
 * slots. The argument values stay borrowed; only the **kwargs dict is owned.
 */
#include "py/args.hpp"

namespace tabulon::py {

namespace {

// "f()" or "Owner.f()", as CPython names a function in its argument errors.
Owned callable_name(const char* owner, const Signature& sig) {
    if (owner) return check(PyUnicode_FromFormat("%s.%s()", owner, sig.function()));
    return check(PyUnicode_FromFormat("%s()", sig.function()));
}

[[noreturn]] void too_many_positional(const char* owner, const Signature& sig, Py_ssize_t given) {
    const Owned who = callable_name(owner, sig);
    const int total = sig.positional_limit;
    // Defaults change the wording. With 1 required, a limit of 3 and 4 given, the message reads
    // "takes from 1 to 3 positional arguments but 4 were given".
    const bool has_defaults = sig.required_count < total;
    const char* verb = given == 1 ? "was" : "were";
    if (has_defaults)
        raise_format(PyExc_TypeError, "%U takes from %d to %d positional arguments but %zd %s given", who.get(),
                     sig.required_count, total, given, verb);
    raise_format(PyExc_TypeError, "%U takes %d positional argument%s but %zd %s given", who.get(), total,
                 total == 1 ? "" : "s", given, verb);
}

}  // namespace

void Args::bind_keyword(const char* owner, PyObject* key, PyObject* value) {
    if (!PyUnicode_Check(key)) raise(PyExc_TypeError, "keywords must be strings");
    const Signature& sig = *signature_;
    // The search starts after the positional-only slots, so none of them can be bound by keyword.
    for (int i = sig.positional_only; i < sig.parameter_count; ++i) {
        if (PyUnicode_CompareWithASCIIString(key, sig.name(i)) != 0) continue;
        // A slot already filled, by position or by an earlier keyword, makes this a duplicate.
        if (values_[i]) {
            const Owned who = callable_name(owner, sig);
            raise_format(PyExc_TypeError, "%U got multiple values for argument '%s'", who.get(), sig.name(i));
        }
        values_[i] = value;
        return;
    }
    // An unmatched name goes into the **kwargs dict when the signature takes one; the dict is
    // created on first use.
    if (sig.var_keywords) {
        if (!kwargs_) kwargs_ = check(PyDict_New());
        check_status(PyDict_SetItem(kwargs_.get(), key, value));
        return;
    }
    const Owned who = callable_name(owner, sig);
    // This loop exists only to give a positional-only name passed as a keyword CPython's own
    // message.
    for (int i = 0; i < sig.positional_only; ++i)
        if (PyUnicode_CompareWithASCIIString(key, sig.name(i)) == 0)
            raise_format(PyExc_TypeError, "%U got some positional-only arguments passed as keyword arguments: '%s'",
                         who.get(), sig.name(i));
    raise_format(PyExc_TypeError, "%U got an unexpected keyword argument '%U'", who.get(), key);
}

void Args::finish(const char* owner, Py_ssize_t nargs) {
    const Signature& sig = *signature_;
    // The binders dropped any extra positional values, so the count is checked here against the
    // raw nargs.
    if (nargs > sig.positional_limit) too_many_positional(owner, sig, nargs);

    int missing = 0;
    // Only the first required_count slots must be filled; later ones may stay null.
    for (int i = 0; i < sig.required_count; ++i) missing += values_[i] ? 0 : 1;
    if (missing == 0) return;

    // "'a'", "'a' and 'b'", "'a', 'b', and 'c'" as CPython lists them.
    Owned names = check(PyUnicode_FromString(""));
    int listed = 0;
    for (int i = 0; i < sig.required_count; ++i) {
        if (values_[i]) continue;
        // With 'a', 'b' and 'c' missing, the separators go "", ", ", ", and ", giving "'a', 'b',
        // and 'c'". With two missing, " and " joins them.
        const char* separator = listed == 0 ? "" : (missing == 2 ? " and " : (listed == missing - 1 ? ", and " : ", "));
        names = check(PyUnicode_FromFormat("%U%s'%s'", names.get(), separator, sig.name(i)));
        ++listed;
    }
    const Owned who = callable_name(owner, sig);
    raise_format(PyExc_TypeError, "%U missing %d required positional argument%s: %U", who.get(), missing,
                 missing == 1 ? "" : "s", names.get());
}

void Args::bind_fastcall(const char* owner, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const Signature& sig = *signature_;
    // The count is clamped so that extra positional values never write past the signature's slots;
    // finish reports them.
    const Py_ssize_t positional = nargs < sig.positional_limit ? nargs : sig.positional_limit;
    for (Py_ssize_t i = 0; i < positional; ++i) values_[i] = args[i];
    if (kwnames) {
        const Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
        // In the fastcall array, the keyword values follow the nargs positional values.
        for (Py_ssize_t k = 0; k < count; ++k) bind_keyword(owner, PyTuple_GET_ITEM(kwnames, k), args[nargs + k]);
    }
    finish(owner, nargs);
}

void Args::bind_tuple(const char* owner, PyObject* args, PyObject* kwargs) {
    const Signature& sig = *signature_;
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    const Py_ssize_t positional = nargs < sig.positional_limit ? nargs : sig.positional_limit;
    for (Py_ssize_t i = 0; i < positional; ++i) values_[i] = PyTuple_GET_ITEM(args, i);
    // An absent or empty dict skips the keyword loop.
    if (kwargs && PyDict_GET_SIZE(kwargs) > 0) {
        // The dictionary is the call's own; reading it entry by entry is safe here.
        Py_ssize_t pos = 0;
        PyObject* key;
        PyObject* value;
        while (PyDict_Next(kwargs, &pos, &key, &value)) bind_keyword(owner, key, value);
    }
    finish(owner, nargs);
}

std::optional<std::uint32_t> Args::optional_u32(int i) const {
    // An omitted argument and None both give nullopt before any conversion runs.
    if (is_none(i)) return std::nullopt;
    return u32(i);
}
std::optional<std::uint16_t> Args::optional_u16(int i) const {
    if (is_none(i)) return std::nullopt;
    return u16(i);
}
std::optional<std::string_view> Args::optional_str(int i) const {
    if (is_none(i)) return std::nullopt;
    return str(i);
}

}  // namespace tabulon::py
