// One cell format as the styles part expresses it: font, fill, borders, alignment,
// protection and number format, with colours as 0xRRGGBB. The writer turns it into the
// part's lists, the reader resolves each of the part's cell formats into one. The names
// tables give each enumerator the name the file uses; the bindings map the public
// vocabulary onto them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tabulon::xlsx {

enum class Underline : std::uint8_t { None, Single, Double, SingleAccounting, DoubleAccounting };
enum class FontScript : std::uint8_t { None, Superscript, Subscript };
// Pattern::None means "no pattern given": a bg_color alone then makes a solid fill.
enum class Pattern : std::uint8_t {
    None, Solid, MediumGray, DarkGray, LightGray, DarkHorizontal, DarkVertical, DarkDown, DarkUp, DarkGrid,
    DarkTrellis, LightHorizontal, LightVertical, LightDown, LightUp, LightGrid, LightTrellis, Gray125, Gray0625
};
enum class BorderStyle : std::uint8_t {
    None, Thin, Medium, Dashed, Dotted, Thick, Double, Hair, MediumDashed, DashDot, MediumDashDot, DashDotDot,
    MediumDashDotDot, SlantDashDot
};
enum class DiagonalType : std::uint8_t { None, Up, Down, Both };
enum class HorizontalAlign : std::uint8_t { None, General, Left, Center, Right, Fill, Justify, CenterAcross, Distributed };
enum class VerticalAlign : std::uint8_t { None, Top, Center, Bottom, Justify, Distributed };

// File names by enumerator value; index 0 (None) is "".
std::span<const std::string_view> underline_names() noexcept;
std::span<const std::string_view> pattern_names() noexcept;
std::span<const std::string_view> border_style_names() noexcept;
std::span<const std::string_view> horizontal_align_names() noexcept;
std::span<const std::string_view> vertical_align_names() noexcept;

// The enumerator whose file name is `name`; false when there is none.
template <class Enum>
bool enum_from_name(std::span<const std::string_view> names, std::string_view name, Enum& out) noexcept {
    for (std::size_t i = 1; i < names.size(); ++i)
        if (names[i] == name) {
            out = static_cast<Enum>(i);
            return true;
        }
    return false;
}

struct BorderSide {
    BorderStyle style = BorderStyle::None;
    std::optional<std::uint32_t> color;
    friend bool operator==(const BorderSide&, const BorderSide&) = default;
};

struct CellFormat {
    // font
    bool bold = false;
    bool italic = false;
    Underline underline = Underline::None;
    bool strikeout = false;
    FontScript script = FontScript::None;
    std::string font_name;  // empty: the default font
    double font_size = 0;   // 0: the default size
    std::optional<std::uint32_t> font_color;
    // fill
    Pattern pattern = Pattern::None;
    std::optional<std::uint32_t> fg_color;
    std::optional<std::uint32_t> bg_color;
    // borders; `border`/`border_color` give every side without a style of its own
    BorderStyle border = BorderStyle::None;
    std::optional<std::uint32_t> border_color;
    BorderSide left, right, top, bottom, diagonal;
    DiagonalType diag_type = DiagonalType::None;
    // alignment
    HorizontalAlign align = HorizontalAlign::None;
    VerticalAlign valign = VerticalAlign::None;
    bool wrap = false;
    std::int16_t rotation = 0;  // -90..90, or 255 for stacked text
    std::uint8_t indent = 0;
    bool shrink = false;
    // protection
    bool locked = true;
    bool hidden = false;
    // number format; empty: General (date-time cells: the default date-time format)
    std::string num_format;

    friend bool operator==(const CellFormat&, const CellFormat&) = default;

    // A side as written: its own style, else the all-sides one.
    BorderSide side(const BorderSide& own) const {
        if (own.style != BorderStyle::None) return {own.style, own.color ? own.color : border_color};
        return {border, border == BorderStyle::None ? std::nullopt : border_color};
    }
    bool has_font() const noexcept {
        return bold || italic || underline != Underline::None || strikeout || script != FontScript::None ||
               !font_name.empty() || font_size > 0 || font_color.has_value();
    }
    bool has_fill() const noexcept { return pattern != Pattern::None || bg_color.has_value(); }
    bool has_border() const noexcept {
        return border != BorderStyle::None || left.style != BorderStyle::None || right.style != BorderStyle::None ||
               top.style != BorderStyle::None || bottom.style != BorderStyle::None ||
               (diag_type != DiagonalType::None && diagonal.style != BorderStyle::None);
    }
    bool has_alignment() const noexcept {
        return align != HorizontalAlign::None || valign != VerticalAlign::None || wrap || rotation != 0 || indent != 0 ||
               shrink;
    }
    bool has_protection() const noexcept { return !locked || hidden; }
};

// The built-in number format with this id, or "" for none known (General is id 0).
std::string_view builtin_number_format(std::uint32_t id) noexcept;
// The id of a built-in code that means the same in every locale, or nothing.
std::optional<std::uint32_t> builtin_number_format_id(std::string_view code) noexcept;

}  // namespace tabulon::xlsx
