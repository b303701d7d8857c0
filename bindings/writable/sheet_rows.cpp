#include "writable/sheet_rows.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cell_value.hpp"
#include "py/convert.hpp"
#include "py/entry_points.hpp"
#include "py/errors.hpp"
#include "py/results.hpp"
#include "py/sequences.hpp"
#include "writable/datetime_conversion.hpp"

namespace tabulon::bindings {

namespace {

constexpr std::uint64_t kLastRow = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kLastColumn = std::numeric_limits<std::uint16_t>::max();

// Where an item sits in the input, for error messages: "argument 'rows': item [3][2]".
// row < 0: the argument itself; column < 0: a row of the input (or an item of append).
struct Where {
    const char* name;
    Py_ssize_t row = -1;
    Py_ssize_t column = -1;

    std::string text() const {
        std::string out = "argument '";
        out.append(name).append("'");
        if (row >= 0) {
            out.append(": item [").append(std::to_string(row)).append("]");
            if (column >= 0) out.append("[").append(std::to_string(column)).append("]");
        }
        return out;
    }
};

[[noreturn]] void refuse_iterable(PyObject* value, const Where& where) {
    const char* expected = PyUnicode_Check(value) ? "an iterable other than str" : "an iterable";
    py::raise_format(PyExc_TypeError, "%s: expected %s, got %T", where.text().c_str(), expected, value);
}

// Calls visit(item, index) for each item (borrowed for the call): lists by index inside
// their critical section, tuples directly, anything else through the iterator protocol.
// A str, or an object that is not iterable, is refused with a TypeError at `where`.
template <class Visit>
void for_each_item(PyObject* iterable, const Where& where, Visit&& visit) {
    if (PyUnicode_Check(iterable)) refuse_iterable(iterable, where);
    if (PyList_CheckExact(iterable)) {
        Py_ssize_t index = 0;
        py::for_each_list_item(iterable, [&](PyObject* item) { visit(item, index++); });
        return;
    }
    if (PyTuple_CheckExact(iterable)) {
        const Py_ssize_t size = PyTuple_GET_SIZE(iterable);
        for (Py_ssize_t i = 0; i < size; ++i) visit(PyTuple_GET_ITEM(iterable, i), i);
        return;
    }
    PyObject* iterator = PyObject_GetIter(iterable);
    if (!iterator) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) py::throw_pending();
        PyErr_Clear();
        refuse_iterable(iterable, where);
    }
    const py::Owned owned_iterator = py::Owned::steal(iterator);
    Py_ssize_t index = 0;
    while (py::Owned item = py::Owned::steal(PyIter_Next(iterator))) visit(item.get(), index++);
    if (PyErr_Occurred()) py::throw_pending();  // the iterable's own failure, unchanged
}

// An int as cell(r, c, str(n)) would parse it: Integer within 32 bits, else Number.
CellValue integer_value(PyObject* item) {
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(item, &overflow);
    if (number == -1 && PyErr_Occurred()) py::throw_pending();
    if (overflow == 0) {
        if (number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max())
            return CellValue::integer(static_cast<std::int32_t>(number));
        // Both this conversion and the parser round to nearest, so they agree.
        return CellValue::number(static_cast<double>(number));
    }
    // Past 64 bits: the decimal text itself (int's own, even for a subclass).
    const py::Owned text = py::check(PyLong_Type.tp_repr(item));
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text.get(), &size);
    if (!data) py::throw_pending();
    return parse_cell_value({data, static_cast<std::size_t>(size)});
}

// The value an item stands for; false for None (no cell).
bool item_value(PyObject* item, const Where& where, CellValue& out) {
    if (PyUnicode_Check(item)) {
        const char* data = nullptr;
        Py_ssize_t size = 0;
        if (PyUnicode_IS_COMPACT_ASCII(item)) {
            // ASCII is its own UTF-8: read in place, without a call per item.
            data = static_cast<const char*>(PyUnicode_DATA(item));
            size = PyUnicode_GET_LENGTH(item);
        } else {
            data = PyUnicode_AsUTF8AndSize(item, &size);
            if (!data) py::throw_pending();  // lone surrogates: UnicodeEncodeError, as cell() raises
        }
        out = parse_cell_value({data, static_cast<std::size_t>(size)});
        return true;
    }
    if (item == Py_None) return false;
    if (PyBool_Check(item)) {
        out = CellValue::boolean(item == Py_True);
        return true;
    }
    if (PyLong_Check(item)) {
        out = integer_value(item);
        return true;
    }
    if (PyFloat_Check(item)) {
        out = CellValue::number(PyFloat_AS_DOUBLE(item));
        return true;
    }
    if (is_date_time(item)) {
        if (is_aware_date_time(item))
            py::raise_format(PyExc_TypeError, "%s: expected a datetime without tzinfo", where.text().c_str());
        out = CellValue::date_time(to_date_time(item, "value"));
        return true;
    }
    try {
        out = CellValue::boolean(py::to_bool(item, "value"));  // NumPy's boolean scalar
        return true;
    } catch (const py::PythonError&) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw;
        PyErr_Clear();
    }
    py::raise_format(PyExc_TypeError, "%s: expected str, bool, int, float, datetime.datetime or None, got %T",
                     where.text().c_str(), item);
}

[[noreturn]] void refuse_position(const Where& where, const char* part, std::uint64_t position, const char* width,
                                  std::uint64_t last) {
    py::raise_format(PyExc_OverflowError, "%s: %s %llu is out of range for %s (0 to %llu)", where.text().c_str(), part,
                     static_cast<unsigned long long>(position), width, static_cast<unsigned long long>(last));
}

// Converts one row's items into new records at (row, first_column + index), appending them
// to `batch`. Every position is checked against the limits, None items too. A row of
// 0 is a placeholder (append sets the row under the sheet's lock).
void convert_row(PyObject* row_items, std::uint64_t row, std::uint64_t first_column, Where where,
                 CellBatch& batch) {
    for_each_item(row_items, where, [&](PyObject* item, Py_ssize_t index) {
        Where at = where;
        if (at.row < 0)
            at.row = index;
        else
            at.column = index;
        if (row > kLastRow) refuse_position(at, "row", row, "an unsigned 32-bit integer", kLastRow);
        const std::uint64_t column = first_column + static_cast<std::uint64_t>(index);
        if (column > kLastColumn) refuse_position(at, "column", column, "an unsigned 16-bit integer", kLastColumn);
        CellValue value;
        if (!item_value(item, at, value)) return;
        batch.add(Coordinate{static_cast<std::uint32_t>(row), static_cast<std::uint16_t>(column)}, std::move(value));
    });
}

// A capacity guess from the sizes the input reports, bounded so that a __len__ claiming
// too much cannot make the guess itself fail.
std::size_t capacity_hint(PyObject* rows, PyObject* first_row) {
    constexpr Py_ssize_t kMostReserved = Py_ssize_t{1} << 22;
    const Py_ssize_t row_count = std::min(py::length_hint(rows), kMostReserved);
    const Py_ssize_t row_size = first_row ? std::min(py::length_hint(first_row), kMostReserved) : 1;
    return static_cast<std::size_t>(std::min(row_count * row_size, kMostReserved));
}

}  // namespace

py::Owned sheet_write_rows(SheetObject* self, py::Args& args) {
    PyObject* rows = args[0];
    const std::uint32_t start_row = args[1] ? args.u32(1) : 1;
    const std::uint16_t start_col = args[2] ? args.u16(2) : 1;

    CellBatch batch;
    const Where where{args.name(0)};
    for_each_item(rows, where, [&](PyObject* row_items, Py_ssize_t index) {
        if (index == 0) batch.reserve(capacity_hint(rows, row_items));
        const std::uint64_t row = std::uint64_t{start_row} + static_cast<std::uint64_t>(index);
        convert_row(row_items, row, start_col, Where{where.name, index}, batch);
    });
    if (batch.empty()) return py::none();
    self->value->write([&](SheetContent& sheet) { sheet.write_cells(batch); });
    return py::none();
}

py::Owned sheet_append(SheetObject* self, py::Args& args) {
    CellBatch batch;
    batch.reserve(capacity_hint(args[0], nullptr));
    convert_row(args[0], 0, 1, Where{args.name(0)}, batch);
    const Result<std::uint32_t> written =
        self->value->write([&](SheetContent& sheet) { return sheet.append_row(batch); });
    if (!written)
        py::raise_format(PyExc_OverflowError, "argument '%s': row %llu is out of range for %s (0 to %llu)", args.name(0),
                         static_cast<unsigned long long>(kLastRow + 1), "an unsigned 32-bit integer",
                         static_cast<unsigned long long>(kLastRow));
    return py::none();
}

}  // namespace tabulon::bindings
