/*
 * Rebuilds an opened file's styles part with new entries added at the ends of its lists, keeping
 * every existing byte and index. `lists_of` finds the first element of each known list and counts
 * its children; it also scans `numFmts` for the highest `numFmtId`. `count_style_lists` turns
 * those sizes into the numbers the appended entries are given. `append_to_styles` then copies the
 * part child by child. It widens each existing list and raises its count. A list the file lacks is
 * written in schema order before the first later-ranked child, or after the last child.
 */
#include "xlsx/package/styles_appender.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "xlsx/package/xml_children.hpp"
#include "xlsx/xml/xml_text_writer.hpp"

namespace tabulon::xlsx {

namespace {

constexpr std::string_view kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// The index of a name here is its rank. The fixed-size arrays below are indexed by it: 0
// `numFmts`, 1 fonts, 2 fills, 3 borders, 5 `cellXfs`, 7 `dxfs`.
constexpr std::array<std::string_view, 11> kStylesOrder = {"numFmts",   "fonts",      "fills",  "borders",
                                                           "cellStyleXfs", "cellXfs", "cellStyles", "dxfs",
                                                           "tableStyles", "colors",   "extLst"};

// A linear search for the rank. For example "fills" gives 2, and any name not listed gives -1.
int styles_rank(std::string_view local) {
    const auto it = std::find(kStylesOrder.begin(), kStylesOrder.end(), local);
    return it == kStylesOrder.end() ? -1 : static_cast<int>(it - kStylesOrder.begin());
}

Error styles_error(std::string_view what) {
    return Error{ErrorCode::ContentInvalid, "The styles part cannot be extended: " + std::string(what)};
}

// `element` points into the `XmlRootSplit`'s children, so it is valid only while that split lives.
// `children` stays 0 for a missing or self-closing list.
struct ListInfo {
    const XmlChild* element = nullptr;
    std::size_t children = 0;
};

// The lists of the part and their sizes; the highest number format id in `max_number_format`.
Result<std::array<ListInfo, 11>> lists_of(std::string_view xml, const XmlRootSplit& root, std::uint32_t& max_number_format) {
    std::array<ListInfo, 11> lists{};
    for (const XmlChild& child : root.children) {
        const int rank = styles_rank(child.local_name);
        // Only the first occurrence of each list is measured. Unknown elements and later
        // duplicates are left out, and the rewrite below copies them unchanged.
        if (rank < 0 || lists[rank].element) continue;
        lists[rank].element = &child;
        const std::string_view element = xml.substr(child.begin, child.end - child.begin);
        const std::size_t open_end = element.find('>');
        // A start tag ending in "/>" means the list has no content, so its count stays 0.
        if (element[open_end - 1] == '/') continue;  // an empty list
        const std::size_t close = element.rfind("</");
        // The content is what lies between the end of the start tag and the last closing tag,
        // split into the list's items.
        Result<std::vector<XmlChild>> items = split_content(element.substr(open_end + 1, close - open_end - 1));
        if (!items) return items.error();
        lists[rank].children = items.value().size();
        if (child.local_name == "numFmts") {
            const std::string_view content = element.substr(open_end + 1, close - open_end - 1);
            for (const XmlChild& item : items.value()) {
                const std::string_view tag = content.substr(item.begin, item.end - item.begin);
                // The attribute is looked up only in the item's own start tag, so text nested
                // inside the item cannot match.
                const std::optional<std::string_view> id = attribute_in_tag(tag.substr(0, tag.find('>') + 1), "numFmtId");
                std::uint32_t value = 0;
                // Ids that fail to parse are skipped. For ids 164 and 170 the result is 170.
                if (id && std::from_chars(id->data(), id->data() + id->size(), value).ec == std::errc{})
                    max_number_format = std::max(max_number_format, value);
            }
        }
    }
    return lists;
}

// A start tag with its count attribute set to `count` (added when missing), never empty.
std::string counted_start_tag(std::string_view start_tag, std::size_t count) {
    return with_attribute(start_tag, "count", std::to_string(count));
}

}  // namespace

Result<StyleTable::ListCounts> count_style_lists(std::string_view styles_xml) {
    Result<XmlRootSplit> split = split_root(styles_xml);
    if (!split) return split.error();
    // With no `numFmts` list the next number is 164. With a highest id of 200 it is 201.
    std::uint32_t max_number_format = 163;
    Result<std::array<ListInfo, 11>> lists = lists_of(styles_xml, split.value(), max_number_format);
    if (!lists) return lists.error();
    StyleTable::ListCounts counts;
    // Ranks 1, 2 and 3 are fonts, fills and borders in `kStylesOrder`.
    counts.fonts = static_cast<std::uint32_t>(lists.value()[1].children);
    counts.fills = static_cast<std::uint32_t>(lists.value()[2].children);
    counts.borders = static_cast<std::uint32_t>(lists.value()[3].children);
    counts.next_number_format = max_number_format + 1;
    return counts;
}

Result<std::string> append_to_styles(std::string_view xml, const StyleTable::Appendix& appendix, std::size_t cell_formats,
                                     std::size_t differential_formats) {
    Result<XmlRootSplit> split = split_root(xml);
    if (!split) return split.error();
    const XmlRootSplit& root = split.value();
    // A part whose root is not `styleSheet` is refused before anything is copied.
    if (local_name_of(root.root_qualified_name) != "styleSheet") return styles_error("the part is not a style sheet");
    std::uint32_t max_number_format = 163;
    Result<std::array<ListInfo, 11>> found = lists_of(xml, root, max_number_format);
    if (!found) return found.error();
    const std::array<ListInfo, 11>& lists = found.value();
    // Ranks 5 and 7 are `cellXfs` and `dxfs`. The appended indices were numbered from the given
    // counts, so a part whose counts differ would make them point at other formats.
    if (lists[5].children != cell_formats || lists[7].children != differential_formats)
        return styles_error("its format lists changed size");

    std::string start(root.root_start_tag);
    // A self-closing root such as `<styleSheet/>` becomes a start tag so that lists can follow it.
    // Its end tag is added at the end.
    if (root.root_empty) start.replace(start.size() - 2, 2, ">");
    const std::optional<std::string_view> default_namespace = attribute_in_tag(start, "xmlns");
    if (default_namespace && *default_namespace != kMainNamespace)
        return styles_error("its root element binds the default namespace elsewhere");
    // The appended `numFmt` items are unprefixed, so the main namespace is bound as default when
    // the root has no `xmlns`. A default bound to another namespace is refused instead.
    if (!default_namespace) start.insert(start.size() - 1, " xmlns=\"" + std::string(kMainNamespace) + "\"");

    // What each list gets, by rank.
    std::array<std::string, 11> added;
    std::array<std::size_t, 11> added_count{};
    for (const auto& [id, code] : appendix.number_formats) {
        added[0].append("<numFmt numFmtId=\"").append(std::to_string(id)).append("\" formatCode=\"");
        // The format code is escaped as attribute text, so quotes and ampersands in it stay well
        // formed.
        append_xml_text(code, added[0]);
        added[0].append("\"/>");
        ++added_count[0];
    }
    auto add = [&](std::size_t rank, const std::vector<std::string>& items) {
        for (const std::string& item : items) added[rank].append(item);
        added_count[rank] += items.size();
    };
    add(1, appendix.fonts);
    add(2, appendix.fills);
    add(3, appendix.borders);
    add(5, appendix.cell_formats);
    add(7, appendix.differential);

    const std::string_view root_name = root.root_qualified_name;
    // The root's prefix, for example "x:" for "x:styleSheet" and empty for an unprefixed root. A
    // list the file lacks is written with the same prefix as the root.
    const std::string prefix(root_name.substr(0, root_name.size() - local_name_of(root_name).size()));
    auto whole_list = [&](std::size_t rank) {
        std::string out = "<" + prefix + std::string(kStylesOrder[rank]) + " count=\"" +
                          std::to_string(added_count[rank]) + "\">";
        out.append(added[rank]);
        out.append("</" + prefix + std::string(kStylesOrder[rank]) + ">");
        return out;
    };

    // Everything before the root start tag, such as the XML declaration, is copied as it is.
    std::string out(xml.substr(0, root.root_start_tag.data() - xml.data()));
    out.append(start);
    std::array<bool, 11> done{};
    std::size_t at = root.content_begin;
    // Writes, once each, the lists ranked below `rank` that the file lacks and that have
    // additions. If the file has fonts and `cellXfs` and the appendix adds fills, the fills list
    // is written just before `cellXfs` (rank 5).
    auto insert_missing_before = [&](int rank) {
        for (int r = 0; r < rank; ++r)
            if (!done[r] && !lists[r].element && added_count[r]) {
                out.append(whole_list(static_cast<std::size_t>(r)));
                done[r] = true;
            }
    };
    for (const XmlChild& child : root.children) {
        const int rank = styles_rank(child.local_name);
        // Unknown children trigger no insertion, so they stay beside the element they followed.
        if (rank >= 0) insert_missing_before(rank);
        // Whitespace and comments between children are copied too.
        out.append(xml.substr(at, child.begin - at));
        at = child.end;
        // A child is copied unchanged when it is unknown, is a later duplicate, or gets no
        // additions.
        if (rank < 0 || lists[rank].element != &child || !added_count[rank]) {
            out.append(xml.substr(child.begin, child.end - child.begin));
            continue;
        }
        done[rank] = true;
        const std::string_view element = xml.substr(child.begin, child.end - child.begin);
        const std::size_t open_end = element.find('>');
        const bool empty = element[open_end - 1] == '/';
        // The count becomes existing plus added. Three fonts and two appended fonts give
        // count="5".
        out.append(counted_start_tag(element.substr(0, open_end + 1), lists[rank].children + added_count[rank]));
        if (!empty) out.append(element.substr(open_end + 1, element.rfind("</") - open_end - 1));
        out.append(added[rank]);
        // The end tag is written from the child's qualified name, so a list that was self-closing
        // gains one.
        out.append("</" + std::string(child.qualified_name) + ">");
    }
    // Lists still missing after the last child are written at the end, in rank order.
    insert_missing_before(static_cast<int>(kStylesOrder.size()));
    out.append(xml.substr(at, root.content_end - at));
    out.append(xml.substr(root.content_end));
    // The root was self-closing, so its end tag is written here.
    if (root.root_empty) out.append("</" + std::string(root_name) + ">");
    return out;
}

}  // namespace tabulon::xlsx
