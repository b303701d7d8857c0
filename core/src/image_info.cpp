/*
 * Reads the format and pixel size of PNG, GIF and JPEG data from header bytes. image_info tests
 * each signature in turn. PNG and GIF keep width and height at fixed offsets, read big-endian and
 * little-endian through big32 and little16. JPEG goes to jpeg_info, which walks marker segments up
 * to the first start-of-frame. A zero width or height gives no result.
 */
#include "image_info.hpp"

namespace tabulon {

namespace {

std::uint32_t big16(std::string_view b, std::size_t at) {
    return (std::uint32_t{static_cast<unsigned char>(b[at])} << 8) | static_cast<unsigned char>(b[at + 1]);
}

std::uint32_t big32(std::string_view b, std::size_t at) { return (big16(b, at) << 16) | big16(b, at + 2); }

std::uint32_t little16(std::string_view b, std::size_t at) {
    return (std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 8) | static_cast<unsigned char>(b[at]);
}

std::optional<ImageInfo> jpeg_info(std::string_view b) {
    // Markers from after SOI; each segment but SOI/EOI/RSTn/TEM carries a 2-byte length.
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (static_cast<unsigned char>(b[at]) != 0xFF) return std::nullopt;
        const auto marker = static_cast<unsigned char>(b[at + 1]);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // SOI, TEM and RST0..RST7 stand alone with no length, so only their two marker bytes are
        // skipped.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame before the image data
        const std::uint32_t length = big16(b, at + 2);
        if (length < 2) return std::nullopt;
        // C4, C8 and CC sit in the C0..CF range but are not frames. A frame header holds a
        // precision byte and then the height and the width, hence offsets 5 and 7.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > b.size()) return std::nullopt;
            const std::uint32_t height = big16(b, at + 5), width = big16(b, at + 7);
            if (width == 0 || height == 0) return std::nullopt;
            return ImageInfo{"jpeg", width, height};
        }
        // The length counts itself but not the marker, so length 16 at offset 2 puts the next
        // marker at 20.
        at += 2 + length;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ImageInfo> image_info(std::string_view b) noexcept {
    if (b.size() >= 24 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8) && b.substr(12, 4) == "IHDR") {
        const std::uint32_t width = big32(b, 16), height = big32(b, 20);
        if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return std::nullopt;
        return ImageInfo{"png", width, height};
    }
    if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) {
        const std::uint32_t width = little16(b, 6), height = little16(b, 8);
        if (width == 0 || height == 0) return std::nullopt;
        return ImageInfo{"gif", width, height};
    }
    if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8)
        return jpeg_info(b);
    return std::nullopt;
}

}  // namespace tabulon
