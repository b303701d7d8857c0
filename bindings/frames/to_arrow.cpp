/*
 * Resolves the to_arrow arguments against the sheet's frame shape and builds the typed columns.
 * frame_shape turns the header row, skip_rows and n_rows into a shape. ColumnNames resolves names,
 * letters and numbers against that shape; requested_columns picks columns in the order given, and
 * apply_dtypes types some of them. build_columns then reads the snapshot with the interpreter lock
 * released, and the table is shared, immutable, by the returned _ArrowTable.
 */
#include "frames/to_arrow.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "arrow/sheet_columns.hpp"
#include "coordinates.hpp"
#include "frames/arrow_table.hpp"
#include "module/core_errors.hpp"
#include "py/allow_threads.hpp"
#include "py/convert.hpp"
#include "py/errors.hpp"

namespace tabulon::bindings {

namespace {

enum Param { kHeaderRow, kColumns, kDtypes, kSkipRows, kNRows };

// The type names dtypes accepts.
std::optional<ColumnType> type_named(std::string_view name) {
    // Several spellings map to one type. Matching is exact and case-sensitive, so 'Int64' gives
    // nullopt, which apply_dtypes reports as a ValueError.
    static const std::pair<std::string_view, ColumnType> kNames[] = {
        {"int64", ColumnType::Int64},          {"int", ColumnType::Int64},
        {"float64", ColumnType::Float64},      {"float", ColumnType::Float64},
        {"bool", ColumnType::Bool},            {"boolean", ColumnType::Bool},
        {"string", ColumnType::String},        {"str", ColumnType::String},
        {"datetime", ColumnType::Timestamp},   {"timestamp[ms]", ColumnType::Timestamp},
    };
    for (const auto& [text, type] : kNames)
        if (text == name) return type;
    return std::nullopt;
}

// The header's names and the sheet's letters, for the columns and dtypes arguments.
class ColumnNames {
public:
    // A header name that repeats keeps its first column, since emplace does not replace an
    // existing key.
    explicit ColumnNames(const FrameShape& shape) : shape_(shape) {
        for (std::size_t i = 0; i < shape.names.size(); ++i)
            by_name_.emplace(shape.names[i], static_cast<std::uint16_t>(shape.first_col + i));
    }

    // A header name first, then a column letter; an int is a column number (1 is A).
    std::uint16_t column_of(PyObject* key, const char* parameter) const {
        // A header name wins over a letter: with a header cell named 'B' in column A, the key 'B'
        // resolves to column 1, not 2. Text that parses to no column, or to 0, raises ValueError.
        if (PyUnicode_Check(key)) {
            const std::string_view text = py::to_str(key, parameter);
            if (const auto found = by_name_.find(std::string(text)); found != by_name_.end()) return found->second;
            if (const auto number = column_letters_to_number(text); number && *number > 0) return *number;
            py::raise_format(PyExc_ValueError, "argument '%s': no column named %R", parameter, key);
        }
        // bool is a subclass of int, so True is refused here rather than read as column 1.
        if (PyLong_Check(key) && !PyBool_Check(key)) {
            const std::uint16_t number = py::to_u16(key, parameter);
            if (number == 0) py::raise_format(PyExc_ValueError, "argument '%s': column numbers start at 1", parameter);
            return number;
        }
        py::raise_format(PyExc_TypeError, "argument '%s': expected a column name (str) or number (int), got %T",
                         parameter, key);
    }

    std::string name_of(std::uint16_t column) const {
        // Inside the header's span the header name is used, and outside it the column letter, so
        // column 30 past the header is named 'AD'.
        if (column >= shape_.first_col && column <= shape_.last_col) return shape_.names[column - shape_.first_col];
        return column_number_to_letter(column);
    }

private:
    const FrameShape& shape_;
    std::unordered_map<std::string, std::uint16_t> by_name_;
};

std::vector<ColumnRequest> requested_columns(py::Args& args, const FrameShape& shape, const ColumnNames& names) {
    std::vector<ColumnRequest> out;
    // With no columns argument, every column of the shape is taken in sheet order, with its header
    // name and no type.
    if (args.is_none(kColumns)) {
        for (std::uint32_t c = shape.first_col; c <= shape.last_col; ++c)
            out.push_back({static_cast<std::uint16_t>(c), shape.names[c - shape.first_col], std::nullopt});
        return out;
    }
    PyObject* given = args[kColumns];
    // PySequence_Fast would accept these too: the text 'AB' would select columns A and B, and a
    // dict its keys. They are therefore refused first.
    if (PyUnicode_Check(given) || PyBytes_Check(given) || PyDict_Check(given))
        py::raise_format(PyExc_TypeError, "argument '%s': expected a list of column names or numbers, got %T",
                         args.name(kColumns), given);
    const py::Owned items = py::Owned::steal(PySequence_Fast(given, "argument 'columns': expected a sequence"));
    if (!items) py::throw_pending();
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(items.get());
    for (Py_ssize_t i = 0; i < count; ++i) {
        const std::uint16_t column = names.column_of(PySequence_Fast_GET_ITEM(items.get(), i), args.name(kColumns));
        // Duplicates are checked after resolution, so 'A' and 1 collide when no header cell is
        // named 'A'.
        for (const ColumnRequest& earlier : out)
            if (earlier.column == column)
                py::raise_format(PyExc_ValueError, "argument '%s': column %s is selected twice", args.name(kColumns),
                                 column_number_to_letter(column).c_str());
        out.push_back({column, names.name_of(column), std::nullopt});
    }
    return out;
}

void apply_dtypes(py::Args& args, const ColumnNames& names, std::vector<ColumnRequest>& columns) {
    if (args.is_none(kDtypes)) return;
    PyObject* given = args[kDtypes];
    if (!PyDict_Check(given))
        py::raise_format(PyExc_TypeError, "argument '%s': expected a dict, got %T", args.name(kDtypes), given);
    const py::Owned items = py::check(PyDict_Items(given));  // a copy: the dict may change meanwhile
    const Py_ssize_t count = PyList_GET_SIZE(items.get());
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* pair = PyList_GET_ITEM(items.get(), i);
        PyObject* key = PyTuple_GET_ITEM(pair, 0);
        PyObject* value = PyTuple_GET_ITEM(pair, 1);
        const std::uint16_t column = names.column_of(key, args.name(kDtypes));
        // The key is resolved before the value is checked, so a bad key is reported ahead of a bad
        // type name.
        if (!PyUnicode_Check(value))
            py::raise_format(PyExc_TypeError, "argument '%s': expected a type name (str) for %R, got %T",
                             args.name(kDtypes), key, value);
        const std::optional<ColumnType> type = type_named(py::to_str(value, args.name(kDtypes)));
        if (!type)
            py::raise_format(PyExc_ValueError,
                             "argument '%s': unknown type %R for %R (expected int64, float64, bool, datetime or "
                             "string)",
                             args.name(kDtypes), value, key);
        // Every request with that column gets the type, and a later key for the same column
        // overwrites an earlier one. For example, {"A": "int", 1: "str"} leaves column 1 typed str
        // when no header is named 'A'.
        bool found = false;
        for (ColumnRequest& request : columns) {
            if (request.column != column) continue;
            request.type = type;
            found = true;
        }
        // A dtype for a column that is not selected is an error, not ignored.
        if (!found)
            py::raise_format(PyExc_ValueError, "argument '%s': column %R is not among the columns read",
                             args.name(kDtypes), key);
    }
}

}  // namespace

py::Owned readable_to_arrow(ReadableSheetObject* self, py::Args& args) {
    FrameRequest request;
    // Only an absent argument defaults to header row 1; a given value goes through optional_u32,
    // which may yield no header row.
    request.header_row = args[kHeaderRow] ? args.optional_u32(kHeaderRow) : std::optional<std::uint32_t>(1);
    request.skip_rows = args[kSkipRows] ? args.u32(kSkipRows) : 0;
    request.n_rows = args.optional_u32(kNRows);

    const SnapshotRef snapshot = self->value;
    const FrameShape shape = frame_shape(*snapshot, request);
    const ColumnNames names(shape);
    std::vector<ColumnRequest> columns = requested_columns(args, shape, names);
    // Both argument passes finish before any column is built, so a bad name or type fails without
    // reading cells.
    apply_dtypes(args, names, columns);

    // The lambda uses only the snapshot, the shape and the requests, and no Python object, while
    // the lock is released.
    Result<ColumnTable> built = py::allow_threads(
        [&] { return build_columns(*snapshot, shape.first_row, shape.row_count, columns); });
    if (!built) py::raise(PyExc_ValueError, built.error().message);
    auto table = std::make_shared<const ColumnTable>(std::move(built.value()));
    return py::new_instance<ArrowTableObject>(std::move(table));
}

}  // namespace tabulon::bindings
