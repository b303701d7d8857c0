// The drawing part of a sheet's images: each picture anchored at its cell with its
// offsets and displayed size, linked to its image part by relationship rId<N>.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tabulon::xlsx {

// Pixels are converted at 9525 EMU a pixel (96 dpi).
inline constexpr std::int64_t kEmuPerPixel = 9525;

struct PicturePlan {
    std::uint32_t row = 1;  // 1-based
    std::uint16_t col = 1;
    std::int64_t x_offset = 0;  // pixels
    std::int64_t y_offset = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string description;
    std::string media_target;  // relative to the drawing, e.g. "../media/image1.png"
};

std::string drawing_part_xml(const std::vector<PicturePlan>& pictures);
// Its relationships: picture i links rId<i + 1>.
std::string drawing_relationships_xml(const std::vector<PicturePlan>& pictures);

}  // namespace tabulon::xlsx
