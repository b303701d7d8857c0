// Column widths that fit their cells: the width, in the character units column widths
// use, of a value as a number format shows it in a font of some size. Approximate, as
// spreadsheet programs' own optimal widths are: characters are counted (East Asian wide
// ones twice), scaled by the font size, plus the cell margins; numbers are laid out by the
// first section of their format (digits, grouping, decimals, percent, literal text), dates
// by the length of their format.
#pragma once

#include <cstdint>
#include <string_view>

#include "cell_value.hpp"

namespace tabulon {

struct FitFormat {
    std::string_view num_format;  // empty: General (date-times: yyyy-mm-dd hh:mm:ss)
    double font_size = 11;
    bool bold = false;
    bool wrap = false;  // text is measured by its longest line
};

// The column width that shows `value` whole.
double fitting_width(const CellValue& value, const FitFormat& format);

}  // namespace tabulon
