/*
 * Opens the workbook with XlsxReader and keeps the worksheet entries whose names the optional
 * NamePattern finds. The reader then parses only those sheets, and each cell's value text, plus
 * its formula text when asked, is tested against the pattern. One MatchBlock per pattern is reused
 * for every test in the call. Hits are recorded as sheet and cell indexes into the returned
 * snapshots.
 */
#include "grep/workbook_grep.hpp"

#include <optional>
#include <utility>

#include "xlsx/xlsx_reader.hpp"

namespace tabulon {

Result<WorkbookGrep> grep_workbook(std::string_view bytes, const CellPattern& pattern, const GrepOptions& options) {
    Result<xlsx::XlsxReader> reader = xlsx::XlsxReader::open(bytes);
    if (!reader) return reader.error();
    const std::vector<xlsx::SheetEntry>& entries = reader.value().sheets();
    std::vector<std::size_t> positions;
    {
        std::optional<NamePattern::MatchBlock> name_block;
        if (options.sheets) name_block.emplace(*options.sheets);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Entries that are not worksheets are dropped before any name test.
            if (!entries[i].worksheet) continue;
            if (options.sheets && !options.sheets->found_in(entries[i].name, *name_block)) continue;
            positions.push_back(i);
        }
    }
    WorkbookGrep result;
    // When no sheet is chosen, the result is empty with count 0 and no sheet is parsed.
    if (positions.empty()) return result;
    Result<std::vector<SnapshotRef>> read = reader.value().read(positions);
    if (!read) return read.error();
    result.sheets = std::move(read).value();

    CellPattern::MatchBlock block(pattern);
    for (std::uint32_t s = 0; s < result.sheets.size(); ++s) {
        const Snapshot& snapshot = *result.sheets[s];
        const std::size_t size = snapshot.size();
        for (std::size_t i = 0; i < size; ++i) {
            const std::string_view text = snapshot.text(i);
            bool found = !text.empty() && pattern.found_in(text, block);
            if (!found && options.formulas) {
                // The formula is read only when the value text did not match, so each cell is
                // counted at most once.
                found = snapshot.cells()[i]->read([&](const CellData& data) {
                    const std::optional<std::string_view> formula = data.formula();
                    return formula && pattern.found_in(*formula, block);
                });
            }
            if (!found) continue;
            ++result.count;
            // Report::Any returns at the first match, so count is 1 and no later cell is tested.
            if (options.report == GrepOptions::Report::Any) return result;
            if (options.report == GrepOptions::Report::Cells)
                result.hits.push_back(GrepHit{s, static_cast<std::uint32_t>(i)});
        }
    }
    return result;
}

}  // namespace tabulon
