// The search behind the command-line grep: one .xlsx workbook held in memory, read and
// searched in one call, cell by cell in workbook, row and column order. Only the chosen
// worksheets are parsed. Plain C++, no interpreter; safe from any thread (patterns are
// shared read-only, each call brings its own match scratch).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "result.hpp"
#include "search/cell_pattern.hpp"
#include "search/name_pattern.hpp"
#include "snapshot.hpp"

namespace tabulon {

struct GrepOptions {
    enum class Report {
        Cells,  // every matching cell
        Count,  // only how many
        Any,    // whether there is one: stops at the first
    };
    const NamePattern* sheets = nullptr;  // worksheets whose names it finds; all when null
    bool formulas = false;                // a cell also matches when its formula text does
    Report report = Report::Cells;
};

struct GrepHit {
    std::uint32_t sheet;  // index into WorkbookGrep::sheets
    std::uint32_t cell;   // index of the cell in that snapshot
};

struct WorkbookGrep {
    std::vector<SnapshotRef> sheets;  // the worksheets searched, in workbook order
    std::vector<GrepHit> hits;        // Report::Cells only, in order
    std::size_t count = 0;            // matching cells (at most 1 for Report::Any)
};

// A cell matches when `pattern` is found in its value text (as the snapshot keeps it;
// cells without a value are passed over) or, with options.formulas, in its formula text
// (as a formula bar shows it, with the leading '='). Error: the file is not a readable workbook (FileInvalid).
Result<WorkbookGrep> grep_workbook(std::string_view bytes, const CellPattern& pattern, const GrepOptions& options);

}  // namespace tabulon
