/*
 * Turns the caller's named cell formats into the SpreadsheetML styles part, or, over an opened
 * file, into the elements to append to that file's existing part. The constructors fix each style
 * id's cell format indices up front in ids_, which find serves while sheets are written.
 * styles_xml or appendix must later emit the cellXfs entries in exactly that order, or cells would
 * point at the wrong formats. Fonts, fills and borders are rendered to XML strings and
 * deduplicated by exact text, so equal properties share one list index. Number format codes take
 * their built-in id where one exists and custom ids from 164 upward otherwise; differential
 * formats registered with add_differential come out as <dxf> elements.
 */
#include "xlsx/parts/styles_part_writer.hpp"

#include <algorithm>
#include <charconv>
#include <functional>

#include "xlsx/xml/xml_text_writer.hpp"

namespace tabulon::xlsx {

namespace {

// Ids below this are reserved for built-in number formats; in styles_xml the first custom code,
// the seeded default date-time code, gets exactly 164.
constexpr std::uint32_t kFirstCustomNumberFormat = 164;

// Shortest text that reads back as the same double (std::to_chars without a precision); 32 bytes
// covers any such output, e.g. 10.5 gives "10.5".
void append_number(std::string& out, double v) {
    char buf[32];
    out.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}
// Decimal digits of v; a uint64 needs at most 20, so the 24-byte buffer is enough.
void append_uint(std::string& out, std::uint64_t v) {
    char buf[24];
    out.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}
// Opaque ARGB: a fixed FF alpha, then the low 24 bits of rgb as six uppercase hex digits, highest
// nibble first; e.g. 0x1F4E79 gives FF1F4E79, and bits above the 24th are dropped.
void append_argb(std::string& out, std::uint32_t rgb) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.append("FF");
    for (int shift = 20; shift >= 0; shift -= 4) out.push_back(kHex[(rgb >> shift) & 15]);
}

// Writes nothing when no colour is set, so callers can pass optional colours unconditionally.
void append_color(std::string& out, std::string_view element, const std::optional<std::uint32_t>& rgb) {
    if (!rgb) return;
    out.append("<").append(element).append(" rgb=\"");
    append_argb(out, *rgb);
    out.append("\"/>");
}

// <font>; `differential` leaves out the size and name a cell font always has.
void append_font(std::string& out, const CellFormat& f, bool differential) {
    out.append("<font>");
    if (f.bold) out.append("<b/>");
    if (f.italic) out.append("<i/>");
    if (f.strikeout) out.append("<strike/>");
    // A single underline is the element's default value, so it is written bare; other kinds take
    // their name from underline_names, indexed by the enum value.
    if (f.underline == Underline::Single) out.append("<u/>");
    else if (f.underline != Underline::None)
        out.append("<u val=\"").append(underline_names()[static_cast<std::size_t>(f.underline)]).append("\"/>");
    if (f.script != FontScript::None)
        out.append(f.script == FontScript::Superscript ? "<vertAlign val=\"superscript\"/>" : "<vertAlign val=\"subscript\"/>");
    // A cell font always needs a size and a name, so unset ones fall back to 11 and Calibri; a
    // differential font writes them only when set, so it does not override the cell's own.
    if (f.font_size > 0 || !differential) {
        out.append("<sz val=\"");
        if (f.font_size > 0) append_number(out, f.font_size);
        else out.append("11");
        out.append("\"/>");
    }
    append_color(out, "color", f.font_color);
    if (!f.font_name.empty() || !differential) {
        out.append("<name val=\"");
        if (!f.font_name.empty()) append_xml_text(f.font_name, out);
        else out.append("Calibri");
        out.append("\"/>");
    }
    // The family is written only for a full cell font, alongside the name that may have been
    // defaulted.
    if (!differential) out.append("<family val=\"2\"/>");
    out.append("</font>");
}

// <fill>. A colour without a pattern is a solid fill of it: a cell fill shows the
// foreground colour, a differential one the background colour, so both carry it.
void append_fill(std::string& out, const CellFormat& f, bool differential) {
    out.append("<fill><patternFill patternType=\"");
    if (f.pattern == Pattern::None) {
        out.append("solid\">");
        append_color(out, "fgColor", f.bg_color);
        if (differential) append_color(out, "bgColor", f.bg_color);
        else out.append("<bgColor indexed=\"64\"/>");
    } else {
        // With an explicit pattern the two colours keep their own roles, fg_color for the pattern
        // and bg_color for the ground behind it, each left out when unset.
        out.append(pattern_names()[static_cast<std::size_t>(f.pattern)]).append("\">");
        append_color(out, "fgColor", f.fg_color);
        append_color(out, "bgColor", f.bg_color);
    }
    out.append("</patternFill></fill>");
}

void append_border_side(std::string& out, std::string_view element, const BorderSide& side) {
    // A side without a style is still written, as an empty element, so every border keeps all five
    // children.
    if (side.style == BorderStyle::None) {
        out.append("<").append(element).append("/>");
        return;
    }
    out.append("<").append(element).append(" style=\"").append(border_style_names()[static_cast<std::size_t>(side.style)]);
    out.append("\">");
    // A styled side with no colour asks for the automatic colour rather than leaving the colour
    // out.
    if (side.color) append_color(out, "color", side.color);
    else out.append("<color auto=\"1\"/>");
    out.append("</").append(element).append(">");
}

void append_border(std::string& out, const CellFormat& f) {
    out.append("<border");
    // The diagonal flags and the diagonal line are written only when both a direction and a line
    // style are set; otherwise the diagonal element stays empty. E.g. Both with a styled diagonal
    // sets diagonalUp and diagonalDown.
    const bool diagonal = f.diag_type != DiagonalType::None && f.diagonal.style != BorderStyle::None;
    if (diagonal && (f.diag_type == DiagonalType::Up || f.diag_type == DiagonalType::Both)) out.append(" diagonalUp=\"1\"");
    if (diagonal && (f.diag_type == DiagonalType::Down || f.diag_type == DiagonalType::Both))
        out.append(" diagonalDown=\"1\"");
    out.append(">");
    append_border_side(out, "left", f.side(f.left));
    append_border_side(out, "right", f.side(f.right));
    append_border_side(out, "top", f.side(f.top));
    append_border_side(out, "bottom", f.side(f.bottom));
    append_border_side(out, "diagonal", diagonal ? f.diagonal : BorderSide{});
    out.append("</border>");
}

void append_alignment(std::string& out, const CellFormat& f) {
    out.append("<alignment");
    if (f.align != HorizontalAlign::None)
        out.append(" horizontal=\"").append(horizontal_align_names()[static_cast<std::size_t>(f.align)]).append("\"");
    if (f.valign != VerticalAlign::None)
        out.append(" vertical=\"").append(vertical_align_names()[static_cast<std::size_t>(f.valign)]).append("\"");
    if (f.rotation != 0) {
        // Angles below the horizontal are stored as 90 plus their size.
        out.append(" textRotation=\"");
        // E.g. a rotation of 45 is written as 45, and -45 as 90 - (-45) = 135.
        append_uint(out, static_cast<std::uint64_t>(f.rotation < 0 ? 90 - f.rotation : f.rotation));
        out.append("\"");
    }
    if (f.wrap) out.append(" wrapText=\"1\"");
    // An indent of 0 is the default and is left out, as are false wrap and shrink flags.
    if (f.indent) {
        out.append(" indent=\"");
        append_uint(out, f.indent);
        out.append("\"");
    }
    if (f.shrink) out.append(" shrinkToFit=\"1\"");
    out.append("/>");
}

void append_protection(std::string& out, const CellFormat& f) {
    out.append("<protection");
    // Cells are locked by default, so only an unlocked cell writes locked="0"; hidden is written
    // only when set.
    if (!f.locked) out.append(" locked=\"0\"");
    if (f.hidden) out.append(" hidden=\"1\"");
    out.append("/>");
}

// Index of `xml` in `items`, added when new.
std::uint32_t intern(std::vector<std::string>& items, std::string&& xml) {
    // Linear search over whole XML strings: equal properties render identically, so e.g. two
    // formats that are only bold both get the index of the first such font.
    const auto it = std::find(items.begin(), items.end(), xml);
    if (it != items.end()) return static_cast<std::uint32_t>(it - items.begin());
    items.push_back(std::move(xml));
    return static_cast<std::uint32_t>(items.size() - 1);
}

// One cell format (xf) in terms of the part's lists.
struct Xf {
    // Each index 0 is the list's default entry, which append_xf treats as not applied.
    std::uint32_t num_format = 0;
    std::uint32_t font = 0;
    std::uint32_t fill = 0;
    std::uint32_t border = 0;
    const CellFormat* format = nullptr;  // alignment and protection; nullptr for the built-in two
};

void append_xf(std::string& out, const Xf& xf) {
    out.append("<xf numFmtId=\"");
    append_uint(out, xf.num_format);
    out.append("\" fontId=\"");
    append_uint(out, xf.font);
    out.append("\" fillId=\"");
    append_uint(out, xf.fill);
    out.append("\" borderId=\"");
    append_uint(out, xf.border);
    // xfId 0 ties every cell format to the single cellStyleXfs entry that styles_xml writes.
    out.append("\" xfId=\"0\"");
    // A zero id means the list's default entry, so an apply flag is written only for a non-default
    // one.
    if (xf.num_format) out.append(" applyNumberFormat=\"1\"");
    if (xf.font) out.append(" applyFont=\"1\"");
    if (xf.fill) out.append(" applyFill=\"1\"");
    if (xf.border) out.append(" applyBorder=\"1\"");
    const CellFormat* f = xf.format;
    const bool alignment = f && f->has_alignment();
    const bool protection = f && f->has_protection();
    if (alignment) out.append(" applyAlignment=\"1\"");
    if (protection) out.append(" applyProtection=\"1\"");
    // Without alignment or protection the xf closes itself; otherwise those become its child
    // elements.
    if (!alignment && !protection) {
        out.append("/>");
        return;
    }
    out.append(">");
    if (alignment) append_alignment(out, *f);
    if (protection) append_protection(out, *f);
    out.append("</xf>");
}

}  // namespace

// Hashes the characters only, so a std::string key and a string_view probe hash alike; together
// with is_transparent this lets find look up a string_view without building a string.
std::size_t StyleTable::Hash::operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }

StyleTable::StyleTable(std::vector<std::pair<std::string, CellFormat>> styles) : enabled_(true), styles_(std::move(styles)) {
    // Sorting also keeps format_of's binary search valid.
    std::sort(styles_.begin(), styles_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Numbering starts after the default (0) and the default date-time (1). E.g. ids b (code 0.00)
    // and a (no code) sort to a: plain 2, date_time 3; then b: plain 4, date_time 4.
    std::uint32_t next = 2;
    for (const auto& [id, format] : styles_) {
        FormatIds ids;
        ids.plain = next++;
        // A style with its own number format shows date-times in that format, so it needs no
        // second entry and both ids are the same.
        ids.date_time = format.num_format.empty() ? next++ : ids.plain;
        ids_.emplace(id, ids);
    }
}

namespace {

// N of an id "<prefix><N>" with N below `count`.
std::optional<std::uint32_t> file_index(std::string_view id, std::string_view prefix, std::size_t count) {
    // Rejects a missing prefix, an empty number and more than nine digits, so n cannot overflow
    // uint32 (at most 999,999,999).
    if (!id.starts_with(prefix) || id.size() == prefix.size() || id.size() > prefix.size() + 9) return std::nullopt;
    // A leading zero is refused except for N = 0 itself: "xf0" gives 0, but "xf07" matches nothing
    // and is handled like any other caller id.
    if (id.size() > prefix.size() + 1 && id[prefix.size()] == '0') return std::nullopt;
    std::uint32_t n = 0;
    for (const char c : id.substr(prefix.size())) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
    }
    // An index past the file's list also fails, e.g. "xf12" with 10 formats.
    if (n >= count) return std::nullopt;
    return n;
}

}  // namespace

StyleTable::StyleTable(const StyleTable& given, const FileFormats& file, const std::vector<std::string>& date_styles,
                       bool unstyled_dates)
    : enabled_(true), styles_(given.styles_), over_file_(true) {
    // Shared empty lists used when the file supplies none, so the references below are always
    // bound.
    static const std::vector<CellFormat> kNone;
    static const std::vector<bool> kNoDates;
    const std::vector<CellFormat>& formats = file.formats ? *file.formats : kNone;
    const std::vector<bool>& is_date = file.is_date ? *file.is_date : kNoDates;
    const std::vector<CellFormat>& differential = file.differential ? *file.differential : kNone;
    // New cell formats are numbered after the file's existing ones, and new differential formats
    // after its existing dxfs.
    xf_base_ = static_cast<std::uint32_t>(formats.size());
    dxf_base_ = static_cast<std::uint32_t>(differential.size());
    file_differential_ = file.differential;
    differential_ = given.differential_;
    for (std::size_t n = 0; n < formats.size(); ++n) {
        std::string id = "xf" + std::to_string(n);
        // A caller id with the same name wins: the file's format is not copied, and the id is
        // numbered as a new format below.
        if (!given.format_of(id)) styles_.emplace_back(std::move(id), formats[n]);
    }
    for (std::size_t n = 0; n < differential.size(); ++n) {
        std::string id = "dxf" + std::to_string(n);
        if (!given.format_of(id)) styles_.emplace_back(std::move(id), differential[n]);
    }
    // Re-sorted after the additions so format_of's binary search stays valid.
    std::sort(styles_.begin(), styles_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string_view> dated(date_styles.begin(), date_styles.end());
    std::sort(dated.begin(), dated.end());

    std::uint32_t next = xf_base_;
    // Records what appendix must later render and returns its index; the order of calls here is
    // the order of the cellXfs entries appended to the part.
    auto append = [&](std::size_t entry, bool date_time) {
        appended_.push_back(Appended{entry, date_time});
        return next++;
    };
    unstyled_.plain = 0;
    // With unstyled_dates, the default date-time format is appended first, e.g. at index 10 when
    // the file has 10 cell formats; otherwise date-times without a style use format 0.
    unstyled_.date_time = unstyled_dates ? append(kNoEntry, true) : 0;
    for (std::size_t i = 0; i < styles_.size(); ++i) {
        const auto& [id, format] = styles_[i];
        const bool overridden = given.format_of(id) != nullptr;
        // File differential formats sit in styles_ only so format_of can find them; they get no
        // cell format ids.
        if (!overridden && file_index(id, "dxf", differential.size())) continue;  // not a cell format
        FormatIds ids;
        // An untouched file format keeps its own index, e.g. "xf3" gets plain 3.
        if (const std::optional<std::uint32_t> n = overridden ? std::nullopt : file_index(id, "xf", formats.size())) {
            ids.plain = *n;
            const bool shows_dates = *n < is_date.size() && is_date[*n];
            // A date-time variant is added only when the format has no code, the file does not
            // already mark it as a date format, and some date-time cell uses this id.
            const bool needs_variant = format.num_format.empty() && !shows_dates &&
                                       std::binary_search(dated.begin(), dated.end(), std::string_view(id));
            ids.date_time = needs_variant ? append(i, true) : *n;
        } else {
            // Caller ids and overridden file ids are numbered as the plain constructor does: a
            // plain entry, then a date-time one when the style sets no code.
            ids.plain = append(i, false);
            ids.date_time = format.num_format.empty() ? append(i, true) : ids.plain;
        }
        ids_.emplace(id, ids);
    }
}

// Renders the entries the constructor queued in appended_, in order, so their positions match the
// ids handed out; fonts, fills, borders and codes are deduplicated within the appendix and
// numbered after counts.
StyleTable::Appendix StyleTable::appendix(const ListCounts& counts) const {
    Appendix out;
    std::vector<std::string_view> codes;
    auto code_id = [&](std::string_view code) -> std::uint32_t {
        if (const std::optional<std::uint32_t> builtin = builtin_number_format_id(code)) return *builtin;
        const auto it = std::find(codes.begin(), codes.end(), code);
        // Custom codes are numbered from counts.next_number_format in first-use order; e.g. with
        // 170, the first new code gets 170 and a repeat of it returns 170 again.
        if (it != codes.end()) return counts.next_number_format + static_cast<std::uint32_t>(it - codes.begin());
        codes.push_back(code);
        out.number_formats.emplace_back(counts.next_number_format + static_cast<std::uint32_t>(codes.size() - 1),
                                        std::string(code));
        return counts.next_number_format + static_cast<std::uint32_t>(codes.size() - 1);
    };
    auto interned = [](std::vector<std::string>& items, std::uint32_t base, std::string&& xml) {
        return base + intern(items, std::move(xml));
    };
    for (const Appended& a : appended_) {
        Xf xf;
        // kNoEntry is the default date-time entry: no font, fill, border or alignment, only the
        // date-time code set below.
        if (a.entry != kNoEntry) {
            const CellFormat& format = styles_[a.entry].second;
            xf.format = &format;
            // A date-time variant takes the default date-time code instead of the style's code.
            if (!format.num_format.empty() && !a.date_time) xf.num_format = code_id(format.num_format);
            std::string xml;
            if (format.has_font()) {
                append_font(xml, format, false);
                xf.font = interned(out.fonts, counts.fonts, std::move(xml));
                // A moved-from string is left in an unspecified state, so it is cleared before
                // reuse.
                xml.clear();
            }
            if (format.has_fill()) {
                append_fill(xml, format, false);
                xf.fill = interned(out.fills, counts.fills, std::move(xml));
                xml.clear();
            }
            if (format.has_border()) {
                append_border(xml, format);
                xf.border = interned(out.borders, counts.borders, std::move(xml));
            }
        }
        // Goes through code_id, so a built-in date-time code keeps its built-in id and a custom
        // one is added only once to number_formats.
        if (a.date_time) xf.num_format = code_id(kDefaultDateTimeFormat);
        std::string xml;
        append_xf(xml, xf);
        out.cell_formats.push_back(std::move(xml));
    }
    // Only differential_ is rendered: a format equal to one of the file's own kept that dxf's
    // index in add_differential and needs no new entry.
    for (const CellFormat& format : differential_)
        out.differential.push_back(dxf_xml(format, format.num_format.empty() ? 0 : code_id(format.num_format)));
    return out;
}

const FormatIds* StyleTable::find(std::string_view style_id) const {
    // Heterogeneous lookup through Hash and Equal avoids building a std::string for each cell's
    // style id.
    const auto it = ids_.find(style_id);
    return it == ids_.end() ? nullptr : &it->second;
}

std::uint32_t StyleTable::add_differential(const CellFormat& format) {
    // Over an opened file, a format equal to one of the file's dxfs reuses that dxf's index
    // instead of adding a copy.
    if (file_differential_) {
        const auto kept = std::find(file_differential_->begin(), file_differential_->end(), format);
        if (kept != file_differential_->end()) return static_cast<std::uint32_t>(kept - file_differential_->begin());
    }
    const auto it = std::find(differential_.begin(), differential_.end(), format);
    // Added formats are numbered after the file's dxf_base_ existing ones, e.g. the first one
    // after 4 file dxfs gets 4; without a file the base is 0.
    if (it != differential_.end()) return dxf_base_ + static_cast<std::uint32_t>(it - differential_.begin());
    differential_.push_back(format);
    return dxf_base_ + static_cast<std::uint32_t>(differential_.size() - 1);
}

// Each part is written only when the format sets it, in the order font, numFmt, fill, alignment,
// border, protection.
void append_dxf_xml(const CellFormat& f, std::string& out, std::uint32_t custom_number_format_id) {
    out.append("<dxf>");
    if (f.has_font()) append_font(out, f, true);
    if (!f.num_format.empty()) {
        // A differential number format always carries its code as well as its id.
        const std::optional<std::uint32_t> builtin = builtin_number_format_id(f.num_format);
        out.append("<numFmt numFmtId=\"");
        // A built-in code uses its built-in id and ignores custom_number_format_id.
        append_uint(out, builtin ? *builtin : custom_number_format_id);
        out.append("\" formatCode=\"");
        append_xml_text(f.num_format, out);
        out.append("\"/>");
    }
    if (f.has_fill()) append_fill(out, f, true);
    if (f.has_alignment()) append_alignment(out, f);
    if (f.has_border()) append_border(out, f);
    if (f.has_protection()) append_protection(out, f);
    out.append("</dxf>");
}

std::string dxf_xml(const CellFormat& format, std::uint32_t custom_number_format_id) {
    std::string out;
    append_dxf_xml(format, out, custom_number_format_id);
    return out;
}

const CellFormat* StyleTable::format_of(std::string_view style_id) const {
    // Binary search by id; valid because both constructors leave styles_ sorted.
    const auto it = std::lower_bound(styles_.begin(), styles_.end(), style_id,
                                     [](const auto& entry, std::string_view id) { return entry.first < id; });
    return it != styles_.end() && it->first == style_id ? &it->second : nullptr;
}

std::string StyleTable::styles_xml() const {
    // Number formats, deduplicated by code; the default date-time code comes first.
    std::vector<std::string_view> codes{kDefaultDateTimeFormat};
    // Built-in codes map to their own ids; others get 164 plus their position in codes, so the
    // seeded default date-time code is always 164.
    auto code_id = [&](std::string_view code) -> std::uint32_t {
        if (const std::optional<std::uint32_t> builtin = builtin_number_format_id(code)) return *builtin;
        const auto it = std::find(codes.begin(), codes.end(), code);
        if (it != codes.end()) return kFirstCustomNumberFormat + static_cast<std::uint32_t>(it - codes.begin());
        codes.push_back(code);
        return kFirstCustomNumberFormat + static_cast<std::uint32_t>(codes.size() - 1);
    };
    std::vector<std::string> fonts, fills, borders;
    {
        std::string xml;
        // Font 0 is the full default cell font (size 11, Calibri) that every xf without a font
        // points at.
        append_font(xml, CellFormat{}, false);
        fonts.push_back(std::move(xml));
    }
    // The first two fills are fixed as none and gray125, so custom fills start at index 2.
    fills.push_back("<fill><patternFill patternType=\"none\"/></fill>");
    fills.push_back("<fill><patternFill patternType=\"gray125\"/></fill>");
    borders.push_back("<border><left/><right/><top/><bottom/><diagonal/></border>");
    // Formats 0 and 1 are built in: the default, and the default date-time with code 164, matching
    // the ids 0 and 1 that the constructors reserve.
    std::vector<Xf> xfs{Xf{}, Xf{kFirstCustomNumberFormat, 0, 0, 0, nullptr}};
    for (const auto& [id, format] : styles_) {
        Xf xf;
        xf.format = &format;
        if (!format.num_format.empty()) xf.num_format = code_id(format.num_format);
        std::string xml;
        if (format.has_font()) {
            append_font(xml, format, false);
            xf.font = intern(fonts, std::move(xml));
            xml.clear();
        }
        if (format.has_fill()) {
            append_fill(xml, format, false);
            xf.fill = intern(fills, std::move(xml));
            xml.clear();
        }
        if (format.has_border()) {
            append_border(xml, format);
            xf.border = intern(borders, std::move(xml));
        }
        // Entries are pushed in the same order and number the constructor used to hand out ids;
        // changing either would shift every style's ids.
        xfs.push_back(xf);
        if (format.num_format.empty()) {
            // The date-time variant is the same xf with the default date-time code, at plain + 1
            // as the constructor expects.
            xf.num_format = kFirstCustomNumberFormat;
            xfs.push_back(xf);
        }
    }
    // Differential formats share the number format table, so an id never means two codes.
    std::vector<std::string> differential;
    differential.reserve(differential_.size());
    for (const CellFormat& format : differential_)
        differential.push_back(dxf_xml(format, format.num_format.empty() ? 0 : code_id(format.num_format)));

    std::string out;
    // A rough estimate of 400 bytes per style, to limit reallocations.
    out.reserve(1024 + styles_.size() * 400);
    out.append("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">");
    out.append("<numFmts count=\"");
    // codes always holds at least the default date-time code, so numFmts is never empty.
    append_uint(out, codes.size());
    out.append("\">");
    for (std::size_t i = 0; i < codes.size(); ++i) {
        out.append("<numFmt numFmtId=\"");
        append_uint(out, kFirstCustomNumberFormat + i);
        out.append("\" formatCode=\"");
        append_xml_text(codes[i], out);
        out.append("\"/>");
    }
    auto append_list = [&](std::string_view name, const std::vector<std::string>& items) {
        out.append("<").append(name).append(" count=\"");
        append_uint(out, items.size());
        out.append("\">");
        for (const std::string& item : items) out.append(item);
        out.append("</").append(name).append(">");
    };
    out.append("</numFmts>");
    // The lists follow the fixed child order of the styleSheet element: numFmts, fonts, fills,
    // borders, cellStyleXfs, cellXfs, cellStyles, dxfs.
    append_list("fonts", fonts);
    append_list("fills", fills);
    append_list("borders", borders);
    // A single cell style format and the Normal style, which every xf refers to through xfId 0.
    out.append("<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
               "<cellXfs count=\"");
    append_uint(out, xfs.size());
    out.append("\">");
    for (const Xf& xf : xfs) append_xf(out, xf);
    out.append("</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>");
    // dxfs is left out entirely when no differential format was registered.
    if (!differential.empty()) append_list("dxfs", differential);
    out.append("</styleSheet>");
    return out;
}

}  // namespace tabulon::xlsx
