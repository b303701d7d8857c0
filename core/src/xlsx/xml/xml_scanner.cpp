/*
 * A pull scanner over one XML buffer, plus the helpers part readers use to decode and resolve what
 * it returns. next() walks the buffer and returns a single token per call. It keeps the open
 * elements on a capped stack of name views, and a self-closing tag sets a pending end that the
 * following call delivers. Names, attributes and text are views into the buffer, and they are
 * valid only until the next token. Text is handed out raw, to be decoded by decode_xml_text unless
 * it is verbatim. NamespaceScope follows Start and End tokens, using the scanner's depth to drop
 * bindings whose element has closed.
 */
#include "xlsx/xml/xml_scanner.hpp"
#include "text/utf8_check.hpp"
#include "text/utf8_encode.hpp"

#include <algorithm>
#include <cstring>

namespace tabulon::xlsx {

namespace {

bool is_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool ends_name(char c) noexcept { return is_blank(c) || c == '/' || c == '>' || c == '=' || c == '<'; }

// Expects `at` to be no larger than the text's size, since the subtraction is unsigned.
bool starts_with(std::string_view text, std::size_t at, std::string_view prefix) noexcept {
    return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}


// A character reference body ("#65", "#x41") as a code point XML allows, or 0.
std::uint32_t character_reference(std::string_view body) noexcept {
    if (body.size() < 2 || body[0] != '#') return 0;
    const bool hex = body[1] == 'x';
    std::size_t i = hex ? 2 : 1;
    if (i == body.size()) return 0;
    std::uint32_t cp = 0;
    for (; i < body.size(); ++i) {
        const char c = body[i];
        std::uint32_t digit;
        if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else return 0;
        cp = cp * (hex ? 16 : 10) + digit;
        if (cp > 0x10FFFF) return 0;
    }
    // Only code points XML allows in a document pass. Other control characters and U+FFFE and
    // U+FFFF give 0, and so a failed decode.
    const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                         (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000;
    return allowed ? cp : 0;
}

}  // namespace

XmlScanner::XmlScanner(std::string_view document, bool fragment) : doc_(document), fragment_(fragment) {
    // A leading UTF-8 byte order mark is skipped so the first token starts after it.
    if (starts_with(doc_, 0, "\xEF\xBB\xBF")) pos_ = 3;
}

std::string_view XmlScanner::local_name() const noexcept { return local_part(name_); }

// Matches on local names, so a prefixed attribute is found by its unprefixed name; the first match
// in document order wins.
bool XmlScanner::attribute(std::string_view local, std::string_view& raw_value) const noexcept {
    for (const Attribute& a : attributes_) {
        if (same_name(a.local, local)) {
            raw_value = a.value;
            return true;
        }
    }
    return false;
}

bool XmlScanner::take_plain_element(std::string_view open_tag, std::string_view close_tag,
                                    std::string_view& text) noexcept {
    // Compares the raw bytes, so "<v>" does not match "<v t='x'>". It does not touch the stack, so
    // it only fits an element inside the current one, and it refuses while a self-closing End is
    // still pending.
    if (pending_end_ || !error_.empty() || !same_name(doc_.substr(pos_, open_tag.size()), open_tag)) return false;
    const std::size_t begin = pos_ + open_tag.size();
    std::size_t end = begin;
    while (end < doc_.size() && doc_[end] != '<' && doc_[end] != '&' && doc_[end] != '\r') ++end;
    if (end >= doc_.size() || doc_[end] != '<' || !same_name(doc_.substr(end, close_tag.size()), close_tag)) return false;
    text = doc_.substr(begin, end - begin);
    pos_ = end + close_tag.size();
    return true;
}

// Only the first problem is kept. Moving to the end of the buffer ends the scan, and later calls
// to next() return Failed because the error is set.
XmlScanner::Token XmlScanner::fail(const char* problem) {
    if (error_.empty()) error_ = problem;
    pos_ = doc_.size();
    return Token::Failed;
}

XmlScanner::Token XmlScanner::next() {
    if (!error_.empty()) return Token::Failed;
    // The second half of a self-closing tag: start_tag pushed the name, so it is popped here and
    // depth drops back.
    if (pending_end_) {
        pending_end_ = false;
        name_ = stack_.back();
        stack_.pop_back();
        return Token::End;
    }
    for (;;) {
        if (pos_ >= doc_.size()) {
            if (!stack_.empty()) return fail("the part ends inside an element (truncated?)");
            if (!root_seen_ && !fragment_) return fail("the part has no root element");
            return Token::Finished;
        }
        if (doc_[pos_] != '<') {
            // Most texts are a few characters: look at those before calling memchr.
            std::size_t end = pos_;
            const std::size_t quick = std::min(doc_.size(), pos_ + 16);
            while (end < quick && doc_[end] != '<') ++end;
            // Only when the first 16 bytes hold no '<' is the rest searched with memchr; with no
            // '<' at all, the text runs to the end of the buffer.
            if (end == quick && end < doc_.size()) {
                const void* found = std::memchr(doc_.data() + end, '<', doc_.size() - end);
                end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - doc_.data()) : doc_.size();
            }
            text_ = doc_.substr(pos_, end - pos_);
            pos_ = end;
            // Text between top-level elements is allowed only if blank, in a fragment too, and it
            // is dropped rather than returned.
            if (stack_.empty()) {
                for (char c : text_)
                    if (!is_blank(c)) return fail("text outside the root element");
                continue;
            }
            verbatim_ = false;
            return Token::Text;
        }
        // A lone '<' as the final byte.
        if (doc_.size() - pos_ < 2) return fail("the part ends inside a tag");
        const char c = doc_[pos_ + 1];
        if (c == '/') return end_tag();
        if (c == '?') {
            const std::size_t end = doc_.find("?>", pos_ + 2);
            if (end == std::string_view::npos) return fail("unterminated processing instruction");
            const std::string_view instruction = doc_.substr(pos_, end - pos_);
            // Only the XML declaration is checked. The five characters after the quote are
            // lower-cased and must read utf-8, so "UTF-8" passes and "UTF-16" (read as "utf-1")
            // fails. Other processing instructions are skipped.
            if (instruction.starts_with("<?xml ") && instruction.find("encoding") != std::string_view::npos) {
                const std::size_t at = instruction.find("encoding");
                const std::string_view rest = instruction.substr(at);
                const std::size_t quote = rest.find_first_of("\"'");
                if (quote != std::string_view::npos && rest.size() > quote + 5) {
                    std::string name(rest.substr(quote + 1, 5));
                    for (char& ch : name) ch = static_cast<char>(ch | 0x20);
                    if (name != "utf-8") return fail("the part declares an encoding other than UTF-8");
                }
            }
            pos_ = end + 2;
            continue;
        }
        if (c == '!') {
            // Comments are skipped wherever they appear, outside the root too.
            if (starts_with(doc_, pos_, "<!--")) {
                const std::size_t end = doc_.find("-->", pos_ + 4);
                if (end == std::string_view::npos) return fail("unterminated comment");
                pos_ = end + 3;
                continue;
            }
            if (starts_with(doc_, pos_, "<![CDATA[")) {
                if (stack_.empty()) return fail("CDATA outside the root element");
                const std::size_t end = doc_.find("]]>", pos_ + 9);
                if (end == std::string_view::npos) return fail("unterminated CDATA section");
                text_ = doc_.substr(pos_ + 9, end - pos_ - 9);
                pos_ = end + 3;
                // CDATA text is returned as is; the flag tells the reader not to decode entities
                // in it.
                verbatim_ = true;
                return Token::Text;
            }
            // Every other "<!" form fails, so no entity can be declared or expanded.
            if (starts_with(doc_, pos_, "<!DOCTYPE")) return fail("a DTD (document type declaration) is not allowed");
            return fail("an entity or markup declaration is not allowed");
        }
        return start_tag();
    }
}

XmlScanner::Token XmlScanner::start_tag() {
    const std::size_t n = doc_.size();
    std::size_t p = pos_ + 1;
    const std::size_t name_begin = p;
    while (p < n && !ends_name(doc_[p])) ++p;
    if (p == name_begin) return fail("a tag without a name");
    const std::string_view name = doc_.substr(name_begin, p - name_begin);
    // A second top-level element is refused unless the scanner reads a fragment.
    if (stack_.empty() && root_seen_ && !fragment_) return fail("more than one root element");
    // With 256 elements open, one more start tag fails; this bounds the stack whatever the input.
    if (stack_.size() >= kMaxDepth) return fail("elements nest too deeply");
    // Attributes belong to the latest Start only; the next start tag replaces them.
    attributes_.clear();
    for (;;) {
        const std::size_t before_blank = p;
        while (p < n && is_blank(doc_[p])) ++p;
        if (p >= n) return fail("the part ends inside a tag");
        if (doc_[p] == '>') {
            pos_ = p + 1;
            break;
        }
        if (doc_[p] == '/') {
            if (p + 1 >= n || doc_[p + 1] != '>') return fail("a malformed tag");
            pos_ = p + 2;
            pending_end_ = true;
            break;
        }
        // An attribute must follow at least one blank, so `<a b="1"c="2">` fails here.
        if (p == before_blank) return fail("attributes must be separated by blanks");
        const std::size_t attr_begin = p;
        while (p < n && !ends_name(doc_[p])) ++p;
        if (p == attr_begin) return fail("a malformed attribute");
        const std::string_view attr_name = doc_.substr(attr_begin, p - attr_begin);
        while (p < n && is_blank(doc_[p])) ++p;
        if (p >= n || doc_[p] != '=') return fail("an attribute without a value");
        ++p;
        while (p < n && is_blank(doc_[p])) ++p;
        if (p >= n || (doc_[p] != '"' && doc_[p] != '\'')) return fail("an unquoted attribute value");
        const char quote = doc_[p++];
        // Values are short: a plain loop beats a library call here.
        std::size_t end = p;
        while (end < n && doc_[end] != quote && doc_[end] != '<') ++end;
        if (end >= n) return fail("the part ends inside an attribute value");
        if (doc_[end] == '<') return fail("'<' inside an attribute value");
        const std::string_view value = doc_.substr(p, end - p);
        // "xmlns" and "xmlns:x" are declarations and get an empty local name, so attribute() never
        // finds them by local name. A name such as "xmlnsx" is an ordinary attribute.
        const bool declaration = attr_name.starts_with("xmlns") && (attr_name.size() == 5 || attr_name[5] == ':');
        attributes_.push_back({attr_name, value, declaration ? std::string_view() : local_part(attr_name)});
        p = end + 1;
    }
    // A self-closing element is pushed too, so depth() counts it while its Start is current.
    stack_.push_back(name);
    root_seen_ = true;
    name_ = name;
    return Token::Start;
}

XmlScanner::Token XmlScanner::end_tag() {
    const std::size_t n = doc_.size();
    std::size_t p = pos_ + 2;
    const std::size_t name_begin = p;
    while (p < n && !ends_name(doc_[p])) ++p;
    const std::string_view name = doc_.substr(name_begin, p - name_begin);
    while (p < n && is_blank(doc_[p])) ++p;
    if (p >= n || doc_[p] != '>') return fail("a malformed end tag");
    // Qualified names must match exactly, prefix included, so "<x:a>" is not closed by "</a>".
    if (stack_.empty() || !same_name(stack_.back(), name)) return fail("an end tag that does not match its start tag");
    stack_.pop_back();
    name_ = name;
    pos_ = p + 1;
    return Token::End;
}

bool decode_xml_text(std::string_view raw, std::string& out, bool attribute) {
    std::size_t i = 0;
    const std::size_t n = raw.size();
    while (i < n) {
        std::size_t run = i;
        while (run < n && raw[run] != '&' && raw[run] != '\r' && !(attribute && (raw[run] == '\n' || raw[run] == '\t'))) ++run;
        out.append(raw.substr(i, run - i));
        if (run == n) break;
        i = run;
        const char c = raw[i];
        if (c == '\r') {
            out.push_back(attribute ? ' ' : '\n');
            // "\r\n" and a lone "\r" both give one line end: "\n" in text, a blank in an
            // attribute.
            i += (i + 1 < n && raw[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        if (c != '&') {
            // Only reached for an attribute's "\n" or "\t", which become blanks.
            out.push_back(' ');
            ++i;
            continue;
        }
        const std::size_t semi = raw.find(';', i + 1);
        // A reference longer than 12 bytes from '&' to ';' is refused without a lookup;
        // "&#x10FFFF;" spans 9. On failure, out keeps what was appended before the reference.
        if (semi == std::string_view::npos || semi - i > 12) return false;
        const std::string_view body = raw.substr(i + 1, semi - i - 1);
        if (body == "lt") out.push_back('<');
        else if (body == "gt") out.push_back('>');
        else if (body == "amp") out.push_back('&');
        else if (body == "quot") out.push_back('"');
        else if (body == "apos") out.push_back('\'');
        else {
            const std::uint32_t cp = character_reference(body);
            if (cp == 0) return false;
            append_utf8(cp, out);
        }
        i = semi + 1;
    }
    return true;
}

void NamespaceScope::on_start(const XmlScanner& scanner) {
    for (const XmlScanner::Attribute& a : scanner.attributes()) {
        // Only declarations pass: start_tag left their local name empty. "xmlns:x" binds the
        // prefix "x", and a bare "xmlns" binds the empty prefix, which is the default namespace.
        if (!a.local.empty() || !a.name.starts_with("xmlns")) continue;
        const std::string_view prefix = a.name.size() > 5 ? a.name.substr(6) : std::string_view();
        // The depth after a Start counts the element itself, so the binding is tied to the element
        // that declares it.
        bindings_.push_back({prefix, a.value, scanner.depth()});
    }
}

void NamespaceScope::on_end(const XmlScanner& scanner) {
    // After an End the depth no longer counts the closed element.
    while (!bindings_.empty() && bindings_.back().depth > scanner.depth()) bindings_.pop_back();
}

std::string_view NamespaceScope::element_namespace(const XmlScanner& scanner) const noexcept {
    const std::string_view name = scanner.name();
    const std::size_t colon = name.find(':');
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
    // Searched from the innermost binding, so a redeclared prefix resolves to the nearest
    // declaration.
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
        if (it->prefix == prefix) return it->uri;
    return {};
}

bool is_main_namespace(std::string_view uri) noexcept {
    return uri == "http://schemas.openxmlformats.org/spreadsheetml/2006/main" ||
           uri == "http://purl.oclc.org/ooxml/spreadsheetml/main";
}

// Builds the message from the part's name and the scanner's first recorded problem.
Error xml_error(std::string_view part, const XmlScanner& scanner) {
    return Error{ErrorCode::FileInvalid, "not a valid .xlsx file: malformed XML in part '" + std::string(part) + "': " + scanner.error()};
}

Error part_error(std::string_view part, std::string_view problem) {
    return Error{ErrorCode::FileInvalid, "not a valid .xlsx file: part '" + std::string(part) + "' " + std::string(problem)};
}

// Exposes the text module's UTF-8 check to part readers.
bool valid_utf8(std::string_view text) noexcept { return is_valid_utf8(text); }

}  // namespace tabulon::xlsx
