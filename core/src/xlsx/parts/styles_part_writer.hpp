// The formats a book is written with and the styles part that declares them. Cell
// format 0 is the default and 1 the default date-time format; every style id of the
// caller's mapping gets one format, plus a second for date-time cells when the style
// sets no number format of its own. Style ids are sorted, so the part does not depend
// on the order the mapping was given in. Built-in number format codes are written as
// their built-in ids.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "xlsx/parts/cell_format.hpp"

namespace tabulon::xlsx {

inline constexpr std::string_view kDefaultDateTimeFormat = "yyyy-mm-dd hh:mm:ss";

struct FormatIds {
    std::uint32_t plain = 0;      // for every value but a date-time
    std::uint32_t date_time = 1;  // for date-time values
};

class StyleTable {
public:
    // No mapping: style ids of cells are ignored.
    StyleTable() = default;
    explicit StyleTable(std::vector<std::pair<std::string, CellFormat>> styles);

    bool enabled() const noexcept { return enabled_; }
    // The formats of a style id, or nullptr when the mapping lacks it.
    const FormatIds* find(std::string_view style_id) const;
    // The properties of a style id, or nullptr when the mapping lacks it.
    const CellFormat* format_of(std::string_view style_id) const;
    // Registers a differential format (conditional formats) for the part's <dxfs>;
    // returns its index there. Equal formats share one index.
    std::uint32_t add_differential(const CellFormat& format);
    // The complete styles part.
    std::string styles_xml() const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept;
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
    };

    bool enabled_ = false;
    std::vector<std::pair<std::string, CellFormat>> styles_;  // sorted by id
    boost::unordered_flat_map<std::string, FormatIds, Hash, Equal> ids_;
    std::vector<CellFormat> differential_;
};

// A differential format as a <dxf> element: only what the format sets (font, number
// format, fill, alignment, protection, border), appended to `out`. A custom number
// format gets `custom_number_format_id` (164 or above; a built-in code its built-in id).
void append_dxf_xml(const CellFormat& format, std::string& out, std::uint32_t custom_number_format_id = 164);
std::string dxf_xml(const CellFormat& format, std::uint32_t custom_number_format_id = 164);

}  // namespace tabulon::xlsx
