/*
 * Escapes UTF-8 text for the written XML parts and checks texts before they are written. A
 * 256-entry table built at compile time marks the bytes that need a look, and each append function
 * copies runs of ordinary bytes in one append, flushing the run whenever an entity, escape or
 * replacement has to be inserted. append_xml_text writes controls and U+FFFE/U+FFFF as _xHHHH_ and
 * escapes the underscore of any literal _xHHHH_. append_xml_markup_text only does entity escaping
 * and writes U+FFFD for whatever XML cannot hold. The remaining functions scan bytes without
 * writing anything.
 */
#include "xlsx/xml/xml_text_writer.hpp"

#include <array>
#include <cstdint>

namespace tabulon::xlsx {

namespace {

// 1: byte needing a look (markup, controls, underscore, non-ASCII); 0: copied as is.
constexpr std::array<std::uint8_t, 256> make_special() {
    // The value-initialised table starts all zero, so every byte not marked below is copied
    // through unchanged.
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = 1;
    // The loop above marked all of 0x00–0x1F; tab and LF are cleared again so they stay in the
    // copied run.
    t['\t'] = t['\n'] = 0;
    t['\r'] = 1;  // a raw CR would be normalised away by the reader
    t['<'] = t['>'] = t['&'] = t['"'] = t['_'] = 1;
    // Every byte of a multi-byte UTF-8 sequence is at least 0x80, so each lead byte goes through
    // utf8_sequence; a stray continuation byte reaches it too and fails to decode.
    for (int c = 0x80; c < 0x100; ++c) t[c] = 1;
    return t;
}
constexpr std::array<std::uint8_t, 256> kSpecial = make_special();

// Both letter cases count, so "_x00e9_" is protected as well as "_x00E9_".
bool is_hex(char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void append_escape(std::uint32_t code, std::string& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Always four hex digits taken from the low 16 bits: 0x1B gives "_x001B_" and '_' (0x5F) gives
    // "_x005F_"; every caller passes a value no larger than 0xFFFF.
    const char e[7] = {'_', 'x', kHex[(code >> 12) & 15], kHex[(code >> 8) & 15], kHex[(code >> 4) & 15], kHex[code & 15], '_'};
    out.append(e, 7);
}

// Decodes one UTF-8 sequence at p (p < end, *p >= 0x80); returns its length, or 0 if
// it is not a valid, shortest-form, non-surrogate sequence.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end, std::uint32_t& code) noexcept {
    const unsigned char b = *p;
    std::size_t n;
    std::uint32_t min;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (b >= 0xC2 && b <= 0xDF) { n = 2; code = b & 0x1F; min = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { n = 3; code = b & 0x0F; min = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { n = 4; code = b & 0x07; min = 0x10000; }
    else return 0;
    // A sequence cut off by the end of the text is refused before any byte past `end` is read.
    if (static_cast<std::size_t>(end - p) < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    // `min` refuses overlong forms: E0 80 80 decodes to 0, which is below 0x800. The upper bound
    // refuses F4 90 and above, and the range test refuses UTF-16 surrogates.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

void append_xml_text(std::string_view text, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    // `run` is the start of the bytes not yet copied; flush appends [run, p), and each escape
    // moves `run` past what it consumed so nothing is copied twice.
    const auto* run = p;
    auto flush = [&] { out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run)); };
    while (p < end) {
        const unsigned char c = *p;
        if (!kSpecial[c]) {
            ++p;
            continue;
        }
        switch (c) {
            case '<': flush(); out.append("&lt;"); run = ++p; continue;
            case '>': flush(); out.append("&gt;"); run = ++p; continue;
            case '&': flush(); out.append("&amp;"); run = ++p; continue;
            case '"': flush(); out.append("&quot;"); run = ++p; continue;
            case '_':
                // "_xHHHH_" would be read as an escape: escape its underscore.
                if (end - p >= 7 && (p[1] == 'x' || p[1] == 'X') && is_hex(static_cast<char>(p[2])) &&
                    is_hex(static_cast<char>(p[3])) && is_hex(static_cast<char>(p[4])) &&
                    is_hex(static_cast<char>(p[5])) && p[6] == '_') {
                    // Only the underscore is replaced and the "xHHHH_" after it stays in the run,
                    // so "_x0041_" is written as "_x005F_x0041_", which reads back as "_x0041_".
                    flush();
                    append_escape('_', out);
                    run = ++p;
                } else {
                    // A lone underscore, or one not followed by the full seven-byte pattern, stays
                    // in the run.
                    ++p;
                }
                continue;
            default: break;
        }
        // The ASCII bytes that reach this point are the controls other than tab and LF, CR
        // included: 0x0D is written as "_x000D_".
        if (c < 0x80) {  // a control character
            flush();
            append_escape(c, out);
            run = ++p;
            continue;
        }
        std::uint32_t code = 0;
        const std::size_t n = utf8_sequence(p, end, code);
        if (n == 0) {
            flush();
            // Only the first byte is replaced and the scan resumes at the next byte, so two stray
            // continuation bytes give two replacement characters.
            out.append("\xEF\xBF\xBD");
            run = ++p;
        } else if (code == 0xFFFE || code == 0xFFFF) {
            flush();
            append_escape(code, out);
            p += n;
            run = p;
        } else {
            p += n;
        }
    }
    // Copies the trailing run; an empty text appends nothing.
    flush();
}

void append_xml_markup_text(std::string_view text, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    const auto* run = p;
    auto flush = [&] { out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run)); };
    while (p < end) {
        const unsigned char c = *p;
        // The underscore is not special here, so "_x0041_" is copied as is.
        if (!kSpecial[c] || c == '_') {
            ++p;
            continue;
        }
        const char* entity = nullptr;
        switch (c) {
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '&': entity = "&amp;"; break;
            case '"': entity = "&quot;"; break;
            // CR is written as a character reference so the reader keeps it, where append_xml_text
            // writes "_x000D_".
            case '\r': entity = "&#13;"; break;
            default: break;
        }
        if (entity) {
            flush();
            out.append(entity);
            run = ++p;
            continue;
        }
        std::uint32_t code = 0;
        // ASCII bytes that get this far are controls other than tab, LF and CR, which XML cannot
        // hold even as a reference, so they are not decoded.
        const std::size_t n = c < 0x80 ? 0 : utf8_sequence(p, end, code);
        if (n == 0 || code == 0xFFFE || code == 0xFFFF) {
            // Not a character XML can hold: the replacement character, as for bad UTF-8.
            flush();
            out.append("\xEF\xBF\xBD");
            // An invalid byte skips one byte, and U+FFFE/U+FFFF skip their whole sequence, so each
            // becomes exactly one U+FFFD.
            p += n == 0 ? 1 : n;
            run = p;
        } else {
            p += n;
        }
    }
    flush();
}

// Empty text gives false. A blank at either end, or a tab, LF or CR anywhere, gives true; "a  b"
// gives false.
bool needs_space_preserve(std::string_view text) noexcept {
    if (text.empty()) return false;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    if (blank(text.front()) || blank(text.back())) return true;
    return text.find_first_of("\t\n\r") != std::string_view::npos;
}

// For valid UTF-8, each byte that is not a continuation byte is one unit, and a four-byte lead
// adds a second for the surrogate pair: "aé" gives 2, and a single four-byte character gives 2.
std::size_t utf16_length(std::string_view text) noexcept {
    std::size_t units = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c & 0xC0) != 0x80) ++units;   // a lead byte or ASCII
        if (c >= 0xF0) ++units;            // four-byte sequences are surrogate pairs
    }
    return units;
}

// Every byte below 0x20 counts here, tab, LF and CR included. U+FFFE and U+FFFF are matched as
// their bytes EF BF BE and EF BF BF, and `i + 2 < size` keeps the look-ahead inside the text.
bool has_control_characters(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20) return true;
        if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF))
            return true;
    }
    return false;
}

// The same scan as has_control_characters, except that tab, LF and CR pass, which matches what
// append_xml_text can carry.
bool has_unwritable_characters(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
        if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF))
            return true;
    }
    return false;
}

}  // namespace tabulon::xlsx
