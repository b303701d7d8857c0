// Python datetime.datetime <-> core DateTime. Into the core (Cell.set_value_datetime): Only naive
// date-times are accepted; the microsecond becomes the nanosecond fraction and `fold` is
// ignored. Nothing is stored by a failed conversion: the caller converts before locking.
#pragma once

#include "cell_value.hpp"
#include "py/owned.hpp"
#include "py/python.hpp"

namespace tabulon::bindings {

// TypeError ("argument '<name>': ...") for anything but a datetime.datetime (subclasses
// included) or for one carrying a tzinfo; ValueError "invalid or out-of-range date" /
// "invalid or out-of-range time" when the fields do not form a valid date or time.
DateTime to_date_time(PyObject* value, const char* name);

// A naive datetime.datetime for a core DateTime (the nanosecond truncated to microseconds),
// or an empty Owned when the value has no datetime equivalent (year outside 1..9999, a
// leap second).
py::Owned from_date_time(const DateTime& value);

// A datetime.datetime (or subclass) instance, aware or not.
bool is_date_time(PyObject* value);
// A datetime.datetime instance carrying a tzinfo.
bool is_aware_date_time(PyObject* value) noexcept;

}  // namespace tabulon::bindings
