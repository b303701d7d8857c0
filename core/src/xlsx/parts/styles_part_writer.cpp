#include "xlsx/parts/styles_part_writer.hpp"

#include <algorithm>
#include <charconv>
#include <functional>

#include "xlsx/xml/xml_text_writer.hpp"

namespace tabulon::xlsx {

namespace {

constexpr std::uint32_t kFirstCustomNumberFormat = 164;

void append_number(std::string& out, double v) {
    char buf[32];
    out.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}
void append_uint(std::string& out, std::uint64_t v) {
    char buf[24];
    out.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}
void append_argb(std::string& out, std::uint32_t rgb) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.append("FF");
    for (int shift = 20; shift >= 0; shift -= 4) out.push_back(kHex[(rgb >> shift) & 15]);
}

// One cell format (xf) in terms of the part's lists.
struct Xf {
    std::uint32_t num_format = 0;
    std::uint32_t font = 0;
    std::uint32_t fill = 0;
    std::uint32_t border = 0;
    const CellFormat* format = nullptr;  // alignment source; nullptr for the built-in two
};

std::string_view border_name(BorderStyle b) {
    switch (b) {
        case BorderStyle::Thin: return "thin";
        case BorderStyle::Medium: return "medium";
        case BorderStyle::Thick: return "thick";
        case BorderStyle::None: break;
    }
    return "";
}

}  // namespace

std::size_t StyleTable::Hash::operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }

StyleTable::StyleTable(std::vector<std::pair<std::string, CellFormat>> styles) : enabled_(true), styles_(std::move(styles)) {
    std::sort(styles_.begin(), styles_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::uint32_t next = 2;
    for (const auto& [id, format] : styles_) {
        FormatIds ids;
        ids.plain = next++;
        ids.date_time = format.num_format.empty() ? next++ : ids.plain;
        ids_.emplace(id, ids);
    }
}

const FormatIds* StyleTable::find(std::string_view style_id) const {
    const auto it = ids_.find(style_id);
    return it == ids_.end() ? nullptr : &it->second;
}

const CellFormat* StyleTable::format(std::string_view style_id) const {
    const auto it = std::lower_bound(styles_.begin(), styles_.end(), style_id,
                                     [](const auto& entry, std::string_view id) { return entry.first < id; });
    return it != styles_.end() && it->first == style_id ? &it->second : nullptr;
}

void append_dxf(const CellFormat& f, std::uint32_t num_format_id, std::string& out) {
    out.append("<dxf>");
    if (f.bold || f.italic || f.underline || f.font_color || !f.font_name.empty() || f.font_size > 0) {
        out.append("<font>");
        if (f.bold) out.append("<b/>");
        if (f.italic) out.append("<i/>");
        if (f.underline) out.append("<u/>");
        if (f.font_size > 0) {
            out.append("<sz val=\"");
            append_number(out, f.font_size);
            out.append("\"/>");
        }
        if (f.font_color) {
            out.append("<color rgb=\"");
            append_argb(out, *f.font_color);
            out.append("\"/>");
        }
        if (!f.font_name.empty()) {
            out.append("<name val=\"");
            append_xml_text(f.font_name, out);
            out.append("\"/>");
        }
        out.append("</font>");
    }
    if (!f.num_format.empty()) {
        out.append("<numFmt numFmtId=\"");
        append_uint(out, num_format_id);
        out.append("\" formatCode=\"");
        append_xml_text(f.num_format, out);
        out.append("\"/>");
    }
    if (f.bg_color) {
        // In a differential fill the solid colour is the background colour.
        out.append("<fill><patternFill patternType=\"solid\"><bgColor rgb=\"");
        append_argb(out, *f.bg_color);
        out.append("\"/></patternFill></fill>");
    }
    if (f.border != BorderStyle::None) {
        out.append("<border>");
        for (const char* side : {"left", "right", "top", "bottom"}) {
            out.append("<").append(side).append(" style=\"").append(border_name(f.border)).append("\">");
            if (f.border_color) {
                out.append("<color rgb=\"");
                append_argb(out, *f.border_color);
                out.append("\"/>");
            } else {
                out.append("<color auto=\"1\"/>");
            }
            out.append("</").append(side).append(">");
        }
        out.append("</border>");
    }
    out.append("</dxf>");
}

std::string StyleTable::styles_xml(const std::vector<std::string>& dxf_styles) const {
    // Number formats, deduplicated by code; the default date-time code comes first.
    std::vector<std::string_view> codes{kDefaultDateTimeFormat};
    auto code_id = [&](std::string_view code) -> std::uint32_t {
        const auto it = std::find(codes.begin(), codes.end(), code);
        if (it != codes.end()) return kFirstCustomNumberFormat + static_cast<std::uint32_t>(it - codes.begin());
        codes.push_back(code);
        return kFirstCustomNumberFormat + static_cast<std::uint32_t>(codes.size() - 1);
    };
    std::vector<const CellFormat*> fonts{nullptr}, fills{nullptr}, borders{nullptr};
    std::vector<Xf> xfs{Xf{}, Xf{kFirstCustomNumberFormat, 0, 0, 0, nullptr}};
    for (const auto& [id, format] : styles_) {
        Xf xf;
        xf.format = &format;
        if (!format.num_format.empty()) xf.num_format = code_id(format.num_format);
        if (format.bold || format.italic || format.underline || !format.font_name.empty() || format.font_size > 0 ||
            format.font_color) {
            xf.font = static_cast<std::uint32_t>(fonts.size());
            fonts.push_back(&format);
        }
        if (format.bg_color) {
            xf.fill = static_cast<std::uint32_t>(fills.size() + 1);  // after the two required fills
            fills.push_back(&format);
        }
        if (format.border != BorderStyle::None) {
            xf.border = static_cast<std::uint32_t>(borders.size());
            borders.push_back(&format);
        }
        xfs.push_back(xf);
        if (format.num_format.empty()) {
            xf.num_format = kFirstCustomNumberFormat;
            xfs.push_back(xf);
        }
    }

    std::string out;
    out.reserve(1024 + styles_.size() * 400);
    out.append("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">");
    out.append("<numFmts count=\"");
    append_uint(out, codes.size());
    out.append("\">");
    for (std::size_t i = 0; i < codes.size(); ++i) {
        out.append("<numFmt numFmtId=\"");
        append_uint(out, kFirstCustomNumberFormat + i);
        out.append("\" formatCode=\"");
        append_xml_text(codes[i], out);
        out.append("\"/>");
    }
    out.append("</numFmts><fonts count=\"");
    append_uint(out, fonts.size());
    out.append("\">");
    for (const CellFormat* f : fonts) {
        out.append("<font>");
        if (f && f->bold) out.append("<b/>");
        if (f && f->italic) out.append("<i/>");
        if (f && f->underline) out.append("<u/>");
        out.append("<sz val=\"");
        if (f && f->font_size > 0)
            append_number(out, f->font_size);
        else
            out.append("11");
        out.append("\"/>");
        if (f && f->font_color) {
            out.append("<color rgb=\"");
            append_argb(out, *f->font_color);
            out.append("\"/>");
        }
        out.append("<name val=\"");
        if (f && !f->font_name.empty())
            append_xml_text(f->font_name, out);
        else
            out.append("Calibri");
        out.append("\"/><family val=\"2\"/></font>");
    }
    out.append("</fonts><fills count=\"");
    append_uint(out, fills.size() + 1);
    out.append("\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>");
    for (std::size_t i = 1; i < fills.size(); ++i) {
        out.append("<fill><patternFill patternType=\"solid\"><fgColor rgb=\"");
        append_argb(out, *fills[i]->bg_color);
        out.append("\"/><bgColor indexed=\"64\"/></patternFill></fill>");
    }
    out.append("</fills><borders count=\"");
    append_uint(out, borders.size());
    out.append("\">");
    for (const CellFormat* b : borders) {
        if (!b) {
            out.append("<border><left/><right/><top/><bottom/><diagonal/></border>");
            continue;
        }
        out.append("<border>");
        for (const char* side : {"left", "right", "top", "bottom"}) {
            out.append("<").append(side).append(" style=\"").append(border_name(b->border)).append("\">");
            if (b->border_color) {
                out.append("<color rgb=\"");
                append_argb(out, *b->border_color);
                out.append("\"/>");
            } else {
                out.append("<color auto=\"1\"/>");
            }
            out.append("</").append(side).append(">");
        }
        out.append("<diagonal/></border>");
    }
    out.append("</borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
               "<cellXfs count=\"");
    append_uint(out, xfs.size());
    out.append("\">");
    for (const Xf& xf : xfs) {
        out.append("<xf numFmtId=\"");
        append_uint(out, xf.num_format);
        out.append("\" fontId=\"");
        append_uint(out, xf.font);
        out.append("\" fillId=\"");
        append_uint(out, xf.fill);
        out.append("\" borderId=\"");
        append_uint(out, xf.border);
        out.append("\" xfId=\"0\"");
        if (xf.num_format) out.append(" applyNumberFormat=\"1\"");
        if (xf.font) out.append(" applyFont=\"1\"");
        if (xf.fill) out.append(" applyFill=\"1\"");
        if (xf.border) out.append(" applyBorder=\"1\"");
        const CellFormat* f = xf.format;
        if (f && (f->align != HorizontalAlign::None || f->valign != VerticalAlign::None || f->wrap)) {
            out.append(" applyAlignment=\"1\"><alignment");
            static constexpr std::string_view kH[] = {"", "left", "center", "right"};
            static constexpr std::string_view kV[] = {"", "top", "center", "bottom"};
            if (f->align != HorizontalAlign::None)
                out.append(" horizontal=\"").append(kH[static_cast<int>(f->align)]).append("\"");
            if (f->valign != VerticalAlign::None)
                out.append(" vertical=\"").append(kV[static_cast<int>(f->valign)]).append("\"");
            if (f->wrap) out.append(" wrapText=\"1\"");
            out.append("/></xf>");
        } else {
            out.append("/>");
        }
    }
    out.append("</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>");
    if (!dxf_styles.empty()) {
        out.append("<dxfs count=\"");
        append_uint(out, dxf_styles.size());
        out.append("\">");
        // Their number formats are numbered after the cell formats' codes.
        std::uint32_t next_code = kFirstCustomNumberFormat + static_cast<std::uint32_t>(codes.size());
        for (const std::string& id : dxf_styles)
            if (const CellFormat* f = format(id)) append_dxf(*f, next_code++, out);
            else out.append("<dxf/>");
        out.append("</dxfs>");
    }
    out.append("</styleSheet>");
    return out;
}

}  // namespace tabulon::xlsx
