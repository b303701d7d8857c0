/*
 * Packs a cell value into a fixed byte buffer whose last byte is a tag: short text inline, longer
 * text in a shared heap block, and numbers, 32-bit integers, booleans and date-times as raw bytes.
 * Copies share a heap text by raising its reference count, and free_heap_block deletes the block
 * when the last holder drops it. parse_cell_value turns typed text into the narrowest value it
 * matches (boolean, integer, double, date-time, else text). The rendering functions write non-text
 * values into a caller's stack buffer.
 */
#include "cell_value.hpp"

#include <atomic>
#include <new>

#include <charconv>
#include <cstddef>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

#include "date_time_text.hpp"
#include "float_format.hpp"
#include "unicode_upper.hpp"

namespace tabulon {

// Layout of storage_: byte 15 is the tag (the ValueKind, plus kHeapText for a text kept in
// a heap block). Inline text: bytes 0..13, its length in byte 14. Heap text: the block
// pointer in bytes 0..7, the length in bytes 8..13 (48 bits). Number, Integer, Bool and
// DateTime keep their payload from byte 0 (a DateTime without its trailing padding).
namespace {

constexpr std::size_t kTagAt = detail::kValueTagAt;
constexpr std::size_t kInlineLengthAt = 14;
constexpr std::size_t kInlineCapacity = 14;
constexpr std::size_t kHeapLengthAt = sizeof(char*);
// The 64-bit heap length is stored as only its low kHeapLengthBytes bytes, the space between the
// pointer and the tag.
constexpr std::size_t kHeapLengthBytes = kTagAt - kHeapLengthAt;
constexpr unsigned char kHeapText = detail::kValueHeapText;
constexpr unsigned char kKindMask = 0x7F;
// Only the bytes up to the end of `second` are stored. Fields laid out after it do not come back
// through as_date_time.
constexpr std::size_t kDateTimeBytes = offsetof(DateTime, second) + sizeof(DateTime::second);

static_assert(kDateTimeBytes <= kTagAt);
static_assert(sizeof(char*) == 8 && kHeapLengthBytes == 7);

template <class T>
T load(const unsigned char* at) noexcept {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

template <class T>
void store(unsigned char* at, const T& value) noexcept {
    std::memcpy(at, &value, sizeof(T));
}

// A heap text is shared by the values copied from one another: its block starts with a
// reference count, and the values point at the text just after it.
constexpr std::size_t kHeapHeader = sizeof(std::atomic<std::size_t>);
static_assert(kHeapHeader == 8 && alignof(std::atomic<std::size_t>) <= 8);

// Each block holds the count followed by the text and starts with a count of 1 for the value that
// creates it. Values hold the pointer to the text, not to the block.
char* new_heap_block(std::size_t size) {
    char* block = static_cast<char*>(::operator new[](kHeapHeader + size));
    new (block) std::atomic<std::size_t>(1);
    return block + kHeapHeader;
}

// Steps back over the header to the counter that was placement-constructed there, which is why
// std::launder is used.
std::atomic<std::size_t>& heap_count(char* text) noexcept {
    return *std::launder(reinterpret_cast<std::atomic<std::size_t>*>(text - kHeapHeader));
}

}  // namespace

// A text of 14 bytes or fewer stays inline: "hello" fills bytes 0..4, byte 14 holds 5 and the tag
// is Text. A 20-byte text goes to a heap block instead, with the heap flag added to the tag. The
// copy is skipped for an empty text, whose data pointer may be null.
CellValue CellValue::text(std::string_view text) {
    CellValue v;
    if (text.size() <= kInlineCapacity) {
        if (!text.empty()) std::memcpy(v.storage_, text.data(), text.size());
        v.storage_[kInlineLengthAt] = static_cast<unsigned char>(text.size());
        v.storage_[kTagAt] = static_cast<unsigned char>(ValueKind::Text);
    } else {
        char* block = new_heap_block(text.size());
        std::memcpy(block, text.data(), text.size());
        store(v.storage_, block);
        // Copying the low bytes of the integer this way only gives the length on a little-endian
        // machine.
        const std::uint64_t length = text.size();  // little-endian: the low bytes come first
        std::memcpy(v.storage_ + kHeapLengthAt, &length, kHeapLengthBytes);
        v.storage_[kTagAt] = static_cast<unsigned char>(ValueKind::Text) | kHeapText;
    }
    return v;
}

CellValue CellValue::number(double value) noexcept {
    CellValue v;
    store(v.storage_, value);
    v.storage_[kTagAt] = static_cast<unsigned char>(ValueKind::Number);
    return v;
}

CellValue CellValue::integer(std::int32_t value) noexcept {
    CellValue v;
    store(v.storage_, value);
    v.storage_[kTagAt] = static_cast<unsigned char>(ValueKind::Integer);
    return v;
}

CellValue CellValue::boolean(bool value) noexcept {
    CellValue v;
    v.storage_[0] = value ? 1 : 0;
    v.storage_[kTagAt] = static_cast<unsigned char>(ValueKind::Bool);
    return v;
}

CellValue CellValue::date_time(const DateTime& value) noexcept {
    CellValue v;
    std::memcpy(v.storage_, &value, kDateTimeBytes);
    v.storage_[kTagAt] = static_cast<unsigned char>(ValueKind::DateTime);
    return v;
}

// A relaxed increment is enough here, because the source already holds a reference, so the block
// cannot vanish during the copy.
CellValue::CellValue(const CellValue& other) {
    // Texts never change once made, so a copy shares the block.
    if (other.storage_[kTagAt] & kHeapText) heap_count(load<char*>(other.storage_)).fetch_add(1, std::memory_order_relaxed);
    std::memcpy(storage_, other.storage_, sizeof storage_);
}

// A temporary copy takes its own reference before being moved in. Self-assignment is skipped.
CellValue& CellValue::operator=(const CellValue& other) {
    if (this != &other) *this = CellValue(other);
    return *this;
}

// The decrement uses acq_rel so that the thread dropping the last reference sees every earlier use
// before it destroys the counter and frees the whole block from the header.
void CellValue::free_heap_block() noexcept {
    char* text = load<char*>(storage_);
    if (heap_count(text).fetch_sub(1, std::memory_order_acq_rel) == 1) {
        heap_count(text).~atomic();
        ::operator delete[](text - kHeapHeader);
    }
}

ValueKind CellValue::kind() const noexcept { return static_cast<ValueKind>(storage_[kTagAt] & kKindMask); }

// The view points into this value's inline bytes or its shared block. An inline view is valid only
// while this very object lives unchanged.
std::string_view CellValue::as_text() const noexcept {
    if (storage_[kTagAt] & kHeapText) {
        std::uint64_t length = 0;
        std::memcpy(&length, storage_ + kHeapLengthAt, kHeapLengthBytes);
        return {load<char*>(storage_), static_cast<std::size_t>(length)};
    }
    return {reinterpret_cast<const char*>(storage_), storage_[kInlineLengthAt]};
}

double CellValue::as_number() const noexcept { return load<double>(storage_); }
std::int32_t CellValue::as_integer() const noexcept { return load<std::int32_t>(storage_); }
bool CellValue::as_bool() const noexcept { return storage_[0] != 0; }
DateTime CellValue::as_date_time() const noexcept {
    DateTime value;
    std::memcpy(static_cast<void*>(&value), storage_, kDateTimeBytes);
    return value;
}

// Values of different kinds never compare equal, so Integer 1 differs from Number 1.0.
bool operator==(const CellValue& a, const CellValue& b) noexcept {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case ValueKind::Empty: return true;
        case ValueKind::Text: return a.as_text() == b.as_text();
        case ValueKind::Number: {
            // Identity of the stored double: NaN equals NaN, 0.0 differs from -0.0.
            return load<std::uint64_t>(a.storage_) == load<std::uint64_t>(b.storage_);
        }
        case ValueKind::Integer: return a.as_integer() == b.as_integer();
        case ValueKind::Bool: return a.as_bool() == b.as_bool();
        case ValueKind::DateTime: return a.as_date_time() == b.as_date_time();
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Parsing

namespace {

// The unsigned subtraction wraps bytes below '0' to large values, so one comparison checks both
// bounds: '/' gives 255.
bool is_digit(char c) noexcept { return static_cast<unsigned char>(c - '0') < 10; }

char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equals_ascii_nocase(std::string_view text, std::string_view lower_word) noexcept {
    if (text.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (ascii_lower(text[i]) != lower_word[i]) return false;
    return true;
}

std::optional<bool> parse_bool(std::string_view text) {
    // Every upper-cased character comes from at most two input bytes that are not copied
    // unchanged, so longer texts cannot become "FALSE".
    if (text.size() < 4 || text.size() > 20) return std::nullopt;
    // Only texts holding a byte at or above 0x80 take the slower upper-casing path.
    bool ascii = true;
    for (char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        // On ASCII the upper-casing rule is plain a-z -> A-Z.
        if (equals_ascii_nocase(text, "true")) return true;
        if (equals_ascii_nocase(text, "false")) return false;
        return std::nullopt;
    }
    std::string upper;
    append_upper_for_matching(text, upper);
    if (upper == "TRUE") return true;
    if (upper == "FALSE") return false;
    return std::nullopt;
}

// The text must not be empty, because text[0] is read without a check. A limit of 2147483648 lets
// "-2147483648" give INT32_MIN, while "2147483648" is refused at the positive check and later
// becomes a Number. The early exit keeps the 64-bit magnitude from overflowing on long digit runs,
// and "+" alone is refused.
std::optional<std::int32_t> parse_int32(std::string_view text) noexcept {
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (!is_digit(text[i])) return std::nullopt;
        magnitude = magnitude * 10 + static_cast<unsigned>(text[i] - '0');
        if (magnitude > 2147483648u) return std::nullopt;
    }
    if (negative) return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
    if (magnitude > 2147483647u) return std::nullopt;
    return static_cast<std::int32_t>(magnitude);
}

// The text must not be empty. Accepted forms are an optional sign, then inf, infinity or nan in
// any case, or a mantissa such as "1.", ".5" or "2.50" with an optional exponent. "." alone is
// refused.
std::optional<double> parse_float(std::string_view text) noexcept {
    const std::size_t n = text.size();
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    const std::string_view rest = text.substr(i);
    if (equals_ascii_nocase(rest, "inf") || equals_ascii_nocase(rest, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (equals_ascii_nocase(rest, "nan"))
        return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();

    // Mantissa: digits [ "." digits ] or "." digits, at least one digit in all.
    const std::size_t int_begin = i;
    while (i < n && is_digit(text[i])) ++i;
    const std::size_t int_digits = i - int_begin;
    std::size_t frac_begin = i, frac_digits = 0;
    if (i < n && text[i] == '.') {
        frac_begin = ++i;
        while (i < n && is_digit(text[i])) ++i;
        frac_digits = i - frac_begin;
    }
    if (int_digits + frac_digits == 0) return std::nullopt;
    // Exponent, read saturating so that absurd exponents still classify correctly below.
    std::int64_t exponent = 0;
    const bool has_exponent = i < n && (text[i] == 'e' || text[i] == 'E');
    if (has_exponent) {
        ++i;
        bool exponent_negative = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
        const std::size_t exp_begin = i;
        for (; i < n && is_digit(text[i]); ++i)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
        if (i == exp_begin) return std::nullopt;
        if (exponent_negative) exponent = -exponent;
    }
    // An exponent without digits, such as "1e", or any trailing character, as in "1.5x", rejects
    // the text.
    if (i != n) return std::nullopt;

    // Up to 15 digits and no exponent: the digits as an integer and the power of ten are
    // both exact doubles, so one correctly rounded division gives the nearest double.
    if (!has_exponent && int_digits + frac_digits <= 15) {
        static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        std::uint64_t digits = 0;
        for (std::size_t k = int_begin; k < int_begin + int_digits; ++k) digits = digits * 10 + (text[k] - '0');
        for (std::size_t k = frac_begin; k < frac_begin + frac_digits; ++k) digits = digits * 10 + (text[k] - '0');
        // For "12.34", the digits give 1234 and frac_digits is 2, so the result is 1234 / 100.
        // Fifteen digits stay below 2^53, so the integer is exact.
        const double value = static_cast<double>(digits) / kPowers[frac_digits];
        return negative ? -value : value;
    }

    // from_chars takes no leading '+'.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    double value = 0;
    const auto res = std::from_chars(first, text.data() + n, value, std::chars_format::general);
    if (res.ec == std::errc{} && res.ptr == text.data() + n) return value;
    if (res.ec != std::errc::result_out_of_range) return std::nullopt;

    // Out of range: decide overflow or underflow from the decimal exponent of the first
    // significant digit (value = 0.d... * 10^position); the two are hundreds apart.
    std::int64_t position = 0;
    bool found = false;
    for (std::size_t k = 0; k < int_digits && !found; ++k) {
        if (text[int_begin + k] != '0') {
            position = static_cast<std::int64_t>(int_digits - k);
            found = true;
        }
    }
    for (std::size_t k = 0; k < frac_digits && !found; ++k) {
        if (text[frac_begin + k] != '0') {
            position = -static_cast<std::int64_t>(k);
            found = true;
        }
    }
    // For "5e400", the first significant digit gives position 1, and 1 + 400 > 0 gives infinity.
    // For "0.00012e-400", the first nonzero fraction digit is at k = 3, so position -3 plus -400
    // gives 0.0.
    const double magnitude = (found && position + exponent > 0) ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

}  // namespace

// The text must be exactly 19 characters in the shape "YYYY-MM-DD HH:MM:SS". chrono's ok() then
// rejects impossible month and day pairs, such as the 29th of February outside a leap year. The
// nanoseconds are always zero.
bool parse_date_time(std::string_view text, DateTime& out) noexcept {
    // "YYYY-MM-DD HH:MM:SS"
    if (text.size() != 19) return false;
    static constexpr char kShape[] = "dddd-dd-dd dd:dd:dd";
    for (std::size_t i = 0; i < 19; ++i) {
        if (kShape[i] == 'd') {
            if (!is_digit(text[i])) return false;
        } else if (text[i] != kShape[i]) {
            return false;
        }
    }
    auto field = [&](std::size_t at, std::size_t width) {
        unsigned v = 0;
        for (std::size_t k = 0; k < width; ++k) v = v * 10 + static_cast<unsigned>(text[at + k] - '0');
        return v;
    };
    const unsigned year = field(0, 4), month = field(5, 2), day = field(8, 2);
    const unsigned hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
    // A seconds field of 60 is refused: a leap second cannot be placed without a table.
    if (hour > 23 || minute > 59 || second > 59) return false;
    const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(year)}, std::chrono::month{month},
                                           std::chrono::day{day}};
    if (!date.ok()) return false;
    out.year = static_cast<std::int32_t>(year);
    out.month = static_cast<std::uint8_t>(month);
    out.day = static_cast<std::uint8_t>(day);
    out.hour = static_cast<std::uint8_t>(hour);
    out.minute = static_cast<std::uint8_t>(minute);
    out.second = static_cast<std::uint8_t>(second);
    out.nanosecond = 0;
    return true;
}

// An empty text gives an Empty value. Text that starts like a number tries 32-bit integer, then
// double, then date-time, then falls back to text: "42" gives Integer, "3000000000" and "1e3" give
// Number, a date-time text fails the first two on its '-', and "-" or "1,000" stay text. Any other
// start tries boolean and the float words, then gives text.
CellValue parse_cell_value(std::string_view text) {
    if (text.empty()) return CellValue();
    const char first = text[0];
    const bool numeric_start = is_digit(first) || first == '+' || first == '-' || first == '.';
    if (!numeric_start) {
        if (auto b = parse_bool(text)) return CellValue::boolean(*b);
        // Only the words inf, infinity and nan can start a float with a letter.
        const char lower = ascii_lower(first);
        // This gate keeps ordinary words away from parse_float. "n/a" still reaches it, fails and
        // stays text.
        if (lower == 'i' || lower == 'n') {
            if (auto d = parse_float(text)) return CellValue::number(*d);
        }
        return CellValue::text(text);
    }
    if (auto i = parse_int32(text)) return CellValue::integer(*i);
    if (auto d = parse_float(text)) return CellValue::number(*d);
    DateTime dt;
    if (parse_date_time(text, dt)) return CellValue::date_time(dt);
    return CellValue::text(text);
}

// ---------------------------------------------------------------------------------------
// Rendering

static_assert(kValueTextBufferSize >= 330 && kValueTextBufferSize >= detail::kDateTimeTextMax);

// Text is returned as a view into the value itself, and every other kind is rendered into
// `buffer`. The view is valid only while both the value and the buffer live.
std::string_view value_text_view(const CellValue& value, char (&buffer)[kValueTextBufferSize]) noexcept {
    switch (value.kind()) {
        case ValueKind::Empty: return {};
        case ValueKind::Text: return value.as_text();
        case ValueKind::Number: return {buffer, detail::write_plain_float(value.as_number(), buffer)};
        case ValueKind::Integer: {
            const auto end = std::to_chars(buffer, buffer + kValueTextBufferSize, value.as_integer()).ptr;
            return {buffer, static_cast<std::size_t>(end - buffer)};
        }
        case ValueKind::Bool: return value.as_bool() ? std::string_view("true") : std::string_view("false");
        case ValueKind::DateTime: return {buffer, detail::write_date_time(value.as_date_time(), ' ', buffer)};
    }
    return {};
}

std::string value_text(const CellValue& value) {
    char buffer[kValueTextBufferSize];
    return std::string(value_text_view(value, buffer));
}

// Appends straight from the stack buffer, so no temporary string is made.
void append_value_text(const CellValue& value, std::string& out) {
    char buffer[kValueTextBufferSize];
    out.append(value_text_view(value, buffer));
}

// Uses the same mapping as code_of in cell.cpp, so a value alone never yields "f".
std::string_view data_type_code(const CellValue& value) noexcept {
    switch (value.kind()) {
        case ValueKind::Empty: return "";
        case ValueKind::Text: return "s";
        case ValueKind::Number:
        case ValueKind::Integer: return "n";
        case ValueKind::Bool: return "b";
        case ValueKind::DateTime: return "d";
    }
    return "";
}

}  // namespace tabulon
