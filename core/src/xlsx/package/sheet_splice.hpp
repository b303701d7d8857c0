// Regenerating a worksheet part of an opened file without losing what the model does not
// hold: the original part's elements that are not regenerated are kept byte for byte and
// merged with the generated ones in the order the worksheet schema prescribes. An element
// the order does not know stays after the element it followed. The original root start
// tag is kept (its namespace declarations and ignorable prefixes), so are the relationship
// ids the kept elements use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace tabulon::xlsx {

// The place of a worksheet child in the schema's order, or -1 for an unknown element.
int worksheet_child_rank(std::string_view local_name) noexcept;

struct KeptElement {
    int rank = 0;
    std::string_view local_name;
    std::string_view bytes;  // into the original part
};

struct SheetSplice {
    std::string root_start_tag;
    std::string root_end_tag;
    std::vector<KeptElement> before_cells;  // kept elements that precede the cells
    std::vector<KeptElement> after_cells;
    std::vector<std::string> regenerated;  // local names written from the model
};

// What to keep of `original` (the worksheet part's XML, which must outlive the result)
// when the elements named in `regenerated` are written from the model. Fails on
// malformed XML and on a root element whose namespaces the generated elements cannot use
// (a default namespace or an "r" prefix bound elsewhere).
[[nodiscard]] Result<SheetSplice> prepare_sheet_splice(std::string_view original, std::vector<std::string> regenerated);

// A generated part's start (declaration, root start tag, elements, the cells' opening
// tag) with the kept elements merged in.
[[nodiscard]] Result<std::string> splice_head(const SheetSplice& splice, std::string_view generated_head);
// A generated part's end (the cells' closing tag, elements, the root end tag) likewise.
[[nodiscard]] Result<std::string> splice_tail(const SheetSplice& splice, std::string_view generated_tail);

// Whether `xml` may refer to relationship `id`: some attribute has it as its value.
// (Over-approximate on purpose: a relationship kept without need costs nothing.)
bool mentions_relationship(std::string_view xml, std::string_view id);

}  // namespace tabulon::xlsx
