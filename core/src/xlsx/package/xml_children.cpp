/*
 * Splits XML text into element byte ranges without building a tree. read_tag reads one piece of
 * markup at a '<' and classifies it. walk runs over a span of text, keeping a stack of open tag
 * names, and reports each element at the outer depth with its start and end offsets. split_root
 * and split_content drive walk for a whole document or for one element's content.
 * attribute_in_tag, with_attribute and prefix_bound_to work on the text of a single start tag.
 */
#include "xlsx/package/xml_children.hpp"

#include <string>

namespace tabulon::xlsx {

namespace {

Error malformed(std::string_view what) { return Error{ErrorCode::ContentInvalid, "Malformed XML: " + std::string(what)}; }

// XML whitespace is exactly these four characters.
bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// A name ends at whitespace, at '>' or at the '/' of "/>". read_tag and attribute_in_tag both use
// this rule.
bool ends_name(char c) noexcept { return is_space(c) || c == '>' || c == '/'; }

// Other covers declarations, processing instructions, comments and CDATA sections. walk and
// split_root step over them.
enum class TagKind { Start, End, Empty, Other };

struct Tag {
    TagKind kind = TagKind::Other;
    std::string_view name;
    // begin is the offset of the '<'. Both offsets index the same view that read_tag was given.
    std::size_t begin = 0;
    std::size_t end = 0;  // after '>'
};

// The markup starting at `at` (a '<'), or an error.
Result<Tag> read_tag(std::string_view xml, std::size_t at) {
    Tag tag;
    tag.begin = at;
    const std::string_view rest = xml.substr(at);
    // The terminator is searched in `xml` as passed in. Because walk passes the text cut at its
    // `end`, a comment or CDATA section that runs past that point fails here.
    auto skip_to = [&](std::string_view terminator) -> Result<Tag> {
        const std::size_t found = xml.find(terminator, at);
        if (found == std::string_view::npos) return malformed("unterminated markup");
        tag.end = found + terminator.size();
        return tag;
    };
    if (rest.starts_with("<?")) return skip_to("?>");
    if (rest.starts_with("<!--")) return skip_to("-->");
    if (rest.starts_with("<![CDATA[")) return skip_to("]]>");
    // Any other "<!" form, such as a document type declaration, is refused rather than skipped.
    if (rest.starts_with("<!")) return malformed("document type declarations are not accepted");
    std::size_t i = at + 1;
    if (rest.starts_with("</")) {
        tag.kind = TagKind::End;
        ++i;
    } else {
        tag.kind = TagKind::Start;
    }
    const std::size_t name_begin = i;
    while (i < xml.size() && !ends_name(xml[i])) ++i;
    // Fails on "<>" or "< a>", where the name is empty, and when the input ends inside the name.
    if (i == name_begin || i >= xml.size()) return malformed("a tag without a name");
    tag.name = xml.substr(name_begin, i - name_begin);
    if (tag.name.find_first_of("<\"'=") != std::string_view::npos) return malformed("a tag name holds markup");
    // Attributes: quoted values may hold '>' and '/'.
    while (i < xml.size()) {
        const char c = xml[i];
        if (c == '>') {
            tag.end = i + 1;
            return tag;
        }
        // A quoted value is skipped whole, so '>' or '/' inside it does not end the tag. For `<a
        // x="1>2"/>` the scan jumps from the first '"' past the second, then sees "/>".
        if (c == '"' || c == '\'') {
            const std::size_t close = xml.find(c, i + 1);
            if (close == std::string_view::npos) return malformed("an unterminated attribute value");
            i = close + 1;
            continue;
        }
        if (c == '<') return malformed("'<' inside a tag");
        // After '=', blanks are allowed, and then a quote must follow. The next pass of the loop
        // skips the quoted value.
        if (c == '=') {
            ++i;
            while (i < xml.size() && is_space(xml[i])) ++i;
            if (i >= xml.size() || (xml[i] != '"' && xml[i] != '\'')) return malformed("an unquoted attribute value");
            continue;
        }
        if (c == '/') {
            // '/' is only allowed as the "/>" of a start tag. For "<a/>" the '/' is at offset 2,
            // so end is 4.
            if (tag.kind == TagKind::End || i + 1 >= xml.size() || xml[i + 1] != '>') return malformed("a stray '/' in a tag");
            tag.kind = TagKind::Empty;
            tag.end = i + 2;
            return tag;
        }
        ++i;
    }
    return malformed("an unterminated tag");
}

// Walks the elements of `xml` from `at` to `end`: `on_child` gets every element at depth
// 0 (relative), with its range. Returns the offset where the walk stopped: `end`, or the
// start of an end tag closing an element opened before `at` when `stop_at_close`.
template <class OnChild>
Result<std::size_t> walk(std::string_view xml, std::size_t at, std::size_t end, bool stop_at_close, OnChild&& on_child,
                         std::string_view opaque = {}) {
    // Names of the elements currently open, counted from `at`. When the stack is empty, the walk
    // is at relative depth 0.
    std::vector<std::string_view> open;
    // The start offset of the depth-0 element that is open. It is reported when the stack empties
    // again.
    std::size_t child_begin = 0;
    while (at < end) {
        const std::size_t lt = xml.find('<', at);
        if (lt == std::string_view::npos || lt >= end) break;
        // Cutting the view at `end` keeps every tag inside the range being walked.
        Result<Tag> read = read_tag(xml.substr(0, end), lt);
        if (!read) return read.error();
        const Tag& tag = read.value();
        switch (tag.kind) {
            case TagKind::Other:
                break;
            case TagKind::Empty:
                if (open.empty()) on_child(XmlChild{tag.name, local_name_of(tag.name), tag.begin, tag.end});
                break;
            case TagKind::Start:
                // An element whose local name is `opaque` is not parsed inside. Its range runs to
                // the first matching end tag.
                if (open.empty() && !opaque.empty() && local_name_of(tag.name) == opaque) {
                    // Straight to "</name" followed by blanks and '>'.
                    const std::string closing = "</" + std::string(tag.name);
                    std::size_t close = tag.end;
                    for (;;) {
                        close = xml.find(closing, close);
                        if (close == std::string_view::npos || close >= end) return malformed("an element is not closed");
                        std::size_t after = close + closing.size();
                        while (after < end && is_space(xml[after])) ++after;
                        if (after < end && xml[after] == '>') {
                            on_child(XmlChild{tag.name, local_name_of(tag.name), tag.begin, after + 1});
                            at = after + 1;
                            break;
                        }
                        // A hit such as "</sheetDataExt" is not followed by blanks and '>', so the
                        // search resumes after it.
                        close = after;
                    }
                    // `at` already points past the end tag, so the `at = tag.end` at the bottom of
                    // the loop must be skipped.
                    continue;
                }
                if (open.empty()) child_begin = tag.begin;
                open.push_back(tag.name);
                break;
            case TagKind::End:
                if (open.empty()) {
                    // This end tag closes the element that encloses `at`. Its '<' offset is
                    // returned so the caller can read that tag.
                    if (stop_at_close) return tag.begin;
                    return malformed("an end tag without its start tag");
                }
                if (open.back() != tag.name) return malformed("mismatched end tag");
                open.pop_back();
                // The element that just closed started at child_begin and ends after its end tag.
                if (open.empty()) on_child(XmlChild{tag.name, local_name_of(tag.name), child_begin, tag.end});
                break;
        }
        at = tag.end;
    }
    // With stop_at_close, reaching `end` means the enclosing element's end tag was never seen.
    if (!open.empty() || stop_at_close) return malformed("an element is not closed");
    return end;
}

}  // namespace

std::optional<std::string_view> attribute_in_tag(std::string_view tag, std::string_view name) noexcept {
    // Index 0 is taken to be the '<'. The loop first steps over the element name.
    std::size_t i = 1;
    while (i < tag.size() && !ends_name(tag[i])) ++i;  // the element's name
    while (i < tag.size()) {
        while (i < tag.size() && is_space(tag[i])) ++i;
        const std::size_t name_begin = i;
        while (i < tag.size() && tag[i] != '=' && !is_space(tag[i]) && tag[i] != '>' && tag[i] != '/') ++i;
        const std::string_view attribute = tag.substr(name_begin, i - name_begin);
        while (i < tag.size() && is_space(tag[i])) ++i;
        // At '>' or "/>" the attribute name is empty and no '=' follows, so the search ends with
        // nothing.
        if (i >= tag.size() || tag[i] != '=') return std::nullopt;
        ++i;
        while (i < tag.size() && is_space(tag[i])) ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) return std::nullopt;
        const char quote = tag[i];
        const std::size_t close = tag.find(quote, i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        // The value is a view into `tag`, so it is valid only while that text lives.
        if (attribute == name) return tag.substr(i + 1, close - i - 1);
        i = close + 1;
    }
    return std::nullopt;
}

std::string with_attribute(std::string_view start_tag, std::string_view name, std::string_view escaped_value) {
    std::string tag(start_tag);
    // Turning "/>" into ">" lets the new attribute go before the final '>'.
    if (tag.ends_with("/>")) tag.replace(tag.size() - 2, 2, ">");
    if (const std::optional<std::string_view> old = attribute_in_tag(tag, name)) {
        // `old` views the buffer of `tag`, so the pointer difference gives its offset there. Only
        // the value between the quotes is replaced.
        const std::size_t at = static_cast<std::size_t>(old->data() - tag.data());
        tag.replace(at, old->size(), escaped_value);
    } else {
        // For example, "<a x=\"1\"/>" with y and 2 gives "<a x=\"1\" y=\"2\">".
        tag.insert(tag.size() - 1, " " + std::string(name) + "=\"" + std::string(escaped_value) + "\"");
    }
    return tag;
}

std::optional<std::string_view> prefix_bound_to(std::string_view tag, std::string_view uri) noexcept {
    std::size_t at = 0;
    while ((at = tag.find("xmlns:", at)) != std::string_view::npos) {
        const std::size_t name_begin = at + 6;
        std::size_t end = name_begin;
        while (end < tag.size() && tag[end] != '=' && !is_space(tag[end])) ++end;
        const std::string_view prefix = tag.substr(name_begin, end - name_begin);
        // Whitespace must come before "xmlns:", and attribute_in_tag then re-reads it as a real
        // attribute. This rules out matches inside values. If the attribute is absent, the
        // comparison with uri is false.
        if (at > 0 && is_space(tag[at - 1]) && attribute_in_tag(tag, tag.substr(at, end - at)) == uri) return prefix;
        at = end;
    }
    return std::nullopt;
}

std::string_view local_name_of(std::string_view qualified_name) noexcept {
    // Only the first colon splits the name. A name with no colon is its own local name.
    const std::size_t colon = qualified_name.find(':');
    return colon == std::string_view::npos ? qualified_name : qualified_name.substr(colon + 1);
}

Result<std::vector<XmlChild>> split_content(std::string_view content) {
    std::vector<XmlChild> children;
    // The walk starts at 0 of `content`, so the child offsets are relative to `content`. An end
    // tag with no start tag fails here.
    Result<std::size_t> done =
        walk(content, 0, content.size(), false, [&](const XmlChild& child) { children.push_back(child); });
    if (!done) return done.error();
    return children;
}

Result<XmlRootSplit> split_root(std::string_view xml, std::string_view opaque) {
    // Skip the declaration, comments and processing instructions before the root.
    std::size_t at = 0;
    for (;;) {
        const std::size_t lt = xml.find('<', at);
        // Text with no '<' at all, or only markup that is stepped over, reaches this error.
        if (lt == std::string_view::npos) return malformed("no document element");
        Result<Tag> read = read_tag(xml, lt);
        if (!read) return read.error();
        const Tag& tag = read.value();
        if (tag.kind == TagKind::Other) {
            at = tag.end;
            continue;
        }
        if (tag.kind == TagKind::End) return malformed("an end tag before the document element");
        XmlRootSplit split;
        split.root_qualified_name = tag.name;
        split.root_start_tag = xml.substr(tag.begin, tag.end - tag.begin);
        // The content range starts out empty at the end of the start tag. For an empty root it
        // stays that way.
        split.content_begin = split.content_end = tag.end;
        if (tag.kind == TagKind::Empty) {
            split.root_empty = true;
            return split;
        }
        // Child offsets here index `xml`. walk returns the offset of the '<' of the root's end
        // tag, or fails if that tag is missing.
        Result<std::size_t> close = walk(
            xml, tag.end, xml.size(), true, [&](const XmlChild& child) { split.children.push_back(child); }, opaque);
        if (!close) return close.error();
        split.content_end = close.value();
        Result<Tag> end_tag = read_tag(xml, close.value());
        if (!end_tag) return end_tag.error();
        // Nothing after the root's end tag is examined.
        if (end_tag.value().name != tag.name) return malformed("mismatched end tag");
        return split;
    }
}

}  // namespace tabulon::xlsx
