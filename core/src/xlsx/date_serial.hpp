// Date-times as spreadsheet serial numbers in the 1900 date system: days since
// 1899-12-30 plus the fraction of the day, where serials before 1900-03-01 are one lower
// to follow the system's phantom 1900-02-29. Dates outside 1900-01-01..9999-12-31 have
// no serial.
#pragma once

#include <optional>

#include "cell_value.hpp"

namespace tabulon::xlsx {

std::optional<double> date_serial(const DateTime& value) noexcept;

}  // namespace tabulon::xlsx
