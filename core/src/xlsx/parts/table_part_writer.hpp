// The table part of one table: its range, columns (with totals-row functions and labels),
// filter and style.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report_objects.hpp"

namespace tabulon::xlsx {

struct TableColumnPlan {
    std::string header;
    std::string total_function;  // the vocabulary's name ("sum", "count_nums", ...); empty: none
    std::string total_label;
};

struct TablePlan {
    std::uint32_t id = 0;
    std::string name;
    CellArea area;
    bool header_row = true;
    bool totals_row = false;
    bool autofilter = true;
    bool banded_rows = true;
    bool banded_columns = false;
    std::string style;  // empty: no table style
    std::vector<TableColumnPlan> columns;
};

std::string table_part_xml(const TablePlan& table);

// The file's name of a totals-row function and the SUBTOTAL code that computes it;
// nullptr / 0 for a name the vocabulary lacks.
const char* total_function_file_name(std::string_view name) noexcept;
int total_function_code(std::string_view name) noexcept;
// The vocabulary's name of a file's totals-row function, or an empty view.
std::string_view total_function_name(std::string_view file_name) noexcept;

}  // namespace tabulon::xlsx
