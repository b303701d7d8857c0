// tabulon.readable._grep_file: the native half of the command-line grep. One call reads
// and searches one workbook with the interpreter lock released (file reading, unzipping,
// parsing, matching); the command runs several calls at once on its own threads. Private:
// set on the module but not listed in __all__.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "coordinates.hpp"
#include "module/core_errors.hpp"
#include "module/functions.hpp"
#include "py/allow_threads.hpp"
#include "py/entry_points.hpp"
#include "py/errors.hpp"
#include "py/results.hpp"
#include "readable/xlsx_input.hpp"
#include "grep/workbook_grep.hpp"

namespace tabulon::bindings {

namespace {

// Maps the report argument's text to its enum value; any text other than "cells", "count" or "any"
// raises ValueError naming the argument.
GrepOptions::Report to_report(std::string_view text, const char* name) {
    if (text == "cells") return GrepOptions::Report::Cells;
    if (text == "count") return GrepOptions::Report::Count;
    if (text == "any") return GrepOptions::Report::Any;
    py::raise_format(PyExc_ValueError, "argument '%s': expected 'cells', 'count' or 'any'", name);
}

// (sheet name, A1 reference, value text, formula text or None) for each hit.
py::Owned hit_tuples(const WorkbookGrep& found) {
    // One str per matched sheet, built up front, so every hit on that sheet reuses the same name
    // object instead of building a new string for each hit.
    std::vector<py::Owned> names;
    names.reserve(found.sheets.size());
    for (const SnapshotRef& sheet : found.sheets) {
        std::string name;
        // The name is copied into a std::string inside the read callback, so it is still usable
        // after the callback returns.
        sheet->sheet()->read([&](const SheetContent& content) { name = content.name(); });
        names.push_back(py::str(name));
    }
    return py::list_of(found.hits, [&](const GrepHit& hit) {
        // hit.sheet indexes both found.sheets and the names vector built above, and hit.cell
        // indexes that snapshot's cells.
        const Snapshot& snapshot = *found.sheets[hit.sheet];
        std::optional<std::string_view> formula;
        Coordinate at{};
        snapshot.cells()[hit.cell]->read([&](const CellData& data) {
            formula = data.formula();
            at = data.coordinate();
        });
        // The name gets a new reference for each tuple, so the names vector keeps its own
        // reference for the next hit on that sheet.
        return py::tuple_of(py::Owned::incref(names[hit.sheet].get()),
                            py::str(get_letter_coordinate(at.row, at.column)), py::str(snapshot.text(hit.cell)),
                            formula ? py::str(*formula) : py::none());
    });
}

// The arguments are converted with the lock held, patterns and the file are handled with it
// released, and errors are raised after it is retaken in a fixed order: pattern, sheet pattern,
// file read, then workbook.
py::Owned grep_file(py::Args& args) {
    const bool check_only = args.is_none(0);
    XlsxInput input;
    if (!check_only) input = take_xlsx_input(args[0], args.name(0));
    const std::string_view pattern_text = args.str(1);
    // Optional flags may be absent (null) and then count as false.
    const CellPattern::Options pattern_options{
        .literal = args[2] && args.boolean(2),
        .caseless = args[3] && args.boolean(3),
        .whole = args[4] && args.boolean(4),
    };
    GrepOptions options;
    options.formulas = args[5] && args.boolean(5);
    const std::optional<std::string_view> sheet_text = args.optional_str(6);
    // When report is absent, options.report keeps GrepOptions' own default.
    if (args[7]) options.report = to_report(args.str(7), args.name(7));

    // Failures are recorded here rather than raised, since no Python exception may be set while
    // the lock is released; the separate fields let the caller name the argument at fault.
    struct Outcome {
        std::optional<Error> pattern_error, sheet_error, file_error;
        std::optional<WorkbookGrep> found;
    };
    Outcome outcome = py::allow_threads([&] {
        Outcome result;
        // Patterns are compiled before the check_only exit, so file=None still validates both of
        // them.
        Result<CellPattern> pattern = CellPattern::compile(pattern_text, pattern_options);
        if (!pattern) {
            result.pattern_error = pattern.error();
            return result;
        }
        std::optional<NamePattern> sheets;
        if (sheet_text) {
            Result<NamePattern> compiled = NamePattern::compile(*sheet_text);
            if (!compiled) {
                result.sheet_error = compiled.error();
                return result;
            }
            sheets.emplace(std::move(compiled).value());
            // grep_workbook runs later in this same lambda, while the local `sheets` it points at
            // is still alive.
            options.sheets = &*sheets;
        }
        // check_only stops here, so no file is read.
        if (check_only) return result;
        if (!input.fs_path.empty() || input.path) {
            read_path(input);
            // A read failure is recorded in input itself and raised only after the lock is
            // retaken.
            if (input.read_errno != 0 || input.too_large) return result;
        }
        Result<WorkbookGrep> found = grep_workbook(input.bytes, pattern.value(), options);
        if (found) result.found.emplace(std::move(found).value());
        else result.file_error = found.error();
        return result;
    });
    // A bad cell pattern is reported before a bad sheet pattern, each as ValueError carrying the
    // compiler's message.
    if (outcome.pattern_error)
        py::raise_format(PyExc_ValueError, "argument '%s': %s", args.name(1), outcome.pattern_error->message.c_str());
    if (outcome.sheet_error)
        py::raise_format(PyExc_ValueError, "argument '%s': %s", args.name(6), outcome.sheet_error->message.c_str());
    if (check_only) return py::none();
    if (input.read_errno != 0 || input.too_large) raise_read_error(input);
    if (outcome.file_error) raise_error(*outcome.file_error);
    // Count and Any answer from the count alone, without building any hit tuples.
    switch (options.report) {
        case GrepOptions::Report::Count: return py::unsigned_integer(outcome.found->count);
        case GrepOptions::Report::Any: return py::boolean(outcome.found->count > 0);
        case GrepOptions::Report::Cells: break;
    }
    return hit_tuples(*outcome.found);
}

PyMethodDef g_functions[] = {
    py::function<"_grep_file(file, pattern, fixed=False, ignore_case=False, whole=False, formulas=False, sheet=None, "
                 "report='cells')\n--\n\nSearch one .xlsx workbook's cell texts (and formula texts with formulas=True) "
                 "for pattern, with the interpreter lock released. report: 'cells' gives a list of (sheet, reference, "
                 "value text, formula or None), 'count' the number of matching cells, 'any' whether one matches. "
                 "file=None only checks the patterns.",
                 &grep_file>(),
};

}  // namespace

// The span covers the single entry of g_functions.
std::span<PyMethodDef> grep_functions() { return g_functions; }

}  // namespace tabulon::bindings
