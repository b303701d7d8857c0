/*
 * Converts between Python datetime.datetime and the core DateTime through the datetime C API
 * capsule, which is imported on first use and cached in one atomic pointer shared by every call.
 * to_date_time checks the type, then the tzinfo, then the date, then the time, and builds the
 * result only after all checks pass, so a rejected value raises with nothing produced.
 * from_date_time reports values that datetime cannot hold by returning an empty Owned instead of
 * raising. is_aware_date_time relies on its caller having already checked the type.
 */
#include "writable/datetime_conversion.hpp"

#include <atomic>
#include <chrono>

// datetime.h declares a per-file PyDateTimeAPI pointer for its macros; this file keeps its
// own atomic copy instead, so a first use racing on several threads is well defined.
#include <datetime.h>

#include "py/convert.hpp"
#include "py/errors.hpp"

namespace tabulon::bindings {

namespace {

std::atomic<PyDateTime_CAPI*> g_api{nullptr};

// Threads racing on first use may each import the capsule; they store the same pointer, so the
// race costs only a repeated import.
PyDateTime_CAPI* datetime_api() {
    if (PyDateTime_CAPI* api = g_api.load(std::memory_order_acquire)) return api;
    // The capsule lives as long as the datetime module, which the interpreter keeps.
    auto* api = static_cast<PyDateTime_CAPI*>(PyCapsule_Import(PyDateTime_CAPSULE_NAME, 0));
    // On failure the pending Python error is thrown and g_api stays null, so the next call tries
    // the import again.
    if (!api) py::throw_pending();
    g_api.store(api, std::memory_order_release);
    return api;
}

}  // namespace

py::Owned from_date_time(const DateTime& value) {
    // These bounds match datetime's year range and its 0..59 seconds. A DateTime with second 60
    // gives an empty Owned, not an exception.
    if (value.year < 1 || value.year > 9999 || value.second > 59) return {};
    PyDateTime_CAPI* api = datetime_api();
    // The division truncates, so 123456789 ns becomes 123456 µs. Py_None as tzinfo makes the
    // result naive.
    return py::check(api->DateTime_FromDateAndTime(value.year, value.month, value.day, value.hour, value.minute,
                                                   value.second, static_cast<int>(value.nanosecond / 1000), Py_None,
                                                   api->DateTimeType));
}

bool is_date_time(PyObject* value) { return PyObject_TypeCheck(value, datetime_api()->DateTimeType); }

// Precondition: value is already a datetime.datetime, for instance after is_date_time, because the
// macro reads the field without a type check.
bool is_aware_date_time(PyObject* value) noexcept { return PyDateTime_DATE_GET_TZINFO(value) != Py_None; }

DateTime to_date_time(PyObject* value, const char* name) {
    PyDateTime_CAPI* api = datetime_api();
    // The type check admits subclasses of datetime.datetime as well.
    if (!PyObject_TypeCheck(value, api->DateTimeType))
        py::raise_format(PyExc_TypeError, "argument '%s': expected datetime.datetime, got %T", name, value);
    if (PyDateTime_DATE_GET_TZINFO(value) != Py_None)
        py::raise_format(PyExc_TypeError, "argument '%s': expected a datetime without tzinfo", name);

    const int year = PyDateTime_GET_YEAR(value);
    const int month = PyDateTime_GET_MONTH(value);
    const int day = PyDateTime_GET_DAY(value);
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    // ok() is false for a month outside 1..12 or a day past the month's end, such as February 29
    // of 2023.
    if (!date.ok()) py::raise(PyExc_ValueError, "invalid or out-of-range date");

    const int hour = PyDateTime_DATE_GET_HOUR(value);
    const int minute = PyDateTime_DATE_GET_MINUTE(value);
    const int second = PyDateTime_DATE_GET_SECOND(value);
    const int microsecond = PyDateTime_DATE_GET_MICROSECOND(value);
    // The range check comes before the narrowing casts to uint8_t below, so no field can wrap.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || microsecond < 0 ||
        microsecond > 999999)
        py::raise(PyExc_ValueError, "invalid or out-of-range time");

    DateTime result;
    result.year = year;
    result.month = static_cast<std::uint8_t>(month);
    result.day = static_cast<std::uint8_t>(day);
    result.hour = static_cast<std::uint8_t>(hour);
    result.minute = static_cast<std::uint8_t>(minute);
    result.second = static_cast<std::uint8_t>(second);
    // The largest microsecond, 999999, becomes 999999000 ns, which is below one second and fits in
    // uint32_t.
    result.nanosecond = static_cast<std::uint32_t>(microsecond) * 1000u;
    return result;
}

}  // namespace tabulon::bindings
