// Reading the fields of worksheet and cell sources: by key from a dict (or dict subclass),
// by attribute from any other object, and converting each field with an error that says
// where it failed ("sheets[0].cells[12].row must be an integer, not float"). Exceptions
// raised by the source's own code (properties, __getitem__, __index__) pass unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "py/owned.hpp"

namespace tabulon::bindings {

// The field names, interned once per process.
struct FieldKeys {
    PyObject* name;
    PyObject* sheet_state;
    PyObject* merge_cells;
    PyObject* cells;
    PyObject* row;
    PyObject* column;
    PyObject* value;
    PyObject* formula;
    PyObject* data_type;
};
const FieldKeys& field_keys();

// Where a field sits, for error messages; formatted only when an error is raised.
struct FieldPlace {
    Py_ssize_t sheet;         // position in Finder's list
    Py_ssize_t cell = -1;     // index in the sheet's cells list, -1 for a sheet field
    PyObject* field = nullptr;  // interned key (borrowed)
    Py_ssize_t item = -1;     // merge_cells item, -1 when not inside one
    Py_ssize_t number = -1;   // number within a merge item
};

// A sheet or cell source and how its fields are read.
class FieldSource {
public:
    explicit FieldSource(PyObject* object) noexcept
        : object_(object), exact_dict_(PyDict_CheckExact(object)), dict_(exact_dict_ || PyDict_Check(object)) {}

    // The field by key or attribute: KeyError / AttributeError when missing.
    py::Owned get(PyObject* key) const;
    // `cells` of a sheet: by key when a dict holds that key, else by attribute; a dict
    // with neither raises KeyError like its other fields.
    py::Owned get_cells(PyObject* key) const;
    bool exact_dict() const noexcept { return exact_dict_; }

private:
    PyObject* object_;
    bool exact_dict_;
    bool dict_;
};

// The five fields of a cell source that is a plain dict (row, column, value, formula,
// data_type, in that order), read in one pass over its entries: cell dicts from a reader
// use the interned field names as keys, so they match by identity without hashing. A field
// not found that way is left empty, for the caller to look up by key in field order.
void read_cell_dict(PyObject* dict, py::Owned (&fields)[5]);

// Conversions; each raises the documented exception naming the place in `where`.
std::string_view field_str(PyObject* value, const FieldPlace& where);
std::optional<std::string_view> field_optional_str(PyObject* value, const FieldPlace& where);
std::uint32_t field_u32(PyObject* value, const FieldPlace& where);
std::uint16_t field_u16(PyObject* value, const FieldPlace& where);
std::int32_t field_i32(PyObject* value, const FieldPlace& where);
// Refuses a str or a non-sequence (TypeError).
void check_field_sequence(PyObject* value, const FieldPlace& where);
// A list (or subclass) is required (TypeError).
void check_field_list(PyObject* value, const FieldPlace& where);
// A merge item must hold exactly four numbers (ValueError otherwise).
[[noreturn]] void raise_merge_length(Py_ssize_t length, const FieldPlace& where);

}  // namespace tabulon::bindings
