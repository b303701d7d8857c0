/*
 * Turns one sheet's content into a worksheet part, compressed as a run of deflate chunks with the
 * whole part's CRC and uncompressed size. write_sheet_part checks the row and column records,
 * refits fitted columns and cuts the ordered cells into blocks at row boundaries. The worker pool
 * then runs a BlockWriter for each block: it writes that block's rows and cells, checksums them
 * and deflates them, and the last block also carries the part's tail. The head needs the column
 * and row bounds the blocks found, so it is written after them but placed first, and its CRC is
 * combined with the blocks' CRCs in order. A cell or record error stops the whole part with the
 * earliest block's message.
 */
#include "xlsx/parts/sheet_part_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include "parallel/pool.hpp"
#include "xlsx/date_serial.hpp"
#include "xlsx/container/deflate_writer.hpp"
#include "xlsx/xml/xml_text_writer.hpp"

namespace tabulon::xlsx {

namespace {

// Column letters of every valid column, computed once.
struct ColumnLetters {
    // Row c of text holds the letters of column c without a terminating null, and row 0 stays
    // empty; length[c] says how many of the four slots are used.
    std::array<std::array<char, 4>, kMaxColumns + 1> text{};
    std::array<std::uint8_t, kMaxColumns + 1> length{};
    ColumnLetters() {
        for (std::uint32_t c = 1; c <= kMaxColumns; ++c) {
            char buf[4];
            int n = 0;
            // Bijective base 26, least significant letter first. For 28, v=28 gives 'B', then
            // v=27/26=1 gives 'A', so buf holds "BA" and the next loop reverses it to "AB".
            for (std::uint32_t v = c; v > 0; v = (v - 1) / 26) buf[n++] = static_cast<char>('A' + (v - 1) % 26);
            for (int i = 0; i < n; ++i) text[c][i] = buf[n - 1 - i];
            length[c] = static_cast<std::uint8_t>(n);
        }
    }
};

const ColumnLetters& column_letters() {
    // Built on first use; the initialization of a function-local static is thread-safe, so block
    // workers can call this concurrently.
    static const ColumnLetters letters;
    return letters;
}

// Gives "B12" for a position inside the sheet's limits and "at row 0, column 3" otherwise, so
// error texts can name positions that have no letters.
std::string position_text(std::uint32_t row, std::uint16_t column) {
    if (row >= 1 && row <= kMaxRows && column >= 1 && column <= kMaxColumns) {
        std::string out;
        append_cell_reference(row, column, out);
        return out;
    }
    return "at row " + std::to_string(row) + ", column " + std::to_string(column);
}

// Shortest text that reads back as the same double, used in error messages.
std::string number_text(double value) {
    char buf[32];
    return std::string(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, value).ptr - buf));
}

// Produces messages such as "Sheet 'Data', cell B12: text longer than 32767 characters".
std::string cell_error(const SheetContent& sheet, std::uint32_t row, std::uint16_t column, std::string_view what) {
    std::string out = "Sheet '" + sheet.name() + "', cell " + position_text(row, column) + ": ";
    out.append(what);
    return out;
}

// Fixed-size scratch for the markup of one cell; flushed before every text that is
// escaped straight into the output, and at the end of the cell.
class Scratch {
public:
    explicit Scratch(std::string& out) noexcept : out_(out) {}
    template <std::size_t N>
    void lit(const char (&text)[N]) noexcept {
        // Copies the literal without its terminating null, hence N - 1.
        std::memcpy(p_, text, N - 1);
        p_ += N - 1;
    }
    void raw(const char* text, std::size_t n) noexcept {
        std::memcpy(p_, text, n);
        p_ += n;
    }
    void u64(std::uint64_t v) noexcept { p_ = std::to_chars(p_, p_ + 24, v).ptr; }
    void i64(std::int64_t v) noexcept { p_ = std::to_chars(p_, p_ + 24, v).ptr; }
    void f64(double v) noexcept { p_ = std::to_chars(p_, p_ + 32, v).ptr; }
    // Moves the buffered markup into the output and rewinds; text and markup_text call it first so
    // escaped text lands after the markup buffered before it.
    void flush() {
        out_.append(buf_, static_cast<std::size_t>(p_ - buf_));
        p_ = buf_;
    }
    void text(std::string_view t) {
        flush();
        append_xml_text(t, out_);
    }
    void markup_text(std::string_view t) {
        flush();
        append_xml_markup_text(t, out_);
    }

private:
    std::string& out_;
    char buf_[256];
    char* p_ = buf_;
};

// Writes the <row> and <c> markup of one block of cells into its own string, so each block can run
// on a separate worker; it holds the input and sheet only by const reference.
class BlockWriter {
public:
    BlockWriter(const SheetPartInput& input, std::string& out) : in_(input), sheet_(*input.sheet), out_(out) {}

    // Writes cells [begin, end) and the row records of rows in [row_begin, row_end).
    // Returns an error text, or an empty string.
    std::string cells(std::span<const CellRef> cells, const std::vector<RowDimension>& rows, std::size_t row_index,
                      std::uint64_t row_end);

private:
    void open_row(std::uint32_t row, const RowDimension* dimension);
    std::string cell(const CellData& d);

public:
    // Columns of the cells written (for the sheet's dimension).
    std::uint16_t min_column = kMaxColumns;
    // Both bounds start inverted, so the first written cell sets them and a block with no cells
    // leaves max_column at 0.
    std::uint16_t max_column = 0;

private:
    const SheetPartInput& in_;
    const SheetContent& sheet_;
    std::string& out_;
    // The current row's number as text, copied into each reference.
    char row_text_[12];
    // Set by open_row, which has to run before any cell of its row is written.
    std::size_t row_length_ = 0;
};

// A row with a dimension record gets its height, marked custom, and an optional hidden flag; any
// other row gets only its number.
void BlockWriter::open_row(std::uint32_t row, const RowDimension* dimension) {
    Scratch s(out_);
    s.lit("<row r=\"");
    s.u64(row);
    s.lit("\"");
    if (dimension) {
        s.lit(" ht=\"");
        s.f64(dimension->height);
        s.lit("\" customHeight=\"1\"");
        if (dimension->hidden) s.lit(" hidden=\"1\"");
    }
    s.lit(">");
    s.flush();
    // Caches the row's digits, so each cell reference is the column letters plus these bytes
    // without formatting the row again.
    row_length_ = static_cast<std::size_t>(std::to_chars(row_text_, row_text_ + sizeof row_text_, row).ptr - row_text_);
}

std::string BlockWriter::cells(std::span<const CellRef> cells, const std::vector<RowDimension>& rows,
                               std::size_t row_index, std::uint64_t row_end) {
    // Marks "no open row"; it is wider than any uint32 row, so it never equals a cell's row.
    constexpr std::uint64_t kNoRow = ~std::uint64_t{0};
    std::uint64_t current = kNoRow;
    auto close_row = [&] {
        if (current != kNoRow) out_.append("</row>");
        current = kNoRow;
    };
    // Rows with a dimension record but no cell, up to (not including) `limit`.
    auto rows_before = [&](std::uint64_t limit) -> const RowDimension* {
        // Row records are walked in ascending order; those below limit have no cells in this
        // block, so each is written as an empty row.
        while (row_index < rows.size() && rows[row_index].row_num < limit) {
            close_row();
            open_row(rows[row_index].row_num, &rows[row_index]);
            out_.append("</row>");
            ++row_index;
        }
        // A record for the row about to be opened is consumed and returned, so that row carries
        // its height.
        if (row_index < rows.size() && rows[row_index].row_num == limit) return &rows[row_index++];
        return nullptr;
    };
    std::string error;
    // Cells come grouped by row, so each row is opened once, when the row number first changes.
    for (const CellRef& ref : cells) {
        ref->read([&](const CellData& d) {
            if (d.row != current) {
                close_row();
                // Checked before rows_before, so no row record is written for an invalid row. The
                // return only leaves the lambda, and the error is caught after read.
                if (d.row == 0 || d.row > kMaxRows || d.column == 0 || d.column > kMaxColumns) {
                    error = cell_error(sheet_, d.row, d.column, "outside rows 1-1048576 and columns 1-16384");
                    return;
                }
                const RowDimension* dimension = rows_before(d.row);
                open_row(d.row, dimension);
                current = d.row;
            }
            // Covers the later cells of a row that is already open, which skip the check above.
            if (d.column == 0 || d.column > kMaxColumns) {
                error = cell_error(sheet_, d.row, d.column, "outside rows 1-1048576 and columns 1-16384");
                return;
            }
            min_column = std::min(min_column, d.column);
            max_column = std::max(max_column, d.column);
            error = cell(d);
        });
        if (!error.empty()) return error;
    }
    // Closes the last row, then writes the remaining cell-less records below row_end, such as
    // trailing hidden or resized rows.
    close_row();
    rows_before(row_end);
    // rows_before stops at a record equal to row_end without writing it; none can be,
    // as row_end is the first row of the next block (or past every row).
    return error;
}

// Writes one <c> element, or nothing for an empty, unstyled cell without a formula. Every check
// that can fail comes before the Scratch is made, so an error leaves no partial markup.
std::string BlockWriter::cell(const CellData& d) {
    const CellValue& value = d.value;
    const ValueKind kind = value.kind();
    // The formula as the file stores it, without its "="; an empty one is no formula
    // (an empty <f> makes spreadsheet programs show an error instead of the value).
    // Cells without one may get a computed one (tables' totals rows).
    std::optional<std::string_view> formula = d.formula();
    // The computed formulas are looked up by the coordinate's key only when the cell has no
    // formula of its own.
    if (!formula && in_.cell_formulas) {
        if (const auto found = in_.cell_formulas->find(Coordinate{d.row, d.column}.key()); found != in_.cell_formulas->end())
            formula = found->second;
    }
    if (formula) {
        // "=SUM(A1:A3)" becomes "SUM(A1:A3)"; a lone "=" becomes empty and is dropped on the next
        // line.
        if (!formula->empty() && formula->front() == '=') formula->remove_prefix(1);
        if (formula->empty()) formula.reset();
        else if (has_unwritable_characters(*formula))
            return cell_error(sheet_, d.row, d.column, "formula holds a control character, which the file cannot store");
    }
    const StyleTable& styles = *in_.styles;
    const FormatIds* ids = nullptr;
    // With styles disabled, style names are ignored and every cell keeps xf 0.
    if (styles.enabled()) {
        if (const std::optional<std::string_view> style = d.style()) {
            ids = styles.find(*style);
            if (!ids) {
                std::string what = "style '";
                what.append(*style).append("' is not in styles");
                return cell_error(sheet_, d.row, d.column, what);
            }
        }
    }
    if (kind == ValueKind::Empty && !formula && !ids) return {};

    std::optional<double> serial;
    // When date_serial gives no value, the date-time is written as text below.
    if (kind == ValueKind::DateTime) serial = date_serial(value.as_date_time());
    std::uint32_t xf = 0;
    // A date needs a date format even without a style, so an unstyled date takes the table's
    // unstyled date_time index. Other unstyled cells stay at 0, which leaves out the s attribute.
    if (serial)
        xf = ids ? ids->date_time : styles.unstyled().date_time;
    else if (ids)
        xf = ids->plain;

    // Text, and a date-time without a serial, are written as text.
    std::string_view text;
    char text_buffer[kValueTextBufferSize];
    const bool as_text = kind == ValueKind::Text || (kind == ValueKind::DateTime && !serial);
    if (as_text) {
        text = kind == ValueKind::Text ? value.as_text() : value_text_view(value, text_buffer);
        // The byte count is an upper bound on the UTF-16 length, because each 1-4 byte UTF-8
        // sequence yields 1 or 2 units, so the exact count runs only for texts longer than the
        // limit in bytes.
        if (text.size() > kMaxTextLength && utf16_length(text) > kMaxTextLength)
            return cell_error(sheet_, d.row, d.column, "text longer than 32767 characters");
    }
    // NaN and the infinities are written as the #NUM! error value.
    const bool error_value = kind == ValueKind::Number && !std::isfinite(value.as_number());

    const ColumnLetters& letters = column_letters();
    Scratch s(out_);
    s.lit("<c r=\"");
    // Column letters, then the cached row digits: column 2 in row 12 gives r="B12".
    s.raw(letters.text[d.column].data(), letters.length[d.column]);
    s.raw(row_text_, row_length_);
    s.lit("\"");
    if (xf) {
        s.lit(" s=\"");
        s.u64(xf);
        s.lit("\"");
    }
    // A formula's text result goes in <v> with t="str"; plain text is written inline with
    // t="inlineStr". Integers, numbers and date serials get no t.
    if (as_text && formula)
        s.lit(" t=\"str\"");
    else if (as_text)
        s.lit(" t=\"inlineStr\"");
    else if (kind == ValueKind::Bool)
        s.lit(" t=\"b\"");
    else if (error_value)
        s.lit(" t=\"e\"");
    // A styled empty cell is still written, as a self-closing element, so its format is kept.
    if (kind == ValueKind::Empty && !formula) {
        s.lit("/>");
        s.flush();
        return {};
    }
    s.lit(">");
    if (formula) {
        s.lit("<f>");
        s.markup_text(*formula);
        s.lit("</f>");
        // A formula whose value is empty is written with no <v>.
        if (kind == ValueKind::Empty) {
            s.lit("</c>");
            s.flush();
            return {};
        }
    }
    if (as_text) {
        if (formula) {
            s.lit("<v>");
            s.text(text);
            s.lit("</v></c>");
        } else {
            // Only texts that needs_space_preserve picks get xml:space="preserve", which keeps
            // their whitespace as written.
            if (needs_space_preserve(text))
                s.lit("<is><t xml:space=\"preserve\">");
            else
                s.lit("<is><t>");
            s.text(text);
            s.lit("</t></is></c>");
        }
        s.flush();
        return {};
    }
    s.lit("<v>");
    switch (kind) {
        case ValueKind::Number:
            if (error_value)
                s.lit("#NUM!");
            else
                s.f64(value.as_number());
            break;
        // Integers are written as exact decimal digits, not through a double.
        case ValueKind::Integer: s.i64(value.as_integer()); break;
        case ValueKind::Bool:
            if (value.as_bool())
                s.lit("1");
            else
                s.lit("0");
            break;
        case ValueKind::DateTime: s.f64(*serial); break;
        case ValueKind::Empty:
        case ValueKind::Text: break;
    }
    s.lit("</v></c>");
    s.flush();
    return {};
}

// A single cell gives "B2" rather than "B2:B2"; a real range gives something like "A1:C3".
void append_range(std::string& out, std::uint32_t r1, std::uint16_t c1, std::uint32_t r2, std::uint16_t c2) {
    append_cell_reference(r1, c1, out);
    if (r1 != r2 || c1 != c2) {
        out.push_back(':');
        append_cell_reference(r2, c2, out);
    }
}

void append_number(std::string& out, double v) {
    char buf[32];
    out.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}

void append_uint(std::string& out, std::uint64_t v) {
    char buf[24];
    out.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}

// The part's start; `first_row`..`last_row` and the columns bound the cells (none if 0).
void write_head(const SheetPartInput& in, const std::vector<ColumnDimension>& columns, std::uint32_t first_row,
                std::uint32_t last_row, std::uint16_t min_column, std::uint16_t max_column, std::string& out) {
    const SheetContent& sheet = *in.sheet;
    out.append("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">");
    // first_row is 0 when there are no cells, and max_column is 0 when no block wrote a cell, so
    // an empty sheet gets no <dimension>. Rows 3 to 9 with columns 2 to 4 give ref="B3:D9".
    if (first_row >= 1 && max_column >= 1) {
        out.append("<dimension ref=\"");
        append_range(out, first_row, min_column, last_row, max_column);
        out.append("\"/>");
    }
    // views is given markup and is used as it is; without it, a single default view is written.
    if (in.views.empty()) out.append("<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>");
    else out.append(in.views);
    out.append("<sheetFormatPr defaultRowHeight=\"");
    append_number(out, sheet.default_height());
    out.append("\" customHeight=\"1\" defaultColWidth=\"");
    append_number(out, sheet.default_width());
    out.append("\"/>");
    if (!columns.empty()) {
        out.append("<cols>");
        // Each record covers exactly one column, with min and max both set to its number.
        for (const ColumnDimension& c : columns) {
            out.append("<col min=\"");
            append_uint(out, c.col_num);
            out.append("\" max=\"");
            append_uint(out, c.col_num);
            out.append("\" width=\"");
            append_number(out, c.width);
            out.append("\" customWidth=\"1\"");
            if (c.hidden) out.append(" hidden=\"1\"");
            out.append("/>");
        }
        out.append("</cols>");
    }
    // Left open: the blocks' rows follow it, and write_tail_elements closes it.
    out.append("<sheetData>");
}

void write_tail_elements(const SheetPartInput& in, std::string& out) {
    // The appends follow the order that a worksheet's child elements must keep, and the given
    // fragments are inserted unchanged at their places.
    out.append("</sheetData>");
    out.append(in.before_merges);
    if (!in.merges.empty()) {
        out.append("<mergeCells count=\"");
        append_uint(out, in.merges.size());
        out.append("\">");
        for (const MergeRange& m : in.merges) {
            out.append("<mergeCell ref=\"");
            append_range(out, m.start_row, m.start_col, m.end_row, m.end_col);
            out.append("\"/>");
        }
        out.append("</mergeCells>");
    }
    out.append(in.after_merges);
    out.append("<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>");
    out.append(in.drawing);
    // Comments are referenced through a legacy drawing with the given relationship id.
    if (in.has_comments) out.append("<legacyDrawing r:id=\"").append(in.legacy_drawing_id).append("\"/>");
    out.append(in.table_parts);
    out.append("</worksheet>");
}

struct Block {
    // A block covers cells [cell_begin, cell_end) of the ordered cells and the row records from
    // row_record_begin onward that lie below row_end.
    std::size_t cell_begin = 0;
    std::size_t cell_end = 0;
    std::size_t row_record_begin = 0;  // first row record of the block
    std::uint64_t row_end = 0;         // rows below this belong to this block or an earlier one
};

struct BlockResult {
    // Starts inverted like BlockWriter's bounds, so a block with no cells leaves the merged bounds
    // unchanged.
    std::uint16_t min_column = kMaxColumns;
    std::uint16_t max_column = 0;
    // The block's deflated bytes; crc and size describe its uncompressed XML.
    std::string compressed;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::string error;
};

// Columns fitted to their cells are fitted again now that the cells' formats are known:
// their number formats, font sizes, bold and wrapping.
void refit_columns(const SheetPartInput& in, std::vector<ColumnDimension>& columns) {
    // Without an enabled style table there are no formats to refit with, so the stored widths
    // stay.
    const StyleTable* styles = in.styles;
    if (!styles || !styles->enabled()) return;
    std::vector<std::uint16_t> fitted;
    for (const ColumnDimension& c : columns)
        if (c.fitted) fitted.push_back(c.col_num);
    if (fitted.empty()) return;
    const SheetContent& sheet = *in.sheet;
    // Widths come back in the order of fitted, one per column; the loop below relies on this by
    // walking columns in the same order.
    const std::vector<double> widths = sheet.fitting_widths(fitted, [&](const CellData& d) {
        FitFormat fit;
        const std::optional<std::string_view> id = d.style();
        const CellFormat* format = id ? styles->format_of(*id) : nullptr;
        // A cell without a known format is fitted with a default FitFormat.
        if (!format) return fit;
        fit.num_format = format->num_format;
        if (format->font_size > 0) fit.font_size = format->font_size;
        fit.bold = format->bold;
        fit.wrap = format->wrap;
        return fit;
    });
    std::size_t next = 0;
    for (ColumnDimension& c : columns) {
        if (!c.fitted) continue;
        const double width = widths[next++];
        // A width of 0 or less keeps the column's earlier width; any other width is held between
        // the sheet's fit limits.
        if (width > 0) c.width = std::clamp(width, sheet.fit_min_width(), sheet.fit_max_width());
    }
}

}  // namespace

// Column letters, then the decimal row: (12, 2) gives "B12".
void append_cell_reference(std::uint32_t row, std::uint16_t column, std::string& out) {
    const ColumnLetters& letters = column_letters();
    out.append(letters.text[column].data(), letters.length[column]);
    append_uint(out, row);
}

Result<CompressedPart> write_sheet_part(const SheetPartInput& in, WorkerPool* pool) {
    const SheetContent& sheet = *in.sheet;
    const std::span<const CellRef> cells = sheet.ordered_cells();
    const std::vector<RowDimension> rows = sheet.row_dimensions();
    // Heights and widths the format's schema allows; NaN fails both comparisons.
    for (const RowDimension& r : rows) {
        // Records are checked before any output, so a bad record fails the whole part with its row
        // named.
        if (r.row_num == 0 || r.row_num > kMaxRows)
            return Error{ErrorCode::ContentInvalid, "Sheet '" + sheet.name() + "': row " + std::to_string(r.row_num) +
                         " has a height or hidden flag but is outside rows 1-1048576"};
        if (!(r.height >= 0.0 && r.height <= 409.0))
            return Error{ErrorCode::ContentInvalid, "Sheet '" + sheet.name() + "': row " + std::to_string(r.row_num) +
                         " has the height " + number_text(r.height) + ", outside 0-409 points"};
    }
    std::vector<ColumnDimension> columns = sheet.column_dimensions();
    // Refitting runs before the checks, so a refitted width is checked as well.
    refit_columns(in, columns);
    for (const ColumnDimension& c : columns) {
        if (c.col_num == 0 || c.col_num > kMaxColumns)
            return Error{ErrorCode::ContentInvalid, "Sheet '" + sheet.name() + "': column " + std::to_string(c.col_num) +
                         " has a width or hidden flag but is outside columns 1-16384"};
        if (!(c.width >= 0.0 && c.width <= 255.0))
            return Error{ErrorCode::ContentInvalid, "Sheet '" + sheet.name() + "': column " + std::to_string(c.col_num) +
                         " has the width " + number_text(c.width) + ", outside 0-255 characters"};
    }

    // Blocks of about kCellsPerBlock cells, cut only between rows: a row's cells are
    // together in the order, so a cut moves forward to the first cell of a new row. The
    // coordinate of a cell is its map key, stable under the sheet lock we hold.
    auto row_of = [&](std::size_t i) { return cells[i]->read([](const CellData& d) { return d.row; }); };
    std::vector<Block> blocks;
    std::size_t begin = 0;
    std::size_t row_record = 0;
    // Because this is a do-while, a sheet with no cells still gets one block. Its row_end lies
    // past every row, so it writes all row records and carries the tail.
    do {
        std::size_t end = std::min(cells.size(), begin + kCellsPerBlock);
        if (end < cells.size()) {
            // A cut that lands inside a row moves past the rest of that row: if cell end-1 and
            // cells end to end+2 are all in row 7, end grows by 3.
            const std::uint32_t last_row = row_of(end - 1);
            while (end < cells.size() && row_of(end) == last_row) ++end;
        }
        Block b;
        b.cell_begin = begin;
        b.cell_end = end;
        b.row_record_begin = row_record;
        // The next block's first row; the last block takes one past the final row, so it receives
        // every remaining record.
        b.row_end = end < cells.size() ? row_of(end) : std::uint64_t{kMaxRows} + 1;
        while (row_record < rows.size() && rows[row_record].row_num < b.row_end) ++row_record;
        blocks.push_back(b);
        begin = end;
    } while (begin < cells.size());

    std::string tail;
    // Built before the blocks run, so the last block can append it and compress it with its own
    // cells; a failing rewrite stops here before any block runs.
    write_tail_elements(in, tail);
    if (in.rewrite_tail) {
        Result<std::string> spliced = in.rewrite_tail(tail);
        if (!spliced) return spliced.error();
        tail = std::move(spliced.value());
    }

    std::vector<BlockResult> results(blocks.size());
    // Each job writes only its own results entry and only reads shared data. On error it returns
    // before compressing.
    auto body = [&](WorkerPool::Job& job, std::size_t index) {
        const Block& b = blocks[index];
        BlockResult& result = results[index];
        std::string xml;
        xml.reserve((b.cell_end - b.cell_begin) * 48 + 4096);
        BlockWriter writer(in, xml);
        result.error = writer.cells(cells.subspan(b.cell_begin, b.cell_end - b.cell_begin), rows, b.row_record_begin,
                                    b.row_end);
        result.min_column = writer.min_column;
        result.max_column = writer.max_column;
        if (!result.error.empty()) {
            job.lower_stop_at(index + 1);  // earlier blocks still run: the earliest error wins
            return;
        }
        const bool last = index + 1 == blocks.size();
        if (last) xml.append(tail);
        // CRC and size are of the uncompressed XML, so they can be combined with the others below.
        result.crc = crc32_update(0, xml);
        result.size = xml.size();
        // Only the last block is passed true, and the head is passed false, matching their places
        // in the stream.
        if (!deflate_block(xml, last, result.compressed)) result.error = "Out of memory while compressing";
    };
    WorkerPool& workers = pool ? *pool : WorkerPool::global();
    workers.run(blocks.size(), body);

    CompressedPart entry;
    entry.name = in.part_name;
    // Results are scanned in index order, so the first failing block's message is the one
    // returned.
    for (BlockResult& r : results)
        if (!r.error.empty()) return Error{ErrorCode::ContentInvalid, std::move(r.error)};

    // The start of the part needs the cells' bounds, known only now: it is deflated on
    // its own as the stream's first block.
    std::uint16_t min_column = kMaxColumns, max_column = 0;
    for (const BlockResult& r : results) {
        min_column = std::min(min_column, r.min_column);
        max_column = std::max(max_column, r.max_column);
    }
    // Cells are in row order, so the first and last cells give the row range; rows that have only
    // a record do not widen it.
    const std::uint32_t first_row = cells.empty() ? 0 : row_of(0);
    const std::uint32_t last_row = cells.empty() ? 0 : row_of(cells.size() - 1);
    std::string head;
    write_head(in, columns, first_row, last_row, min_column, max_column, head);
    if (in.rewrite_head) {
        Result<std::string> spliced = in.rewrite_head(head);
        if (!spliced) return spliced.error();
        head = std::move(spliced.value());
    }
    entry.chunks.reserve(results.size() + 1);
    entry.chunks.emplace_back();
    if (!deflate_block(head, false, entry.chunks.back())) return Error{ErrorCode::WriteFailed, "Out of memory while compressing"};
    entry.crc = crc32_update(0, head);
    entry.size = head.size();
    for (BlockResult& r : results) {
        // crc32_combine extends the CRC of the bytes so far with a block, given that block's CRC
        // and length, so combining the head first and then each block in turn follows the chunk
        // order.
        entry.crc = crc32_combine(entry.crc, r.crc, r.size);
        entry.size += r.size;
        entry.chunks.push_back(std::move(r.compressed));
    }
    // chunks holds the head's deflate output followed by each block's, to be stored back to back
    // as one stream.
    return entry;
}

}  // namespace tabulon::xlsx
