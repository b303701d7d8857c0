/*
 * Estimates the column width that shows one cell value whole. fitting_width picks a character
 * count by the value's kind: text by its UTF-8 code points with wide ones doubled, TRUE and FALSE
 * by their lengths, numbers by General's shortest round-trip form or by a layout of the format's
 * first section, and date-times or date-formatted numbers by what each format token shows. The
 * count is then scaled by the font size relative to 11 and by 1.1 when bold, and one column of
 * margin is added.
 */
#include "column_fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "number_format_code.hpp"

namespace tabulon {

namespace {

// Characters of UTF-8 text, East Asian wide ones counted twice.
double text_columns(std::string_view text) {
    double count = 0;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = c;
        std::size_t length = 1;
        // The lead byte picks the sequence length, and a sequence cut short by the end of the text
        // drops to a shorter branch or counts as one byte. For example "é" (C3 A9) gives (0x03 <<
        // 6) | 0x29 = U+00E9, length 2, one column.
        if (c >= 0xF0 && i + 3 < text.size()) {
            cp = (c & 0x07u) << 18 | (text[i + 1] & 0x3Fu) << 12 | (text[i + 2] & 0x3Fu) << 6 | (text[i + 3] & 0x3Fu);
            length = 4;
        } else if (c >= 0xE0 && i + 2 < text.size()) {
            cp = (c & 0x0Fu) << 12 | (text[i + 1] & 0x3Fu) << 6 | (text[i + 2] & 0x3Fu);
            length = 3;
        } else if (c >= 0xC0 && i + 1 < text.size()) {
            cp = (c & 0x1Fu) << 6 | (text[i + 1] & 0x3Fu);
            length = 2;
        }
        // Every code point from U+1F300 upward counts as wide, along with the listed lower ranges.
        const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                          (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                          (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                          (cp >= 0xFFE0 && cp <= 0xFFE6) || cp >= 0x1F300;
        count += wide ? 2 : 1;
        i += length;
    }
    return count;
}

double longest_line(std::string_view text) {
    double longest = 0;
    for (std::size_t start = 0;;) {
        // When no newline is left, end is npos, and substr clamps end - start to the rest of the
        // text. For example "ab\ncdef" measures 2, then 4, and returns 4.
        const std::size_t end = text.find('\n', start);
        longest = std::max(longest, text_columns(text.substr(start, end - start)));
        if (end == std::string_view::npos) return longest;
        start = end + 1;
    }
}

// The first section of a format code (the one positive numbers use).
std::string_view first_section(std::string_view code) {
    // Quoted literals and backslash escapes are skipped so that a semicolon inside them does not
    // end the section. An unclosed quote yields the whole code, and "0;-0" yields "0".
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (code[i] == '"') {
            const std::size_t end = code.find('"', i + 1);
            if (end == std::string_view::npos) return code;
            i = end;
        } else if (code[i] == '\\') {
            ++i;
        } else if (code[i] == ';') {
            return code.substr(0, i);
        }
    }
    return code;
}

// Characters a date format shows: month and day names at their longest.
double date_columns(std::string_view code) {
    // Runs of m or d in either case count 9 for four or more letters, 3 for three, and 2
    // otherwise. Every other token counts one column per character. For example "dd-mmm-yyyy"
    // gives 2 + 1 + 3 + 1 + 4 = 11.
    double count = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            const std::size_t end = code.find('"', i + 1);
            if (end == std::string_view::npos) break;
            count += text_columns(code.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '[') {
            const std::size_t end = code.find(']', i + 1);
            if (end == std::string_view::npos) break;
            count += 2;  // elapsed hours or minutes: a few digits
            i = end;
        } else if (c == '\\' || c == '_') {
            ++i;
            count += 1;
        } else if (c == '*') {
            ++i;
        } else if ((c | 0x20) == 'm' || (c | 0x20) == 'd') {
            std::size_t run = 1;
            while (i + run < code.size() && code[i + run] == c) ++run;
            count += run >= 4 ? 9 : run == 3 ? 3 : 2;
            i += run - 1;
        } else if ((c | 0x20) == 'a' && code.substr(i, 5) == "AM/PM") {
            count += 2;
            i += 4;
        } else {
            count += 1;
        }
    }
    return count;
}

// Characters a number shows in a numeric format section.
double number_columns(double value, std::string_view code) {
    // A decimal placeholder counts only after a '.', and any comma turns on grouping. For example
    // "#,##0.00" with 1234.567 rounds to 1234.57, giving 4 digits + 1 separator + 3 = 8 for
    // "1,234.57".
    code = first_section(code);
    int decimals = 0;
    bool grouping = false, percent = false, exponent = false, in_decimals = false;
    double literal = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            const std::size_t end = code.find('"', i + 1);
            if (end == std::string_view::npos) break;
            literal += text_columns(code.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '[') {
            const std::size_t end = code.find(']', i + 1);
            if (end == std::string_view::npos) break;
            // Only "[$" brackets add width: the text before the first '-'. Other brackets add
            // nothing.
            if (i + 1 < code.size() && code[i + 1] == '$') {  // a currency: [$€-407]
                const std::string_view inner = code.substr(i + 2, end - i - 2);
                literal += text_columns(inner.substr(0, inner.find('-')));
            }
            i = end;
        } else if (c == '\\' || c == '_') {
            ++i;
            literal += 1;
        } else if (c == '*') {
            ++i;
        } else if (c == '.') {
            in_decimals = true;
        } else if (c == '0' || c == '#' || c == '?') {
            if (in_decimals) ++decimals;
        } else if (c == ',') {
            grouping = true;
        } else if (c == '%') {
            percent = true;
            literal += 1;
        } else if (c == 'E' || c == 'e') {
            exponent = true;
        } else if (c != '@') {
            literal += 1;
        }
    }
    // Scaling happens before rounding, so 0.125 under "0%" becomes 12.5, which rounds to 13: 2
    // digits plus 1 for '%' = 3.
    if (percent) value *= 100;
    // A scientific number counts one leading digit, its decimals with their point, 4 more, the
    // literal characters and a minus sign.
    if (exponent) return 1 + (decimals ? decimals + 1 : 0) + 4 + literal + (value < 0);
    const double magnitude = std::fabs(value);
    // The value is rounded to the shown decimals before digits are counted, so 9.996 with two
    // decimals becomes 10.00 and counts 5.
    const double whole = std::floor(magnitude * std::pow(10.0, decimals) + 0.5) / std::pow(10.0, decimals);
    // Values below 1 show a single leading zero.
    const int digits = whole < 1 ? 1 : static_cast<int>(std::floor(std::log10(whole))) + 1;
    double count = digits + (grouping ? (digits - 1) / 3 : 0) + (decimals ? decimals + 1 : 0) + literal;
    return count + (value < 0 ? 1 : 0);
}

// General shows up to 11 characters: the shortest form that round-trips, else rounded.
double general_columns(double value) {
    char buffer[40];
    // The loop returns the first precision whose %G text reads back as the same double, capped at
    // 11. For example 0.1 stops at precision 1 with "0.1", which counts 3.
    for (int precision = 1; precision <= 17; ++precision) {
        const int length = std::snprintf(buffer, sizeof buffer, "%.*G", precision, value);
        if (std::strtod(buffer, nullptr) == value || precision == 17) return std::min(length, 11);
    }
    return 11;
}

}  // namespace

double fitting_width(const CellValue& value, const FitFormat& format) {
    double columns = 0;
    switch (value.kind()) {
        case ValueKind::Empty: return 0;
        case ValueKind::Text:
            // Without wrap, newlines count as ordinary characters.
            columns = format.wrap ? longest_line(value.as_text()) : text_columns(value.as_text());
            break;
        case ValueKind::Bool: columns = value.as_bool() ? 4 : 5; break;
        case ValueKind::DateTime:
            // With no format, a date-time shows as yyyy-mm-dd hh:mm:ss, which is 19 characters.
            columns = format.num_format.empty() ? 19 : date_columns(first_section(format.num_format));
            break;
        case ValueKind::Integer:
        case ValueKind::Number: {
            // An Integer is widened to double so that both kinds share one path.
            const double number = value.kind() == ValueKind::Integer ? value.as_integer() : value.as_number();
            if (!std::isfinite(number)) columns = 6;  // #NUM!
            else if (format.num_format.empty() || format.num_format == "General") columns = general_columns(number);
            else if (is_date_format_code(first_section(format.num_format))) columns = date_columns(first_section(format.num_format));
            else columns = number_columns(number, format.num_format);
            break;
        }
    }
    // About one character of margin; bold glyphs are a little wider.
    const double scale = format.font_size / 11.0 * (format.bold ? 1.1 : 1.0);
    // For example 10 columns at size 11 in bold give 10 * 1.1 + 1 = 12.
    return columns * scale + 1.0;
}

}  // namespace tabulon
