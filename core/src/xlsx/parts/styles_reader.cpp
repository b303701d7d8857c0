#include "xlsx/parts/styles_reader.hpp"

#include <charconv>
#include <string>
#include <utility>

#include <boost/unordered/unordered_flat_map.hpp>

#include "xlsx/xml/xml_scanner.hpp"

namespace tabulon::xlsx {

namespace {

bool builtin_date(unsigned id) noexcept { return (id >= 14 && id <= 22) || (id >= 45 && id <= 47); }

bool parse_unsigned(std::string_view text, unsigned& out) noexcept {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

bool is_date_format_code(std::string_view code) noexcept {
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            const std::size_t end = code.find('"', i + 1);
            if (end == std::string_view::npos) return false;
            i = end;
        } else if (c == '[') {
            const std::size_t end = code.find(']', i + 1);
            if (end == std::string_view::npos) return false;
            i = end;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;  // the next character is literal, padding or fill
        } else {
            switch (c | 0x20) {
                case 'd': case 'm': case 'y': case 'h': case 's': return true;
                default: break;
            }
        }
    }
    return false;
}

Result<CellFormats> read_styles(std::string_view xml, std::string_view part) {
    XmlScanner scanner(xml);
    boost::unordered_flat_map<unsigned, bool> custom;  // numFmtId -> date
    std::vector<unsigned> xf_formats;
    bool in_cell_xfs = false;
    std::size_t cell_xfs_depth = 0;
    std::string decoded;
    for (;;) {
        const XmlScanner::Token token = scanner.next();
        if (token == XmlScanner::Token::Finished) break;
        if (token == XmlScanner::Token::Failed) return xml_error(part, scanner);
        if (token == XmlScanner::Token::End) {
            if (in_cell_xfs && scanner.depth() < cell_xfs_depth) in_cell_xfs = false;
            continue;
        }
        if (token != XmlScanner::Token::Start) continue;
        const std::string_view name = scanner.local_name();
        std::string_view raw;
        if (name == "numFmt") {
            unsigned id = 0;
            if (!scanner.attribute("numFmtId", raw) || !parse_unsigned(raw, id)) continue;
            decoded.clear();
            if (scanner.attribute("formatCode", raw) && !decode_xml_text(raw, decoded, true))
                return part_error(part, "holds a malformed entity reference");
            custom[id] = is_date_format_code(decoded);
        } else if (name == "cellXfs") {
            in_cell_xfs = true;
            cell_xfs_depth = scanner.depth();
        } else if (name == "xf" && in_cell_xfs && scanner.depth() == cell_xfs_depth + 1) {
            unsigned id = 0;
            if (!scanner.attribute("numFmtId", raw) || !parse_unsigned(raw, id)) id = 0;
            xf_formats.push_back(id);
        }
    }
    CellFormats formats;
    formats.is_date.resize(xf_formats.size());
    for (std::size_t i = 0; i < xf_formats.size(); ++i) {
        const auto found = custom.find(xf_formats[i]);
        formats.is_date[i] = found != custom.end() ? found->second : builtin_date(xf_formats[i]);
    }
    return formats;
}

}  // namespace tabulon::xlsx
