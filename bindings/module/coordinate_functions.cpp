// column_number_to_letter and get_letter_coordinate: the column-letter conversions of the
// core as module functions.
#include "coordinates.hpp"
#include "module/functions.hpp"
#include "py/entry_points.hpp"
#include "py/results.hpp"

namespace tabulon::bindings {

namespace {

py::Owned column_number_to_letter(py::Args& args) {
    const std::uint16_t col = args.u16(0);
    return py::str(tabulon::column_number_to_letter(col));
}

py::Owned get_letter_coordinate(py::Args& args) {
    const std::uint32_t row = args.u32(0);  // row first: with both bad, the error names row
    const std::uint16_t col = args.u16(1);
    return py::str(tabulon::get_letter_coordinate(row, col));
}

PyMethodDef g_functions[] = {
    py::function<"column_number_to_letter(col)\n--\n\nПреобразование номера колонки в букву.",
                 &column_number_to_letter>(),
    py::function<"get_letter_coordinate(row, col)\n--\n\nПреобразование номера колонки в координату.",
                 &get_letter_coordinate>(),
};

}  // namespace

std::span<PyMethodDef> coordinate_functions() { return g_functions; }

}  // namespace tabulon::bindings
