#include "xlsx/date_serial.hpp"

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

}  // namespace tabulon::xlsx
