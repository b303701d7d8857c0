// The formats a book is written with and the styles part that declares them. Cell
// format 0 is the default and 1 the default date-time format; every style id of the
// caller's mapping gets one format, plus a second for date-time cells when the style
// sets no number format of its own. Style ids are sorted, so the part does not depend
// on the order the mapping was given in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

namespace tabulon::xlsx {

inline constexpr std::string_view kDefaultDateTimeFormat = "yyyy-mm-dd hh:mm:ss";

enum class HorizontalAlign : std::uint8_t { None, Left, Center, Right };
enum class VerticalAlign : std::uint8_t { None, Top, Center, Bottom };
enum class BorderStyle : std::uint8_t { None, Thin, Medium, Thick };

// One style's properties; colours are 0xRRGGBB. Checked by the caller.
struct CellFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool wrap = false;
    std::string font_name;  // empty: the default font
    double font_size = 0;   // 0: the default size
    std::optional<std::uint32_t> font_color;
    std::optional<std::uint32_t> bg_color;
    std::string num_format;  // empty: General (date-time cells: kDefaultDateTimeFormat)
    HorizontalAlign align = HorizontalAlign::None;
    VerticalAlign valign = VerticalAlign::None;
    BorderStyle border = BorderStyle::None;
    std::optional<std::uint32_t> border_color;
};

// A differential format (what conditional formats apply): font, fill, border and number
// format of `format`, as one <dxf> element; its number format, if any, gets the id given
// (one the cell formats do not use).
void append_dxf(const CellFormat& format, std::uint32_t num_format_id, std::string& out);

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
    // The complete styles part; `dxf_styles` (ids this table has) become the differential
    // formats 0, 1, ... in that order.
    std::string styles_xml(const std::vector<std::string>& dxf_styles = {}) const;
    // The style's properties, or nullptr when the mapping lacks it.
    const CellFormat* format(std::string_view style_id) const;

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
};

}  // namespace tabulon::xlsx
