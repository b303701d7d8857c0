/*
 * Raises the errors of core searches and builds their text results: one str, None for a missing
 * value, or a list of str.
 */
#include "search_results.hpp"

namespace tabulon::bindings {

// Every core search error becomes RuntimeError carrying the core's message.
void raise_search_error(const Error& error) { py::raise(PyExc_RuntimeError, std::string_view(error.message)); }

// %R quotes the repr of the given letter object.
void raise_incomplete_reference(PyObject* letter) {
    py::raise_format(PyExc_ValueError,
                     "invalid A1 reference %R: expected column letters followed by a row number, such as 'B3'",
                     letter);
}

py::Owned found_value(const std::optional<std::string>& text) { return text ? py::str(*text) : py::none(); }

py::Owned found_values(const std::vector<std::string>& texts) {
    return py::list_of(texts, [](const std::string& text) { return py::str(text); });
}

}  // namespace tabulon::bindings
