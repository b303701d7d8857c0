// The worksheet part of one sheet: cells with their values, formulas and formats, row
// and column dimensions, merged ranges and the link to the comments' drawing. The cell
// rows are cut into blocks that are generated and deflated on the worker pool, each
// block's XML dropped as soon as it is compressed, so a sheet's uncompressed XML never
// exists whole. The caller holds the sheet's read lock; each cell is read under its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "result.hpp"
#include "sheet.hpp"
#include "xlsx/parts/styles_part_writer.hpp"
#include "xlsx/container/zip_writer.hpp"

namespace tabulon {
class WorkerPool;
}

namespace tabulon::xlsx {

inline constexpr std::uint32_t kMaxRows = 1'048'576;
inline constexpr std::uint16_t kMaxColumns = 16'384;
inline constexpr std::size_t kMaxTextLength = 32'767;  // UTF-16 units

struct SheetPartInput {
    const SheetContent* sheet = nullptr;
    const StyleTable* styles = nullptr;
    std::vector<MergeRange> merges;  // checked and normalised
    bool has_comments = false;       // links the drawing relationship `legacy_drawing_id`
    std::string_view legacy_drawing_id = "rId1";
    std::string part_name;           // e.g. "xl/worksheets/sheet1.xml"
    // Report-object fragments in their places (see sheet_objects_writer.hpp); empty
    // views give the plain view.
    std::string_view views, before_merges, after_merges, drawing, table_parts;
    // Formulas for cells that have none of their own (tables' totals rows), by cell key.
    const boost::unordered_flat_map<std::uint64_t, std::string>* cell_formulas = nullptr;
    // When set, the part's start (up to and with the cells' opening tag) and its end
    // (from the cells' closing tag) pass through these before they are written: a part
    // written into an opened file splices back the elements it kept from the original.
    std::function<Result<std::string>(std::string_view)> rewrite_head, rewrite_tail;
};

// The deflated part. Fails (naming the sheet and the cell) on a cell outside the sheet's
// limits, a text longer than kMaxTextLength, or a style id the table lacks; the error
// of the earliest such cell in row order is reported.
[[nodiscard]] Result<CompressedPart> write_sheet_part(const SheetPartInput& input, WorkerPool* pool = nullptr);

// Cells per block: about 40 KiB to 1 MiB of XML, enough to keep deflate efficient.
inline constexpr std::size_t kCellsPerBlock = 16'384;

// Appends the A1 reference of a valid position.
void append_cell_reference(std::uint32_t row, std::uint16_t column, std::string& out);

}  // namespace tabulon::xlsx
