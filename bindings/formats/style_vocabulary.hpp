// The `styles` vocabulary: the properties of a style dict, declared once (style_vocabulary.cpp)
// and used both ways: a dict given to to_xlsx (or a conditional format) becomes a format
// record, and a format read from a file becomes the dict that writes it again. Call with
// the interpreter lock held.
#pragma once

#include "py/owned.hpp"
#include "py/python.hpp"
#include "xlsx/parts/cell_format.hpp"

namespace tabulon::bindings {

// The format a property dict describes. An unknown property or a bad value raises
// ValueError naming `id` (the style id, any object with a repr) and the property; a
// dict that is not a mapping raises TypeError.
xlsx::CellFormat format_from_properties(PyObject* id, PyObject* properties);

// The properties of `format` that differ from `base` (the workbook's default format),
// as a new dict in the vocabulary format_from_properties takes.
py::Owned properties_of_format(const xlsx::CellFormat& format, const xlsx::CellFormat& base);

}  // namespace tabulon::bindings
