// The Python class tabulon.readable.ReadableCell: a read-only handle on one frozen cell
// record of a snapshot. Made only by the module's own methods (no constructor); every
// getter reads the record afresh and returns a new object.
#include <optional>
#include <string>

#include "coordinates.hpp"
#include "pickling/pickling.hpp"
#include "py/entry_points.hpp"
#include "py/results.hpp"
#include "readable/readable_objects.hpp"

namespace tabulon::bindings {

namespace {

// Forwards the callback to the record's read and returns whatever the callback returns, so getters
// pull out plain values inside it and build Python objects after it.
template <class F>
decltype(auto) read_cell(ReadableCellObject* self, F&& f) {
    return self->value->read(std::forward<F>(f));
}

py::Owned cell_row(ReadableCellObject* self) {
    return py::unsigned_integer(read_cell(self, [](const CellData& d) { return d.row; }));
}

py::Owned cell_column(ReadableCellObject* self) {
    return py::unsigned_integer(read_cell(self, [](const CellData& d) { return d.column; }));
}

// The coordinate is read once, then turned into A1 text outside the callback.
py::Owned cell_letter(ReadableCellObject* self) {
    const Coordinate at = read_cell(self, [](const CellData& d) { return d.coordinate(); });
    return py::str(get_letter_coordinate(at.row, at.column));
}

// The value text comes from value_text rather than through read.
py::Owned cell_value(ReadableCellObject* self) { return py::str(self->value->value_text()); }

// Copies the viewed text into an owned string so it outlives the read callback; an absent text
// stays nullopt.
std::optional<std::string> copy_of(std::optional<std::string_view> text) {
    return text ? std::optional<std::string>(std::in_place, *text) : std::nullopt;
}

py::Owned optional_str(const std::optional<std::string>& text) { return text ? py::str(*text) : py::none(); }

py::Owned cell_formula(ReadableCellObject* self) {
    return optional_str(read_cell(self, [](const CellData& d) { return copy_of(d.formula()); }));
}

// A source's style text, else the style id of the format read from a file.
py::Owned cell_style(ReadableCellObject* self) {
    // A style text from the source wins; only when there is none is the file format's number used,
    // and a number of zero leaves the style as None.
    std::optional<std::string> style = read_cell(self, [](const CellData& d) { return copy_of(d.style()); });
    if (!style) {
        if (const std::uint32_t number = self->value->style_number()) style = style_id_text(number);
    }
    return optional_str(style);
}

// The type text is copied into a std::string inside the callback, before the record's read ends.
py::Owned cell_data_type(ReadableCellObject* self) {
    return py::str(read_cell(self, [](const CellData& d) { return std::string(d.data_type_text()); }));
}

py::Owned cell_is_formula(ReadableCellObject* self) {
    return py::boolean(read_cell(self, [](const CellData& d) { return d.is_formula(); }));
}

// One getter per ValueKind, each instantiated in kGetSet below, tests whether the cell value's
// kind equals Kind.
template <ValueKind Kind>
py::Owned cell_is_kind(ReadableCellObject* self) {
    return py::boolean(read_cell(self, [](const CellData& d) { return d.value.kind() == Kind; }));
}

// The repr shows the coordinate formatted by coordinate_display.
py::Owned cell_repr(ReadableCellObject* self) {
    const Coordinate at = read_cell(self, [](const CellData& d) { return d.coordinate(); });
    return py::str("ReadableCell, Coords: " + coordinate_display(at));
}

// Pickling and deep copy go through the shared pickling helpers.
PyMethodDef kMethods[] = {
    py::method<"__reduce_ex__($self, protocol, /)\n--\n\n", &readable_cell_reduce>(),
    py::method<"__deepcopy__($self, memo, /)\n--\n\n", &readable_cell_deepcopy>(),
    py::kMethodsEnd,
};

PyGetSetDef kGetSet[] = {
    py::getter<&cell_row>("row"),
    py::getter<&cell_column>("column"),
    py::getter<&cell_letter>("letter"),
    py::getter<&cell_value>("value"),
    py::getter<&cell_formula>("formula"),
    py::getter<&cell_style>("style"),
    py::getter<&cell_data_type>("data_type"),
    py::getter<&cell_is_formula>("is_formula"),
    py::getter<&cell_is_kind<ValueKind::Bool>>("is_value_bool"),
    py::getter<&cell_is_kind<ValueKind::Number>>("is_value_numeric"),
    py::getter<&cell_is_kind<ValueKind::Integer>>("is_value_integer"),
    py::getter<&cell_is_kind<ValueKind::DateTime>>("is_value_datetime"),
    py::getter<&cell_is_kind<ValueKind::Empty>>("is_value_empty"),
    py::kGetSetEnd,
};

}  // namespace

// No constructor is registered, so ReadableCell instances come only from the module's own methods.
void define_readable_cell(py::ClassBuilder& builder) {
    builder.instance<ReadableCellObject>();
    builder.methods(kMethods);
    builder.getset(kGetSet);
    builder.repr<&cell_repr>();
}

}  // namespace tabulon::bindings
