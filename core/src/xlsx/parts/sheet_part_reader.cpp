/*
 * Reads a worksheet part into a sheet snapshot: cell records with their texts, formulas and data
 * types, merged ranges, row and column sizes, the default sizes, the style numbers in use and the
 * sheet's report objects. read_sheet_part first tries read_in_chunks, which cuts the <sheetData>
 * content at row tags into pieces that SheetParser instances parse on the worker pool, reads the
 * rest of the part on its own, completes shared formulas that cross a cut in document order and
 * joins the results. When that path does not apply or any step of it fails, one SheetParser reads
 * the whole part, which also yields the exact error. SheetParser walks XmlScanner tokens,
 * dispatches start tags by local name and keeps the running row and column so that unnumbered rows
 * and cells can be placed; finish() follows a successful run() and moves the gathered state into
 * the Sheet and Snapshot.
 */
#include "xlsx/parts/sheet_part_reader.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "cell.hpp"
#include "parallel/pool.hpp"
#include "sheet.hpp"
#include "xlsx/date_serial.hpp"
#include "xlsx/formula_shifter.hpp"
#include "xlsx/xml/xml_scanner.hpp"

namespace tabulon::xlsx {

namespace {

// The value of a cell's "t" attribute; Date marks ISO text rather than a serial number.
enum class CellType : std::uint8_t { Number, Shared, Inline, FormulaText, Bool, Error, Date };

// An absent or empty attribute and "n" both mean Number; any spelling not listed returns false,
// which cell() reports as an unknown type.
bool cell_type(std::string_view t, CellType& out) noexcept {
    if (t.empty() || t == "n") out = CellType::Number;
    else if (t == "s") out = CellType::Shared;
    else if (t == "inlineStr") out = CellType::Inline;
    else if (t == "str") out = CellType::FormulaText;
    else if (t == "b") out = CellType::Bool;
    else if (t == "e") out = CellType::Error;
    else if (t == "d") out = CellType::Date;
    else return false;
    return true;
}

template <class T>
bool parse_number(std::string_view text, T& out) noexcept {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // Both checks are needed: from_chars succeeds on "12a" by stopping at 'a', so the end pointer
    // must reach the text's end; an empty text fails too.
    return ec == std::errc{} && end == text.data() + text.size();
}

// The anchor of a shared-formula group: the formula text as written in the cell that states it and
// that cell's position, from which the other members are shifted.
struct SharedFormula {
    std::string text;
    std::uint32_t row = 0;
    std::uint16_t column = 0;
};


// A shared-formula cell whose group starts in an earlier chunk.
struct PendingFormula {
    std::size_t index;  // in the chunk's cells
    // The cell's "si" index, looked up among the groups that earlier chunks started.
    std::uint32_t group;
    std::uint32_t row;
    std::uint16_t column;
    std::uint32_t style_number;
};

// Gathers one part's or one chunk's cells and layout while scanning; the public members are read
// and moved by read_in_chunks when it joins chunks, and finish() turns them into the snapshot.
class SheetParser {
public:
    // A `chunk` parser reads a run of <row> elements cut out of <sheetData>: its first row
    // must carry its number, and shared formulas whose group starts before it are left
    // pending (their cells unfrozen) for the caller to complete.
    SheetParser(std::string_view xml, std::string_view part, const SheetTables& tables, bool chunk = false)
        : scanner_(xml, chunk), part_(part), tables_(tables), chunk_(chunk) {
        // The reserves are only a guess from the input size, about one cell per 32 bytes: a 32 MB
        // part reserves room for about a million cells, and the vectors still grow past it.
        const std::size_t guess = xml.size() / 32;
        cells_.reserve(guess);
        keys_.reserve(guess);
        texts_.starts.reserve(guess + 1);
        texts_.stream.reserve(xml.size() / 4);
    }

    std::optional<Error> run();
    SnapshotRef finish(std::string name, std::string state);

    // cells_, keys_ and texts_ run in parallel: entry i of each belongs to the same cell.
    std::vector<CellRef> cells_;
    std::vector<std::uint64_t> keys_;
    JoinedTexts texts_;
    std::vector<MergeRange> merges_;
    // Stays true while each new key is greater than the one before; a duplicate or backwards key
    // clears it, and finish() then sorts.
    bool ascending_ = true;
    // Shared-formula groups by "si" index; a later cell that restates a group replaces its anchor.
    boost::unordered_flat_map<std::uint32_t, SharedFormula> shared_;
    std::vector<PendingFormula> pending_;
    std::vector<RowDimension> rows_;        // rows with a height or hidden
    std::vector<ColumnDimension> columns_;  // from <col> ranges, in file order
    std::optional<double> default_height_, default_width_, base_width_;
    // Index 0 is never set, because mark_used is only called with non-zero style numbers.
    std::vector<bool> used_styles_;  // by style number
    // Cells that hold nothing but a style, as (cell key, style number) pairs; they get no cell
    // record.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> styled_blanks_;

    // Grows on demand, so marking style number 5 resizes the vector to 6 entries.
    void mark_used(std::uint32_t number) {
        if (number >= used_styles_.size()) used_styles_.resize(number + 1);
        used_styles_[number] = true;
    }
    SheetObjectsReader objects_;

private:
    std::optional<Error> cell();
    std::optional<Error> merge();
    void row_layout(std::uint32_t row);
    void column_layout();
    void sheet_format();
    // Appends the text of the element just started, through its end tag.
    std::optional<Error> element_text(std::string& out);
    Error fail(std::string_view problem) const { return part_error(part_, problem); }
    Error scan_error() const { return xml_error(part_, scanner_); }

    XmlScanner scanner_;
    std::string_view part_;
    const SheetTables& tables_;
    bool chunk_ = false;
    // A chunk cannot place unnumbered rows or cells until it has seen a row number.
    bool row_known_ = false;
    std::uint32_t row_ = 0;      // current row
    std::uint16_t column_ = 0;   // last column in the current row
    std::string value_, formula_, text_, scratch_;
    // Built once from the first cell's qualified name, so a part with prefix "x:" uses "<x:v>" and
    // "</x:v>".
    std::string v_open_, v_close_;  // "<v>" and "</v>" with the prefix the cells use
    // Set when a shared-string cell is read and used right after as the key into shared_text_at_.
    std::size_t shared_string_ = 0;  // the index of the current cell's shared string
    // Where the texts hold each long shared string, once per part (or chunk).
    boost::unordered_flat_map<std::size_t, std::size_t> shared_text_at_;
    // Shared strings at least this long are stored once per part or chunk; shorter ones are copied
    // at each use.
    static constexpr std::size_t kSharedTextOnce = 64;
};

// Only start tags are dispatched here; cell() and element_text consume a cell's content
// themselves, so its children never reach this loop.
std::optional<Error> SheetParser::run() {
    for (;;) {
        const XmlScanner::Token token = scanner_.next();
        if (token == XmlScanner::Token::Finished) return std::nullopt;
        if (token == XmlScanner::Token::Failed) return scan_error();
        if (token != XmlScanner::Token::Start) continue;
        const std::string_view name = scanner_.local_name();
        if (same_name(name, "c")) {
            if (auto error = cell()) return error;
        } else if (same_name(name, "row")) {
            std::string_view raw;
            std::uint32_t row = 0;
            // A row's "r" sets the current row; without it the row follows the previous one,
            // unless a chunk has seen no number yet, since its position before the cut is unknown.
            if (scanner_.attribute("r", raw)) {
                if (!parse_number(raw, row)) return fail("holds a malformed row number");
            } else if (chunk_ && !row_known_) {
                return fail("has a row without a number where a chunk starts");
            } else {
                // Guards the increment: row_ + 1 would wrap to 0 in 32 bits.
                if (row_ == UINT32_MAX) return fail("holds too many rows");
                row = row_ + 1;
            }
            row_ = row;
            row_known_ = true;
            // Resetting column_ lets the first unnumbered cell of the row land in column 1.
            column_ = 0;
            row_layout(row);
        } else if (same_name(name, "mergeCell")) {
            if (auto error = merge()) return error;
        } else if (same_name(name, "col")) {
            column_layout();
        } else if (same_name(name, "sheetFormatPr")) {
            sheet_format();
        } else if (scanner_.depth() == 2 && SheetObjectsReader::wants(name)) {
            if (auto error = objects_.read(scanner_, part_)) return error;
        }
    }
}

// The element ends at the first End token that leaves the scanner shallower than `depth`; text of
// nested elements is appended too.
std::optional<Error> SheetParser::element_text(std::string& out) {
    const std::size_t depth = scanner_.depth();
    for (;;) {
        switch (scanner_.next()) {
            case XmlScanner::Token::Failed: return scan_error();
            case XmlScanner::Token::Finished: return fail("ends inside a cell");
            case XmlScanner::Token::End:
                if (scanner_.depth() < depth) return std::nullopt;
                break;
            case XmlScanner::Token::Start: break;
            case XmlScanner::Token::Text:
                // Verbatim text is appended as it stands; other text has its entity references
                // decoded, and a malformed one fails the part.
                if (scanner_.text_verbatim()) out.append(scanner_.text());
                else if (!decode_xml_text(scanner_.text(), out)) return fail("holds a malformed entity reference");
                break;
        }
    }
}

// Reads one <c> element through its end tag and appends at most one record to cells_, keys_ and
// texts_; a cell with only a style goes to styled_blanks_ instead.
std::optional<Error> SheetParser::cell() {
    std::string_view raw;
    std::uint32_t row = row_;
    std::uint16_t column;
    // With "r" the cell sets the current row; without it the cell goes right of the previous one,
    // so <c r="B3"/> followed by <c/> gives C3.
    if (scanner_.attribute("r", raw)) {
        if (!parse_cell_reference(raw, row, column)) return fail("holds a malformed cell reference");
        row_ = row;
        row_known_ = true;
    } else {
        if (chunk_ && !row_known_) return fail("has a cell without a position where a chunk starts");
        // row_ is still 0 only when no row or positioned cell came first, so such a cell goes to
        // row 1.
        if (row == 0) row = 1;  // a cell before any <row>
        // 65535 is the largest column a uint16_t holds; the next would wrap to 0.
        if (column_ == 65535) return fail("holds a row with too many cells");
        column = static_cast<std::uint16_t>(column_ + 1);
    }
    column_ = column;
    CellType type = CellType::Number;
    if (scanner_.attribute("t", raw) && !cell_type(raw, type)) return fail("holds a cell of an unknown type");
    std::size_t style = 0;
    // An empty "s" is read as style 0 rather than as an error.
    if (scanner_.attribute("s", raw) && !raw.empty() && !parse_number(raw, style))
        return fail("holds a malformed style index");

    bool has_value = false, has_formula = false, has_inline = false;
    std::uint32_t shared_index = 0;
    bool shared = false, shared_with_index = false, data_table = false;
    value_.clear();
    formula_.clear();
    text_.clear();
    // The prefix is the qualified name minus its final "c", so the <v> tags are spelled as this
    // part spells them.
    if (v_open_.empty()) {
        const std::string_view qname = scanner_.name();
        const std::string_view prefix = qname.substr(0, qname.size() - 1);
        v_open_ = "<" + std::string(prefix) + "v>";
        v_close_ = "</" + std::string(prefix) + "v>";
    }
    std::string_view plain_value;
    // A <v> the scanner can take with exactly these tags needs no pass through the loop; any other
    // <v> is still read below through element_text.
    if (scanner_.take_plain_element(v_open_, v_close_, plain_value)) {
        has_value = true;
        value_.assign(plain_value);
    }
    const std::size_t depth = scanner_.depth();
    for (bool open = true; open;) {
        switch (scanner_.next()) {
            case XmlScanner::Token::Failed: return scan_error();
            case XmlScanner::Token::Finished: return fail("ends inside a cell");
            case XmlScanner::Token::Text: break;
            case XmlScanner::Token::End:
                if (scanner_.depth() < depth) open = false;
                break;
            case XmlScanner::Token::Start: {
                const std::string_view child = scanner_.local_name();
                if (same_name(child, "v")) {
                    has_value = true;
                    if (auto error = element_text(value_)) return error;
                } else if (same_name(child, "f")) {
                    has_formula = true;
                    if (scanner_.attribute("t", raw)) {
                        shared = raw == "shared";
                        data_table = raw == "dataTable";
                    }
                    // A shared formula whose "si" is missing or malformed counts as having no
                    // group and is kept as its own text.
                    if (shared && scanner_.attribute("si", raw)) shared_with_index = parse_number(raw, shared_index);
                    if (auto error = element_text(formula_)) return error;
                } else if (same_name(child, "is")) {
                    has_inline = true;
                    if (const char* problem = read_rich_text(scanner_, text_)) {
                        if (!scanner_.error().empty()) return scan_error();
                        return fail(problem);
                    }
                }
                break;
            }
        }
    }

    // The formula, with shared formulas expanded.
    std::string_view formula;
    bool pending = false;
    // Data-table formulas are not kept: such a cell keeps only its value.
    if (has_formula && !data_table) {
        // A shared formula with text states its group at this cell; one without text is the anchor
        // formula shifted by this cell's distance from the anchor, so an anchor at B2 and a cell
        // at B4 shift by 2 rows and 0 columns.
        if (shared && shared_with_index) {
            if (!formula_.empty()) {
                shared_[shared_index] = SharedFormula{formula_, row, column};
                formula = formula_;
            } else if (const auto found = shared_.find(shared_index); found != shared_.end()) {
                scratch_.clear();
                shift_formula(found->second.text, std::int64_t{row} - found->second.row,
                              std::int64_t{column} - found->second.column, scratch_);
                formula_.swap(scratch_);
                formula = formula_;
            } else if (chunk_) {
                pending = true;
            }
        } else {
            formula = formula_;
        }
    }
    if (!formula.empty() && !valid_utf8(formula)) return fail("holds a formula that is not valid UTF-8");

    CellValue value;
    std::string_view data_type;
    switch (type) {
        case CellType::Number:
            if (has_value && !value_.empty()) {
                // parse_cell_value decides the kind from the text; a number under a date format
                // becomes a date only if date_from_serial accepts the serial in the book's date
                // system, and stays a number otherwise.
                value = parse_cell_value(value_);
                data_type = "n";
                const ValueKind kind = value.kind();
                if ((kind == ValueKind::Integer || kind == ValueKind::Number) && tables_.formats->date(style)) {
                    const double serial = kind == ValueKind::Integer ? value.as_integer() : value.as_number();
                    DateTime date;
                    if (date_from_serial(serial, tables_.date1904, date)) {
                        value = CellValue::date_time(date);
                        data_type = "d";
                    }
                } else if (kind == ValueKind::Text && !valid_utf8(value_)) {
                    return fail("holds a value that is not valid UTF-8");
                }
            }
            break;
        case CellType::Shared: {
            // No index, or no table to look it up in: the cell has no value to read.
            if (!has_value || value_.empty() || tables_.strings_missing) break;
            std::size_t index = 0;
            if (!parse_number(value_, index)) return fail("holds a malformed shared string index");
            if (index >= tables_.strings->size()) return fail("refers to a shared string that does not exist");
            value = tables_.strings->values[index];  // shares the string's text
            shared_string_ = index;
            data_type = "s";
            break;
        }
        case CellType::Inline:
        case CellType::FormulaText: {
            // An <is> element, when present, wins over <v> as the source of the text.
            const std::string& source = has_inline ? text_ : value_;
            if (!has_inline && !has_value) break;
            if (!valid_utf8(source)) return fail("holds text that is not valid UTF-8");
            scratch_.clear();
            // The source goes through append_unescaped into scratch_ before it becomes the value.
            append_unescaped(source, scratch_);
            value = CellValue::text(scratch_);
            data_type = "s";
            break;
        }
        case CellType::Bool:
            if (!has_value || value_.empty()) break;
            // Only these four spellings are accepted; anything else, such as "yes", fails the
            // part.
            if (value_ == "1" || value_ == "true") value = CellValue::boolean(true);
            else if (value_ == "0" || value_ == "false") value = CellValue::boolean(false);
            else return fail("holds a malformed boolean");
            data_type = "b";
            break;
        case CellType::Error:
            if (!has_value) break;
            if (!valid_utf8(value_)) return fail("holds text that is not valid UTF-8");
            value = CellValue::text(value_);
            data_type = "e";
            break;
        case CellType::Date: {
            if (!has_value || value_.empty()) break;
            DateTime date;
            double days = 0;
            // ISO date-time text becomes a date; failing that, ISO duration text becomes its
            // number of days.
            if (parse_iso_date_time(value_, tables_.date1904, date)) {
                value = CellValue::date_time(date);
                data_type = "d";
            } else if (parse_iso_duration(value_, days)) {
                // Whole day counts in the int32 range become integers and others numbers: 3.0 days
                // gives integer 3, while 1.5 stays a number.
                const bool whole = days >= -2147483648.0 && days <= 2147483647.0 && days == std::floor(days);
                value = whole ? CellValue::integer(static_cast<std::int32_t>(days)) : CellValue::number(days);
                data_type = "n";
            } else {
                // Unreadable as a date: the text as it stands, rather than no workbook.
                if (!valid_utf8(value_)) return fail("holds text that is not valid UTF-8");
                value = CellValue::text(value_);
                data_type = "s";
            }
            break;
        }
    }
    // Without a formats table every cell gets style number 0, which is neither marked as used nor
    // kept for a blank.
    const std::uint32_t style_number = tables_.formats ? tables_.formats->style_number(style) : 0;
    if (style_number) mark_used(style_number);
    // The index is cells_.size() before the push below, which is where this record lands; the
    // `!pending` test below keeps such a cell even when it holds no value.
    if (pending) pending_.push_back({cells_.size(), shared_index, row, column, style_number});
    if (formula.empty() && value.kind() == ValueKind::Empty && !pending) {  // only a style
        if (style_number) styled_blanks_.emplace_back(Coordinate{row, column}.key(), style_number);
        return std::nullopt;
    }
    // A formula overrides the type the value chose, so any formula cell is marked "f".
    if (!formula.empty()) data_type = "f";

    char buffer[kValueTextBufferSize];
    const std::string_view value_text = value_text_view(value, buffer);
    if (type == CellType::Shared && value_text.size() >= kSharedTextOnce) {
        // A long shared string is kept once in the texts; later uses refer to it.
        const auto [first, fresh] = shared_text_at_.try_emplace(shared_string_, texts_.stream.size());
        if (fresh) texts_.append(value_text);
        else texts_.append_alias(first->second);
    } else {
        texts_.append(value_text);
    }
    // A cell is plain when it has no formula and its data type is the one its value implies; only
    // other cells take the extra write.
    const bool plain = formula.empty() && data_type == data_type_code(value);
    CellRef record = make_ref<Cell>(Coordinate{row, column}, std::move(value));
    if (!plain) {
        record->write([&](CellData& data) {
            if (!formula.empty()) {
                // The formula is stored with a leading "=", followed by the text
                // strip_future_prefixes appends.
                scratch_.assign("=");
                strip_future_prefixes(formula, scratch_);
                data.set_formula(scratch_);
            }
            data.set_data_type_text(data_type);
        });
    }
    // Pending cells stay unfrozen so read_in_chunks can still set their formula; it freezes them
    // afterwards.
    if (!pending) record->freeze(style_number);
    const std::uint64_t key = Coordinate{row, column}.key();
    ascending_ = ascending_ && (keys_.empty() || key > keys_.back());
    keys_.push_back(key);
    cells_.push_back(std::move(record));
    return std::nullopt;
}

// Layout attributes are read leniently: a malformed or out-of-range value is left out, as
// the spreadsheet then shows the default.
bool layout_number(const XmlScanner& scanner, std::string_view attribute, double max, double& out) {
    std::string_view raw;
    double value = 0;
    // The negated range test also rejects NaN, and an infinite value fails the upper bound, so
    // only finite values in [0, max] pass.
    if (!scanner.attribute(attribute, raw) || !parse_number(raw, value) || !(value >= 0 && value <= max)) return false;
    out = value;
    return true;
}

// Only "1" and "true" count as set; an absent attribute or any other value is false.
bool layout_flag(const XmlScanner& scanner, std::string_view attribute) {
    std::string_view raw;
    return scanner.attribute(attribute, raw) && (raw == "1" || raw == "true");
}

void SheetParser::row_layout(std::uint32_t row) {
    RowDimension dimension{row};
    bool any = layout_number(scanner_, "ht", 409, dimension.height);
    if (!any) dimension.height = -1;  // the sheet's default, filled in by finish()
    dimension.hidden = layout_flag(scanner_, "hidden");
    // Rows that neither set a height nor are hidden are not recorded, so finish() leaves them at
    // the default.
    if (any || dimension.hidden) rows_.push_back(dimension);
}

void SheetParser::column_layout() {
    std::string_view raw;
    std::uint32_t first = 0, last = 0;
    // A <col> without a valid non-zero "min" is skipped; a missing, malformed or smaller "max"
    // makes the range a single column.
    if (!scanner_.attribute("min", raw) || !parse_number(raw, first) || first == 0) return;
    if (!scanner_.attribute("max", raw) || !parse_number(raw, last) || last < first) last = first;
    // 16384 is the last column: a range starting beyond it is dropped and one running past it is
    // cut there.
    if (first > 16384) return;
    last = std::min<std::uint32_t>(last, 16384);
    double width = -1;
    layout_number(scanner_, "width", 255, width);
    const bool hidden = layout_flag(scanner_, "hidden");
    // Width -1 stands for none; a range with no width and no hidden flag has nothing to record.
    if (width < 0 && !hidden) return;
    // Each column of the range gets its own entry: min="2" max="4" width="20" adds columns 2, 3
    // and 4, each 20 wide.
    for (std::uint32_t c = first; c <= last; ++c)
        columns_.push_back(ColumnDimension{static_cast<std::uint16_t>(c), width, hidden});
}

void SheetParser::sheet_format() {
    double value = 0;
    // Each default is kept only when present and in range; finish() fills the missing ones.
    if (layout_number(scanner_, "defaultRowHeight", 409, value)) default_height_ = value;
    if (layout_number(scanner_, "defaultColWidth", 255, value)) default_width_ = value;
    if (layout_number(scanner_, "baseColWidth", 255, value)) base_width_ = value;
}

std::optional<Error> SheetParser::merge() {
    std::string_view raw;
    // A <mergeCell> without "ref" fails the part, while an unreadable "ref" is passed over below.
    if (!scanner_.attribute("ref", raw)) return fail("holds a merged range without a reference");
    const std::size_t colon = raw.find(':');
    std::uint32_t r1, r2;
    std::uint16_t c1, c2;
    // A range that is not two cells (a whole column "A:A", garbage) merges nothing
    // readable: it is passed over, as other readers do.
    if (!parse_cell_reference(raw.substr(0, colon), r1, c1)) return std::nullopt;
    // A single reference such as "C5" is a one-cell range.
    if (colon == std::string_view::npos) {
        r2 = r1;
        c2 = c1;
    } else if (!parse_cell_reference(raw.substr(colon + 1), r2, c2)) {
        return std::nullopt;
    }
    merges_.push_back(MergeRange{r1, r2, c1, c2});
    return std::nullopt;
}

// Must follow a successful run(); it moves the gathered vectors out, so the parser is spent
// afterwards.
SnapshotRef SheetParser::finish(std::string name, std::string state) {
    // The sort reorders cells_, keys_ and texts_ together, so the snapshot receives cells in key
    // order.
    if (!ascending_) sort_snapshot_cells(cells_, keys_, texts_);
    SheetRef sheet = make_ref<Sheet>(std::move(name));
    sheet->write([&](SheetContent& content) {
        content.set_sheet_state(std::move(state));
        for (const MergeRange& range : merges_) content.add_merge_range(range);
        // Without a default in the file, the spreadsheet's: 15 points, and a base width of
        // 8 characters plus the cell margins.
        const double default_height = default_height_.value_or(15.0);
        // With nothing in the file the width is 8 + 0.43 = 8.43; with only baseColWidth="10" it is
        // 10.43.
        const double default_width = default_width_ ? *default_width_ : base_width_.value_or(8.0) + 0.43;
        content.set_default_height(default_height);
        content.set_default_width(default_width);
        for (const RowDimension& row : rows_) {
            // A row recorded only as hidden has height -1 and takes the sheet's default height.
            content.set_row_height(row.row_num, row.height < 0 ? default_height : row.height);
            if (row.hidden) content.set_row_hidden(row.row_num, true);
        }
        for (const ColumnDimension& column : columns_) {
            content.set_column_width(column.col_num, column.width < 0 ? default_width : column.width);
            if (column.hidden) content.set_column_hidden(column.col_num, true);
        }
        content.edit_objects() = std::move(objects_.objects);
    });
    SnapshotRef snapshot = make_ref<Snapshot>(std::move(sheet), std::move(cells_), std::move(keys_), std::move(texts_));
    std::vector<std::uint32_t> used;
    // Starts at 1, so style 0 never enters the list.
    for (std::uint32_t number = 1; number < used_styles_.size(); ++number)
        if (used_styles_[number]) used.push_back(number);
    snapshot->set_styles(std::move(used), std::move(styled_blanks_));
    return snapshot;
}

}  // namespace

// Reads an A1 reference, each part optionally preceded by '$' and letters in either case, into a
// 1-based row and column; the outputs are set only on success.
bool parse_cell_reference(std::string_view text, std::uint32_t& row, std::uint16_t& column) noexcept {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '$') ++i;
    std::uint32_t col = 0;
    const std::size_t letters_begin = i;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c < 'A' || c > 'Z') break;
        // Letters count in bijective base 26: "AB" is 1 * 26 + 2 = 28, and "XFD" is 24 * 676 + 6 *
        // 26 + 4 = 16384.
        col = col * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
        // Stops before the column passes what uint16_t holds; further letters could only make it
        // larger.
        if (col > 65535) return false;
    }
    if (i == letters_begin) return false;
    if (i < text.size() && text[i] == '$') ++i;
    std::uint32_t r = 0;
    // The row digits must fill the rest of the text, so "A1:B2" and a bare "A" both fail.
    if (i == text.size() || !parse_number(text.substr(i), r)) return false;
    if (text[i] < '0' || text[i] > '9') return false;
    row = r;
    column = static_cast<std::uint16_t>(col);
    return true;
}

namespace {

// Where the content of <sheetData> lies in `xml`, and the qualified name of <row>; false
// when there is none or it holds markup that could hide a row tag (comments, CDATA).
bool locate_rows(std::string_view xml, std::size_t& begin, std::size_t& end, std::string& row_tag) {
    // Each occurrence of "sheetData" is tried: the walk back over a prefix such as "x:" must reach
    // '<', and '>', ' ' or '/' must follow the name.
    std::size_t at = 0;
    for (;;) {
        at = xml.find("sheetData", at);
        // An occurrence at 0 leaves no room for a '<' before it.
        if (at == std::string_view::npos || at == 0) return false;
        std::size_t open = at - 1;
        while (open > 0 && xml[open] != '<' && xml[open] != '>' && xml[open] != ' ') --open;
        const char after = at + 9 < xml.size() ? xml[at + 9] : '\0';
        if (xml[open] == '<' && (after == '>' || after == ' ' || after == '/')) {
            const std::string_view qname = xml.substr(open + 1, at + 9 - open - 1);
            const std::size_t close = xml.find('>', at);
            // A self-closing <sheetData/> holds no rows, so there is nothing to cut.
            if (close == std::string_view::npos || xml[close - 1] == '/') return false;
            begin = close + 1;
            const std::string end_tag = "</" + std::string(qname) + ">";
            // The end tag is searched from the back, where it normally stands.
            end = xml.rfind(end_tag);  // near the end of the part
            if (end == std::string_view::npos || end < begin) return false;
            // Markup declarations start "<!"; '!' is rare, '<' is everywhere, so look for '!'.
            for (std::size_t bang = xml.find('!', begin); bang < end; bang = xml.find('!', bang + 1))
                if (xml[bang - 1] == '<') return false;
            // The row tag takes the same prefix, so "x:sheetData" gives "<x:row"; it has no
            // closing character, so attributes may follow.
            row_tag = "<" + std::string(qname.substr(0, qname.size() - 9)) + "row";
            return true;
        }
        at += 9;
    }
}

// Chunk starts: `begin`, then the first row tag at or after each even share of the content.
std::vector<std::size_t> chunk_starts(std::string_view xml, std::size_t begin, std::size_t end,
                                      const std::string& row_tag, std::size_t chunks) {
    std::vector<std::size_t> starts{begin};
    for (std::size_t k = 1; k < chunks; ++k) {
        // Each cut aims at an even share of the content but never at or before the previous start:
        // with begin 100, end 1100 and 4 chunks the targets are 350, 600 and 850, each then moved
        // forward to the next row tag.
        std::size_t at = std::max(starts.back() + 1, begin + (end - begin) / chunks * k);
        for (;;) {
            at = xml.find(row_tag, at);
            if (at == std::string_view::npos || at >= end) break;
            const char after = xml[at + row_tag.size()];
            // The character after the tag must end the name, so a longer name that begins with
            // "row" is not taken for a row.
            if (after == ' ' || after == '>' || after == '/' || after == '\t' || after == '\n' || after == '\r') break;
            at += row_tag.size();
        }
        // When no row tag lies past a target no further cuts are made, so fewer chunks than asked
        // may come back.
        if (at == std::string_view::npos || at >= end) break;
        starts.push_back(at);
    }
    // end is pushed last, so chunk k spans starts[k] to starts[k + 1].
    starts.push_back(end);
    return starts;
}

// The rows cut into chunks parsed side by side on the pool; the rest of the part (merged
// ranges and everything around <sheetData>) read on its own. Empty when the part does not
// lend itself to that or any chunk fails: the caller then reads it whole, which also gives
// the exact error.
std::optional<SnapshotRef> read_in_chunks(std::string_view xml, std::string_view part, const std::string& name,
                                          const std::string& state, const SheetTables& tables, SheetPartLinks* links) {
    WorkerPool& pool = WorkerPool::global();
    // Parts smaller than parallel_bytes are read whole.
    if (xml.size() < tables.parallel_bytes) return std::nullopt;
    std::size_t begin = 0, end = 0;
    std::string row_tag;
    if (!locate_rows(xml, begin, end, row_tag)) return std::nullopt;
    const std::vector<std::size_t> starts =
        chunk_starts(xml, begin, end, row_tag, std::size_t{pool.concurrency()} * 4);
    const std::size_t chunks = starts.size() - 1;
    if (chunks < 2) return std::nullopt;

    std::vector<std::unique_ptr<SheetParser>> parsers(chunks);
    std::atomic<bool> failed{false};
    auto body = [&](WorkerPool::Job& job, std::size_t k) {
        // Once a chunk has failed, jobs that start later return at once, since the whole part will
        // be read again.
        if (failed.load(std::memory_order_relaxed)) return;
        auto parser = std::make_unique<SheetParser>(xml.substr(starts[k], starts[k + 1] - starts[k]), part, tables, true);
        if (parser->run()) {
            // The chunk's error itself is dropped: the whole read that follows reports it.
            failed.store(true, std::memory_order_relaxed);
            job.lower_stop_at(0);
            return;
        }
        parsers[k] = std::move(parser);
    };
    pool.run(chunks, body);
    if (failed.load()) return std::nullopt;

    // Everything but the rows.
    std::string outer(xml.substr(0, begin));
    outer.append(xml.substr(end));
    SheetParser rest(outer, part, tables);
    if (rest.run()) return std::nullopt;

    // Shared formulas whose group started in an earlier chunk, in document order.
    boost::unordered_flat_map<std::uint32_t, SharedFormula> groups;
    std::vector<std::vector<bool>> dropped(chunks);
    std::string moved, formula;
    for (std::size_t k = 0; k < chunks; ++k) {
        SheetParser& p = *parsers[k];
        dropped[k].assign(p.cells_.size(), false);
        for (const PendingFormula& pending : p.pending_) {
            CellRef& cell = p.cells_[pending.index];
            const auto found = groups.find(pending.group);
            if (found == groups.end()) {
                // No group: the cell keeps its value alone, or goes if it has none.
                dropped[k][pending.index] = cell->read([](const CellData& d) { return d.value.kind() == ValueKind::Empty; });
                cell->freeze(pending.style_number);
                continue;
            }
            moved.clear();
            shift_formula(found->second.text, std::int64_t{pending.row} - found->second.row,
                          std::int64_t{pending.column} - found->second.column, moved);
            // An invalid shifted formula abandons the parallel read, and the whole read reports
            // it.
            if (!valid_utf8(moved)) return std::nullopt;
            formula.assign("=");
            strip_future_prefixes(moved, formula);
            cell->write([&](CellData& data) {
                data.set_formula(formula);
                data.set_data_type_text("f");
            });
            cell->freeze(pending.style_number);
        }
        for (auto& [group, shared] : p.shared_) groups[group] = std::move(shared);
    }

    std::size_t total = 0, stream = 0;
    for (const auto& p : parsers) total += p->cells_.size(), stream += p->texts_.stream.size();
    // rest holds what lies outside <sheetData> and receives all chunks' cells.
    SheetParser& whole = rest;
    whole.cells_.reserve(total);
    whole.keys_.reserve(total);
    whole.texts_.starts.reserve(total + 1);
    whole.texts_.stream.reserve(stream);
    for (std::size_t k = 0; k < chunks; ++k) {
        SheetParser& p = *parsers[k];
        // The joined order stays ascending only if each chunk is ascending and its first key is
        // greater than the last key joined so far.
        whole.ascending_ = whole.ascending_ && p.ascending_ &&
                           (p.keys_.empty() || whole.keys_.empty() || p.keys_.front() > whole.keys_.back());
        if (std::find(dropped[k].begin(), dropped[k].end(), true) == dropped[k].end()) {
            // The usual case: the chunk's records move over whole, its text stream in one copy.
            whole.texts_.append_all(p.texts_);
            std::move(p.cells_.begin(), p.cells_.end(), std::back_inserter(whole.cells_));
            whole.keys_.insert(whole.keys_.end(), p.keys_.begin(), p.keys_.end());
        } else {
            // With dropped cells, records are moved one by one and their texts appended anew, so
            // the entries of the three vectors stay aligned.
            for (std::size_t i = 0; i < p.cells_.size(); ++i) {
                if (dropped[k][i]) continue;
                whole.cells_.push_back(std::move(p.cells_[i]));
                whole.keys_.push_back(p.keys_[i]);
                whole.texts_.append(p.texts_.text(i));
            }
        }
        for (std::uint32_t number = 1; number < p.used_styles_.size(); ++number)
            if (p.used_styles_[number]) whole.mark_used(number);
        whole.styled_blanks_.insert(whole.styled_blanks_.end(), p.styled_blanks_.begin(), p.styled_blanks_.end());
        // Columns are not joined: <col> lies outside <sheetData> and was already read by `rest`.
        whole.rows_.insert(whole.rows_.end(), p.rows_.begin(), p.rows_.end());
        parsers[k].reset();  // its memory goes back before the next chunk is copied
    }
    // Links come from `rest`, the only parser that read the objects.
    if (links) *links = std::move(whole.objects_.links);
    return whole.finish(name, state);
}

}  // namespace

// Returns the parallel result when read_in_chunks gives one; otherwise one pass over the whole
// part decides, and its error becomes the result.
Result<SnapshotRef> read_sheet_part(std::string_view xml, std::string_view part, std::string name, std::string state,
                                    const SheetTables& tables, SheetPartLinks* links) {
    if (std::optional<SnapshotRef> parallel = read_in_chunks(xml, part, name, state, tables, links))
        return *std::move(parallel);
    SheetParser parser(xml, part, tables);
    if (auto error = parser.run()) return *std::move(error);
    // The caller's links are filled only after a successful run.
    if (links) *links = std::move(parser.objects_.links);
    return parser.finish(std::move(name), std::move(state));
}

}  // namespace tabulon::xlsx
