/*
 * Builds an owned element tree from the XmlScanner's token stream and answers lookups on it.
 * read_xml_document skips tokens up to the first start tag, hands the scanner to read_xml_tree,
 * then drains the rest of the part so a later syntax error still fails. read_xml_tree keeps a
 * stack of open nodes: each start tag becomes a child of the top node, each end tag pops one, and
 * text is appended to the top node. Attribute values and text are decoded and checked as UTF-8
 * before they are stored, and each lookup is a linear search that returns the first match.
 */
#include "xlsx/xml/xml_tree.hpp"

#include <optional>

namespace tabulon::xlsx {

// With duplicate names the first attribute wins; the returned view points into the node's own
// string or into `fallback`.
std::string_view XmlNode::attribute(std::string_view local, std::string_view fallback) const noexcept {
    for (const auto& [name, value] : attributes)
        if (name == local) return value;
    return fallback;
}

bool XmlNode::has_attribute(std::string_view local) const noexcept {
    for (const auto& [name, value] : attributes)
        if (name == local) return true;
    return false;
}

const XmlNode* XmlNode::child(std::string_view local) const noexcept {
    for (const auto& c : children)
        if (c->name == local) return c.get();
    return nullptr;
}

// Children are pushed in reverse so they pop left to right, giving pre-order: for a root with
// children a(b) and c, the order is a, b, c. The node itself is skipped, so only descendants
// match.
const XmlNode* XmlNode::find(std::string_view local) const noexcept {
    std::vector<const XmlNode*> stack{this};
    while (!stack.empty()) {
        const XmlNode* node = stack.back();
        stack.pop_back();
        if (node != this && node->name == local) return node;
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(it->get());
    }
    return nullptr;
}

namespace {

std::optional<Error> fill_start(const XmlScanner& scanner, XmlNode& node, std::string_view part) {
    node.name.assign(scanner.local_name());
    for (const XmlScanner::Attribute& a : scanner.attributes()) {
        if (a.local.empty()) continue;  // namespace declaration
        std::string value;
        // Any failure returns at once; the partly filled node is dropped by the caller along with
        // the rest of the tree.
        if (!decode_xml_text(a.value, value, true)) return part_error(part, "holds a malformed entity reference");
        if (!valid_utf8(value)) return part_error(part, "holds text that is not valid UTF-8");
        node.attributes.emplace_back(std::string(a.local), std::move(value));
    }
    return std::nullopt;
}

}  // namespace

Result<std::unique_ptr<XmlNode>> read_xml_tree(XmlScanner& scanner, std::string_view part) {
    auto root = std::make_unique<XmlNode>();
    if (auto error = fill_start(scanner, *root, part)) return *std::move(error);
    // Raw pointers to nodes owned through `root`; a growing children vector moves only the
    // unique_ptrs, so the nodes they point at stay put.
    std::vector<XmlNode*> open{root.get()};
    // The scanner's depth right after the root's start tag, used below to notice when the root has
    // been closed.
    const std::size_t depth = scanner.depth();
    while (!open.empty()) {
        switch (scanner.next()) {
            case XmlScanner::Token::Failed: return xml_error(part, scanner);
            case XmlScanner::Token::Finished: return part_error(part, "ends inside an element");
            case XmlScanner::Token::Start: {
                auto node = std::make_unique<XmlNode>();
                if (auto error = fill_start(scanner, *node, part)) return *std::move(error);
                XmlNode* raw = node.get();
                open.back()->children.push_back(std::move(node));
                open.push_back(raw);
                break;
            }
            case XmlScanner::Token::End:
                open.pop_back();
                // Also stops once the scanner is shallower than the root's start, so reading never
                // goes on past the root's end tag even if the stack is not yet empty.
                if (scanner.depth() < depth) open.clear();
                break;
            case XmlScanner::Token::Text: {
                std::string& text = open.back()->text;
                // Text from every token in the element, before and after its children, is joined
                // into one string; only the newly added part is checked.
                const std::size_t before = text.size();
                if (scanner.text_verbatim()) text.append(scanner.text());
                else if (!decode_xml_text(scanner.text(), text)) return part_error(part, "holds a malformed entity reference");
                if (!valid_utf8(std::string_view(text).substr(before)))
                    return part_error(part, "holds text that is not valid UTF-8");
                break;
            }
        }
    }
    return root;
}

Result<std::unique_ptr<XmlNode>> read_xml_document(std::string_view xml, std::string_view part) {
    XmlScanner scanner(xml);
    for (;;) {
        switch (scanner.next()) {
            case XmlScanner::Token::Failed: return xml_error(part, scanner);
            // The part ended before any start tag.
            case XmlScanner::Token::Finished: return part_error(part, "has no root element");
            case XmlScanner::Token::Start: {
                Result<std::unique_ptr<XmlNode>> root = read_xml_tree(scanner, part);
                if (!root) return root;
                // The rest must still be well formed.
                for (;;) {
                    const XmlScanner::Token token = scanner.next();
                    // The root is returned only if the scanner reaches the end without failing;
                    // any other tokens after the root are passed over.
                    if (token == XmlScanner::Token::Finished) return root;
                    if (token == XmlScanner::Token::Failed) return xml_error(part, scanner);
                }
            }
            // Tokens before the root element are ignored.
            default: break;
        }
    }
}

// Only these four exact spellings count; "True" or " 1" give `fallback`.
bool xml_flag(std::string_view value, bool fallback) noexcept {
    if (value == "1" || value == "true") return true;
    if (value == "0" || value == "false") return false;
    return fallback;
}

}  // namespace tabulon::xlsx
