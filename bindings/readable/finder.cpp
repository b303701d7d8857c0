// The Python class tabulon.readable.Finder: snapshots of Python worksheet objects and the
// sheet lookups over them. The snapshot list is fixed at construction and never written,
// so lookups read it without a lock. The interpreter lock stays held (the name tests
// still run on the worker pool): construction reads Python objects throughout, and a
// lookup tests one name per sheet of a workbook, less work than handing the interpreter
// lock over and back. from_xlsx, which reads and parses a whole file, releases it.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/file_styles.hpp"
#include "module/core_errors.hpp"
#include "objects/object_vocabulary.hpp"
#include "py/allow_threads.hpp"
#include "py/convert.hpp"
#include "pickling/pickling.hpp"
#include "py/entry_points.hpp"
#include "py/results.hpp"
#include "py/sequences.hpp"
#include "readable/list_arguments.hpp"
#include "readable/readable_objects.hpp"
#include "readable/snapshot_builder.hpp"
#include "readable/xlsx_input.hpp"
#include "search/sheet_lookup.hpp"
#include "searches/result_handles.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace tabulon::bindings {

namespace {

py::Owned snapshot_handle(const SnapshotRef& snapshot) {
    return py::new_instance<ReadableSheetObject>(SnapshotRef(snapshot));
}

py::Owned snapshot_handles(const std::vector<SnapshotRef>& snapshots) { return py::list_of(snapshots, &snapshot_handle); }

// Handles for the sheets a lookup returned. The finder's sheets are distinct records and
// list results keep position order, so one walk along the finder maps them all.
py::Owned handles_for(const FinderRecord& record, const std::vector<SheetRef>& found) {
    std::vector<SnapshotRef> snapshots;
    snapshots.reserve(found.size());
    for (std::size_t i = 0, j = 0; i < record.sheets.size() && j < found.size(); ++i) {
        if (record.sheets[i] == found[j]) {
            snapshots.push_back(record.snapshots[i]);
            ++j;
        }
    }
    return snapshot_handles(snapshots);
}

py::Owned handle_for(const FinderRecord& record, const SheetRef& found) {
    if (!found) return py::none();
    const auto at = std::find(record.sheets.begin(), record.sheets.end(), found);
    return snapshot_handle(record.snapshots[static_cast<std::size_t>(at - record.sheets.begin())]);
}

// Every element of `sheets` becomes a snapshot, in order; the first failure ends the call
// and drops the snapshots already built.
py::Owned finder_new(PyTypeObject* type, py::Args& args) {
    PyObject* list = args[0];
    py::check_list(list, args.name(0));
    FinderRecord record;
    record.snapshots.reserve(static_cast<std::size_t>(PyList_GET_SIZE(list)));
    py::for_each_list_item(list, [&](PyObject* source) {
        record.snapshots.push_back(build_readable_sheet(source, static_cast<Py_ssize_t>(record.snapshots.size())));
    });
    record.sheets.reserve(record.snapshots.size());
    for (const SnapshotRef& snapshot : record.snapshots) record.sheets.push_back(snapshot->sheet());
    return py::new_instance_of<FinderObject>(type, std::move(record));
}

// What the read without the interpreter lock left for the caller to turn into a result
// or an exception.
struct XlsxOutcome {
    std::optional<Error> error;
    std::optional<std::string> missing_sheet;
    std::vector<SnapshotRef> snapshots;
    std::shared_ptr<const xlsx::CellFormats> formats;
    std::vector<DefinedName> defined_names;
};

// Positions of the named worksheets in workbook order (each once), or the first name
// the workbook has no worksheet for.
std::vector<std::size_t> select_sheets(const std::vector<xlsx::SheetEntry>& sheets, const std::vector<std::string>& names,
                                       std::optional<std::string>& missing) {
    std::vector<bool> chosen(sheets.size(), false);
    for (const std::string& name : names) {
        bool found = false;
        for (std::size_t i = 0; i < sheets.size() && !found; ++i) {
            if (sheets[i].worksheet && sheets[i].name == name) {
                chosen[i] = true;
                found = true;
            }
        }
        if (!found) {
            missing = name;
            return {};
        }
    }
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < sheets.size(); ++i)
        if (chosen[i]) positions.push_back(i);
    return positions;
}

// The file is read, unzipped and parsed with the interpreter lock released throughout;
// only the argument conversion before and the result after hold it.
py::Owned finder_from_xlsx(PyTypeObject* type, py::Args& args) {
    XlsxInput input = take_xlsx_input(args[0], args.name(0));
    std::optional<std::vector<std::string>> names;
    if (!args.is_none(1)) names = to_name_list(args[1], args.name(1));

    XlsxOutcome outcome = py::allow_threads([&] {
        XlsxOutcome result;
        if (!input.fs_path.empty() || input.path) {
            read_path(input);
            if (input.read_errno != 0 || input.too_large) return result;
        }
        Result<xlsx::XlsxReader> reader = xlsx::XlsxReader::open(input.bytes);
        if (!reader) {
            result.error = reader.error();
            return result;
        }
        Result<std::vector<SnapshotRef>> read = [&] {
            if (!names) return reader.value().read_all(&result.formats);
            const std::vector<std::size_t> positions = select_sheets(reader.value().sheets(), *names, result.missing_sheet);
            return reader.value().read(positions, &result.formats);
        }();
        if (result.missing_sheet) return result;
        if (read) {
            result.snapshots = std::move(read).value();
            result.defined_names = reader.value().defined_names();
        } else {
            result.error = read.error();
        }
        return result;
    });
    if (input.read_errno != 0 || input.too_large) raise_read_error(input);
    if (outcome.missing_sheet) {
        const py::Owned key = py::check(PyUnicode_FromStringAndSize(outcome.missing_sheet->data(),
                                                                    static_cast<Py_ssize_t>(outcome.missing_sheet->size())));
        PyErr_SetObject(PyExc_KeyError, key.get());
        throw py::PythonError{};
    }
    if (outcome.error) raise_error(*outcome.error);

    FinderRecord record;
    record.snapshots = std::move(outcome.snapshots);
    record.formats = std::move(outcome.formats);
    record.defined_names = std::move(outcome.defined_names);
    record.sheets.reserve(record.snapshots.size());
    for (const SnapshotRef& snapshot : record.snapshots) record.sheets.push_back(snapshot->sheet());
    return py::new_instance_of<FinderObject>(type, std::move(record));
}

py::Owned finder_sheets(FinderObject* self) { return snapshot_handles(self->value.snapshots); }

// Every style id the sheets use ("xf<N>") and every differential format ("dxf<N>"), each
// with what it sets beyond the workbook's default format.
py::Owned finder_styles(FinderObject* self) {
    const std::shared_ptr<const xlsx::CellFormats>& formats = self->value.formats;
    std::vector<std::uint32_t> used;
    for (const SnapshotRef& snapshot : self->value.snapshots)
        used.insert(used.end(), snapshot->used_style_numbers().begin(), snapshot->used_style_numbers().end());
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    return file_styles_dict(formats.get(), used);
}
py::Owned finder_defined_names(FinderObject* self) { return defined_name_dicts(self->value.defined_names); }

py::Owned finder_get_sheet_index(FinderObject* self, py::Args& args) {
    const std::int32_t idx = args.i32(0);
    const std::vector<SnapshotRef>& snapshots = self->value.snapshots;
    if (idx < 0 || static_cast<std::size_t>(idx) >= snapshots.size()) return py::none();
    return snapshot_handle(snapshots[static_cast<std::size_t>(idx)]);
}

py::Owned finder_get_sheets_without_names(FinderObject* self, py::Args& args) {
    const std::vector<std::string> names = to_name_list(args[0], args.name(0));
    return handles_for(self->value, tabulon::get_sheets_without_names(self->value.sheets, names));
}

py::Owned finder_get_sheets_with_names(FinderObject* self, py::Args& args) {
    const std::vector<std::string> names = to_name_list(args[0], args.name(0));
    return handles_for(self->value, tabulon::get_sheets_with_names(self->value.sheets, names));
}

py::Owned finder_find_sheet_by_name(FinderObject* self, py::Args& args) {
    const std::string_view name = args.str(0);
    return handle_for(self->value, tabulon::find_sheet_by_name(self->value.sheets, name));
}

py::Owned finder_find_sheet_by_regex(FinderObject* self, py::Args& args) {
    const std::string_view pattern = args.str(0);
    return handle_for(self->value, take_result(tabulon::find_sheet_by_regex(self->value.sheets, pattern)));
}

py::Owned finder_repr(FinderObject* self) {
    return py::check(PyUnicode_FromFormat("Finder, sheets: %zu", self->value.snapshots.size()));
}

PyGetSetDef kGetSet[] = {
    py::getter<&finder_sheets>("sheets"),
    py::getter<&finder_styles>("styles"),
    py::getter<&finder_defined_names>("defined_names"),
    py::kGetSetEnd,
};

PyMethodDef kMethods[] = {
    py::class_method<"from_xlsx($type, file, sheets=None)\n--\n\n", &finder_from_xlsx>(),
    py::method<"get_sheet_index($self, idx)\n--\n\n", &finder_get_sheet_index>(),
    py::method<"get_sheets_without_names($self, name_list)\n--\n\n", &finder_get_sheets_without_names>(),
    py::method<"get_sheets_with_names($self, name_list)\n--\n\n", &finder_get_sheets_with_names>(),
    py::method<"find_sheet_by_name($self, name)\n--\n\n", &finder_find_sheet_by_name>(),
    py::method<"find_sheet_by_regex($self, pattern)\n--\n\n", &finder_find_sheet_by_regex>(),
    py::method<"__reduce_ex__($self, protocol, /)\n--\n\n", &finder_reduce>(),
    py::method<"__deepcopy__($self, memo, /)\n--\n\n", &finder_deepcopy>(),
    py::kMethodsEnd,
};

}  // namespace

void define_finder(py::ClassBuilder& builder) {
    builder.constructor<"Finder(sheets)\n--\n\n", &finder_new>();
    builder.instance<FinderObject>();
    builder.methods(kMethods);
    builder.getset(kGetSet);
    builder.repr<&finder_repr>();
}

}  // namespace tabulon::bindings
