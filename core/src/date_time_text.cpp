/*
 * Formats a DateTime as text in a buffer the caller supplies. The year goes through put_padded
 * with at least four digits and a sign when it is outside 0..9999. Each other field goes through
 * put2 as exactly two digits, with the given separator between the date and the time, and the
 * fraction is written only when it is not zero.
 */
#include "date_time_text.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace tabulon::detail {

namespace {

char* put2(char* out, unsigned value) noexcept {
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
    return out + 2;
}

// Pads on the left with zeros up to width but never cuts a longer number, so 7 at width 4 gives
// "0007" and 12345 gives "12345".
char* put_padded(char* out, std::uint64_t value, int width) noexcept {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const int length = static_cast<int>(end - digits);
    for (int i = length; i < width; ++i) *out++ = '0';
    std::memcpy(out, digits, static_cast<std::size_t>(length));
    return out + length;
}

}  // namespace

std::size_t write_date_time(const DateTime& value, char separator, char* out) noexcept {
    char* p = out;
    const std::int64_t year = value.year;
    if (year >= 0 && year <= 9999) {
        p = put_padded(p, static_cast<std::uint64_t>(year), 4);
    } else {
        *p++ = year < 0 ? '-' : '+';
        // Year -45 writes "-0045" and year 12000 writes "+12000".
        p = put_padded(p, static_cast<std::uint64_t>(year < 0 ? -year : year), 4);
    }
    *p++ = '-';
    p = put2(p, value.month);
    *p++ = '-';
    p = put2(p, value.day);
    *p++ = separator;
    p = put2(p, value.hour);
    *p++ = ':';
    p = put2(p, value.minute);
    *p++ = ':';
    p = put2(p, value.second);
    const std::uint32_t ns = value.nanosecond;
    if (ns != 0) {
        *p++ = '.';
        // Picks the shortest width that drops only zeros: 500000000 gives ".500", 120000 gives
        // ".000120" and 7 gives ".000000007".
        if (ns % 1'000'000 == 0)
            p = put_padded(p, ns / 1'000'000, 3);
        else if (ns % 1'000 == 0)
            p = put_padded(p, ns / 1'000, 6);
        else
            p = put_padded(p, ns, 9);
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace tabulon::detail
