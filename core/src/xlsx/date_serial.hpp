// Spreadsheet date serials: days since the workbook's epoch with the time as the fraction.
// The 1900 system counts a 29 February 1900 that never was (serial 60), so serials below
// 61 lie one day later than a plain count from 30 December 1899 gives; serials in
// [0, 1) are times of day on 31 December 1899 ("day 0"). The 1904 system starts at
// 1 January 1904. Dates outside 1900-01-01..9999-12-31 have no 1900-system serial.
#pragma once

#include <optional>
#include <string_view>

#include "cell_value.hpp"

namespace tabulon::xlsx {

// The 1900-system serial of a date-time, written by the .xlsx writer.
std::optional<double> date_serial(const DateTime& value) noexcept;

// False for a negative, non-finite or too large serial (after 9999-12-31). Results are
// rounded to the millisecond.
bool date_from_serial(double serial, bool date1904, DateTime& out) noexcept;

// The text of a cell of type "d": "YYYY-MM-DD", optionally followed by "THH:MM[:SS[.f]]"
// and a zone ("Z", "+HH:MM"; the result is moved to UTC); or a time of day alone, which
// lies on day 0 of the date system as serials in [0, 1) do.
bool parse_iso_date_time(std::string_view text, bool date1904, DateTime& out) noexcept;

// An ISO 8601 duration ("PT24H0M0.000S", "P1DT2H") as its length in days.
bool parse_iso_duration(std::string_view text, double& days) noexcept;

}  // namespace tabulon::xlsx
