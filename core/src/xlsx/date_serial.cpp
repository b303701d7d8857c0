/*
 * Converts between DateTime values and 1900/1904-system serials, and parses ISO 8601 date-times
 * and durations. `days_from_civil` turns a Gregorian date into days since 1970-01-01, and both
 * `date_serial` and the text parsers build on it. `date_from_serial` goes back through std::chrono
 * calendar types. The date-time parser reads fixed-width digit fields with `digits_at`, gathers a
 * time and zone into a Clock, and `set_utc` folds the zone offset into the day. `date_from_serial`
 * and `parse_clock` round to the millisecond, while `date_serial` keeps nanoseconds in the
 * fraction.
 */
#include "xlsx/date_serial.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace tabulon::xlsx {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) noexcept {
    // January and February count as months 13 and 14 of the year before, so a leap day falls at
    // the end of the counted year. The era is a 400-year cycle, found by floor division so
    // negative years work too.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // This is the day of the year counted from 1 March. March 1 gives (0+2)/5+0 = 0, and January 1
    // (m+9 = 10) gives 1532/5 = 306.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr std::int64_t kMillisecondsPerDay = 86'400'000;

}  // namespace

std::optional<double> date_serial(const DateTime& v) noexcept {
    if (v.year < 1900 || v.year > 9999) return std::nullopt;
    // Counted from 1899-12-30, 1900-03-01 is day 61, which matches its serial. Earlier dates come
    // out one too high: 1900-01-01 is day 2 and becomes serial 1, and 1900-02-28 is day 60 and
    // becomes 59. This leaves serial 60 unused, as the phantom 29 February.
    static const std::int64_t epoch = days_from_civil(1899, 12, 30);
    std::int64_t days = days_from_civil(v.year, v.month, v.day) - epoch;
    if (days < 61) --days;  // before 1900-03-01
    const std::int64_t seconds = std::int64_t{v.hour} * 3600 + v.minute * 60 + v.second;  // a leap second may reach 86400
    // For example, 12:00:00 gives 43200/86400 = 0.5.
    const double fraction = (static_cast<double>(seconds) + v.nanosecond / 1e9) / 86400.0;
    const double serial = static_cast<double>(days) + fraction;
    if (serial >= 2958466.0) return std::nullopt;  // past 9999-12-31 23:59:59.999...
    return serial;
}



bool date_from_serial(double serial, bool date1904, DateTime& out) noexcept {
    // The negated comparison rejects NaN as well as negative values.
    if (!(serial >= 0.0) || serial >= 2958466.0) return false;
    auto day = static_cast<std::int64_t>(std::floor(serial));
    // For example, 0.5 of a day rounds to 43,200,000 ms, which is 12:00:00.
    std::int64_t ms = std::llround((serial - static_cast<double>(day)) * static_cast<double>(kMillisecondsPerDay));
    using namespace std::chrono;
    // The base is chosen by the day the serial lies in; a rounding that reaches midnight
    // carries into the next calendar day, so 59.99999999999 (28 February 1900, just
    // before midnight) becomes 1 March, not the phantom 29 February.
    sys_days base;
    // The 1904 system counts from 1904-01-01. In the 1900 system, days below 60 count from
    // 1899-12-31 (so 1 is 1900-01-01 and 59 is 1900-02-28), while day 60 and later count from
    // 1899-12-30 (61 is 1900-03-01, and 60 falls back to 28 February).
    if (date1904) base = sys_days{year{1904} / January / 1};
    else if (day >= 60) base = sys_days{year{1899} / December / 30};
    else base = sys_days{year{1899} / December / 31};
    if (ms >= kMillisecondsPerDay) {
        ++day;
        ms -= kMillisecondsPerDay;
    }
    const year_month_day date{base + days{day}};
    // The midnight carry can move a serial just under the limit into the year 10000, which is
    // rejected here.
    if (int(date.year()) > 9999) return false;
    out.year = int(date.year());
    out.month = static_cast<std::uint8_t>(unsigned(date.month()));
    out.day = static_cast<std::uint8_t>(unsigned(date.day()));
    // After the carry, ms is below 86,400,000, so the hour is at most 23.
    out.hour = static_cast<std::uint8_t>(ms / 3'600'000);
    out.minute = static_cast<std::uint8_t>(ms / 60'000 % 60);
    out.second = static_cast<std::uint8_t>(ms / 1000 % 60);
    out.nanosecond = static_cast<std::uint32_t>(ms % 1000) * 1'000'000u;
    return true;
}

namespace {

struct Clock {
    unsigned hour = 0, minute = 0, second = 0, nanos = 0;
    int offset_minutes = 0;  // east of UTC
};

// Reads exactly `width` ASCII digits starting at `at`. It fails if the text is too short or any
// character is not a digit.
bool digits_at(std::string_view text, std::size_t at, std::size_t width, unsigned& value) noexcept {
    if (text.size() < at + width) return false;
    value = 0;
    for (std::size_t k = 0; k < width; ++k) {
        const char c = text[at + k];
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

// "HH:MM[:SS[.fff…]]" and an optional "Z", "±HH", "±HHMM" or "±HH:MM", from `at` to the
// end of `text`. The fraction is rounded to the millisecond, as serials are.
bool parse_clock(std::string_view text, std::size_t at, Clock& out) noexcept {
    // The length check guarantees that the ':' at at+2 exists before it is read.
    if (!digits_at(text, at, 2, out.hour) || text.size() < at + 5 || text[at + 2] != ':' ||
        !digits_at(text, at + 3, 2, out.minute))
        return false;
    at += 5;
    if (at < text.size() && text[at] == ':') {
        if (!digits_at(text, at + 1, 2, out.second)) return false;
        at += 3;
        if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
            ++at;
            // Fraction digits are weighted from 10^8 ns downward, and the scale reaches 0 after
            // the ninth digit, so any further digits are consumed but add nothing. For example,
            // ".25" gives 250,000,000.
            unsigned scale = 100'000'000;
            const std::size_t first = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                out.nanos += static_cast<unsigned>(text[at] - '0') * scale;
                scale /= 10;
                ++at;
            }
            if (at == first) return false;
        }
    }
    if (at < text.size() && text[at] == 'Z') {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int sign = text[at] == '-' ? -1 : 1;
        unsigned oh = 0, om = 0;
        if (!digits_at(text, at + 1, 2, oh)) return false;
        at += 3;
        // The colon is optional, and minutes are read only when text remains, so "+05" means five
        // hours east.
        if (at < text.size() && text[at] == ':') ++at;
        if (at < text.size()) {
            if (!digits_at(text, at, 2, om)) return false;
            at += 2;
        }
        if (oh > 23 || om > 59) return false;
        out.offset_minutes = sign * static_cast<int>(oh * 60 + om);
    }
    // All of the text must be consumed, and a seconds value of 60 is refused here.
    if (at != text.size() || out.hour > 23 || out.minute > 59 || out.second > 59) return false;
    // Rounds to the nearest millisecond, so 123,456,789 ns becomes 123,000,000. A value like
    // 999,600,000 would round to a whole second and is held at 999 ms instead of carrying over.
    out.nanos = (out.nanos + 500'000) / 1'000'000 * 1'000'000;
    if (out.nanos >= 1'000'000'000u) out.nanos = 999'000'000;
    return true;
}

// Sets `out` to the date `day` (days since 1970-01-01) at the clock time moved to UTC.
bool set_utc(std::int64_t day, const Clock& clock, DateTime& out) noexcept {
    // Subtracting the offset turns local time into UTC: 01:30+02:00 gives 90 - 120 = -30 minutes.
    std::int64_t minutes = std::int64_t{clock.hour} * 60 + clock.minute - clock.offset_minutes;
    // Floor division carries whole days both ways: -30 minutes becomes day - 1 at 1410 minutes,
    // which is 23:30 on the day before.
    day += minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
    minutes -= (minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440)) * 1440;
    using namespace std::chrono;
    const year_month_day date{sys_days{days{day}}};
    if (!date.ok() || int(date.year()) < 0 || int(date.year()) > 9999) return false;
    out = DateTime{int(date.year()), clock.nanos, static_cast<std::uint8_t>(unsigned(date.month())),
                   static_cast<std::uint8_t>(unsigned(date.day())), static_cast<std::uint8_t>(minutes / 60),
                   static_cast<std::uint8_t>(minutes % 60), static_cast<std::uint8_t>(clock.second)};
    return true;
}

}  // namespace

bool parse_iso_date_time(std::string_view text, bool date1904, DateTime& out) noexcept {
    unsigned y, mo, d;
    // A colon at index 2 marks a bare time such as "13:45", since a date has a digit there and '-'
    // at index 4.
    if (text.size() >= 5 && text[2] == ':') {
        // A time of day alone lies on day 0 of the date system, as serials in [0, 1) do.
        Clock clock;
        if (!parse_clock(text, 0, clock)) return false;
        clock.offset_minutes = 0;  // a day-less time has no day to move into
        // These days are the ones serials in [0, 1) map to in `date_from_serial`: 1904-01-01, or
        // 1899-12-31 in the 1900 system.
        const std::int64_t day = date1904 ? days_from_civil(1904, 1, 1) : days_from_civil(1899, 12, 31);
        return set_utc(day, clock, out);
    }
    if (!digits_at(text, 0, 4, y) || text.size() < 10 || text[4] != '-' || !digits_at(text, 5, 2, mo) ||
        text[7] != '-' || !digits_at(text, 8, 2, d))
        return false;
    const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(y)}, std::chrono::month{mo},
                                           std::chrono::day{d}};
    // Rejects impossible dates such as 2023-02-30. The year has four digits, so it is at most
    // 9999.
    if (!date.ok()) return false;
    Clock clock;
    // Anything after the date must be 'T' followed by a clock that runs to the end of the text.
    if (text.size() > 10 && (text[10] != 'T' || !parse_clock(text, 11, clock))) return false;
    return set_utc(days_from_civil(y, mo, d), clock, out);
}

bool parse_iso_duration(std::string_view text, double& days) noexcept {
    // [-]P[nD][T[nH][nM][n[.f]S]] (weeks, months and years have no fixed length in days,
    // except weeks: nW).
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && text[at] == '-') negative = true, ++at;
    if (at >= text.size() || text[at] != 'P') return false;
    ++at;
    bool in_time = false, any = false;
    double total = 0;
    // 'T' may appear once. D and W are allowed only before it, and H, M and S only after it, so M
    // always means minutes and never months.
    while (at < text.size()) {
        if (text[at] == 'T') {
            if (in_time) return false;
            in_time = true;
            ++at;
            continue;
        }
        const std::size_t first = at;
        while (at < text.size() && ((text[at] >= '0' && text[at] <= '9') || text[at] == '.' || text[at] == ',')) ++at;
        // Each number must be followed by a unit letter, and numbers over 30 characters are
        // refused so they fit in `number` with its terminator.
        if (at == first || at >= text.size() || at - first > 30) return false;
        char number[32];
        for (std::size_t k = first; k < at; ++k) number[k - first] = text[k] == ',' ? '.' : text[k];
        number[at - first] = '\0';
        char* end = nullptr;
        // `strtod` must consume the whole copy, so "1.2.3" fails. A comma has already been turned
        // into a point.
        const double value = std::strtod(number, &end);
        if (end != number + (at - first)) return false;
        const char unit = text[at++];
        // Each part is converted to days: "P1DT12H" is 1 + 12/24 = 1.5, and "PT24H0M0.000S" is 1.
        if (!in_time && unit == 'D') total += value;
        else if (!in_time && unit == 'W') total += value * 7;
        else if (in_time && unit == 'H') total += value / 24;
        else if (in_time && unit == 'M') total += value / 1440;
        else if (in_time && unit == 'S') total += value / 86400;
        else return false;
        any = true;
    }
    // A bare "P" or "PT" has no parts and is refused, as is a total that overflows to infinity.
    if (!any || !std::isfinite(total)) return false;
    days = negative ? -total : total;
    return true;
}

}  // namespace tabulon::xlsx
