/*
 * Builds search text results: a str, None when the optional is empty, or a list of str in input
 * order.
 */
#include "searches/result_handles.hpp"

namespace tabulon::bindings {

py::Owned found_value(const std::optional<std::string>& text) { return text ? py::str(*text) : py::none(); }

py::Owned found_values(const std::vector<std::string>& texts) {
    return py::list_of(texts, [](const std::string& text) { return py::str(text); });
}

}  // namespace tabulon::bindings
