/*
 * Stores a Finder's cell formats read from its file and reads them back with a check on every
 * field. write_cell_formats writes four counted lists in turn: date marks, formats, style numbers
 * and differential formats. read_cell_formats takes them in the same order and requires the
 * payload to end right after. Each format is a fixed run of flags, enum bytes, optional colors,
 * numbers and two texts. FormatReader reads these with a sticky ok state, so one failed field
 * fails the whole format.
 */
#include "serial/format_records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tabulon::serial {

namespace {

// A color is a presence byte 0 or 1, then the u32 value only when present.
void put_color(FormWriter& out, const std::optional<std::uint32_t>& color) {
    out.put(static_cast<std::uint8_t>(color.has_value()));
    if (color) out.put(*color);
}

// Enums are stored as one byte; read_format checks each against its last enumerator.
template <class Enum>
void put_enum(FormWriter& out, Enum value) {
    out.put(static_cast<std::uint8_t>(value));
}

void put_side(FormWriter& out, const xlsx::BorderSide& side) {
    put_enum(out, side.style);
    put_color(out, side.color);
}

// The field order here is the order read_format reads; changing one needs the same change in the
// other.
void write_format(const xlsx::CellFormat& f, FormWriter& out) {
    out.put(static_cast<std::uint8_t>(f.bold));
    out.put(static_cast<std::uint8_t>(f.italic));
    put_enum(out, f.underline);
    out.put(static_cast<std::uint8_t>(f.strikeout));
    put_enum(out, f.script);
    out.text(f.font_name);
    out.put(f.font_size);
    put_color(out, f.font_color);
    put_enum(out, f.pattern);
    put_color(out, f.fg_color);
    put_color(out, f.bg_color);
    put_enum(out, f.border);
    put_color(out, f.border_color);
    for (const xlsx::BorderSide* side : {&f.left, &f.right, &f.top, &f.bottom, &f.diagonal}) put_side(out, *side);
    put_enum(out, f.diag_type);
    put_enum(out, f.align);
    put_enum(out, f.valign);
    out.put(static_cast<std::uint8_t>(f.wrap));
    out.put(f.rotation);
    out.put(f.indent);
    out.put(static_cast<std::uint8_t>(f.shrink));
    out.put(static_cast<std::uint8_t>(f.locked));
    out.put(static_cast<std::uint8_t>(f.hidden));
    out.text(f.num_format);
}

class FormatReader {
public:
    explicit FormatReader(FormReader& in) noexcept : in_(in) {}

    // byte starts at 2 so that a failed read counts as an out-of-range flag; only 0 and 1 pass,
    // and once ok_ is false it stays false.
    bool flag(bool& out) {
        std::uint8_t byte = 2;
        in_.get(byte);
        out = byte == 1;
        return ok_ = ok_ && byte <= 1;
    }
    template <class Enum>
    bool enumeration(Enum& out, Enum last) {
        std::uint8_t byte = 0xff;
        in_.get(byte);
        out = static_cast<Enum>(byte);
        return ok_ = ok_ && byte <= static_cast<std::uint8_t>(last);
    }
    // out is cleared before the value is read, so an absent color leaves it empty.
    bool color(std::optional<std::uint32_t>& out) {
        bool present = false;
        if (!flag(present)) return false;
        out.reset();
        if (!present) return true;
        std::uint32_t value = 0;
        ok_ = ok_ && in_.get(value);
        out = value;
        return ok_;
    }
    bool text(std::string& out) {
        std::string_view view;
        ok_ = ok_ && in_.text(view);
        out.assign(view);
        return ok_;
    }
    template <class T>
    bool number(T& out) {
        return ok_ = ok_ && in_.get(out);
    }
    bool side(xlsx::BorderSide& out) {
        return enumeration(out.style, xlsx::BorderStyle::SlantDashDot) && color(out.color);
    }
    bool ok() const noexcept { return ok_; }

private:
    FormReader& in_;
    bool ok_ = true;
};

bool read_format(FormReader& in, xlsx::CellFormat& f) {
    FormatReader r(in);
    // The && chain stops at the first failed field; ok_ stays false then, so the check below
    // reports it.
    r.flag(f.bold) && r.flag(f.italic) && r.enumeration(f.underline, xlsx::Underline::DoubleAccounting) &&
        r.flag(f.strikeout) && r.enumeration(f.script, xlsx::FontScript::Subscript) && r.text(f.font_name) &&
        r.number(f.font_size) && r.color(f.font_color) && r.enumeration(f.pattern, xlsx::Pattern::Gray0625) &&
        r.color(f.fg_color) && r.color(f.bg_color) && r.enumeration(f.border, xlsx::BorderStyle::SlantDashDot) &&
        r.color(f.border_color) && r.side(f.left) && r.side(f.right) && r.side(f.top) && r.side(f.bottom) &&
        r.side(f.diagonal) && r.enumeration(f.diag_type, xlsx::DiagonalType::Both) &&
        r.enumeration(f.align, xlsx::HorizontalAlign::Distributed) &&
        r.enumeration(f.valign, xlsx::VerticalAlign::Distributed) && r.flag(f.wrap) && r.number(f.rotation) &&
        r.number(f.indent) && r.flag(f.shrink) && r.flag(f.locked) && r.flag(f.hidden) && r.text(f.num_format);
    // Rotation must lie in -90..90 or equal 255; for example, 120 fails.
    return r.ok() && ((f.rotation >= -90 && f.rotation <= 90) || f.rotation == 255);
}

// The smallest CellFormat: every field at its shortest.
constexpr std::size_t kMinFormat = 41;

// kMinFormat bytes per format bound the count before resizing: with 100 bytes left, any count
// above 2 fails, since 100 / 41 is 2.
bool read_formats(FormReader& in, std::vector<xlsx::CellFormat>& formats) {
    std::uint64_t count = 0;
    if (!in.get(count) || !in.can_hold(count, kMinFormat)) return false;
    formats.resize(static_cast<std::size_t>(count));
    for (xlsx::CellFormat& format : formats)
        if (!read_format(in, format)) return false;
    return true;
}

}  // namespace

// Each list is preceded by its u64 count; date marks take one byte each.
void write_cell_formats(const xlsx::CellFormats& formats, FormWriter& out) {
    out.put(static_cast<std::uint64_t>(formats.is_date.size()));
    for (const bool date : formats.is_date) out.put(static_cast<std::uint8_t>(date));
    out.put(static_cast<std::uint64_t>(formats.formats.size()));
    for (const xlsx::CellFormat& format : formats.formats) write_format(format, out);
    out.put(static_cast<std::uint64_t>(formats.style_numbers.size()));
    for (const std::uint32_t number : formats.style_numbers) out.put(number);
    out.put(static_cast<std::uint64_t>(formats.differential.size()));
    for (const xlsx::CellFormat& format : formats.differential) write_format(format, out);
}

bool read_cell_formats(std::string_view payload, xlsx::CellFormats& formats) {
    FormReader in(payload);
    std::uint64_t count = 0;
    // Each date mark is one byte, so the count cannot exceed the bytes left.
    if (!in.get(count) || !in.can_hold(count, 1)) return false;
    formats.is_date.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < formats.is_date.size(); ++i) {
        std::uint8_t date = 2;
        if (!in.get(date) || date > 1) return false;
        formats.is_date[i] = date == 1;
    }
    if (!read_formats(in, formats.formats)) return false;
    if (!in.get(count) || !in.can_hold(count, sizeof(std::uint32_t))) return false;
    formats.style_numbers.resize(static_cast<std::size_t>(count));
    for (std::uint32_t& number : formats.style_numbers)
        if (!in.get(number) || number > formats.formats.size()) return false;
    // The payload must end exactly after the differential formats; trailing bytes fail.
    return read_formats(in, formats.differential) && in.at_end();
}

}  // namespace tabulon::serial
