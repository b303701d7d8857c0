/*
 * Reads one worksheet source field by field (name, sheet_state, merge_cells, then the cells list)
 * and converts each value with the source_fields checks, so any error names its place in the
 * input. Each cell becomes a frozen Cell, and its value text is appended to one shared JoinedTexts
 * in list order. Coordinate keys are tracked as cells arrive, so a list that is out of order is
 * sorted once, with cells, keys and texts moved together. The Sheet record is made only after
 * every cell has converted, and it is then handed with the cells to a new Snapshot.
 */
#include "readable/snapshot_builder.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "py/sequences.hpp"
#include "py/sequences.hpp"

namespace tabulon::bindings {

namespace {

// Merge numbers must fit a signed 32-bit integer; rows keep its bit pattern as unsigned
// 32-bit numbers and columns its low 16 bits.
std::vector<MergeRange> read_merge_cells(PyObject* value, FieldPlace where) {
    // None stands for no merged ranges. A str is refused by check_field_sequence even though
    // Python treats it as a sequence.
    if (value == Py_None) return {};
    check_field_sequence(value, where);
    std::vector<MergeRange> ranges;
    // The length hint only sizes the reservation. Iteration runs until the iterator is exhausted,
    // however many items that turns out to be.
    ranges.reserve(static_cast<std::size_t>(py::length_hint(value)));
    const py::Owned iterator = py::check(PyObject_GetIter(value));
    for (Py_ssize_t index = 0;; ++index) {
        // A null from PyIter_Next means either the end or an error. The check after the loop tells
        // these two apart.
        const py::Owned item = py::Owned::steal(PyIter_Next(iterator.get()));
        if (!item) break;
        where.item = index;
        // Each item must itself be a sequence other than str, checked with where.item set so the
        // message names the item.
        check_field_sequence(item.get(), where);
        const Py_ssize_t length = PySequence_Size(item.get());
        if (length < 0) py::throw_pending();
        // Exactly four numbers are required. For example, (1, 2) as item 1 of sheet 0 raises
        // ValueError for sheets[0].merge_cells[1].
        if (length != 4) raise_merge_length(length, where);
        std::int32_t numbers[4];
        for (Py_ssize_t i = 0; i < 4; ++i) {
            where.number = i;
            const py::Owned number = py::check(PySequence_GetItem(item.get(), i));
            // Each number is range-checked with where.number set, so an error points to, for
            // example, sheets[0].merge_cells[1][2]. The number is reset to -1 afterwards so later
            // messages drop that part.
            numbers[i] = field_i32(number.get(), where);
        }
        where.number = -1;
        // The casts keep bit patterns. A row of -1 becomes 4294967295, and a column of 65536
        // becomes 0.
        ranges.push_back({static_cast<std::uint32_t>(numbers[0]), static_cast<std::uint32_t>(numbers[1]),
                          static_cast<std::uint16_t>(numbers[2]), static_cast<std::uint16_t>(numbers[3])});
    }
    // Without this check, an error raised while iterating would look like a normal end and return
    // a short list.
    if (PyErr_Occurred()) py::throw_pending();
    return ranges;
}


}  // namespace

// Slots 0 to 4 of `fields` follow the order row, column, value, formula, data_type, which is the
// same order read_cell_dict fills them in.
CellRef build_readable_cell(PyObject* object, FieldPlace where, JoinedTexts& texts) {
    const FieldKeys& keys = field_keys();
    const FieldSource source(object);
    py::Owned fields[5];
    // For an exact dict, the fields are taken in one pass. Any slot left empty falls back to
    // source.get below, which raises KeyError if the key is absent.
    if (source.exact_dict()) read_cell_dict(object, fields);
    // Otherwise each field is read just before it is converted, in field order.
    auto field = [&](int i, PyObject* key) -> PyObject* {
        // Each field is fetched at most once and stays owned in `fields` until return, so the
        // string views taken from it stay valid.
        if (!fields[i]) fields[i] = source.get(key);
        return fields[i].get();
    };

    where.field = keys.row;
    // where.field is set before each conversion, so an error names the field, as in
    // sheets[0].cells[12].row.
    const std::uint32_t row = field_u32(field(0, keys.row), where);
    where.field = keys.column;
    const std::uint16_t column = field_u16(field(1, keys.column), where);
    where.field = keys.value;
    const std::optional<std::string_view> value = field_optional_str(field(2, keys.value), where);
    where.field = keys.formula;
    const std::optional<std::string_view> formula = field_optional_str(field(3, keys.formula), where);
    where.field = keys.data_type;
    const std::string_view data_type = field_str(field(4, keys.data_type), where);

    // The value kind depends on data_type, so it is formed after every field was read.
    CellValue cell_value;
    if (value) {
        // Only the exact text "s" keeps the value verbatim, and that raw text is what the text
        // search sees. Any other data_type is parsed, and the parsed value's rendering is appended
        // instead.
        if (data_type == "s") {
            cell_value = CellValue::text(*value);
            texts.append(*value);
        } else {
            cell_value = parse_cell_value(*value);
            char buffer[kValueTextBufferSize];
            texts.append(value_text_view(cell_value, buffer));
        }
    } else {
        // A None value still appends an empty text, so starts keeps one entry per cell and text i
        // stays aligned with cell i.
        texts.append({});
    }
    CellRef cell = make_ref<Cell>(Coordinate{row, column}, std::move(cell_value));
    // The formula and data type are written before freeze, which is the last step before the cell
    // is returned.
    cell->write([&](CellData& data) {
        if (formula) data.set_formula(*formula);
        data.set_data_type_text(data_type);
    });
    cell->freeze();
    return cell;
}

// `position` is used only to place errors, as sheets[position].
SnapshotRef build_readable_sheet(PyObject* object, Py_ssize_t position) {
    const FieldKeys& keys = field_keys();
    const FieldSource source(object);
    FieldPlace where{position};

    where.field = keys.name;
    const py::Owned name_field = source.get(keys.name);
    const std::string_view name = field_str(name_field.get(), where);

    where.field = keys.sheet_state;
    const py::Owned state_field = source.get(keys.sheet_state);
    const std::string_view sheet_state = field_str(state_field.get(), where);

    where.field = keys.merge_cells;
    const py::Owned merge_field = source.get(keys.merge_cells);
    std::vector<MergeRange> merge_ranges = read_merge_cells(merge_field.get(), where);

    where.field = keys.cells;
    const py::Owned cells_field = source.get_cells(keys.cells);
    check_field_list(cells_field.get(), where);

    // The list size is read once, and only to size the three reservations.
    const std::size_t expected = static_cast<std::size_t>(PyList_GET_SIZE(cells_field.get()));
    std::vector<CellRef> cells;
    std::vector<std::uint64_t> cell_keys;
    JoinedTexts texts;
    cells.reserve(expected);
    cell_keys.reserve(expected);
    texts.starts.reserve(expected + 1);
    bool ascending = true;
    FieldPlace cell_where{position};
    py::for_each_list_item(cells_field.get(), [&](PyObject* item) {
        cell_where.cell = static_cast<Py_ssize_t>(cells.size());
        CellRef cell = build_readable_cell(item, cell_where, texts);
        const std::uint64_t key = cell->coordinate().key();
        // The comparison is strict, so a repeated coordinate also clears `ascending`. For example,
        // keys 5 then 5 send the list through the sort, which resolves duplicates.
        ascending = ascending && (cell_keys.empty() || key > cell_keys.back());
        cell_keys.push_back(key);
        cells.push_back(std::move(cell));
    });
    // The sort reorders cells, keys and texts together, so index i still refers to the same cell
    // in all three.
    if (!ascending) sort_snapshot_cells(cells, cell_keys, texts);

    // The Sheet is built only after every cell converted. A failure earlier throws before any
    // Sheet exists.
    SheetRef sheet = make_ref<Sheet>(std::string(name));
    sheet->write([&](SheetContent& content) {
        content.set_sheet_state(std::string(sheet_state));
        for (const MergeRange& range : merge_ranges) content.add_merge_range(range);
    });
    return make_ref<Snapshot>(std::move(sheet), std::move(cells), std::move(cell_keys), std::move(texts));
}

}  // namespace tabulon::bindings
