// A small element tree for the parts whose elements are few and nested (report objects:
// conditional formats, validations, tables, drawings, comments): the element the scanner
// has just started, read through its end tag. Built with an explicit stack (the scanner
// caps the depth); names are local names, attribute values and text decoded and checked
// to be UTF-8.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.hpp"
#include "xlsx/xml/xml_scanner.hpp"

namespace tabulon::xlsx {

struct XmlNode {
    std::string name;  // local name
    std::vector<std::pair<std::string, std::string>> attributes;  // local name, decoded value
    std::string text;  // the element's own text, decoded
    std::vector<std::unique_ptr<XmlNode>> children;

    // The attribute's value, or `fallback`.
    std::string_view attribute(std::string_view local, std::string_view fallback = {}) const noexcept;
    bool has_attribute(std::string_view local) const noexcept;
    // The first child of that name, or nullptr.
    const XmlNode* child(std::string_view local) const noexcept;
    // The first element of that name anywhere below (depth first), or nullptr.
    const XmlNode* find(std::string_view local) const noexcept;
};

// Reads the element whose start tag `scanner` just returned.
[[nodiscard]] Result<std::unique_ptr<XmlNode>> read_xml_tree(XmlScanner& scanner, std::string_view part);

// The root element of a whole part.
[[nodiscard]] Result<std::unique_ptr<XmlNode>> read_xml_document(std::string_view xml, std::string_view part);

// "1"/"true" or "0"/"false"; `fallback` for anything else.
bool xml_flag(std::string_view value, bool fallback) noexcept;

}  // namespace tabulon::xlsx
