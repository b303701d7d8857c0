// The styles part read into resolved formats. Each cell format (the `s` index of a cell)
// becomes a CellFormat with its font, fill, border, alignment, protection and number
// format, colours resolved to RGB: indexed colours through the part's own palette or the
// default one, theme colours through the theme part's colour scheme (or the default
// theme) with their tint applied. Differential formats (conditional formatting) are read
// apart and never touch the cell formats. A cell format shows numbers as dates or times
// when its number format is a built-in date/time format (ids 14-22, 45-47) or a custom
// code with date or time letters outside quoted text, escapes and [...] sections.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "result.hpp"
#include "xlsx/parts/cell_format.hpp"

namespace tabulon::xlsx {

struct CellFormats {
    std::vector<bool> is_date;           // by cell format index
    std::vector<CellFormat> formats;     // by cell format index, resolved
    // By cell format index: 0 when the format equals the default (index 0), else one plus
    // the first index whose resolved format is equal (the style number of "xf<N>").
    std::vector<std::uint32_t> style_numbers;
    std::vector<CellFormat> differential;  // <dxfs>, by index

    bool date(std::size_t index) const noexcept { return index < is_date.size() && is_date[index]; }
    std::uint32_t style_number(std::size_t index) const noexcept {
        return index < style_numbers.size() ? style_numbers[index] : 0;
    }
    // The default format: cell format 0, or an empty format without one.
    const CellFormat& base() const noexcept {
        static const CellFormat kEmpty;
        return formats.empty() ? kEmpty : formats.front();
    }
};

// `theme` is the theme part's XML, or empty without one.
[[nodiscard]] Result<CellFormats> read_styles(std::string_view xml, std::string_view part, std::string_view theme = {});

// The colour scheme of a theme part, by theme colour index (light 1, dark 1, light 2,
// dark 2, accents 1-6, hyperlink, followed hyperlink); the default theme's for colours it
// lacks. Malformed XML gives the default scheme.
std::vector<std::uint32_t> read_theme_colors(std::string_view theme);

// An RGB colour with a tint in [-1, 1] applied to its lightness.
std::uint32_t apply_tint(std::uint32_t rgb, double tint) noexcept;

}  // namespace tabulon::xlsx
