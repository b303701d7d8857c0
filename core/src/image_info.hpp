// The kind and pixel size of an image, read from its own header: PNG (IHDR), JPEG (the
// first start-of-frame marker) and GIF (the logical screen). Anything else, or a header
// cut short, is not an image here.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tabulon {

struct ImageInfo {
    std::string_view format;  // "png", "jpeg" or "gif"
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

std::optional<ImageInfo> image_info(std::string_view bytes) noexcept;

}  // namespace tabulon
