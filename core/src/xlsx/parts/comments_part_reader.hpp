// The comments part of a sheet read back: each comment's cell, text (rich-text runs
// joined) and author.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "comment.hpp"
#include "result.hpp"

namespace tabulon::xlsx {

[[nodiscard]] Result<std::vector<CommentData>> read_comments_part(std::string_view xml, std::string_view part);

}  // namespace tabulon::xlsx
