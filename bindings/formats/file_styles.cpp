/*
 * Builds a workbook's styles dict with one "xf" entry per used style number, compared against the
 * workbook's base format, and one "dxf" entry per differential format, compared against a default
 * format so that everything it sets appears.
 */
#include "formats/file_styles.hpp"

#include <string>

#include "formats/style_vocabulary.hpp"
#include "py/owned.hpp"
#include "py/results.hpp"

namespace tabulon::bindings {

py::Owned file_styles_dict(const xlsx::CellFormats* formats, std::span<const std::uint32_t> used) {
    py::Owned dict = py::check(PyDict_New());
    if (!formats) return dict;
    for (const std::uint32_t number : used) {
        // Style numbers count from one, so number 1 reads formats[0] under the key "xf0"; 0 and
        // numbers past the table add nothing.
        if (number == 0 || number > formats->formats.size()) continue;
        const py::Owned key = py::str("xf" + std::to_string(number - 1));
        const py::Owned value = properties_of_format(formats->formats[number - 1], formats->base());
        py::check_status(PyDict_SetItem(dict.get(), key.get(), value.get()));
    }
    const xlsx::CellFormat empty;
    for (std::size_t i = 0; i < formats->differential.size(); ++i) {
        const py::Owned key = py::str("dxf" + std::to_string(i));
        const py::Owned value = properties_of_format(formats->differential[i], empty);
        py::check_status(PyDict_SetItem(dict.get(), key.get(), value.get()));
    }
    return dict;
}

}  // namespace tabulon::bindings
