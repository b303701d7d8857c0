/*
 * Turns Arrow data received through the C data interface into cell records for a sheet. plan_frame
 * reads the schema once. It picks the columns: the children of a struct, with pandas index columns
 * placed first or dropped, or a non-struct array as a single column. It then uses a throwaway
 * ColumnReader to check that every column's type can be converted. append_batch_cells is called
 * per record batch with that plan: it checks the target rows and columns against the sheet limits,
 * opens a ColumnReader per column, and adds one record per non-null value at (first_row + row,
 * first_col + column index). Integers become Integer or Number as in write_rows, dates and
 * timestamps become DateTime, and times and durations become fractions of a day.
 */
#include "arrow/frame_cells.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "coordinates.hpp"

namespace tabulon {

namespace {

// What a row of a column gives.
enum class Slot { Null, Cell, OutOfRange };

// A sheet's row and column numbers are stored as 32-bit and 16-bit unsigned values; these are the
// largest each can take.
constexpr std::uint64_t kLastRow = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kLastColumn = std::numeric_limits<std::uint16_t>::max();

FrameError type_error(std::string_view column, std::string_view what) {
    std::string message = "column '";
    message.append(column).append("': ").append(what);
    return {FrameError::Kind::Type, std::move(message)};
}

// --- date and number conversions -----------------------------------------------------------

// The proleptic Gregorian date `days` after 1970-01-01.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) noexcept {
    // Worked example: z = 0 (1970-01-01) gives era 4, doe 135080, yoe 369, doy 306 and mp 10, so d
    // = 1, m = 1 and y = 369 + 1600 + 1 = 1970. Counting years from March puts the leap day at the
    // end of each year, which is why months 1 and 2 add one to the year.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
    const std::int64_t q = a / b;
    // Rounds toward negative infinity: floor_div(-1, 86400) is -1 where plain division gives 0, so
    // instants before the epoch land on the previous day.
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// A count of `per_second` ticks since the epoch as a date-time; false when the year does
// not fit.
bool date_time_from_ticks(std::int64_t ticks, std::int64_t per_second, DateTime& out) noexcept {
    // Example: ticks -1 at 1000 per second give seconds -1 and fraction 999, then days -1 and
    // of_day 86399. The result is 1969-12-31 23:59:59 with nanosecond 999000000.
    const std::int64_t seconds = floor_div(ticks, per_second);
    const std::int64_t fraction = ticks - seconds * per_second;
    const std::int64_t days = floor_div(seconds, 86400);
    const std::int64_t of_day = seconds - days * 86400;
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    civil_from_days(days, year, month, day);
    // Only the year can overflow here, since month, day and time of day are bounded by
    // construction.
    if (year < std::numeric_limits<std::int32_t>::min() || year > std::numeric_limits<std::int32_t>::max())
        return false;
    out.year = static_cast<std::int32_t>(year);
    out.month = static_cast<std::uint8_t>(month);
    out.day = static_cast<std::uint8_t>(day);
    out.hour = static_cast<std::uint8_t>(of_day / 3600);
    out.minute = static_cast<std::uint8_t>(of_day / 60 % 60);
    out.second = static_cast<std::uint8_t>(of_day % 60);
    out.nanosecond = static_cast<std::uint32_t>(fraction * (1'000'000'000 / per_second));
    return true;
}

// Decodes an IEEE half-precision value. Exponent 0 gives subnormals (mantissa × 2^-24), 31 gives
// infinity or NaN, and otherwise the implicit leading bit adds 1024. Example: 0x3C00 has exponent
// 15 and mantissa 0, so 1024 × 2^-10 = 1.0.
double half_to_double(std::uint16_t h) noexcept {
    const int exponent = (h >> 10) & 0x1f;
    const int mantissa = h & 0x3ff;
    double value;
    if (exponent == 0) value = std::ldexp(mantissa, -24);
    else if (exponent == 31) value = mantissa ? std::nan("") : std::numeric_limits<double>::infinity();
    else value = std::ldexp(mantissa + 1024, exponent - 25);
    return (h & 0x8000) ? -value : value;
}

// An integer as write_rows files a Python int: Integer within 32 bits, else Number.
CellValue integer_cell(std::int64_t v) noexcept {
    // Example: 2147483647 stays an Integer, while 2147483648 becomes the Number 2147483648.0.
    if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
        return CellValue::integer(static_cast<std::int32_t>(v));
    return CellValue::number(static_cast<double>(v));
}

// --- reading one column -----------------------------------------------------------------------

enum class Kind {
    Null, Bool, Int8, Int16, Int32, Int64, UInt8, UInt16, UInt32, UInt64, Half, Float, Double,
    String, LargeString, StringView, Decimal, Date32, Date64, Time, Timestamp, Duration,
};

// Unit letters for seconds, milliseconds, microseconds and nanoseconds. Any other letter gives 0,
// which the callers take as an unsupported format.
std::int64_t ticks_per_second(char unit) noexcept {
    switch (unit) {
        case 's': return 1;
        case 'm': return 1'000;
        case 'u': return 1'000'000;
        case 'n': return 1'000'000'000;
    }
    return 0;
}

// Reads one column of one batch. open_type must come first to set kind_, then open_data binds the
// buffers, then value is called for each row. A dictionary-encoded column keeps its values in a
// nested reader and uses its own buffers only for the indices.
class ColumnReader {
public:
    // Reads the type from `schema`; a type no cell can hold is a Type error.
    std::optional<FrameError> open_type(const ArrowSchema& schema, std::string_view column) {
        // For a dictionary field the format describes the index type, which must be one of the
        // eight integer formats; the value type comes from the dictionary schema.
        if (schema.dictionary) {
            const std::string_view index(schema.format);
            if (index.size() != 1 || std::string_view("cCsSiIlL").find(index[0]) == std::string_view::npos)
                return type_error(column, "a dictionary's indices must be integers");
            index_format_ = index[0];
            dictionary_ = std::make_unique<ColumnReader>();
            return dictionary_->open_type(*schema.dictionary, column);
        }
        const std::string_view f(schema.format ? schema.format : "");
        static const std::pair<std::string_view, Kind> kFixed[] = {
            {"n", Kind::Null},    {"b", Kind::Bool},     {"c", Kind::Int8},       {"s", Kind::Int16},
            {"i", Kind::Int32},   {"l", Kind::Int64},    {"C", Kind::UInt8},      {"S", Kind::UInt16},
            {"I", Kind::UInt32},  {"L", Kind::UInt64},   {"e", Kind::Half},       {"f", Kind::Float},
            {"g", Kind::Double},  {"u", Kind::String},   {"U", Kind::LargeString}, {"vu", Kind::StringView},
            {"tdD", Kind::Date32}, {"tdm", Kind::Date64},
        };
        for (const auto& [format, kind] : kFixed) {
            if (f == format) {
                kind_ = kind;
                return std::nullopt;
            }
        }
        // Handles time ("tt" + unit) and duration ("tD" + unit) formats. Time in seconds or
        // milliseconds is 32-bit, and every other of these is 64-bit. Example: "ttm" gives Time,
        // 1000 per second, width 4.
        if (f.size() == 3 && (f.starts_with("tt") || f.starts_with("tD")) && ticks_per_second(f[2])) {
            kind_ = f[1] == 't' ? Kind::Time : Kind::Duration;
            per_second_ = ticks_per_second(f[2]);
            width_ = (f[1] == 't' && (f[2] == 's' || f[2] == 'm')) ? 4 : 8;
            return std::nullopt;
        }
        // Timestamps are "ts", a unit, a colon and an optional zone, e.g. "tsu:UTC".
        if (f.size() >= 4 && f.starts_with("ts") && f[3] == ':' && ticks_per_second(f[2])) {
            kind_ = Kind::Timestamp;  // zoned or not, the values count from the epoch in UTC
            per_second_ = ticks_per_second(f[2]);
            return std::nullopt;
        }
        if (f.starts_with("d:")) {
            int precision = 0, scale = 0, bits = 128;
            // The bit width is optional in the format; when sscanf reads only precision and scale,
            // bits keeps 128. Example: "d:10,2" gives scale 2, width 16.
            const int parsed = std::sscanf(schema.format, "d:%d,%d,%d", &precision, &scale, &bits);
            // Any other decimal format is refused with the message below: a 256-bit width, a scale
            // beyond ±400, or one sscanf cannot read.
            if (parsed >= 2 && (bits == 32 || bits == 64 || bits == 128) && scale >= -400 && scale <= 400) {
                kind_ = Kind::Decimal;
                scale_ = scale;
                width_ = bits / 8;
                return std::nullopt;
            }
            return type_error(column, "decimals wider than 128 bits have no cell equivalent");
        }
        std::string what = "type '";
        what.append(f).append("' has no cell equivalent (");
        if (f.starts_with("+")) what.append("nested values");
        else if (f == "z" || f == "Z" || f == "vz" || f.starts_with("w:")) what.append("binary data");
        else if (f.starts_with("ti")) what.append("calendar intervals");
        else what.append("unsupported");
        what.append(")");
        return type_error(column, what);
    }

    // Binds the data; `offset` is the parent's offset, added to the array's own.
    std::optional<FrameError> open_data(const ArrowArray& array, std::int64_t offset, std::string_view column) {
        array_ = &array;
        offset_ = array.offset + offset;
        // Minimum buffer counts: validity and indices for a dictionary, and none for Null. Strings
        // need validity, offsets and text; string views need validity, views and at least one data
        // buffer. Everything else needs validity and values.
        const std::int64_t needed = dictionary_                                           ? 2
                                    : kind_ == Kind::Null                                   ? 0
                                    : (kind_ == Kind::String || kind_ == Kind::LargeString) ? 3
                                    : kind_ == Kind::StringView                             ? 3
                                                                                            : 2;
        if (array.n_buffers < needed || (needed > 0 && !array.buffers))
            return FrameError{FrameError::Kind::Value, "column '" + std::string(column) + "': malformed array"};
        // The bitmap is read only when null_count is not zero, so -1 (unknown) reads it; a null
        // bitmap pointer leaves every row valid.
        validity_ = needed > 0 && array.null_count != 0 ? static_cast<const std::uint8_t*>(array.buffers[0]) : nullptr;
        if (dictionary_) {
            if (!array.dictionary)
                return FrameError{FrameError::Kind::Value,
                                  "column '" + std::string(column) + "': dictionary array without its values"};
            // The dictionary's values are read at the index itself, so the parent's offset does
            // not apply to them.
            if (auto error = dictionary_->open_data(*array.dictionary, 0, column)) return error;
        }
        return std::nullopt;
    }

    // The cell for row i, or why there is none.
    Slot value(std::int64_t i, CellValue& out) const {
        const std::int64_t at = offset_ + i;
        // Bits are least significant first: row at = 10 is bit 2 of byte 1.
        if (validity_ && !((validity_[at >> 3] >> (at & 7)) & 1)) return Slot::Null;
        // The index row's own validity was checked above; the dictionary entry it picks may still
        // be null through the nested reader's bitmap.
        if (dictionary_) return dictionary_->value(dictionary_index(at), out);
        if (kind_ == Kind::Null) return Slot::Null;
        const void* values = array_->buffers[1];
        switch (kind_) {
            case Kind::Null: return Slot::Null;
            case Kind::Bool: {
                const auto* bits = static_cast<const std::uint8_t*>(values);
                out = CellValue::boolean((bits[at >> 3] >> (at & 7)) & 1);
                return Slot::Cell;
            }
            case Kind::Int8: out = integer_cell(load<std::int8_t>(values, at)); return Slot::Cell;
            case Kind::Int16: out = integer_cell(load<std::int16_t>(values, at)); return Slot::Cell;
            case Kind::Int32: out = integer_cell(load<std::int32_t>(values, at)); return Slot::Cell;
            case Kind::Int64: out = integer_cell(load<std::int64_t>(values, at)); return Slot::Cell;
            case Kind::UInt8: out = integer_cell(load<std::uint8_t>(values, at)); return Slot::Cell;
            case Kind::UInt16: out = integer_cell(load<std::uint16_t>(values, at)); return Slot::Cell;
            case Kind::UInt32: out = integer_cell(load<std::uint32_t>(values, at)); return Slot::Cell;
            // Handled apart from integer_cell, whose int64 parameter would turn values above 2^63
            // - 1 negative.
            case Kind::UInt64: {
                const std::uint64_t v = load<std::uint64_t>(values, at);
                out = v <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                          ? CellValue::integer(static_cast<std::int32_t>(v))
                          : CellValue::number(static_cast<double>(v));
                return Slot::Cell;
            }
            case Kind::Half: out = CellValue::number(half_to_double(load<std::uint16_t>(values, at))); return Slot::Cell;
            case Kind::Float: out = CellValue::number(load<float>(values, at)); return Slot::Cell;
            case Kind::Double: out = CellValue::number(load<double>(values, at)); return Slot::Cell;
            case Kind::String: {
                const auto* offsets = static_cast<const std::int32_t*>(values);
                const char* data = static_cast<const char*>(array_->buffers[2]);
                // Offsets bound each string: with offsets [0, 3, 8], row 1 is bytes 3 to 8 of the
                // text buffer, five bytes in all.
                out = CellValue::text({data + offsets[at], static_cast<std::size_t>(offsets[at + 1] - offsets[at])});
                return Slot::Cell;
            }
            case Kind::LargeString: {
                const auto* offsets = static_cast<const std::int64_t*>(values);
                const char* data = static_cast<const char*>(array_->buffers[2]);
                out = CellValue::text({data + offsets[at], static_cast<std::size_t>(offsets[at + 1] - offsets[at])});
                return Slot::Cell;
            }
            case Kind::StringView: {
                // Each view is 16 bytes: a 4-byte length, then either up to 12 bytes of inline
                // text, or a prefix, a data buffer number and a start offset. Buffer numbers count
                // from the third buffer.
                const auto* view = static_cast<const std::uint8_t*>(values) + at * 16;
                std::int32_t length = 0;
                std::memcpy(&length, view, 4);
                if (length <= 12) {
                    out = CellValue::text({reinterpret_cast<const char*>(view + 4), static_cast<std::size_t>(length)});
                } else {
                    std::int32_t buffer = 0, start = 0;
                    std::memcpy(&buffer, view + 8, 4);
                    std::memcpy(&start, view + 12, 4);
                    const char* data = static_cast<const char*>(array_->buffers[2 + buffer]);
                    out = CellValue::text({data + start, static_cast<std::size_t>(length)});
                }
                return Slot::Cell;
            }
            case Kind::Decimal: {
                __int128 v = 0;
                if (width_ == 4) v = load<std::int32_t>(values, at);
                else if (width_ == 8) v = load<std::int64_t>(values, at);
                else std::memcpy(&v, static_cast<const char*>(values) + at * 16, 16);
                // Example: the stored integer 12345 with scale 2 becomes 123.45, and a negative
                // scale multiplies instead. The division runs in long double before narrowing to
                // double.
                out = CellValue::number(static_cast<double>(static_cast<long double>(v) /
                                                            std::pow(10.0L, static_cast<long double>(scale_))));
                return Slot::Cell;
            }
            case Kind::Date32:
            case Kind::Date64:
            case Kind::Timestamp: {
                // Date32 counts days, so it is turned into seconds; Date64 counts milliseconds.
                const std::int64_t ticks = kind_ == Kind::Date32 ? std::int64_t{load<std::int32_t>(values, at)} * 86400
                                                                 : load<std::int64_t>(values, at);
                const std::int64_t per_second = kind_ == Kind::Date32 ? 1 : kind_ == Kind::Date64 ? 1000 : per_second_;
                DateTime date;
                if (!date_time_from_ticks(ticks, per_second, date)) return Slot::OutOfRange;
                out = CellValue::date_time(date);
                return Slot::Cell;
            }
            case Kind::Time:
            case Kind::Duration: {
                // A spreadsheet counts both in days.
                const std::int64_t ticks = width_ == 4 ? load<std::int32_t>(values, at) : load<std::int64_t>(values, at);
                // Example: time32[s] 43200 gives 43200 / 1 / 86400 = 0.5, which is noon; a
                // duration of 36 hours in seconds gives 1.5.
                out = CellValue::number(static_cast<double>(ticks) / static_cast<double>(per_second_) / 86400.0);
                return Slot::Cell;
            }
        }
        return Slot::Null;
    }

private:
    // Copied through memcpy so values may sit at any alignment in the buffer.
    template <class T>
    static T load(const void* values, std::int64_t at) noexcept {
        T v;
        std::memcpy(&v, static_cast<const char*>(values) + at * static_cast<std::int64_t>(sizeof(T)), sizeof(T));
        return v;
    }

    std::int64_t dictionary_index(std::int64_t at) const noexcept {
        const void* values = array_->buffers[1];
        switch (index_format_) {
            case 'c': return load<std::int8_t>(values, at);
            case 'C': return load<std::uint8_t>(values, at);
            case 's': return load<std::int16_t>(values, at);
            case 'S': return load<std::uint16_t>(values, at);
            case 'i': return load<std::int32_t>(values, at);
            case 'I': return load<std::uint32_t>(values, at);
            case 'l': return load<std::int64_t>(values, at);
            // Only 'L' (unsigned 64-bit) reaches the default, since open_type accepted no other
            // index format.
            default: return static_cast<std::int64_t>(load<std::uint64_t>(values, at));
        }
    }

    Kind kind_ = Kind::Null;
    // per_second_ serves Time, Duration and Timestamp. width_ is 4 or 8 bytes for Time and
    // Duration, and 4, 8 or 16 for Decimal.
    std::int64_t per_second_ = 1;
    int width_ = 8;
    int scale_ = 0;
    char index_format_ = 0;
    std::unique_ptr<ColumnReader> dictionary_;
    const ArrowArray* array_ = nullptr;
    // The parent's offset plus the array's own, added to every row index.
    std::int64_t offset_ = 0;
    const std::uint8_t* validity_ = nullptr;
};

// --- pandas' index columns --------------------------------------------------------------------

// The value of `key` in Arrow's binary metadata (int32 count, then length-prefixed keys
// and values), if present and well formed.
std::optional<std::string_view> metadata_value(const char* metadata, std::string_view key) {
    if (!metadata) return std::nullopt;
    // The layout is an int32 pair count, then for each pair an int32 key length, the key bytes, an
    // int32 value length and the value bytes. A negative length ends the search with no value.
    const char* at = metadata;
    const auto read_int = [&]() {
        std::int32_t v;
        std::memcpy(&v, at, 4);
        at += 4;
        return v;
    };
    const std::int32_t count = read_int();
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t key_size = read_int();
        if (key_size < 0) return std::nullopt;
        const std::string_view k(at, static_cast<std::size_t>(key_size));
        at += key_size;
        const std::int32_t value_size = read_int();
        if (value_size < 0) return std::nullopt;
        const std::string_view v(at, static_cast<std::size_t>(value_size));
        at += value_size;
        if (k == key) return v;
    }
    return std::nullopt;
}

// The strings listed under "index_columns" in pandas' JSON metadata (range indexes are
// described by objects there, not stored as columns, and are skipped).
std::vector<std::string> index_columns(std::string_view json) {
    std::vector<std::string> names;
    const std::size_t key = json.find("\"index_columns\"");
    if (key == std::string_view::npos) return names;
    // Only strings directly inside the "index_columns" array count. Depth rises inside nested
    // objects and arrays, so [{"kind": "range"}, "idx"] yields just "idx".
    std::size_t at = json.find('[', key);
    if (at == std::string_view::npos) return names;
    int depth = 0;
    for (++at; at < json.size(); ++at) {
        const char c = json[at];
        if (c == ']' && depth == 0) break;
        if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') --depth;
        else if (c == '"') {
            std::string text;
            for (++at; at < json.size() && json[at] != '"'; ++at) {
                // The character after a backslash is taken as it is, so an escaped quote does not
                // end the name.
                if (json[at] == '\\' && at + 1 < json.size()) ++at;
                text.push_back(json[at]);
            }
            if (depth == 0) names.push_back(std::move(text));
        }
    }
    return names;
}

// Such names stand for unnamed index levels; plan_frame gives their columns an empty header.
bool is_generated_index_name(std::string_view name) {
    return name.starts_with("__index_level_") && name.ends_with("__");
}

}  // namespace

std::optional<FrameError> plan_frame(const ArrowSchema& schema, bool keep_index, FramePlan& plan) {
    plan = {};
    const std::string_view format(schema.format ? schema.format : "");
    // Anything but a struct is taken as one column, field -1, named by the schema's own name.
    if (format != "+s") {
        plan.is_struct = false;
        plan.fields.push_back(-1);
        plan.names.emplace_back(schema.name ? schema.name : "");
    } else {
        std::vector<std::string> index;
        if (const auto pandas = metadata_value(schema.metadata, "pandas")) index = index_columns(*pandas);
        const auto is_index = [&](std::string_view name) {
            for (const std::string& n : index)
                if (n == name) return true;
            return false;
        };
        // Pass 0 takes the index columns and pass 1 the rest, each in schema order; without
        // keep_index, pass 0 is skipped and the index columns are dropped. Example: children [a,
        // __index_level_0__, b] with that index and keep_index give fields [1, 0, 2] and names
        // ["", "a", "b"].
        for (int pass = keep_index ? 0 : 1; pass < 2; ++pass) {
            for (std::int64_t i = 0; i < schema.n_children; ++i) {
                const std::string_view name(schema.children[i]->name ? schema.children[i]->name : "");
                if (is_index(name) != (pass == 0)) continue;
                plan.fields.push_back(i);
                plan.names.emplace_back(pass == 0 && is_generated_index_name(name) ? "" : name);
            }
        }
    }
    // Every type is checked now, so an unsupported column fails before any batch is read.
    for (std::size_t k = 0; k < plan.fields.size(); ++k) {
        const ArrowSchema& field = plan.fields[k] < 0 ? schema : *schema.children[plan.fields[k]];
        ColumnReader reader;
        if (auto error = reader.open_type(field, plan.names[k])) return error;
    }
    return std::nullopt;
}

std::optional<FrameError> append_batch_cells(const ArrowSchema& schema, const ArrowArray& batch,
                                             const FramePlan& plan, std::uint64_t first_row,
                                             std::uint64_t first_col, CellBatch& out) {
    // An empty plan or an empty batch adds nothing and is no error.
    if (plan.fields.empty() || batch.length <= 0) return std::nullopt;
    // Limits are checked before any cell is added. Example: first_row 4294967290 and 10 rows give
    // last_row 4294967299, which is above 4294967295 and so raises an Overflow error.
    const std::uint64_t last_row = first_row + static_cast<std::uint64_t>(batch.length) - 1;
    if (last_row > kLastRow)
        return FrameError{FrameError::Kind::Overflow, "row " + std::to_string(last_row) +
                                                          " is out of range for an unsigned 32-bit integer (0 to " +
                                                          std::to_string(kLastRow) + ")"};
    const std::uint64_t last_col = first_col + plan.fields.size() - 1;
    if (last_col > kLastColumn)
        return FrameError{FrameError::Kind::Overflow, "column " + std::to_string(last_col) +
                                                          " is out of range for an unsigned 16-bit integer (0 to " +
                                                          std::to_string(kLastColumn) + ")"};
    // Fields are addressed by child index in both schema and batch, so the counts must agree.
    if (plan.is_struct && batch.n_children != schema.n_children)
        return FrameError{FrameError::Kind::Value, "a record batch does not match its schema"};

    for (std::size_t k = 0; k < plan.fields.size(); ++k) {
        const bool whole = plan.fields[k] < 0;
        const ArrowSchema& field = whole ? schema : *schema.children[plan.fields[k]];
        const ArrowArray& array = whole ? batch : *batch.children[plan.fields[k]];
        // A fresh reader is opened per column and batch, since each batch brings its own arrays.
        ColumnReader reader;
        if (auto error = reader.open_type(field, plan.names[k])) return error;
        // A child's rows start at its parent's offset plus its own, so the struct's offset is
        // passed down; a whole array has no parent.
        if (auto error = reader.open_data(array, whole ? 0 : batch.offset, plan.names[k])) return error;
        const auto column = static_cast<std::uint16_t>(first_col + k);
        for (std::int64_t i = 0; i < batch.length; ++i) {
            CellValue value;
            const Slot slot = reader.value(i, value);
            // A null gives no cell, as None does in write_rows.
            if (slot == Slot::Null) continue;
            // Cells already added for this batch stay in out when this error is returned.
            if (slot == Slot::OutOfRange)
                return FrameError{FrameError::Kind::Value,
                                  "column '" + plan.names[k] + "': cell " +
                                      get_letter_coordinate(static_cast<std::uint32_t>(first_row + i), column) +
                                      " would hold a date-time whose year is out of range"};
            out.add(Coordinate{static_cast<std::uint32_t>(first_row + static_cast<std::uint64_t>(i)), column},
                    std::move(value));
        }
    }
    return std::nullopt;
}

}  // namespace tabulon
