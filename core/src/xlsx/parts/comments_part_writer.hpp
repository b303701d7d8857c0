// The comments of one sheet: the comments part (authors and texts) and the legacy
// drawing that spreadsheet programs need to show them. Several comments on one cell
// become one, their texts joined by line breaks in the order they were added, under the
// first one's author. Comments are listed by row, then column.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "comment.hpp"
#include "result.hpp"

namespace tabulon::xlsx {

struct CommentParts {
    std::string comments_xml;
    std::string drawing_xml;
    std::size_t shape_blocks = 0;  // blocks of shape ids the drawing took
};

// Shape ids come in blocks of 1024 that no two drawings of a workbook may share; the
// drawing takes blocks from `first_shape_block` on, as many as its shapes need.
// Fails on a comment outside the sheet's limits.
[[nodiscard]] Result<CommentParts> write_comment_parts(const std::string& sheet_name,
                                                      const std::vector<CommentRef>& comments,
                                                      std::size_t first_shape_block);

}  // namespace tabulon::xlsx
