/*
 * Reads a workbook's styles part in two passes. run() streams the XML once and stores fonts,
 * fills, borders, cell formats, differential formats, custom number format codes and an indexed
 * palette as raw records that still point at each other by index. resolve() then joins each cell
 * format to its font, fill and border records and turns every colour into RGB, using the palette,
 * the theme scheme from read_theme_colors and apply_tint. The parser knows which section and which
 * item an element belongs to from its depth, and each nested element updates the record appended
 * last. run() must succeed before resolve() is called, and read_styles does the two in that order.
 */
#include "xlsx/parts/styles_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include <boost/unordered/unordered_flat_map.hpp>

#include "number_format_code.hpp"
#include "xlsx/parts/styles_part_writer.hpp"
#include "xlsx/xml/xml_scanner.hpp"

namespace tabulon::xlsx {

namespace {

// Far beyond the 64,000 formats a spreadsheet application keeps; bounds the memory a
// hostile part can claim.
constexpr std::size_t kMaxItems = std::size_t{1} << 20;

// True for ids 14-22 and 45-47. resolve checks custom_ first, so this decides only ids that no
// <numFmt> redefines.
bool builtin_date(unsigned id) noexcept { return (id >= 14 && id <= 22) || (id >= 45 && id <= 47); }

// Succeeds only when from_chars parses and consumes every character, so "12px", " 12" and empty
// text are all rejected.
template <class T>
bool parse_number(std::string_view text, T& out) noexcept {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

// For example, "FF4472C4" loses its first two digits and gives 0x4472C4. Any length other than 6
// or 8, or any non-hex digit, fails.
bool parse_hex_rgb(std::string_view text, std::uint32_t& rgb) noexcept {
    // "AARRGGBB" (the usual form) or "RRGGBB"; the alpha is ignored.
    if (text.size() == 8) text.remove_prefix(2);
    if (text.size() != 6) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + 6, rgb, 16);
    return ec == std::errc{} && end == text.data() + 6;
}

// Indexed colours 0-63. These are used when the part has no <colors> palette or when an index lies
// beyond the palette it gives.
constexpr std::uint32_t kDefaultPalette[64] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  // 0-7
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  // 8-15
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};

// Light 1, dark 1, light 2, dark 2, accents 1-6, hyperlink, followed hyperlink.
constexpr std::uint32_t kDefaultTheme[12] = {0xFFFFFF, 0x000000, 0xEEECE1, 0x1F497D, 0x4F81BD, 0xC0504D,
                                             0x9BBB59, 0x8064A2, 0x4BACC6, 0xF79646, 0x0000FF, 0x800080};

// A colour as written, before resolution. `value` is an RGB value, a palette index or a theme
// index, depending on `kind`. None means the colour is absent or unparsable, and resolve_color
// turns None into no colour.
struct RawColor {
    enum class Kind : std::uint8_t { None, Rgb, Indexed, Theme } kind = Kind::None;
    std::uint32_t value = 0;
    double tint = 0;
};

// Only the first of rgb, theme and indexed that is present counts. If its value fails to parse,
// the colour stays None even when a later attribute would have parsed. A tint is read only for a
// usable colour: a non-finite tint is ignored, and tint="-1.5" is clamped to -1.
RawColor read_color(const XmlScanner& scanner) {
    RawColor color;
    std::string_view raw;
    if (scanner.attribute("rgb", raw)) {
        if (parse_hex_rgb(raw, color.value)) color.kind = RawColor::Kind::Rgb;
    } else if (scanner.attribute("theme", raw)) {
        if (parse_number(raw, color.value)) color.kind = RawColor::Kind::Theme;
    } else if (scanner.attribute("indexed", raw)) {
        if (parse_number(raw, color.value)) color.kind = RawColor::Kind::Indexed;
    }
    if (color.kind != RawColor::Kind::None && scanner.attribute("tint", raw)) {
        double tint = 0;
        if (parse_number(raw, tint) && std::isfinite(tint)) color.tint = std::clamp(tint, -1.0, 1.0);
    }
    return color;
}

// Every field keeps its default unless a valid child element sets it; `size` stays 0 when no
// usable <sz> is given.
struct RawFont {
    bool bold = false, italic = false, strikeout = false;
    Underline underline = Underline::None;
    FontScript script = FontScript::None;
    std::string name;
    double size = 0;
    RawColor color;
};

// pattern_given separates a missing patternType from an explicit one. apply_fill needs this
// because a differential fill without a patternType is treated as solid.
struct RawFill {
    Pattern pattern = Pattern::None;
    bool pattern_given = false;
    RawColor fg, bg;
};

struct RawSide {
    BorderStyle style = BorderStyle::None;
    RawColor color;
};

// up and down come from the diagonalUp and diagonalDown attributes of the border element. The
// diagonal side is applied only when at least one of them is set.
struct RawBorder {
    RawSide left, right, top, bottom, diagonal;
    bool up = false, down = false;
};

// rotation is degrees above the horizontal, negative for angles below it, or 255 for stacked text.
// Explicit default alignments are stored as None.
struct RawAlignment {
    HorizontalAlign align = HorizontalAlign::None;
    VerticalAlign valign = VerticalAlign::None;
    bool wrap = false, shrink = false;
    std::int16_t rotation = 0;
    std::uint8_t indent = 0;
};

// locked defaults to true, so an xf without a <protection> child resolves as locked and not
// hidden.
struct RawProtection {
    bool locked = true, hidden = false;
};

// font, fill and border are indexes into the parser's lists. They are not checked here; resolve
// skips any index that is out of range.
struct RawXf {
    unsigned num_format = 0;
    std::uint32_t font = 0, fill = 0, border = 0;
    RawAlignment alignment;
    RawProtection protection;
};

// Each member is engaged only when the dxf has that child element, so resolve applies only the
// parts the differential format names.
struct RawDxf {
    std::optional<RawFont> font;
    std::optional<std::string> num_format;
    std::optional<RawFill> fill;
    std::optional<RawBorder> border;
    std::optional<RawAlignment> alignment;
    std::optional<RawProtection> protection;
};

// "1", "true" (or the element without val) are true.
bool flag_value(const XmlScanner& scanner, std::string_view attribute = "val") {
    std::string_view raw;
    if (!scanner.attribute(attribute, raw)) return true;
    return raw == "1" || raw == "true";
}

// Returns `absent` when the attribute is missing, and otherwise applies the same "1"/"true" test
// as flag_value.
bool flag_attribute(const XmlScanner& scanner, std::string_view attribute, bool absent) {
    std::string_view raw;
    if (!scanner.attribute(attribute, raw)) return absent;
    return raw == "1" || raw == "true";
}

// Example: textRotation 135 gives 90 - 135 = -45. Values of 181-254, or above 255, leave the
// rotation at 0.
RawAlignment read_alignment(const XmlScanner& scanner) {
    RawAlignment a;
    std::string_view raw;
    if (scanner.attribute("horizontal", raw)) enum_from_name(horizontal_align_names(), raw, a.align);
    if (scanner.attribute("vertical", raw)) enum_from_name(vertical_align_names(), raw, a.valign);
    // The defaults stated explicitly look the same as no alignment, and read the same.
    if (a.align == HorizontalAlign::General) a.align = HorizontalAlign::None;
    if (a.valign == VerticalAlign::Bottom) a.valign = VerticalAlign::None;
    a.wrap = flag_attribute(scanner, "wrapText", false);
    a.shrink = flag_attribute(scanner, "shrinkToFit", false);
    unsigned value = 0;
    if (scanner.attribute("textRotation", raw) && parse_number(raw, value)) {
        // 91-180 are angles below the horizontal (90 - value); 255 is stacked text.
        if (value <= 90) a.rotation = static_cast<std::int16_t>(value);
        else if (value <= 180) a.rotation = static_cast<std::int16_t>(90 - static_cast<int>(value));
        else if (value == 255) a.rotation = 255;
    }
    // Capping at 250 keeps the value inside std::uint8_t before the cast, so large indents cannot
    // wrap around.
    if (scanner.attribute("indent", raw) && parse_number(raw, value)) a.indent = static_cast<std::uint8_t>(std::min(value, 250u));
    return a;
}

// A missing locked attribute gives true, and a missing hidden attribute gives false, matching
// RawProtection's defaults.
RawProtection read_protection(const XmlScanner& scanner) {
    return {flag_attribute(scanner, "locked", true), flag_attribute(scanner, "hidden", false)};
}

// The sections of the part that hold lists.
enum class Section : std::uint8_t { Other, NumFmts, Fonts, Fills, Borders, CellXfs, Dxfs, IndexedColors };

// Collects raw records while run() scans the part. resolve() turns those records into CellFormats,
// and the theme colours it stores are what resolve_color reads.
class StylesParser {
public:
    StylesParser(std::string_view xml, std::string_view part) : scanner_(xml), part_(part) {}
    std::optional<Error> run();
    CellFormats resolve(std::string_view theme);

private:
    std::optional<Error> start(std::string_view name);
    std::optional<std::uint32_t> resolve_color(const RawColor& color) const;
    void apply_font(CellFormat& f, const RawFont& font) const;
    void apply_fill(CellFormat& f, const RawFill& fill, bool differential) const;
    void apply_border(CellFormat& f, const RawBorder& border) const;
    static void apply_alignment(CellFormat& f, const RawAlignment& a);
    std::string number_format_code(unsigned id) const;
    Error too_many() const { return part_error(part_, "holds too many formats"); }

    XmlScanner scanner_;
    std::string_view part_;
    Section section_ = Section::Other;
    // Depth of the current top-level section element. When the scanner's depth falls below it, the
    // section has closed.
    std::size_t section_depth_ = 0;
    std::size_t item_depth_ = 0;  // depth of the current font/fill/border/xf/dxf element
    // A later <numFmt> with the same id replaces an earlier one.
    boost::unordered_flat_map<unsigned, std::string> custom_;  // numFmtId -> code
    std::vector<RawFont> fonts_;
    std::vector<RawFill> fills_;
    std::vector<RawBorder> borders_;
    std::vector<RawXf> xfs_;
    std::vector<RawDxf> dxfs_;
    // Empty unless the part has <colors>. resolve_color then falls back to kDefaultPalette.
    std::vector<std::uint32_t> palette_;
    // Filled only by resolve(), so resolve_color gives no theme colours before resolve() runs.
    std::vector<std::uint32_t> theme_;
    // A buffer reused for entity-decoded attribute text; each use clears it first.
    std::string decoded_;
    RawSide* side_ = nullptr;  // the border side whose colour comes next
    bool fill_fg_ = false, fill_bg_ = false;
};

// Stops at the first scanner failure or the first error from start(). End tags are used only to
// notice when a section closes, so that later elements are not credited to it.
std::optional<Error> StylesParser::run() {
    for (;;) {
        const XmlScanner::Token token = scanner_.next();
        if (token == XmlScanner::Token::Finished) return std::nullopt;
        if (token == XmlScanner::Token::Failed) return xml_error(part_, scanner_);
        if (token == XmlScanner::Token::End) {
            if (section_ != Section::Other && scanner_.depth() < section_depth_) section_ = Section::Other;
            continue;
        }
        if (token != XmlScanner::Token::Start) continue;
        if (auto error = start(scanner_.local_name())) return error;
    }
}

// Depth 2 holds the children of the root element. Each one resets the section, and an unknown
// element becomes Other so that all of its descendants are ignored.
std::optional<Error> StylesParser::start(std::string_view name) {
    const std::size_t depth = scanner_.depth();
    if (depth == 2) {
        section_ = Section::Other;
        section_depth_ = depth;
        if (name == "numFmts") section_ = Section::NumFmts;
        else if (name == "fonts") section_ = Section::Fonts;
        else if (name == "fills") section_ = Section::Fills;
        else if (name == "borders") section_ = Section::Borders;
        else if (name == "cellXfs") section_ = Section::CellXfs;
        else if (name == "dxfs") section_ = Section::Dxfs;
        else if (name == "colors") section_ = Section::IndexedColors;
        return std::nullopt;
    }
    if (section_ == Section::Other) return std::nullopt;
    std::string_view raw;

    // The items of each list: a new record at depth 3.
    if (depth == 3) {
        // Always 3 here. Deeper elements measure their level from it: 1 means a direct child of
        // the item.
        item_depth_ = depth;
        side_ = nullptr;  // it pointed into the previous item
        switch (section_) {
            case Section::NumFmts: {
                // Only this list defines cell number formats (a differential format's
                // <numFmt> is its own).
                unsigned id = 0;
                // A <numFmt> without a parsable numFmtId is skipped entirely.
                if (name != "numFmt" || !scanner_.attribute("numFmtId", raw) || !parse_number(raw, id)) break;
                decoded_.clear();
                if (scanner_.attribute("formatCode", raw) && !decode_xml_text(raw, decoded_, true))
                    return part_error(part_, "holds a malformed entity reference");
                // The size check comes before insertion, so the map stops growing once it reaches
                // kMaxItems.
                if (custom_.size() >= kMaxItems) return too_many();
                custom_[id] = decoded_;
                break;
            }
            case Section::Fonts:
                if (name != "font") break;
                if (fonts_.size() >= kMaxItems) return too_many();
                fonts_.emplace_back();
                break;
            case Section::Fills:
                if (name != "fill") break;
                if (fills_.size() >= kMaxItems) return too_many();
                fills_.emplace_back();
                break;
            case Section::Borders:
                if (name != "border") break;
                if (borders_.size() >= kMaxItems) return too_many();
                borders_.emplace_back();
                // The diagonal direction flags are attributes on <border> itself, not on its
                // <diagonal> child.
                borders_.back().up = flag_attribute(scanner_, "diagonalUp", false);
                borders_.back().down = flag_attribute(scanner_, "diagonalDown", false);
                break;
            case Section::CellXfs: {
                if (name != "xf") break;
                if (xfs_.size() >= kMaxItems) return too_many();
                RawXf& xf = xfs_.emplace_back();
                // A missing attribute leaves 0, which points at font, fill and border 0 and at
                // number format 0.
                if (scanner_.attribute("numFmtId", raw)) parse_number(raw, xf.num_format);
                if (scanner_.attribute("fontId", raw)) parse_number(raw, xf.font);
                if (scanner_.attribute("fillId", raw)) parse_number(raw, xf.fill);
                if (scanner_.attribute("borderId", raw)) parse_number(raw, xf.border);
                break;
            }
            case Section::Dxfs:
                if (name != "dxf") break;
                if (dxfs_.size() >= kMaxItems) return too_many();
                dxfs_.emplace_back();
                break;
            default: break;
        }
        return std::nullopt;
    }
    if (section_ == Section::IndexedColors) {
        // Only <rgbColor> elements at depth 4, under the depth-3 list, are kept, up to 4096 of
        // them. An entry that cannot be parsed is stored as 0, so later entries keep their indexed
        // positions.
        if (name == "rgbColor" && depth == 4 && palette_.size() < 4096) {
            std::uint32_t rgb = 0;
            palette_.push_back(scanner_.attribute("rgb", raw) && parse_hex_rgb(raw, rgb) ? rgb : 0);
        }
        return std::nullopt;
    }

    // Parts of an item: for a differential format, one level deeper.
    RawFont* font = nullptr;
    RawFill* fill = nullptr;
    RawBorder* border = nullptr;
    // Measured from the item. In a dxf, the child of the dxf's own font, fill or border is one
    // level deeper, and the count is brought back to 1 further down.
    std::size_t level = depth - item_depth_;  // 1: a direct child of the item
    // If no item has been appended yet, every pointer stays null and the element is ignored.
    if (section_ == Section::Fonts && !fonts_.empty()) font = &fonts_.back();
    else if (section_ == Section::Fills && !fills_.empty()) fill = &fills_.back();
    else if (section_ == Section::Borders && !borders_.empty()) border = &borders_.back();
    else if (section_ == Section::CellXfs && !xfs_.empty()) {
        // Only direct children of an xf are read. Anything nested deeper is ignored.
        if (level != 1) return std::nullopt;
        if (name == "alignment") xfs_.back().alignment = read_alignment(scanner_);
        else if (name == "protection") xfs_.back().protection = read_protection(scanner_);
        return std::nullopt;
    } else if (section_ == Section::Dxfs && !dxfs_.empty()) {
        RawDxf& dxf = dxfs_.back();
        // A direct child of the dxf engages its optional. The elements below it then fill that
        // record through the shared font, fill and border code.
        if (level == 1) {
            if (name == "font") dxf.font.emplace();
            else if (name == "fill") dxf.fill.emplace();
            else if (name == "border") {
                dxf.border.emplace();
                dxf.border->up = flag_attribute(scanner_, "diagonalUp", false);
                dxf.border->down = flag_attribute(scanner_, "diagonalDown", false);
            } else if (name == "alignment") dxf.alignment = read_alignment(scanner_);
            else if (name == "protection") dxf.protection = read_protection(scanner_);
            else if (name == "numFmt") {
                decoded_.clear();
                unsigned id = 0;
                // formatCode wins over numFmtId. With neither, num_format is still set, to an
                // empty string.
                if (scanner_.attribute("formatCode", raw)) {
                    if (!decode_xml_text(raw, decoded_, true)) return part_error(part_, "holds a malformed entity reference");
                } else if (scanner_.attribute("numFmtId", raw) && parse_number(raw, id)) {
                    decoded_.assign(builtin_number_format(id));
                }
                dxf.num_format = decoded_;
            }
            return std::nullopt;
        }
        // If the element sits under a dxf child that is not a font, fill or border, all three
        // pointers are null and nothing is recorded.
        font = dxf.font ? &*dxf.font : nullptr;
        fill = dxf.fill ? &*dxf.fill : nullptr;
        border = dxf.border ? &*dxf.border : nullptr;
        // After this step, <b> inside a dxf's <font> (depth 5) is handled like <b> inside
        // <fonts>/<font> (depth 4).
        --level;
    } else {
        return std::nullopt;
    }

    if (font && level == 1) {
        if (name == "b") font->bold = flag_value(scanner_);
        else if (name == "i") font->italic = flag_value(scanner_);
        else if (name == "strike") font->strikeout = flag_value(scanner_);
        else if (name == "u") {
            font->underline = Underline::Single;
            // A <u> element without val means a single underline.
            if (scanner_.attribute("val", raw) && !enum_from_name(underline_names(), raw, font->underline))
                font->underline = Underline::None;  // "none" or unknown
        } else if (name == "vertAlign") {
            // Any vertAlign value other than superscript or subscript, or none at all, gives
            // normal script.
            font->script = FontScript::None;
            if (scanner_.attribute("val", raw)) {
                if (raw == "superscript") font->script = FontScript::Superscript;
                else if (raw == "subscript") font->script = FontScript::Subscript;
            }
        } else if (name == "sz") {
            double size = 0;
            // A size outside 1-409, or one that cannot be parsed, keeps the size set earlier.
            if (scanner_.attribute("val", raw) && parse_number(raw, size) && size >= 1 && size <= 409) font->size = size;
        } else if (name == "color") {
            font->color = read_color(scanner_);
        } else if (name == "name" && scanner_.attribute("val", raw)) {
            font->name.clear();
            // A name longer than 1024 characters is left empty rather than decoded.
            if (raw.size() <= 1024 && !decode_xml_text(raw, font->name, true))
                return part_error(part_, "holds a malformed entity reference");
        }
    } else if (fill) {
        // Only patternFill is read, with its colours one level below it. Other fill kinds leave
        // the fill without a pattern.
        if (level == 1 && name == "patternFill") {
            fill->pattern_given = scanner_.attribute("patternType", raw);
            fill->pattern = Pattern::None;
            if (fill->pattern_given) enum_from_name(pattern_names(), raw, fill->pattern);
        } else if (level == 2 && name == "fgColor") {
            fill->fg = read_color(scanner_);
        } else if (level == 2 && name == "bgColor") {
            fill->bg = read_color(scanner_);
        }
    } else if (border) {
        if (level == 1) {
            RawSide* side = nullptr;
            // start and end are read as left and right.
            if (name == "left" || name == "start") side = &border->left;
            else if (name == "right" || name == "end") side = &border->right;
            else if (name == "top") side = &border->top;
            else if (name == "bottom") side = &border->bottom;
            else if (name == "diagonal") side = &border->diagonal;
            // side_ is set even to null. That way a <color> under an unknown child cannot recolour
            // the side chosen before it.
            side_ = side;
            if (side) {
                // With no style attribute the side has no line, and apply_border then ignores its
                // colour.
                side->style = BorderStyle::None;
                if (scanner_.attribute("style", raw)) enum_from_name(border_style_names(), raw, side->style);
            }
        } else if (level == 2 && name == "color" && side_) {
            side_->color = read_color(scanner_);
        }
    }
    return std::nullopt;
}

// The tint is applied after the base colour resolves. For example, theme 4 with tint 0.4 gives
// apply_tint(theme_[4], 0.4). Unresolvable colours, such as a theme index past the scheme or
// indexed 64, give no colour.
std::optional<std::uint32_t> StylesParser::resolve_color(const RawColor& color) const {
    std::optional<std::uint32_t> rgb;
    switch (color.kind) {
        case RawColor::Kind::None: return std::nullopt;
        case RawColor::Kind::Rgb: rgb = color.value; break;
        case RawColor::Kind::Indexed:
            // 64 and 65 are the system's text and background colours: automatic.
            if (!palette_.empty() && color.value < palette_.size()) rgb = palette_[color.value];
            else if (color.value < 64) rgb = kDefaultPalette[color.value];
            break;
        case RawColor::Kind::Theme:
            if (color.value < theme_.size()) rgb = theme_[color.value];
            break;
    }
    if (rgb && color.tint != 0) rgb = apply_tint(*rgb, color.tint);
    return rgb;
}

// Overwrites every font field in f, including those the font never set.
void StylesParser::apply_font(CellFormat& f, const RawFont& font) const {
    f.bold = font.bold;
    f.italic = font.italic;
    f.strikeout = font.strikeout;
    f.underline = font.underline;
    f.script = font.script;
    f.font_name = font.name;
    f.font_size = font.size;
    f.font_color = resolve_color(font.color);
}

// Example: a cell fill with patternType="solid", an rgb fgColor and bgColor indexed 64 sets only
// bg_color, taken from the foreground colour. A solid fill whose colours both fail to resolve
// falls through and records pattern Solid with both colours empty.
void StylesParser::apply_fill(CellFormat& f, const RawFill& fill, bool differential) const {
    Pattern pattern = fill.pattern;
    // A differential fill without a pattern type is solid.
    if (differential && !fill.pattern_given) pattern = Pattern::Solid;
    if (pattern == Pattern::None) return;
    const std::optional<std::uint32_t> fg = resolve_color(fill.fg), bg = resolve_color(fill.bg);
    if (pattern == Pattern::Solid) {
        // A solid fill shows one colour: a cell's foreground, a differential format's background.
        const std::optional<std::uint32_t> shown = differential ? (bg ? bg : fg) : (fg ? fg : bg);
        if (shown) {
            f.bg_color = shown;
            return;
        }
    }
    f.pattern = pattern;
    f.fg_color = fg;
    f.bg_color = bg;
}

// A side's colour is resolved only when the side has a style. The diagonal is set only with a
// style and at least one direction, and both directions give Both.
void StylesParser::apply_border(CellFormat& f, const RawBorder& border) const {
    auto side = [&](const RawSide& raw) {
        BorderSide out;
        out.style = raw.style;
        if (raw.style != BorderStyle::None) out.color = resolve_color(raw.color);
        return out;
    };
    f.left = side(border.left);
    f.right = side(border.right);
    f.top = side(border.top);
    f.bottom = side(border.bottom);
    if (border.diagonal.style != BorderStyle::None && (border.up || border.down)) {
        f.diagonal = side(border.diagonal);
        f.diag_type = border.up && border.down ? DiagonalType::Both : border.up ? DiagonalType::Up : DiagonalType::Down;
    }
}

// Copies every alignment field, so explicit defaults that were read as None also clear f's
// alignment.
void StylesParser::apply_alignment(CellFormat& f, const RawAlignment& a) {
    f.align = a.align;
    f.valign = a.valign;
    f.wrap = a.wrap;
    f.shrink = a.shrink;
    f.rotation = a.rotation;
    f.indent = a.indent;
}

// A custom code for the id wins over the built-in one. "General" becomes an empty string, whether
// it comes from a custom or a built-in code.
std::string StylesParser::number_format_code(unsigned id) const {
    const auto found = custom_.find(id);
    std::string_view code = found != custom_.end() ? std::string_view(found->second) : builtin_number_format(id);
    if (code == "General") code = {};
    return std::string(code);
}

CellFormats StylesParser::resolve(std::string_view theme) {
    // This is set first because resolve_color reads theme_ for every theme colour below.
    theme_ = read_theme_colors(theme);
    CellFormats out;
    out.is_date.resize(xfs_.size());
    out.formats.resize(xfs_.size());
    out.style_numbers.resize(xfs_.size());
    // Keyed on the dxf_xml text of a resolved format. try_emplace keeps the first index that
    // produced each text.
    boost::unordered_flat_map<std::string, std::uint32_t> first;  // serialised format -> first index
    for (std::size_t i = 0; i < xfs_.size(); ++i) {
        const RawXf& xf = xfs_[i];
        const auto found = custom_.find(xf.num_format);
        // When a custom code exists for the id, only that code decides whether the format is a
        // date; the built-in id list is not consulted.
        out.is_date[i] = found != custom_.end() ? is_date_format_code(found->second) : builtin_date(xf.num_format);
        CellFormat& f = out.formats[i];
        if (xf.font < fonts_.size()) apply_font(f, fonts_[xf.font]);
        if (xf.fill < fills_.size()) apply_fill(f, fills_[xf.fill], false);
        if (xf.border < borders_.size()) apply_border(f, borders_[xf.border]);
        apply_alignment(f, xf.alignment);
        f.locked = xf.protection.locked;
        f.hidden = xf.protection.hidden;
        f.num_format = number_format_code(xf.num_format);
        // Example: if xf 2 serialises like xf 1, then canonical is 1 and style_numbers[2] is 2.
        // Any xf equal to xf 0 gets 0. canonical is never greater than i, so formats[canonical] is
        // already filled.
        const std::uint32_t canonical = first.try_emplace(dxf_xml(f), static_cast<std::uint32_t>(i)).first->second;
        out.style_numbers[i] = out.formats[canonical] == out.formats[0] ? 0 : canonical + 1;
    }
    // Differential formats start from an empty CellFormat and set only the parts their dxf names;
    // they never read or change the cell formats.
    out.differential.resize(dxfs_.size());
    for (std::size_t i = 0; i < dxfs_.size(); ++i) {
        const RawDxf& dxf = dxfs_[i];
        CellFormat& f = out.differential[i];
        if (dxf.font) apply_font(f, *dxf.font);
        if (dxf.fill) apply_fill(f, *dxf.fill, true);
        if (dxf.border) apply_border(f, *dxf.border);
        if (dxf.alignment) apply_alignment(f, *dxf.alignment);
        if (dxf.protection) {
            f.locked = dxf.protection->locked;
            f.hidden = dxf.protection->hidden;
        }
        // A "General" number format is dropped, leaving f's default number format.
        if (dxf.num_format && *dxf.num_format != "General") f.num_format = *dxf.num_format;
    }
    return out;
}

}  // namespace

// Converts to hue, saturation and lightness, moves the lightness and converts back. Example: tint
// 0.5 on 0x000000 gives lightness 0 * 0.5 + 0.5 = 0.5; with zero saturation each channel is
// round(0.5 * 255) = 128, so the result is 0x808080. Tint -0.5 on white gives the same colour.
std::uint32_t apply_tint(std::uint32_t rgb, double tint) noexcept {
    double c[3] = {((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0};
    const double hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
    double hue = 0, sat = 0, lum = (hi + lo) / 2;
    if (hi != lo) {
        const double d = hi - lo;
        sat = lum > 0.5 ? d / (2 - hi - lo) : d / (hi + lo);
        if (hi == c[0]) hue = (c[1] - c[2]) / d + (c[1] < c[2] ? 6 : 0);
        else if (hi == c[1]) hue = (c[2] - c[0]) / d + 2;
        else hue = (c[0] - c[1]) / d + 4;
        hue /= 6;
    }
    // A negative tint scales the lightness toward 0. A positive tint moves it toward 1 by the
    // tint's fraction of the remaining distance.
    lum = tint < 0 ? lum * (1 + tint) : lum * (1 - tint) + tint;
    // Maps a hue offset t, wrapped into [0, 1], to one channel value between p and q.
    auto channel = [](double p, double q, double t) {
        if (t < 0) t += 1;
        if (t > 1) t -= 1;
        if (t < 1.0 / 6) return p + (q - p) * 6 * t;
        if (t < 0.5) return q;
        if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    double out[3];
    if (sat == 0) {
        out[0] = out[1] = out[2] = lum;
    } else {
        const double q = lum < 0.5 ? lum * (1 + sat) : lum + sat - lum * sat;
        const double p = 2 * lum - q;
        out[0] = channel(p, q, hue + 1.0 / 3);
        out[1] = channel(p, q, hue);
        out[2] = channel(p, q, hue - 1.0 / 3);
    }
    std::uint32_t result = 0;
    // Each channel is clamped to [0, 1], scaled to 0-255 and rounded, then packed as red, green,
    // blue from high byte to low.
    for (double v : out) result = result << 8 | static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    return result;
}

// Starts from the default scheme and overwrites only the slots it finds in the first clrScheme
// element. A scanner failure stops the scan, and colours already read are kept.
std::vector<std::uint32_t> read_theme_colors(std::string_view theme) {
    std::vector<std::uint32_t> colors(std::begin(kDefaultTheme), std::end(kDefaultTheme));
    if (theme.empty()) return colors;
    // The scheme lists dark 1, light 1, dark 2, light 2, ...; indexes swap each pair of the first four.
    static constexpr std::pair<std::string_view, int> kSlots[] = {
        {"lt1", 0},     {"dk1", 1},     {"lt2", 2},     {"dk2", 3},     {"accent1", 4},  {"accent2", 5},
        {"accent3", 6}, {"accent4", 7}, {"accent5", 8}, {"accent6", 9}, {"hlink", 10}, {"folHlink", 11}};
    XmlScanner scanner(theme);
    bool in_scheme = false;
    std::size_t scheme_depth = 0;
    // Set to -1 for unrecognised scheme children, so colours nested under them are skipped.
    int slot = -1;
    for (;;) {
        const XmlScanner::Token token = scanner.next();
        if (token == XmlScanner::Token::Finished || token == XmlScanner::Token::Failed) break;
        if (token == XmlScanner::Token::End) {
            if (in_scheme && scanner.depth() < scheme_depth) break;  // the first scheme only
            continue;
        }
        if (token != XmlScanner::Token::Start) continue;
        const std::string_view name = scanner.local_name();
        if (!in_scheme) {
            if (name == "clrScheme") {
                in_scheme = true;
                scheme_depth = scanner.depth();
            }
            continue;
        }
        if (scanner.depth() == scheme_depth + 1) {
            slot = -1;
            for (const auto& [slot_name, index] : kSlots)
                if (name == slot_name) slot = index;
        } else if (scanner.depth() == scheme_depth + 2 && slot >= 0) {
            std::string_view raw;
            std::uint32_t rgb = 0;
            // For a system colour, its lastClr value is taken as the RGB. A colour element at
            // depth scheme_depth + 2 of any other kind leaves the default for its slot.
            if ((name == "srgbClr" && scanner.attribute("val", raw) && parse_hex_rgb(raw, rgb)) ||
                (name == "sysClr" && scanner.attribute("lastClr", raw) && parse_hex_rgb(raw, rgb)))
                colors[static_cast<std::size_t>(slot)] = rgb;
        }
    }
    return colors;
}

// Returns the first parse error unchanged. Colours and cross-references are resolved only after
// the whole part has been scanned without an error.
Result<CellFormats> read_styles(std::string_view xml, std::string_view part, std::string_view theme) {
    StylesParser parser(xml, part);
    if (auto error = parser.run()) return *std::move(error);
    return parser.resolve(theme);
}

}  // namespace tabulon::xlsx
