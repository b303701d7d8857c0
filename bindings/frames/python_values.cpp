/*
 * Maps each CellValue kind to a new Python object. A date-time that from_date_time leaves empty,
 * having no datetime equivalent, becomes its value text instead of an error.
 */
#include "frames/python_values.hpp"

#include "py/results.hpp"
#include "writable/datetime_conversion.hpp"

namespace tabulon::bindings {

py::Owned python_value(const CellValue& value) {
    switch (value.kind()) {
        case ValueKind::Empty: return py::none();
        case ValueKind::Text: return py::str(value.as_text());
        case ValueKind::Number: return py::floating(value.as_number());
        case ValueKind::Integer: return py::check(PyLong_FromLong(value.as_integer()));
        case ValueKind::Bool: return py::boolean(value.as_bool());
        case ValueKind::DateTime:
            if (py::Owned date_time = from_date_time(value.as_date_time())) return date_time;
            return py::str(value_text(value));
    }
    return py::none();
}

}  // namespace tabulon::bindings
