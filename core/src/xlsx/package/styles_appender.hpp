// The styles part of an opened file with new formats appended: its cell formats,
// differential formats, fonts, fills, borders and number formats keep their indices and
// bytes; the appended elements (see StyleTable::appendix) follow each list's own, and the
// lists' counts are updated.
#pragma once

#include <string>
#include <string_view>

#include "result.hpp"
#include "xlsx/parts/styles_part_writer.hpp"

namespace tabulon::xlsx {

// The sizes of the part's lists, for numbering what is appended.
[[nodiscard]] Result<StyleTable::ListCounts> count_style_lists(std::string_view styles_xml);

// The part with `appendix` added. `cell_formats` and `differential_formats` are the counts
// the appended indices were numbered from; a part whose lists hold other counts is refused.
[[nodiscard]] Result<std::string> append_to_styles(std::string_view styles_xml, const StyleTable::Appendix& appendix,
                                                   std::size_t cell_formats, std::size_t differential_formats);

}  // namespace tabulon::xlsx
