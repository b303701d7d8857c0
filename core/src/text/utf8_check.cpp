/*
 * Validates UTF-8 in one forward pass. Runs of ASCII are skipped eight bytes at a time. Each
 * multi-byte sequence is decoded and checked for its continuation bytes, its shortest form and its
 * range.
 */
#include "text/utf8_check.hpp"

#include <cstdint>
#include <cstring>

namespace tabulon {

bool is_valid_utf8(std::string_view text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time.
        if (n - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) length = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) length = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) length = 4, cp = c & 0x07;
        else return false;
        if (n - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        static constexpr std::uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms (C0 80 decodes to 0, below 0x80), surrogates, and values past
        // 0x10FFFF, which lead bytes F5 to F7 can encode.
        if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace tabulon
