// A pull scanner for the XML of workbook parts: start tags with their attributes, end
// tags and text, in document order, over one buffer without copying. It checks what the
// part readers rely on (tags nest and match, attributes are quoted, entity references are
// known) and refuses DTDs and entity declarations outright, so no input can expand or
// reach outside the buffer. Nesting is tracked on an explicit, capped stack; nothing
// recurses on the input. Namespace prefixes are kept in names; readers match local names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace tabulon::xlsx {

class XmlScanner {
public:
    enum class Token : std::uint8_t { Start, End, Text, Finished, Failed };

    static constexpr std::size_t kMaxDepth = 256;

    // A `fragment` is a run of sibling elements (part of an element's content) rather than
    // a document: several top-level elements are allowed and none is required.
    explicit XmlScanner(std::string_view document, bool fragment = false);

    // The next token. A self-closing tag gives Start and then End. Finished after the
    // root element closed and only blanks, comments or processing instructions followed;
    // Failed with error() set otherwise, and from then on.
    Token next();

    // Start or End: the qualified name and the part after any prefix.
    std::string_view name() const noexcept { return name_; }
    std::string_view local_name() const noexcept;
    // Start: the raw (undecoded) value of the attribute whose local name is `local`.
    bool attribute(std::string_view local, std::string_view& raw_value) const noexcept;
    // Start: attributes as (qualified name, raw value), in document order.
    struct Attribute {
        std::string_view name;
        std::string_view value;
        std::string_view local;  // empty for namespace declarations
    };
    const std::vector<Attribute>& attributes() const noexcept { return attributes_; }
    // Text: the raw characters; `verbatim` (CDATA) text takes no entity decoding.
    std::string_view text() const noexcept { return text_; }
    bool text_verbatim() const noexcept { return verbatim_; }
    // When the input continues with exactly `open_tag`, plain text (no markup, no entity
    // reference) and `close_tag`, consumes all of it and gives the text: the common
    // "<v>12</v>" of a cell in one step instead of three tokens.
    bool take_plain_element(std::string_view open_tag, std::string_view close_tag, std::string_view& text) noexcept;
    // Elements open around the current token (a Start counts itself).
    std::size_t depth() const noexcept { return stack_.size(); }
    const std::string& error() const noexcept { return error_; }
    std::size_t offset() const noexcept { return pos_; }

private:
    Token fail(const char* problem);
    Token start_tag();
    Token end_tag();
    bool skip_markup(bool& doctype);

    std::string_view doc_;
    std::size_t pos_ = 0;
    std::string_view name_;
    std::string_view text_;
    bool verbatim_ = false;
    bool pending_end_ = false;
    bool root_seen_ = false;
    bool fragment_ = false;
    std::vector<std::string_view> stack_;
    std::vector<Attribute> attributes_;
    std::string error_;
};

// The namespaces in scope while a part is scanned, for readers that must tell elements
// of the same local name apart (an extension's element beside the main one). Fed every
// Start and End token; resolves a prefix (empty for the default namespace).
class NamespaceScope {
public:
    void on_start(const XmlScanner& scanner);
    void on_end(const XmlScanner& scanner);
    // The namespace of the current element's name; empty when none is declared.
    std::string_view element_namespace(const XmlScanner& scanner) const noexcept;

private:
    struct Binding {
        std::string_view prefix;
        std::string_view uri;
        std::size_t depth;
    };
    std::vector<Binding> bindings_;
};

// The main namespace of workbook parts, in the transitional or the strict form.
bool is_main_namespace(std::string_view uri) noexcept;

// Equality of short names without a library call (tag names are a few bytes).
inline bool same_name(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The local part of a qualified name.
inline std::string_view local_part(std::string_view qname) noexcept {
    for (std::size_t i = 0; i < qname.size(); ++i)
        if (qname[i] == ':') return qname.substr(i + 1);
    return qname;
}

// Appends the decoded form of raw text or an attribute value: the five predefined entities
// and character references, line ends normalised to "\n" (attribute values also turn
// tabs and line ends into blanks). False, with nothing useful appended, for an unknown or
// malformed reference.
bool decode_xml_text(std::string_view raw, std::string& out, bool attribute = false);

// "not a valid .xlsx file: malformed XML in part '<part>' at byte N: <problem>".
Error xml_error(std::string_view part, const XmlScanner& scanner);
// "not a valid .xlsx file: part '<part>' <problem>".
Error part_error(std::string_view part, std::string_view problem);

// True when `text` is well-formed UTF-8 without surrogates or code points beyond U+10FFFF.
bool valid_utf8(std::string_view text) noexcept;

}  // namespace tabulon::xlsx
