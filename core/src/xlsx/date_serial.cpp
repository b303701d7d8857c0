#include "xlsx/date_serial.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>

namespace tabulon::xlsx {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) noexcept {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr std::int64_t kMillisecondsPerDay = 86'400'000;

}  // namespace

std::optional<double> date_serial(const DateTime& v) noexcept {
    if (v.year < 1900 || v.year > 9999) return std::nullopt;
    static const std::int64_t epoch = days_from_civil(1899, 12, 30);
    std::int64_t days = days_from_civil(v.year, v.month, v.day) - epoch;
    if (days < 61) --days;  // before 1900-03-01
    const std::int64_t seconds = std::int64_t{v.hour} * 3600 + v.minute * 60 + v.second;  // a leap second may reach 86400
    const double fraction = (static_cast<double>(seconds) + v.nanosecond / 1e9) / 86400.0;
    const double serial = static_cast<double>(days) + fraction;
    if (serial >= 2958466.0) return std::nullopt;  // past 9999-12-31 23:59:59.999...
    return serial;
}



bool date_from_serial(double serial, bool date1904, DateTime& out) noexcept {
    if (!(serial >= 0.0) || serial >= 2958466.0) return false;
    auto day = static_cast<std::int64_t>(std::floor(serial));
    std::int64_t ms = std::llround((serial - static_cast<double>(day)) * static_cast<double>(kMillisecondsPerDay));
    if (ms >= kMillisecondsPerDay) {
        ++day;
        ms -= kMillisecondsPerDay;
    }
    using namespace std::chrono;
    sys_days base;
    if (date1904) base = sys_days{year{1904} / January / 1};
    else if (day >= 60) base = sys_days{year{1899} / December / 30};
    else base = sys_days{year{1899} / December / 31};
    const year_month_day date{base + days{day}};
    if (int(date.year()) > 9999) return false;
    out.year = int(date.year());
    out.month = static_cast<std::uint8_t>(unsigned(date.month()));
    out.day = static_cast<std::uint8_t>(unsigned(date.day()));
    out.hour = static_cast<std::uint8_t>(ms / 3'600'000);
    out.minute = static_cast<std::uint8_t>(ms / 60'000 % 60);
    out.second = static_cast<std::uint8_t>(ms / 1000 % 60);
    out.nanosecond = static_cast<std::uint32_t>(ms % 1000) * 1'000'000u;
    return true;
}

bool parse_iso_date_time(std::string_view text, DateTime& out) noexcept {
    auto digits = [&](std::size_t at, std::size_t width, unsigned& value) {
        if (text.size() < at + width) return false;
        value = 0;
        for (std::size_t k = 0; k < width; ++k) {
            const char c = text[at + k];
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        return true;
    };
    unsigned y, mo, d, h = 0, mi = 0, s = 0, nanos = 0;
    if (!digits(0, 4, y) || text.size() < 10 || text[4] != '-' || !digits(5, 2, mo) || text[7] != '-' ||
        !digits(8, 2, d))
        return false;
    std::size_t at = 10;
    if (text.size() > at) {
        if (text[at] != 'T' || !digits(at + 1, 2, h) || text.size() < at + 9 || text[at + 3] != ':' ||
            !digits(at + 4, 2, mi) || text[at + 6] != ':' || !digits(at + 7, 2, s))
            return false;
        at += 9;
        if (at < text.size() && text[at] == '.') {
            ++at;
            unsigned scale = 100'000'000;
            const std::size_t first = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                nanos += static_cast<unsigned>(text[at] - '0') * scale;
                scale /= 10;
                ++at;
            }
            if (at == first) return false;
        }
        if (at < text.size() && text[at] == 'Z') ++at;
        if (at != text.size()) return false;
    }
    const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(y)}, std::chrono::month{mo},
                                           std::chrono::day{d}};
    if (!date.ok() || h > 23 || mi > 59 || s > 59) return false;
    // Milliseconds, as for serials.
    nanos = (nanos + 500'000) / 1'000'000 * 1'000'000;
    if (nanos >= 1'000'000'000u) nanos = 999'000'000;
    out = DateTime{static_cast<std::int32_t>(y), nanos, static_cast<std::uint8_t>(mo), static_cast<std::uint8_t>(d),
                   static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(mi), static_cast<std::uint8_t>(s)};
    return true;
}

}  // namespace tabulon::xlsx
