#include "json_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "date_time_text.hpp"
#include "float_format.hpp"
#include "parallel/pool.hpp"

namespace tabulon {

namespace {

// For each byte: 0 when written as is, else the character after the backslash ('u' for
// the \u00XX form).
constexpr std::array<char, 256> make_escape_table() {
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}

constexpr std::array<char, 256> kEscape = make_escape_table();

// Fixed-size scratch for the parts of one record that need no escaping; flushed into the
// output before every escaped string and at the end of each record, so it never holds more
// than about 120 bytes (a cell's position, a date-time value and the member names).
class Scratch {
public:
    explicit Scratch(std::string& out) noexcept : out_(out) {}
    ~Scratch() = default;

    template <std::size_t N>
    void lit(const char (&text)[N]) noexcept {
        std::memcpy(p_, text, N - 1);
        p_ += N - 1;
    }
    // Short member texts only: the scratch buffer holds 256 bytes between flushes.
    void raw(std::string_view text) noexcept {
        std::memcpy(p_, text.data(), text.size());
        p_ += text.size();
    }
    void ch(char c) noexcept { *p_++ = c; }
    void u64(std::uint64_t v) noexcept { p_ = std::to_chars(p_, p_ + 24, v).ptr; }
    void i64(std::int64_t v) noexcept { p_ = std::to_chars(p_, p_ + 24, v).ptr; }
    void boolean(bool v) noexcept {
        if (v)
            lit("true");
        else
            lit("false");
    }
    void number(double v) noexcept {
        if (std::isfinite(v))
            p_ += detail::write_json_float(v, p_);
        else
            lit("null");
    }
    void date_time(const DateTime& v) noexcept {
        *p_++ = '"';
        p_ += detail::write_date_time(v, 'T', p_);
        *p_++ = '"';
    }
    void flush() {
        out_.append(buf_, static_cast<std::size_t>(p_ - buf_));
        p_ = buf_;
    }
    // Flushes, then writes an escaped string straight into the output.
    void string(std::string_view text) {
        flush();
        append_json_string(text, out_);
    }

private:
    std::string& out_;
    char buf_[256];
    char* p_ = buf_;
};

void write_value(Scratch& s, const CellValue& value) {
    switch (value.kind()) {
        case ValueKind::Empty: s.lit("null"); return;
        case ValueKind::Text: s.string(value.as_text()); return;
        case ValueKind::Number: s.number(value.as_number()); return;
        case ValueKind::Integer: s.i64(value.as_integer()); return;
        case ValueKind::Bool: s.boolean(value.as_bool()); return;
        case ValueKind::DateTime: s.date_time(value.as_date_time()); return;
    }
}

void write_cell(Scratch& s, const CellData& d) {
    s.lit("{\"row\":");
    s.u64(d.row);
    s.lit(",\"column\":");
    s.u64(d.column);
    s.lit(",\"value\":");
    write_value(s, d.value);
    if (d.extras && d.extras->formula) {
        s.lit(",\"formula\":");
        s.string(*d.extras->formula);
    }
    switch (d.data_type) {
        case DataTypeCode::Empty: s.lit(",\"data_type\":\"\""); break;
        case DataTypeCode::S: s.lit(",\"data_type\":\"s\""); break;
        case DataTypeCode::N: s.lit(",\"data_type\":\"n\""); break;
        case DataTypeCode::B: s.lit(",\"data_type\":\"b\""); break;
        case DataTypeCode::D: s.lit(",\"data_type\":\"d\""); break;
        case DataTypeCode::F: s.lit(",\"data_type\":\"f\""); break;
        case DataTypeCode::Other:
            s.lit(",\"data_type\":");
            s.string(d.data_type_text());
            break;
    }
    if (d.extras) {
        if (d.extras->style) {
            s.lit(",\"style_id\":");
            s.string(*d.extras->style);
        }
        if (d.extras->hidden_value) {
            s.lit(",\"hidden_value\":");
            s.string(*d.extras->hidden_value);
        }
    }
    s.ch('}');
    s.flush();
}

// Length of the smallest cell object with its comma: {"row":1,"column":1,"value":0,"data_type":""},
constexpr std::size_t kMinCellJson = 46;

// The "rows" or "columns" member: one object per record, keyed by its number. Omitted
// entirely when there are no records.
template <class Record, class NumberAndSize>
void write_dimensions(Scratch& s, std::string_view open, std::string_view number_key, std::string_view size_key,
                      const std::vector<Record>& records, NumberAndSize number_and_size) {
    if (records.empty()) return;
    s.raw(open);
    bool first = true;
    for (const Record& record : records) {
        if (!first) s.ch(',');
        first = false;
        const auto [number, size] = number_and_size(record);
        s.ch('"');
        s.u64(number);
        s.raw(number_key);
        s.u64(number);
        s.raw(size_key);
        s.number(size);
        s.lit(",\"hidden\":");
        s.boolean(record.hidden);
        s.ch('}');
        s.flush();
    }
    s.lit("},");
}

// Everything of a sheet object before its first cell.
void write_sheet_head(const SheetContent& sheet, std::string& out) {
    Scratch s(out);
    s.lit("{\"name\":");
    s.string(sheet.name());
    s.lit(",\"sheet_state\":");
    s.string(sheet.sheet_state());

    const auto& merges = sheet.merge_ranges();
    if (!merges.empty()) {
        s.lit(",\"merge_cells\":[");
        bool first = true;
        for (const MergeRange& m : merges) {
            if (!first) s.ch(',');
            first = false;
            s.ch('[');
            s.u64(m.start_row);
            s.ch(',');
            s.u64(m.end_row);
            s.ch(',');
            s.u64(m.start_col);
            s.ch(',');
            s.u64(m.end_col);
            s.ch(']');
            s.flush();
        }
        s.ch(']');
    }

    s.lit(",\"cells\":[");
    s.flush();
}

// Cell objects [begin, end) of `cells`, each preceded by a comma unless it is the first.
void write_cells(std::span<const CellRef> cells, std::size_t begin, std::size_t end, std::string& out) {
    // Grow once for the smallest possible cell objects instead of doubling up to them:
    // every doubling moves the text and touches fresh pages.
    out.reserve(out.size() + (end - begin) * kMinCellJson);
    Scratch s(out);
    for (std::size_t i = begin; i < end; ++i) {
        if (i != 0) s.ch(',');
        cells[i]->read([&](const CellData& d) { write_cell(s, d); });
    }
    s.flush();
}

// Everything of a sheet object after its last cell.
void write_sheet_tail(const SheetContent& sheet, std::string& out) {
    Scratch s(out);
    s.ch(']');

    s.lit(",\"row_dimensions\":{");
    write_dimensions(s, "\"rows\":{", "\":{\"row_num\":", ",\"height\":", sheet.row_dimensions(),
                     [](const RowDimension& r) { return std::pair{std::uint64_t{r.row_num}, r.height}; });
    s.lit("\"default_height\":");
    s.number(sheet.default_height());
    s.lit("},\"column_dimensions\":{");
    s.flush();
    write_dimensions(s, "\"columns\":{", "\":{\"col_num\":", ",\"width\":", sheet.column_dimensions(),
                     [](const ColumnDimension& c) { return std::pair{std::uint64_t{c.col_num}, c.width}; });
    s.lit("\"default_width\":");
    s.number(sheet.default_width());
    s.lit("},\"comments\":[");
    bool first = true;
    for (const CommentRef& comment : sheet.comments()) {
        const CommentData c = comment->snapshot();
        if (!first) s.ch(',');
        first = false;
        s.lit("{\"row\":");
        s.u64(c.row);
        s.lit(",\"column\":");
        s.u64(c.column);
        s.lit(",\"author\":");
        s.string(c.author);
        s.lit(",\"text\":");
        s.string(c.text);
        s.ch('}');
        s.flush();
    }
    s.lit("]}");
    s.flush();
}

}  // namespace

void append_json_string(std::string_view text, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    const char* p = text.data();
    const char* const end = p + text.size();
    const char* run = p;
    while (p < end) {
        const char e = kEscape[static_cast<unsigned char>(*p)];
        if (e == 0) {
            ++p;
            continue;
        }
        out.append(run, static_cast<std::size_t>(p - run));
        if (e == 'u') {
            const auto c = static_cast<unsigned char>(*p);
            const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out.append(u, 6);
        } else {
            const char pair[2] = {'\\', e};
            out.append(pair, 2);
        }
        run = ++p;
    }
    out.append(run, static_cast<std::size_t>(end - run));
    out.push_back('"');
}

void append_json_float(double value, std::string& out) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    char buf[detail::kJsonFloatMax];
    out.append(buf, detail::write_json_float(value, buf));
}

void append_sheet_json(const Sheet& sheet, std::string& out) {
    sheet.read([&](const SheetContent& content) {
        write_sheet_head(content, out);
        const auto cells = content.ordered_cells();
        write_cells(cells, 0, cells.size(), out);
        write_sheet_tail(content, out);
    });
}

namespace {

// Cells per piece when a sheet is formatted in parallel: about a megabyte of text, so a
// piece is written while it stays in the cache, and sheets below two pieces stay inline.
constexpr std::size_t kCellsPerPiece = 16384;
constexpr std::size_t kTypicalCellJson = 128;

bool is_ascii(std::string_view text) noexcept {
    const char* p = text.data();
    std::size_t left = text.size();
    std::uint64_t seen = 0;
    for (; left >= 8; p += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        seen |= word;
    }
    for (; left > 0; ++p, --left) seen |= static_cast<unsigned char>(*p);
    return (seen & 0x8080808080808080ULL) == 0;
}

void finish_piece(JsonPiece& piece) noexcept { piece.ascii = is_ascii(piece.text); }

// The sheet's text at the end of `pieces`: head and tail into the last piece; the cells
// of a large sheet into new pieces formatted in parallel (the sheet's read lock is held
// throughout, each cell's lock taken in turn by whichever thread formats it).
void append_sheet_pieces(const SheetContent& sheet, std::vector<JsonPiece>& pieces) {
    write_sheet_head(sheet, pieces.back().text);
    const auto cells = sheet.ordered_cells();
    if (cells.size() < 2 * kCellsPerPiece) {
        write_cells(cells, 0, cells.size(), pieces.back().text);
    } else {
        finish_piece(pieces.back());
        const std::size_t count = (cells.size() + kCellsPerPiece - 1) / kCellsPerPiece;
        const std::size_t first = pieces.size();
        pieces.resize(first + count + 1);
        auto body = [&](WorkerPool::Job&, std::size_t task) {
            const std::size_t begin = task * kCellsPerPiece;
            JsonPiece& piece = pieces[first + task];
            // Room for typical cells up front: growing a piece would copy it, while pages
            // reserved but never written cost nothing.
            piece.text.reserve(kCellsPerPiece * kTypicalCellJson);
            write_cells(cells, begin, std::min(cells.size(), begin + kCellsPerPiece), piece.text);
            finish_piece(piece);
        };
        WorkerPool::global().run(count, body);
    }
    write_sheet_tail(sheet, pieces.back().text);
}

}  // namespace

Result<std::vector<JsonPiece>> to_json_pieces(const BookContent& book) {
    std::vector<JsonPiece> pieces(1);
    try {
        pieces.back().text.append("{\"sheets\":[");
        bool first = true;
        for (const SheetRef& sheet : book.sheets()) {
            if (!first) pieces.back().text.push_back(',');
            first = false;
            sheet->read([&](const SheetContent& content) { append_sheet_pieces(content, pieces); });
        }
        pieces.back().text.append("]}");
        finish_piece(pieces.back());
    } catch (const std::length_error& e) {
        // The text outgrew what one string can hold; no partial text is returned.
        return Error{ErrorCode::ContentInvalid, std::string("Failed to convert in JSON: ") + e.what()};
    }
    return pieces;
}

Result<std::string> to_json(const BookContent& book) {
    Result<std::vector<JsonPiece>> pieces = to_json_pieces(book);
    if (!pieces) return pieces.error();
    std::string out;
    try {
        std::size_t total = 0;
        for (const JsonPiece& piece : pieces.value()) total += piece.text.size();
        out.reserve(total);
        for (const JsonPiece& piece : pieces.value()) out.append(piece.text);
    } catch (const std::length_error& e) {
        return Error{ErrorCode::ContentInvalid, std::string("Failed to convert in JSON: ") + e.what()};
    }
    return out;
}

}  // namespace tabulon
