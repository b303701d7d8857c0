// The pictures of a drawing part: each one's anchor cell and offsets, displayed size in
// pixels, description and the relationship id of its image.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace tabulon::xlsx {

struct DrawnPicture {
    std::uint32_t row = 1;  // 1-based
    std::uint16_t col = 1;
    std::int64_t x_offset = 0, y_offset = 0, width = 0, height = 0;  // pixels
    std::string description;
    std::string image_id;
};

[[nodiscard]] Result<std::vector<DrawnPicture>> read_drawing_part(std::string_view xml, std::string_view part);

}  // namespace tabulon::xlsx
