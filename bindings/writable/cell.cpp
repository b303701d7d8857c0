// The Python class Cell: a handle on one cell record of a writable sheet (made only by
// the module's own methods). Members take the record's own lock, never the sheet's:
// getters copy what they need under the read lock, setters convert their argument first
// and then replace value, formula and data_type in one write-locked step.
#include <optional>
#include <string>
#include <string_view>

#include "module/types.hpp"
#include "py/entry_points.hpp"
#include "py/results.hpp"
#include "writable/datetime_conversion.hpp"
#include "writable/writable_objects.hpp"

namespace tabulon::bindings {

namespace {

// Reaches the shared Cell record held by the Python object; every getter and setter goes through
// it.
Cell& record(CellObject* self) { return *self->value; }

// Returns whatever the lambda returns. Getters copy plain values out inside the lambda and build
// Python objects only after the read lock is released.
template <class F>
decltype(auto) read(CellObject* self, F&& f) {
    return record(self).read(std::forward<F>(f));
}

// An absent text reads as None, so an unset formula, style or hidden_value gives None rather than
// an empty str.
py::Owned optional_text(const std::optional<std::string>& text) { return text ? py::str(*text) : py::none(); }

// The views point into the record, so they are copied into owned strings inside the read lambda,
// before the lock is released. Nullopt stays nullopt.
std::optional<std::string> copy(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return std::string(*text);
}

py::Owned row(CellObject* self) { return py::unsigned_integer(read(self, [](const CellData& d) { return d.row; })); }
py::Owned column(CellObject* self) {
    return py::unsigned_integer(read(self, [](const CellData& d) { return d.column; }));
}

// The coordinate is taken in one call, and the letter form is formatted from that copy outside any
// lock.
py::Owned letter(CellObject* self) {
    const Coordinate at = record(self).coordinate();
    return py::str(get_letter_coordinate(at.row, at.column));
}

// value_text is read from the record directly rather than through read.
py::Owned value(CellObject* self) { return py::str(record(self).value_text()); }

py::Owned formula(CellObject* self) {
    return optional_text(read(self, [](const CellData& d) { return copy(d.formula()); }));
}

py::Owned style(CellObject* self) {
    return optional_text(read(self, [](const CellData& d) { return copy(d.style()); }));
}

py::Owned hidden_value(CellObject* self) {
    return optional_text(read(self, [](const CellData& d) { return copy(d.hidden_value()); }));
}

py::Owned data_type(CellObject* self) {
    return py::str(read(self, [](const CellData& d) { return std::string(d.data_type_text()); }));
}

py::Owned is_formula(CellObject* self) { return py::boolean(read(self, [](const CellData& d) { return d.is_formula(); })); }

// Instantiated once per kind in kGetSet. Each getter compares the stored value's kind with its
// template argument under the read lock.
template <ValueKind Kind>
py::Owned is_kind(CellObject* self) {
    return py::boolean(read(self, [](const CellData& d) { return d.value.kind() == Kind; }));
}

// store is the one write path for values. Every caller builds the CellValue first, so a failed
// conversion raises before the lock is taken and the cell keeps its old value.
void store(CellObject* self, CellValue value) {
    record(self).write([&](CellData& d) { d.set_value(std::move(value)); });
}

void set_value(CellObject* self, PyObject* text) {
    // Parsed before the lock is taken: the lock only covers the update itself.
    store(self, parse_cell_value(py::to_str(text, "value")));
}

// The argument is converted before the write, so a non-str value raises, naming the argument
// "value", and leaves the formula as it was.
void set_formula(CellObject* self, PyObject* text) {
    const std::string_view formula = py::to_str(text, "value");
    record(self).write([&](CellData& d) { d.set_formula(formula); });
}

void set_style(CellObject* self, PyObject* text) {
    const std::string_view style = py::to_str(text, "value");
    record(self).write([&](CellData& d) { d.set_style(style); });
}

void set_hidden_value(CellObject* self, PyObject* text) {
    const std::string_view hidden = py::to_str(text, "value");
    record(self).write([&](CellData& d) { d.set_hidden_value(hidden); });
}

// The typed setters exist because the `value` property accepts only text and parses it. Here the
// Python argument fixes the kind directly.
py::Owned set_value_number(CellObject* self, py::Args& args) {
    store(self, CellValue::number(args.f64(0)));
    return py::none();
}

// args.i32 limits this setter to the 32-bit signed range; larger integers go through
// set_value_number or text.
py::Owned set_value_integer(CellObject* self, py::Args& args) {
    store(self, CellValue::integer(args.i32(0)));
    return py::none();
}

py::Owned set_value_bool(CellObject* self, py::Args& args) {
    store(self, CellValue::boolean(args.boolean(0)));
    return py::none();
}

// to_date_time rejects non-datetimes, aware datetimes and out-of-range fields before store runs,
// so on those errors the cell is untouched.
py::Owned set_value_datetime(CellObject* self, py::Args& args) {
    store(self, CellValue::date_time(to_date_time(args[0], args.name(0))));
    return py::none();
}

py::Owned cell_repr(CellObject* self) { return py::str("Cell, Coords: " + coordinate_display(record(self).coordinate())); }

// Only the typed value setters are methods; everything else is a property.
PyMethodDef kMethods[] = {
    py::method<"set_value_number($self, value)\n--\n\n", &set_value_number>(),
    py::method<"set_value_integer($self, value)\n--\n\n", &set_value_integer>(),
    py::method<"set_value_bool($self, value)\n--\n\n", &set_value_bool>(),
    py::method<"set_value_datetime($self, value)\n--\n\n", &set_value_datetime>(),
    py::kMethodsEnd,
};

// row, column, letter, data_type and the is_* flags have no setter and are read-only.
PyGetSetDef kGetSet[] = {
    py::getter<&row>("row"),
    py::getter<&column>("column"),
    py::getter<&letter>("letter"),
    py::property<&value, &set_value>("value"),
    py::property<&formula, &set_formula>("formula"),
    py::property<&style, &set_style>("style"),
    py::getter<&data_type>("data_type"),
    py::property<&hidden_value, &set_hidden_value>("hidden_value"),
    py::getter<&is_formula>("is_formula"),
    py::getter<&is_kind<ValueKind::Bool>>("is_value_bool"),
    py::getter<&is_kind<ValueKind::Number>>("is_value_numeric"),
    py::getter<&is_kind<ValueKind::Integer>>("is_value_integer"),
    py::getter<&is_kind<ValueKind::DateTime>>("is_value_datetime"),
    py::getter<&is_kind<ValueKind::Empty>>("is_value_empty"),
    py::kGetSetEnd,
};

}  // namespace

void define_cell(py::ClassBuilder& builder) {
    builder.instance<CellObject>();
    builder.methods(kMethods);
    builder.getset(kGetSet);
    builder.repr<&cell_repr>();
}

}  // namespace tabulon::bindings
