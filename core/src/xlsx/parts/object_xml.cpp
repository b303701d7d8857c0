/*
 * Converts between the file's text forms and report-object values. It handles cell ranges to and
 * from A1 text, option values to and from formula text, and "#RRGGBB" colours to and from ARGB. It
 * also appends escaped XML attributes and numbers to a string being built.
 */
#include "xlsx/parts/object_xml.hpp"

#include <charconv>
#include <cmath>

#include "xlsx/parts/sheet_part_reader.hpp"
#include "xlsx/parts/sheet_part_writer.hpp"
#include "xlsx/xml/xml_text_writer.hpp"

namespace tabulon::xlsx {

namespace {

// Splits the plain reference at its first digit to place the two dollar signs: "AB12" becomes
// "$AB$12".
void append_absolute(std::uint32_t row, std::uint16_t col, std::string& out) {
    std::string plain;
    append_cell_reference(row, col, plain);
    const std::size_t digits = plain.find_first_of("0123456789");
    out.push_back('$');
    out.append(plain, 0, digits);
    out.push_back('$');
    out.append(plain, digits);
}

}  // namespace

void append_area(const CellArea& area, std::string& out, bool absolute) {
    auto cell = [&](std::uint32_t row, std::uint16_t col) {
        if (row == 0 || row > kMaxRows || col == 0 || col > kMaxColumns)  // never written; shown as numbers
            out += "R" + std::to_string(row) + "C" + std::to_string(col);
        else if (absolute) append_absolute(row, col, out);
        else append_cell_reference(row, col, out);
    };
    cell(area.start_row, area.start_col);
    // A one-cell area is written without a colon: A1:A1 gives "A1".
    if (area.start_row != area.end_row || area.start_col != area.end_col) {
        out.push_back(':');
        cell(area.end_row, area.end_col);
    }
}

std::string area_text(const CellArea& area) {
    std::string out;
    append_area(area, out);
    return out;
}

// Leading spaces are dropped, then everything from the next space on, so " A1:B2 C3" reads as
// A1:B2. A row or column of 0 in either corner is refused.
std::optional<CellArea> parse_area(std::string_view text) noexcept {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    text = text.substr(0, text.find(' '));
    const std::size_t colon = text.find(':');
    std::uint32_t r1 = 0, r2 = 0;
    std::uint16_t c1 = 0, c2 = 0;
    if (!parse_cell_reference(text.substr(0, colon), r1, c1)) return std::nullopt;
    if (colon == std::string_view::npos) {
        r2 = r1;
        c2 = c1;
    } else if (!parse_cell_reference(text.substr(colon + 1), r2, c2)) {
        return std::nullopt;
    }
    if (r1 == 0 || r2 == 0 || c1 == 0 || c2 == 0) return std::nullopt;
    return CellArea::normalised(r1, r2, c1, c2);
}

std::string formula_text(const OptionValue* value) {
    std::string out;
    if (!value) return out;
    // An int64 is written as its decimal digits, a double through append_number_text, and a string
    // loses one leading "=". Any other kind of value gives empty text.
    if (const auto* i = std::get_if<std::int64_t>(value)) {
        char buf[24];
        out.assign(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, *i).ptr - buf));
    } else if (const auto* d = std::get_if<double>(value)) {
        append_number_text(out, *d);
    } else if (const auto* s = std::get_if<std::string>(value)) {
        std::string_view f = *s;
        if (!f.empty() && f.front() == '=') f.remove_prefix(1);
        out.assign(f);
    }
    return out;
}

OptionValue formula_value(std::string_view formula) {
    // Only text starting with "-" or a digit is tried as a number. "12" gives int 12, and "1.5" or
    // "1E5" give a double. "12A", the overflowing "1e999" and a bare "-" stay text.
    if (!formula.empty() && (formula.front() == '-' || (formula.front() >= '0' && formula.front() <= '9'))) {
        std::int64_t i = 0;
        const auto [end, ec] = std::from_chars(formula.data(), formula.data() + formula.size(), i);
        if (ec == std::errc{} && end == formula.data() + formula.size()) return i;
        double d = 0;
        const auto [dend, dec] = std::from_chars(formula.data(), formula.data() + formula.size(), d);
        if (dec == std::errc{} && dend == formula.data() + formula.size() && std::isfinite(d)) return d;
    }
    return std::string(formula);
}

std::string argb_of(std::string_view color) {
    std::string out = "FF";
    // The first character is dropped unchecked as the "#", a-f are upper-cased, and alpha FF is
    // put in front: "#1a2b3c" gives "FF1A2B3C".
    for (char c : color.substr(1)) out.push_back(c >= 'a' && c <= 'f' ? static_cast<char>(c - 32) : c);
    return out;
}

std::optional<std::string> color_of(std::string_view argb) {
    // An 8-digit ARGB loses its alpha. Anything other than six hex digits then gives nullopt. For
    // example, "ff1a2b3c" gives "#1A2B3C".
    if (argb.size() == 8) argb.remove_prefix(2);
    if (argb.size() != 6) return std::nullopt;
    std::string out = "#";
    for (char c : argb) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 32);
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return std::nullopt;
        out.push_back(c);
    }
    return out;
}

void append_attribute(std::string& out, std::string_view name, std::string_view value) {
    out.push_back(' ');
    out.append(name);
    out.append("=\"");
    append_xml_text(value, out);
    out.push_back('"');
}

void append_uint_text(std::string& out, std::uint64_t value) {
    char buf[24];
    out.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, value).ptr - buf));
}

void append_number_text(std::string& out, double value) {
    // 32 bytes hold the shortest form that to_chars writes for any double.
    char buf[32];
    out.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, value).ptr - buf));
}

}  // namespace tabulon::xlsx
