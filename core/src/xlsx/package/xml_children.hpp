// The children of one XML element as byte ranges, for copying elements of a part we do
// not model: each child's qualified and local name and where its bytes lie. The scan is
// flat (a stack of open names, never recursion on the input's depth) and refuses what is
// not well formed (unbalanced or mismatched tags, unquoted attributes, a DTD); comments,
// processing instructions and CDATA sections are stepped over.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace tabulon::xlsx {

struct XmlChild {
    std::string_view qualified_name;  // "x:pageSetup"
    std::string_view local_name;      // "pageSetup"
    std::size_t begin = 0;            // the child's bytes: [begin, end) of the scanned text
    std::size_t end = 0;
};

struct XmlRootSplit {
    std::string_view root_qualified_name;
    std::string_view root_start_tag;  // "<worksheet ...>" as written (namespace declarations)
    bool root_empty = false;          // "<worksheet .../>"
    std::size_t content_begin = 0;    // between the root's start and end tags
    std::size_t content_end = 0;
    std::vector<XmlChild> children;
};

// The document element of `xml` and its children. The content of a child whose local name
// is `opaque` is not looked at (its end tag is searched for): a worksheet's cells are most
// of its bytes and are never copied.
[[nodiscard]] Result<XmlRootSplit> split_root(std::string_view xml, std::string_view opaque = {});

// The elements directly inside `content` (an element's content), offsets into `content`.
[[nodiscard]] Result<std::vector<XmlChild>> split_content(std::string_view content);

// The value of attribute `name` (qualified, as written) in a start tag, entities not
// decoded; nothing when the tag lacks it.
std::optional<std::string_view> attribute_in_tag(std::string_view start_tag, std::string_view name) noexcept;

// A start tag with attribute `name` set to `escaped_value` (replaced, or added at the
// end); an empty-element tag ("<a/>") becomes a start tag ("<a>").
std::string with_attribute(std::string_view start_tag, std::string_view name, std::string_view escaped_value);

// The prefix a start tag binds to `uri` ("r" for xmlns:r="uri"), or nothing.
std::optional<std::string_view> prefix_bound_to(std::string_view start_tag, std::string_view uri) noexcept;

// The part of a qualified name after its prefix.
std::string_view local_name_of(std::string_view qualified_name) noexcept;

}  // namespace tabulon::xlsx
