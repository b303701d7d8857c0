/*
 * Reads a sheet's comments part with read_xml_document. The author list is gathered first. Each
 * comment under commentList is then turned into a CommentData with the top-left cell of its ref,
 * its author and its text. The text is joined from the <t> elements of its runs.
 */
#include "xlsx/parts/comments_part_reader.hpp"

#include <charconv>

#include "xlsx/parts/object_xml.hpp"
#include "xlsx/parts/shared_strings_reader.hpp"
#include "xlsx/xml/xml_tree.hpp"

namespace tabulon::xlsx {

namespace {

// The text of <t> elements outside phonetic runs, in document order.
void collect_text(const XmlNode& node, std::string& out) {
    // An explicit stack walks the subtree, so deep nesting does not deepen the call stack.
    std::vector<const XmlNode*> stack{&node};
    while (!stack.empty()) {
        const XmlNode* n = stack.back();
        stack.pop_back();
        // A phonetic run is dropped together with everything under it.
        if (n->name == "rPh") continue;
        if (n->name == "t") {
            out.append(n->text);
            continue;
        }
        // Children are pushed in reverse so they are popped in document order.
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(it->get());
    }
}

}  // namespace

Result<std::vector<CommentData>> read_comments_part(std::string_view xml, std::string_view part) {
    Result<std::unique_ptr<XmlNode>> tree = read_xml_document(xml, part);
    if (!tree) return tree.error();
    std::vector<std::string> authors;
    if (const XmlNode* list = tree.value()->child("authors"))
        for (const auto& author : list->children)
            if (author->name == "author") authors.push_back(author->text);
    std::vector<CommentData> comments;
    const XmlNode* list = tree.value()->child("commentList");
    // A part without a commentList yields no comments rather than an error.
    if (!list) return comments;
    for (const auto& comment : list->children) {
        if (comment->name != "comment") continue;
        const std::optional<CellArea> at = parse_area(comment->attribute("ref"));
        // A comment whose ref does not parse is skipped.
        if (!at) continue;
        CommentData d;
        d.row = at->start_row;
        d.column = at->start_col;
        const std::string_view id = comment->attribute("authorId");
        std::size_t author = 0;
        const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), author);
        // authorId must be all digits and index an existing author. Otherwise d.author is left as
        // it was built.
        if (ec == std::errc{} && end == id.data() + id.size() && author < authors.size()) d.author = authors[author];
        std::string raw;
        if (const XmlNode* text = comment->child("text")) collect_text(*text, raw);
        append_unescaped(raw, d.text);
        comments.push_back(std::move(d));
    }
    return comments;
}

}  // namespace tabulon::xlsx
