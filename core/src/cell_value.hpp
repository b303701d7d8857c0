// The typed value of a cell: Empty, Text, Number (double), Integer (int32), Bool,
// DateTime. 16 bytes: texts up to 14 bytes live inline, longer ones in one heap block
// that copies of the value share (texts never change).
// parse_cell_value turns user text into a value; value_text renders the one text
// form used by getters and searches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tabulon {

enum class ValueKind : std::uint8_t { Empty, Text, Number, Integer, Bool, DateTime };

namespace detail {
// The tag byte of a value's storage and its flag for a text kept in a heap block (the
// layout is described in cell_value.cpp). Here so that moves and destruction inline.
inline constexpr std::size_t kValueTagAt = 15;
inline constexpr unsigned char kValueHeapText = 0x80;
}  // namespace detail

// Proleptic Gregorian date and time of day without time zone.
struct DateTime {
    std::int32_t year = 1970;
    std::uint32_t nanosecond = 0;  // 0 .. 999'999'999
    std::uint8_t month = 1, day = 1, hour = 0, minute = 0, second = 0;  // second may be 60

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

class CellValue {
public:
    CellValue() noexcept : storage_{} {}  // Empty: all bytes zero, tag included
    static CellValue text(std::string_view text);
    static CellValue number(double value) noexcept;
    static CellValue integer(std::int32_t value) noexcept;
    static CellValue boolean(bool value) noexcept;
    static CellValue date_time(const DateTime& value) noexcept;

    CellValue(const CellValue& other);
    CellValue(CellValue&& other) noexcept {
        std::memcpy(storage_, other.storage_, sizeof storage_);
        other.storage_[detail::kValueTagAt] = static_cast<unsigned char>(ValueKind::Empty);
    }
    CellValue& operator=(const CellValue& other);
    CellValue& operator=(CellValue&& other) noexcept {
        if (this != &other) {
            free_heap_text();
            std::memcpy(storage_, other.storage_, sizeof storage_);
            other.storage_[detail::kValueTagAt] = static_cast<unsigned char>(ValueKind::Empty);
        }
        return *this;
    }
    ~CellValue() { free_heap_text(); }

    ValueKind kind() const noexcept;
    // Accessors valid only for the matching kind.
    std::string_view as_text() const noexcept;
    double as_number() const noexcept;
    std::int32_t as_integer() const noexcept;
    bool as_bool() const noexcept;
    DateTime as_date_time() const noexcept;

    // Same kind and same payload; Numbers compare by their bits (NaN equals NaN, 0.0 and
    // -0.0 differ), so equality is an equivalence.
    friend bool operator==(const CellValue& a, const CellValue& b) noexcept;

private:
    static_assert(static_cast<unsigned char>(ValueKind::Empty) == 0);
    void free_heap_text() noexcept {
        if (storage_[detail::kValueTagAt] & detail::kValueHeapText) free_heap_block();
    }
    void free_heap_block() noexcept;

    // Tag byte, inline text up to 14 bytes or one heap block (see cell_value.cpp).
    alignas(8) unsigned char storage_[16];
};

static_assert(sizeof(CellValue) == 16);

// User text -> value: "" Empty; TRUE/FALSE (any case, Unicode upper-casing) Bool;
// 32-bit decimal Integer; strict decimal float Number; "%Y-%m-%d %H:%M:%S" DateTime;
// otherwise Text. Never fails.
CellValue parse_cell_value(std::string_view text);

// Strict "%Y-%m-%d %H:%M:%S" with a real calendar date; false otherwise.
bool parse_date_time(std::string_view text, DateTime& out) noexcept;

// Largest value text of a non-Text value: plain positional doubles (5e-324, 1.8e308).
inline constexpr std::size_t kValueTextBufferSize = 400;

// Renders the value text. For Text the view points into the value itself, otherwise into
// `buffer`; either stays valid while the value and the buffer are unchanged.
std::string_view value_text_view(const CellValue& value, char (&buffer)[kValueTextBufferSize]) noexcept;
std::string value_text(const CellValue& value);
void append_value_text(const CellValue& value, std::string& out);

// "", "s", "n", "b" or "d".
std::string_view data_type_code(const CellValue& value) noexcept;

}  // namespace tabulon
