#include "unicode_upper.hpp"

namespace tabulon {

namespace {

constexpr char kAsciiUpper[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The non-ASCII code points whose full upper-case mapping is ASCII letters only.
// core/tests/data/ascii_upper_mappings.txt holds the complete list as produced by
// Python's str.upper(); the tests compare this table with it.
struct Mapping {
    std::uint32_t code_point;
    std::string_view upper;
};
constexpr Mapping kMappings[] = {
    {0x00DF, "SS"},   // ß
    {0x0131, "I"},    // ı dotless i
    {0x017F, "S"},    // ſ long s
    {0xFB00, "FF"},   // ﬀ
    {0xFB01, "FI"},   // ﬁ
    {0xFB02, "FL"},   // ﬂ
    {0xFB03, "FFI"},  // ﬃ
    {0xFB04, "FFL"},  // ﬄ
    {0xFB05, "ST"},   // ﬅ
    {0xFB06, "ST"},   // ﬆ
};

}  // namespace

std::string_view ascii_upper_mapping(std::uint32_t code_point) noexcept {
    if (code_point >= 'a' && code_point <= 'z') return {kAsciiUpper + (code_point - 'a'), 1};
    for (const Mapping& m : kMappings)
        if (m.code_point == code_point) return m.upper;
    return {};
}

void append_upper_for_matching(std::string_view text, std::string& out) {
    // Every mapped code point has a unique UTF-8 form starting with a lead byte
    // (C3, C4, C5 or EF), so matching those byte sequences is exact and never
    // mistakes the tail of another sequence; every other byte is copied unchanged.
    const auto byte = [&](std::size_t i) -> unsigned char {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    };
    out.reserve(out.size() + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char b = byte(i);
        if (b < 0x80) {
            out.push_back(b >= 'a' && b <= 'z' ? static_cast<char>(b - 'a' + 'A') : static_cast<char>(b));
            continue;
        }
        std::uint32_t code_point = 0;
        std::size_t length = 0;
        if ((b == 0xC3 || b == 0xC4 || b == 0xC5) && (byte(i + 1) & 0xC0) == 0x80) {
            code_point = ((b & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
            length = 2;
        } else if (b == 0xEF && byte(i + 1) == 0xAC && (byte(i + 2) & 0xC0) == 0x80) {
            code_point = 0xFB00 | (byte(i + 2) & 0x3Fu);
            length = 3;
        }
        const std::string_view upper = length ? ascii_upper_mapping(code_point) : std::string_view{};
        if (upper.empty()) {
            out.push_back(static_cast<char>(b));
        } else {
            out.append(upper);
            i += length - 1;
        }
    }
}

}  // namespace tabulon
