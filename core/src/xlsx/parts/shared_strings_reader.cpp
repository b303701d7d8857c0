/*
 * Reads the shared-string table with a streaming scanner. For each <si> item, read_rich_text
 * gathers the text of its counted <t> elements. That text is checked as UTF-8, append_unescaped
 * turns _xHHHH_ escapes into characters, and the result is stored in document order. Malformed XML
 * or a malformed entity ends the read with an error naming the part.
 */
#include "xlsx/parts/shared_strings_reader.hpp"

#include <algorithm>

#include "xlsx/xml/xml_scanner.hpp"
#include "text/utf8_encode.hpp"

namespace tabulon::xlsx {

namespace {

int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of an escape "_xHHHH_" at `at`, or -1.
long escape_at(std::string_view text, std::size_t at) noexcept {
    // An escape is exactly seven characters: "_x", four hex digits in either case, then "_". For
    // example, "_x000D_" gives 13.
    if (text.size() - at < 7 || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return -1;
    long unit = 0;
    for (std::size_t k = 2; k < 6; ++k) {
        const int h = hex_value(text[at + k]);
        if (h < 0) return -1;
        unit = unit * 16 + h;
    }
    return unit;
}


}  // namespace

void append_unescaped(std::string_view text, std::string& out) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t found = text.find("_x", i);
        if (found == std::string_view::npos) break;
        out.append(text.substr(i, found - i));
        const long unit = escape_at(text, found);
        // This is not an escape, so "_x" is kept and the search resumes right after it. In
        // "_x_x0041_" the second escape still decodes.
        if (unit < 0) {
            out.append("_x");
            i = found + 2;
            continue;
        }
        // A high surrogate followed directly by an escaped low one joins into one character,
        // consuming 14 characters. For example, "_xD83D_" then "_xDE00_" gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long low = escape_at(text, found + 7);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                                      (static_cast<std::uint32_t>(low) - 0xDC00),
                                  out);
                i = found + 14;
                continue;
            }
        }
        // Every code unit but a lone surrogate stands for its character, controls and
        // U+FFFE/U+FFFF included: those are why the escape exists.
        const bool lone_surrogate = unit >= 0xD800 && unit <= 0xDFFF;
        if (!lone_surrogate) append_utf8(static_cast<std::uint32_t>(unit), out);
        else out.append(text.substr(found, 7));
        i = found + 7;
    }
    // Appends the text after the last escape, or all of it when there is none.
    out.append(text.substr(i));
}

const char* read_rich_text(XmlScanner& scanner, std::string& out) {
    // The depth at entry marks the item: the first end tag that takes the scanner below it ends
    // the read.
    const std::size_t depth = scanner.depth();
    std::size_t phonetic_depth = 0;  // depth of an open <rPh>, 0 outside one
    std::size_t text_depth = 0;      // depth of an open <t> whose text counts
    for (;;) {
        switch (scanner.next()) {
            case XmlScanner::Token::Failed: return "malformed XML";
            case XmlScanner::Token::Finished: return "the part ends inside a string";
            case XmlScanner::Token::Start: {
                const std::string_view name = scanner.local_name();
                if (name == "rPh" && phonetic_depth == 0) phonetic_depth = scanner.depth();
                else if (name == "t" && phonetic_depth == 0 && text_depth == 0) text_depth = scanner.depth();
                break;
            }
            case XmlScanner::Token::End:
                if (scanner.depth() < depth) return nullptr;
                if (scanner.depth() < phonetic_depth) phonetic_depth = 0;
                if (scanner.depth() < text_depth) text_depth = 0;
                break;
            case XmlScanner::Token::Text:
                // Only text directly at the tracked <t>'s depth counts. Verbatim text is appended
                // as it is; other text has its entity references decoded.
                if (text_depth != 0 && scanner.depth() == text_depth) {
                    if (scanner.text_verbatim()) out.append(scanner.text());
                    else if (!decode_xml_text(scanner.text(), out)) return "holds a malformed entity reference";
                }
                break;
        }
    }
}

Result<SharedStrings> read_shared_strings(std::string_view xml, std::string_view part) {
    XmlScanner scanner(xml);
    SharedStrings strings;
    std::string raw, text;
    std::string_view count_text;
    for (;;) {
        const XmlScanner::Token token = scanner.next();
        if (token == XmlScanner::Token::Finished) break;
        if (token == XmlScanner::Token::Failed) return xml_error(part, scanner);
        if (token != XmlScanner::Token::Start) continue;
        const std::string_view name = scanner.local_name();
        if (name == "sst" && scanner.attribute("uniqueCount", count_text)) {
            // A hint only: never more than the part could hold.
            std::size_t hint = 0;
            for (char c : count_text.substr(0, 9))
                if (c >= '0' && c <= '9') hint = hint * 10 + static_cast<std::size_t>(c - '0');
            strings.values.reserve(std::min(hint, xml.size() / 8));
            continue;
        }
        if (name != "si") continue;
        raw.clear();
        if (const char* problem = read_rich_text(scanner, raw)) {
            // A scanner failure reports the scanner's own error in preference to the general
            // problem text.
            if (!scanner.error().empty()) return xml_error(part, scanner);
            return part_error(part, problem);
        }
        // UTF-8 is checked before unescaping, so escaped controls and U+FFFE/U+FFFF come into the
        // text after the check.
        if (!valid_utf8(raw)) return part_error(part, "holds text that is not valid UTF-8");
        text.clear();
        append_unescaped(raw, text);
        strings.values.push_back(CellValue::text(text));
    }
    return strings;
}

}  // namespace tabulon::xlsx
