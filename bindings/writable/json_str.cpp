/*
 * Turns the export's JSON pieces into one Python str by sizing the string first and then writing
 * code units straight into its buffer. When every piece is flagged ASCII, the bytes are copied as
 * they are. Otherwise a measuring pass finds the character count and the largest code point, a str
 * of the narrowest kind is allocated, and decode_into writes each piece in order. A piece that
 * fails the measuring pass makes the function hand the whole joined text to py::str before
 * anything has been allocated.
 */
#include "writable/json_str.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "huge_pages.hpp"
#include "py/results.hpp"

namespace tabulon::bindings {

namespace {

// The narrowest str kind for a piece of valid UTF-8 and its length in code points, read
// from the lead bytes alone; false for a byte sequence that is not well-formed UTF-8.
struct PieceShape {
    // max_char starts at 127, so measured text that is all ASCII still asks for the 1-byte kind.
    // length counts code points, not bytes.
    Py_UCS4 max_char = 127;
    std::size_t length = 0;
};

// Both fields add to what the caller passed in, so json_str measures every piece into one shape.
bool shape_of(std::string_view text, PieceShape& shape) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        std::size_t size;
        Py_UCS4 code;
        if (c < 0x80) {
            ++p;
            ++shape.length;
            continue;
        }
        // 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5..0xFF would exceed
        // U+10FFFF; both land in the rejecting branch, as do bare continuation bytes 0x80..0xBF.
        if (c >= 0xC2 && c <= 0xDF) {
            size = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            size = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            size = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        // A lead byte whose sequence would run past the end of the piece makes the piece
        // malformed.
        if (static_cast<std::size_t>(end - p) < size) return false;
        for (std::size_t k = 1; k < size; ++k) {
            if ((p[k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[k] & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not well-formed.
        if ((size == 3 && code < 0x800) || (size == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        // "é" is 0xC3 0xA9, which gives code 0xE9. max_char rises to at least 233 and length grows
        // by one while p moves two bytes.
        shape.max_char = std::max(shape.max_char, code);
        shape.length += 1;
        p += size;
    }
    return true;
}

// Decodes well-formed UTF-8 into code units of width Unit.
template <class Unit>
Unit* decode_into(std::string_view text, Unit* out) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            *out++ = c;
            ++p;
        } else if (c < 0xE0) {
            *out++ = static_cast<Unit>(((c & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else if (c < 0xF0) {
            *out++ = static_cast<Unit>(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            p += 3;
        } else {
            *out++ = static_cast<Unit>(((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F));
            p += 4;
        }
    }
    return out;
}

}  // namespace

// The sizes are summed before allocating, because the str must be created at its final length and
// kind.
py::Owned json_str(const std::vector<JsonPiece>& pieces) {
    std::size_t bytes = 0;
    bool ascii = true;
    for (const JsonPiece& piece : pieces) {
        bytes += piece.text.size();
        ascii = ascii && piece.ascii;
    }
    // In the all-ASCII case every byte is one character, so the byte total is the length and the
    // 1-byte kind fits.
    if (ascii) {
        py::Owned result = py::check(PyUnicode_New(static_cast<Py_ssize_t>(bytes), 127));
        // Writing into the str's buffer is allowed only while the new object is unshared.
        char* out = reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(result.get()));  // not shared yet
        advise_huge_pages(out, bytes);
        for (const JsonPiece& piece : pieces) out = std::copy(piece.text.begin(), piece.text.end(), out);
        return result;
    }
    PieceShape shape;
    for (const JsonPiece& piece : pieces) {
        // ASCII pieces are counted by byte size and not scanned, since each of their bytes is one
        // code point below 128.
        if (piece.ascii) {
            shape.length += piece.text.size();
        } else if (!shape_of(piece.text, shape)) {
            std::string joined;
            for (const JsonPiece& p : pieces) joined += p.text;
            return py::str(joined);
        }
    }
    // PyUnicode_New picks the kind from max_char. For example, 0xE9 gives 1 byte per character,
    // 0x20AC gives 2, and 0x1F600 gives 4.
    py::Owned result = py::check(PyUnicode_New(static_cast<Py_ssize_t>(shape.length), shape.max_char));
    void* data = PyUnicode_DATA(result.get());
    // PyUnicode_KIND equals the bytes per code unit, so this is the buffer's size in bytes.
    advise_huge_pages(data, shape.length * static_cast<std::size_t>(PyUnicode_KIND(result.get())));
    switch (PyUnicode_KIND(result.get())) {
        // ASCII pieces are decoded here too, since ASCII is well-formed UTF-8 and each byte maps
        // to one unit.
        case PyUnicode_1BYTE_KIND: {
            auto* out = static_cast<Py_UCS1*>(data);
            for (const JsonPiece& piece : pieces) out = decode_into(piece.text, out);
            break;
        }
        case PyUnicode_2BYTE_KIND: {
            auto* out = static_cast<Py_UCS2*>(data);
            for (const JsonPiece& piece : pieces) out = decode_into(piece.text, out);
            break;
        }
        default: {
            auto* out = static_cast<Py_UCS4*>(data);
            for (const JsonPiece& piece : pieces) out = decode_into(piece.text, out);
            break;
        }
    }
    return result;
}

}  // namespace tabulon::bindings
