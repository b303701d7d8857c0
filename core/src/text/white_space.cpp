#include "text/white_space.hpp"

#include <cstddef>

namespace tabulon {

namespace {

// Byte length of the White_Space character at the start of [p, p + n), or 0.
std::size_t space_at(const unsigned char* p, std::size_t n) noexcept {
    const unsigned char c = p[0];
    if (c == 0x20 || (c >= 0x09 && c <= 0x0D)) return 1;
    if (c == 0xC2) return n >= 2 && (p[1] == 0x85 || p[1] == 0xA0) ? 2 : 0;
    if (n < 3) return 0;
    switch (c) {
        case 0xE1: return p[1] == 0x9A && p[2] == 0x80 ? 3 : 0;  // U+1680
        case 0xE2:
            if (p[1] == 0x80)  // U+2000..U+200A, U+2028, U+2029, U+202F
                return (p[2] >= 0x80 && p[2] <= 0x8A) || p[2] == 0xA8 || p[2] == 0xA9 || p[2] == 0xAF ? 3 : 0;
            return p[1] == 0x81 && p[2] == 0x9F ? 3 : 0;  // U+205F
        case 0xE3: return p[1] == 0x80 && p[2] == 0x80 ? 3 : 0;  // U+3000
        default: return 0;
    }
}

// Byte length of the White_Space character ending at p + n, or 0. Lead bytes never occur
// as continuation bytes in UTF-8, so a matching tail is a whole character.
std::size_t space_before(const unsigned char* p, std::size_t n) noexcept {
    const unsigned char last = p[n - 1];
    if (last < 0x80) return last == 0x20 || (last >= 0x09 && last <= 0x0D) ? 1 : 0;
    if (n >= 2 && p[n - 2] == 0xC2) return last == 0x85 || last == 0xA0 ? 2 : 0;
    if (n >= 3) return space_at(p + n - 3, 3) == 3 ? 3 : 0;
    return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) noexcept {
    auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t begin = 0, end = text.size();
    while (begin < end) {
        const std::size_t len = space_at(p + begin, end - begin);
        if (len == 0) break;
        begin += len;
    }
    while (end > begin) {
        const std::size_t len = space_before(p + begin, end - begin);
        if (len == 0) break;
        end -= len;
    }
    return text.substr(begin, end - begin);
}

}  // namespace tabulon
