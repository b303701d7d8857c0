/*
 * Turns a sheet snapshot into typed, Arrow-style columns. frame_shape works out where the data
 * starts, how many rows it spans, which columns hold cells, and a unique header name for each
 * column. build_columns first records, column by column, which cell sits at each row and column
 * position. It then gives each column its requested type, or infers one from its cells, and fills
 * validity bitmaps and offset, word or bit buffers. It does this on the worker pool when the table
 * is large, and reports the first cell that does not convert as a ContentInvalid error.
 */
#include "arrow/sheet_columns.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_set>

#include "coordinates.hpp"
#include "parallel/pool.hpp"

namespace tabulon {

namespace {

// Marks a slot with no cell. build_columns refuses snapshots whose size reaches this value, so no
// real cell index can equal it.
constexpr std::uint32_t kNoCell = std::numeric_limits<std::uint32_t>::max();
// Beyond this many slots (rows times columns) the table is refused as too large.
constexpr std::uint64_t kMostSlots = std::uint64_t{1} << 28;
// Whole numbers up to this magnitude are exact in a double and read as integers.
constexpr double kExactIntegers = 9007199254740992.0;  // 2^53

const CellValue& value_of(const Snapshot& snapshot, std::uint32_t index) {
    return snapshot.cells()[index]->read([](const CellData& d) -> const CellValue& { return d.value; });
}

// Days from 1970-01-01 to a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) noexcept {
    // Counts years from March so the leap day falls at the end of the year. Worked through for
    // 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and 4*146097+135080-719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Milliseconds since the epoch; false when the year is too far out for them.
bool epoch_milliseconds(const DateTime& t, std::int64_t& out) noexcept {
    // The year bound keeps the millisecond count far inside int64: 200000 years is about 7.3e7
    // days, or about 6.3e15 ms.
    if (t.year < -200000 || t.year > 200000) return false;
    const std::int64_t days = days_from_civil(t.year, t.month, t.day);
    // Sub-millisecond nanoseconds are truncated.
    out = ((days * 24 + t.hour) * 60 + t.minute) * 60'000 + std::int64_t{t.second} * 1000 + t.nanosecond / 1'000'000;
    return true;
}

// NaN fails the equality test, and infinities fail the magnitude test, so neither counts as a
// whole number.
bool whole_within(double x, double limit) noexcept { return std::nearbyint(x) == x && std::fabs(x) <= limit; }

ColumnType inferred_type(const Snapshot& snapshot, const std::uint32_t* slots, std::uint32_t rows) {
    bool integers = false, fractions = false, booleans = false, dates = false, others = false;
    // Scanning stops at the first cell that can only be text. Whole doubles count as integers, so
    // 3.0 and 4 infer Int64 while 3.5 infers Float64.
    for (std::uint32_t r = 0; r < rows && !others; ++r) {
        if (slots[r] == kNoCell) continue;
        const CellValue& v = value_of(snapshot, slots[r]);
        std::int64_t ms = 0;
        switch (v.kind()) {
            case ValueKind::Empty: break;
            case ValueKind::Integer: integers = true; break;
            case ValueKind::Number: (whole_within(v.as_number(), kExactIntegers) ? integers : fractions) = true; break;
            case ValueKind::Bool: booleans = true; break;
            case ValueKind::DateTime: (epoch_milliseconds(v.as_date_time(), ms) ? dates : others) = true; break;
            case ValueKind::Text: others = true; break;
        }
    }
    // Integers and fractions count as one kind, so mixing numbers with booleans, dates or text
    // yields String. A column with no non-empty cells is Null.
    const int kinds = (integers || fractions) + booleans + dates + others;
    if (kinds == 0) return ColumnType::Null;
    if (kinds > 1 || others) return ColumnType::String;
    if (booleans) return ColumnType::Bool;
    if (dates) return ColumnType::Timestamp;
    return fractions ? ColumnType::Float64 : ColumnType::Int64;
}

// Converts one cell into the column's type; false when it cannot.
bool word_of(const CellValue& v, ColumnType type, std::int64_t& out) noexcept {
    switch (type) {
        case ColumnType::Int64:
            if (v.kind() == ValueKind::Integer) {
                out = v.as_integer();
                return true;
            }
            // This bound is the largest double below 2^63, so the cast to int64 stays defined.
            if (v.kind() == ValueKind::Number && whole_within(v.as_number(), 9223372036854774784.0)) {
                out = static_cast<std::int64_t>(v.as_number());
                return true;
            }
            return false;
        case ColumnType::Float64: {
            double x = 0;
            if (v.kind() == ValueKind::Integer) x = v.as_integer();
            else if (v.kind() == ValueKind::Number) x = v.as_number();
            else return false;
            // Float64 values travel as their raw bit pattern in the 64-bit word.
            std::memcpy(&out, &x, sizeof x);
            return true;
        }
        case ColumnType::Timestamp:
            return v.kind() == ValueKind::DateTime && epoch_milliseconds(v.as_date_time(), out);
        case ColumnType::Bool:
            if (v.kind() != ValueKind::Bool) return false;
            out = v.as_bool();
            return true;
        // Null and String columns are filled without per-cell conversion, so they never reach
        // here.
        default: return false;
    }
}

void set_bit(std::vector<std::uint8_t>& bits, std::uint32_t i) noexcept {
    // Bits are least-significant first: row 10 sets bit 2 of byte 1.
    bits[i >> 3] |= static_cast<std::uint8_t>(1u << (i & 7));
}

// Fills `out` from the column's slots; on a cell that does not convert, sets `bad_row`.
void fill_column(const Snapshot& snapshot, const std::uint32_t* slots, std::uint32_t rows, BuiltColumn& out,
                 std::optional<std::uint32_t>& bad_row) {
    const std::size_t bitmap_bytes = (std::size_t{rows} + 7) / 8;
    std::vector<std::uint8_t> validity(bitmap_bytes, 0);
    std::int64_t nulls = 0;
    const auto is_null = [&](std::uint32_t r) {
        return slots[r] == kNoCell || value_of(snapshot, slots[r]).kind() == ValueKind::Empty;
    };
    switch (out.type) {
        case ColumnType::Null: nulls = rows; break;
        case ColumnType::String: {
            // There are rows+1 offsets, and a null row repeats the previous one. For "ab", null,
            // "c" the offsets are 0,2,2,3.
            std::vector<std::int64_t> offsets(std::size_t{rows} + 1, 0);
            for (std::uint32_t r = 0; r < rows; ++r) {
                if (is_null(r)) {
                    ++nulls;
                } else {
                    set_bit(validity, r);
                    out.text.append(snapshot.text(slots[r]));
                }
                offsets[r + 1] = static_cast<std::int64_t>(out.text.size());
            }
            // 32-bit offsets are used when the total text fits in int32; otherwise 64-bit offsets
            // are kept.
            if (out.text.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
                out.offsets32.assign(offsets.begin(), offsets.end());
            } else {
                out.offsets64 = std::move(offsets);
            }
            break;
        }
        case ColumnType::Bool:
        case ColumnType::Int64:
        case ColumnType::Float64:
        case ColumnType::Timestamp: {
            const bool packed = out.type == ColumnType::Bool;
            if (packed) out.bits.assign(bitmap_bytes, 0);
            else out.words.assign(rows, 0);
            for (std::uint32_t r = 0; r < rows; ++r) {
                if (is_null(r)) {
                    ++nulls;
                    continue;
                }
                std::int64_t word = 0;
                if (!word_of(value_of(snapshot, slots[r]), out.type, word)) {
                    bad_row = r;
                    // Filling stops at the first unconvertible cell and leaves the column partly
                    // built. build_columns turns the recorded row into the error.
                    return;
                }
                set_bit(validity, r);
                if (!packed) out.words[r] = word;
                else if (word) set_bit(out.bits, r);
            }
            break;
        }
    }
    out.null_count = nulls;
    // A validity bitmap is kept only when some row is null.
    if (nulls > 0 && out.type != ColumnType::Null) out.validity = std::move(validity);
}

}  // namespace

const char* column_type_name(ColumnType type) noexcept {
    switch (type) {
        case ColumnType::Null: return "null";
        case ColumnType::Int64: return "int64";
        case ColumnType::Float64: return "float64";
        case ColumnType::Bool: return "bool";
        case ColumnType::Timestamp: return "timestamp[ms]";
        case ColumnType::String: return "string";
    }
    return "";
}

FrameShape frame_shape(const Snapshot& snapshot, const FrameRequest& request) {
    FrameShape shape;
    // The first data row follows the header, or defaults to 1, and then the skipped rows are
    // added. Header 1 with skip 2 gives row 4. The sum is done in 64 bits so the check below
    // catches overflow and returns an empty shape.
    const std::uint64_t first = std::uint64_t{request.header_row ? *request.header_row + 1 : 1} + request.skip_rows;
    if (first > std::numeric_limits<std::uint32_t>::max()) return shape;
    shape.first_row = static_cast<std::uint32_t>(first);
    const auto [begin, end] = snapshot.row_band(shape.first_row, std::numeric_limits<std::uint32_t>::max());
    if (begin < end) {
        const std::uint64_t last = snapshot.cells()[end - 1]->coordinate().row;
        // Rows run from first_row through the row of the band's last cell. First row 4 and last
        // row 10 give 7, then n_rows caps that count.
        std::uint64_t rows = last - shape.first_row + 1;
        if (request.n_rows) rows = std::min<std::uint64_t>(rows, *request.n_rows);
        shape.row_count = static_cast<std::uint32_t>(rows);
    }

    // The span: every column holding a cell in the header row or the data rows.
    std::uint16_t low = std::numeric_limits<std::uint16_t>::max(), high = 0;
    const auto widen = [&](std::pair<std::size_t, std::size_t> band) {
        for (std::size_t i = band.first; i < band.second; ++i) {
            const std::uint16_t c = snapshot.cells()[i]->coordinate().column;
            low = std::min(low, c);
            high = std::max(high, c);
        }
    };
    // The header row widens the span even when it has no data below it. If neither band has cells,
    // low stays above high and no columns are named.
    if (shape.row_count > 0) widen(snapshot.row_band(shape.first_row, shape.first_row + shape.row_count - 1));
    if (request.header_row) widen(snapshot.row_band(*request.header_row, *request.header_row));
    if (low > high) return shape;
    shape.first_col = low;
    shape.last_col = high;

    std::unordered_set<std::string> taken;
    // Each column takes its header text, or its letter when the text is empty. A repeated name
    // gains the first free suffix, so two "x" headers become "x" and "x_1".
    for (std::uint32_t c = low; c <= high; ++c) {
        std::string name;
        if (request.header_row) {
            if (const auto at = snapshot.index_of(*request.header_row, static_cast<std::uint16_t>(c)))
                name = snapshot.text(*at);
        }
        if (name.empty()) name = column_number_to_letter(static_cast<std::uint16_t>(c));
        if (taken.contains(name)) {
            for (std::uint64_t k = 1;; ++k) {
                std::string candidate = name + "_" + std::to_string(k);
                if (!taken.contains(candidate)) {
                    name = std::move(candidate);
                    break;
                }
            }
        }
        taken.insert(name);
        shape.names.push_back(std::move(name));
    }
    return shape;
}

Result<ColumnTable> build_columns(const Snapshot& snapshot, std::uint32_t first_row, std::uint32_t row_count,
                                  const std::vector<ColumnRequest>& columns) {
    const std::size_t width = columns.size();
    // Oversized tables raise bad_alloc. The size check also keeps every cell index below the
    // kNoCell sentinel.
    if (std::uint64_t{row_count} * width > kMostSlots || snapshot.size() >= kNoCell) throw std::bad_alloc();

    // Column-major cell indices: slots[k * rows + r] is the cell of request k in data row r.
    std::vector<std::uint32_t> slots(std::size_t{row_count} * width, kNoCell);
    if (row_count > 0 && width > 0) {
        std::uint16_t highest = 0;
        for (const ColumnRequest& c : columns) highest = std::max(highest, c.column);
        // Maps a sheet column to its request index, with -1 for columns not requested. If two
        // requests name the same column, the later one receives the cells and the earlier stays
        // all empty.
        std::vector<std::int32_t> position(std::size_t{highest} + 1, -1);
        for (std::size_t k = 0; k < width; ++k) position[columns[k].column] = static_cast<std::int32_t>(k);
        const auto [begin, end] = snapshot.row_band(first_row, first_row + (row_count - 1));
        for (std::size_t i = begin; i < end; ++i) {
            const Coordinate at = snapshot.cells()[i]->coordinate();
            if (at.column > highest || position[at.column] < 0) continue;
            // Column-major placement: request 2, 5 rows, data row 3 lands at 2*5+3 = 13.
            slots[static_cast<std::size_t>(position[at.column]) * row_count + (at.row - first_row)] =
                static_cast<std::uint32_t>(i);
        }
    }

    ColumnTable table;
    table.row_count = row_count;
    table.columns.resize(width);
    // Each column has its own entry here, so parallel builds never write the same slot.
    std::vector<std::optional<std::uint32_t>> bad_rows(width);
    const auto build = [&](std::size_t k) {
        BuiltColumn& out = table.columns[k];
        const std::uint32_t* column_slots = slots.data() + k * row_count;
        out.name = columns[k].name;
        out.type = columns[k].type ? *columns[k].type : inferred_type(snapshot, column_slots, row_count);
        fill_column(snapshot, column_slots, row_count, out, bad_rows[k]);
    };
    // Building runs on the shared pool only for more than one column and enough slots to pass the
    // pool's inline threshold.
    WorkerPool* pool = width > 1 && slots.size() >= WorkerPool::Tuning{}.inline_below ? &WorkerPool::global() : nullptr;
    if (pool) {
        auto body = [&](WorkerPool::Job&, std::size_t k) { build(k); };
        pool->run(width, body);
    } else {
        for (std::size_t k = 0; k < width; ++k) build(k);
    }

    // The error names the first failing column in request order, with the cell's coordinate and
    // text. Inferred types always convert their own cells, so a failure implies a requested type
    // and the dereference below holds.
    for (std::size_t k = 0; k < width; ++k) {
        if (!bad_rows[k]) continue;
        const std::uint32_t row = first_row + *bad_rows[k];
        const std::uint32_t index = slots[k * row_count + *bad_rows[k]];
        std::string message = "column '" + columns[k].name + "': cell " + get_letter_coordinate(row, columns[k].column) +
                              " holds '" + std::string(snapshot.text(index)) + "', which is not " +
                              column_type_name(*columns[k].type);
        return Error{ErrorCode::ContentInvalid, std::move(message)};
    }
    return table;
}

}  // namespace tabulon
