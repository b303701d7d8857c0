/*
 * Reads named fields from sheet and cell sources and converts them to native values, raising
 * Python exceptions that name the exact spot in the input. The keys are interned strings, made
 * once and shared. FieldSource picks exact-dict lookup, item access for dict subclasses, or
 * attribute access for other objects. read_cell_dict collects a small cell dict's five fields in
 * one walk. The integer converters share one range check, and every failure message is built by
 * describe from a FieldPlace.
 */
#include "readable/source_fields.hpp"

namespace tabulon::bindings {

namespace {

// Interning makes each key the same object the interpreter uses for equal interned strings, and
// read_cell_dict relies on this for its identity comparison.
PyObject* intern(const char* text) {
    PyObject* key = PyUnicode_InternFromString(text);
    if (!key) py::throw_pending();
    return key;  // kept for the life of the process
}

// "sheets[0].cells[12].row", "sheets[1].merge_cells[3][2]", "sheets[0].name".
py::Owned describe(const FieldPlace& where) {
    // The sheet index always appears. The cell, item and number parts appear only when they are 0
    // or more, and the field only when it is set, so a sheet-level field gives, for example,
    // sheets[1].sheet_state.
    py::Owned text = py::check(PyUnicode_FromFormat("sheets[%zd]", where.sheet));
    auto append = [&text](PyObject* part) {
        if (!part) py::throw_pending();
        // PyUnicode_Concat takes no references, so the part is released here whether or not the
        // join succeeded. py::check then throws if it failed.
        PyObject* joined = PyUnicode_Concat(text.get(), part);
        Py_DECREF(part);
        text = py::check(joined);
    };
    if (where.cell >= 0) append(PyUnicode_FromFormat(".cells[%zd]", where.cell));
    if (where.field) append(PyUnicode_FromFormat(".%U", where.field));
    if (where.item >= 0) append(PyUnicode_FromFormat("[%zd]", where.item));
    if (where.number >= 0) append(PyUnicode_FromFormat("[%zd]", where.number));
    return text;
}

// `format` must take the place first as %U and then the value, normally as %T.
[[noreturn]] void raise_at(PyObject* type, const FieldPlace& where, const char* format, PyObject* value) {
    const py::Owned place = describe(where);
    py::raise_format(type, format, place.get(), value);
}

// The integer value through __index__ (called once), or an error naming the place.
long long integer_at(PyObject* value, const FieldPlace& where, bool& beyond_64_bits) {
    // Both int (bool included, being a subclass) and any object with __index__ pass this check.
    // Anything else is a TypeError naming its type.
    if (!PyLong_Check(value) && !PyIndex_Check(value))
        raise_at(PyExc_TypeError, where, "%U must be an integer, not %T", value);
    const py::Owned number = py::check(PyNumber_Index(value));
    int overflow = 0;
    const long long result = PyLong_AsLongLongAndOverflow(number.get(), &overflow);
    if (result == -1 && PyErr_Occurred()) py::throw_pending();
    // When the value does not fit a long long, the result is -1 with no error set, so the flag is
    // the only sign of overflow.
    beyond_64_bits = overflow != 0;
    return result;
}

template <class T>
T bounded_at(PyObject* value, const FieldPlace& where, const char* width, long long low, long long high) {
    bool beyond = false;
    const long long number = integer_at(value, where, beyond);
    // For example, 70000 given to field_u16 reports "70000 is out of range for an unsigned 16-bit
    // integer (0 to 65535)". Something like 2**70 gets the message without a number, because
    // `number` carries no meaning then.
    if (beyond || number < low || number > high) {
        const py::Owned place = describe(where);
        if (beyond)
            py::raise_format(PyExc_OverflowError, "%U: value is out of range for %s (%lld to %lld)", place.get(), width,
                             low, high);
        py::raise_format(PyExc_OverflowError, "%U: %lld is out of range for %s (%lld to %lld)", place.get(), number,
                         width, low, high);
    }
    return static_cast<T>(number);
}

}  // namespace

const FieldKeys& field_keys() {
    // Made on first use (a thread-safe static) and kept for the life of the process.
    static const FieldKeys keys{intern("name"),   intern("sheet_state"), intern("merge_cells"),
                                intern("cells"),  intern("row"),         intern("column"),
                                intern("value"),  intern("formula"),     intern("data_type")};
    return keys;
}

py::Owned FieldSource::get(PyObject* key) const {
    // PyDict_GetItemRef returns a new reference. Its result is -1 for an error, 0 for absent
    // (turned into KeyError(key) as dict indexing would raise) or 1 for found.
    if (exact_dict_) {
        PyObject* value = nullptr;
        const int found = PyDict_GetItemRef(object_, key, &value);
        if (found < 0) py::throw_pending();
        if (found == 0) {
            PyErr_SetObject(PyExc_KeyError, key);
            throw py::PythonError{};
        }
        return py::Owned::steal(value);
    }
    // A dict subclass keeps its own item access (__getitem__, __missing__).
    if (dict_) return py::check(PyObject_GetItem(object_, key));
    // Objects that are not dicts give their fields as attributes.
    return py::check(PyObject_GetAttr(object_, key));
}

py::Owned FieldSource::get_cells(PyObject* key) const {
    // For a dict, a missing cells key falls back to an attribute of the same name, and only when
    // both are absent is KeyError raised.
    if (!dict_) return py::check(PyObject_GetAttr(object_, key));
    if (py::check_status(PyDict_Contains(object_, key))) return get(key);
    PyObject* value = nullptr;
    if (py::check_status(PyObject_GetOptionalAttr(object_, key, &value))) return py::Owned::steal(value);
    PyErr_SetObject(PyExc_KeyError, key);
    throw py::PythonError{};
}

void read_cell_dict(PyObject* dict, py::Owned (&fields)[5]) {
    const FieldKeys& keys = field_keys();
    PyObject* const names[5] = {keys.row, keys.column, keys.value, keys.formula, keys.data_type};
    PyObject* found[5] = {};
    // A dict with many other entries is cheaper to probe than to walk.
    if (PyDict_GET_SIZE(dict) <= 8) {
        Py_BEGIN_CRITICAL_SECTION(dict);
        Py_ssize_t position = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(dict, &position, &key, &value)) {
            for (int i = 0; i < 5; ++i) {
                // The comparison is by identity. A key that is equal but not the interned object
                // is missed here and is fetched later by lookup instead.
                if (key == names[i]) {
                    found[i] = Py_NewRef(value);
                    break;
                }
            }
        }
        Py_END_CRITICAL_SECTION();
    }
    // Steal takes each new reference from Py_NewRef. A null entry stays an empty Owned.
    for (int i = 0; i < 5; ++i) fields[i] = py::Owned::steal(found[i]);
}

std::string_view field_str(PyObject* value, const FieldPlace& where) {
    if (!PyUnicode_Check(value)) raise_at(PyExc_TypeError, where, "%U must be str, not %T", value);
    Py_ssize_t size = 0;
    // The view points into the str's own UTF-8 buffer, so it is valid only while `value` stays
    // alive.
    const char* data = PyUnicode_AsUTF8AndSize(value, &size);
    if (!data) {
        // Lone surrogates: the UnicodeEncodeError passes unchanged, with a note naming the field.
        PyObject* raised = PyErr_GetRaisedException();
        py::Owned place;
        try {
            place = describe(where);
        } catch (const py::PythonError&) {
            PyErr_Clear();
        }
        PyErr_SetRaisedException(raised);
        if (place) py::throw_pending_noted("%U", place.get());
        py::throw_pending();
    }
    return {data, static_cast<std::size_t>(size)};
}

std::optional<std::string_view> field_optional_str(PyObject* value, const FieldPlace& where) {
    if (value == Py_None) return std::nullopt;
    // The type check is repeated here so that the message mentions None as an accepted value.
    if (!PyUnicode_Check(value)) raise_at(PyExc_TypeError, where, "%U must be str or None, not %T", value);
    return field_str(value, where);
}

std::uint32_t field_u32(PyObject* value, const FieldPlace& where) {
    return bounded_at<std::uint32_t>(value, where, "an unsigned 32-bit integer", 0, 4294967295LL);
}

std::uint16_t field_u16(PyObject* value, const FieldPlace& where) {
    return bounded_at<std::uint16_t>(value, where, "an unsigned 16-bit integer", 0, 65535);
}

std::int32_t field_i32(PyObject* value, const FieldPlace& where) {
    return bounded_at<std::int32_t>(value, where, "a signed 32-bit integer", -2147483648LL, 2147483647LL);
}

void check_field_sequence(PyObject* value, const FieldPlace& where) {
    // str is tested first because a str would otherwise pass as a sequence.
    if (PyUnicode_Check(value)) raise_at(PyExc_TypeError, where, "%U must be a sequence other than str, not %T", value);
    if (!PySequence_Check(value)) raise_at(PyExc_TypeError, where, "%U must be a sequence, not %T", value);
}

void check_field_list(PyObject* value, const FieldPlace& where) {
    if (!PyList_Check(value)) raise_at(PyExc_TypeError, where, "%U must be a list, not %T", value);
}

void raise_merge_length(Py_ssize_t length, const FieldPlace& where) {
    // For example, a three-number item gives "sheets[0].merge_cells[2] must hold 4 numbers
    // (start_row, end_row, start_col, end_col), not 3".
    const py::Owned place = describe(where);
    py::raise_format(PyExc_ValueError, "%U must hold 4 numbers (start_row, end_row, start_col, end_col), not %zd",
                     place.get(), length);
}

}  // namespace tabulon::bindings
