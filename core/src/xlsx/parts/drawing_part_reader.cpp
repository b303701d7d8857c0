/*
 * Reads a drawing part into DrawnPicture records. Each one-cell or two-cell anchor that holds a
 * picture with an embedded image becomes one record: a 1-based anchor cell, pixel offsets and
 * size, a description and the image's relationship id. Anchors that lack a from cell, a picture or
 * an embed id, or whose cell lies outside the sheet, are skipped rather than refused. Only XML
 * that does not parse fails.
 */
#include "xlsx/parts/drawing_part_reader.hpp"

#include <charconv>
#include <cmath>

#include "xlsx/parts/drawing_part_writer.hpp"
#include "xlsx/xml/xml_tree.hpp"

namespace tabulon::xlsx {

namespace {

// Takes whole text only: "12" gives 12, while "12.5", "" or an out-of-range value give 0.
std::int64_t number(std::string_view text) {
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc{} && end == text.data() + text.size() ? v : 0;
}

// Converts EMU text to whole pixels, rounded to the nearest: 19050 gives 2, and unreadable text
// gives 0.
std::int64_t pixels(std::string_view emu) {
    return static_cast<std::int64_t>(std::llround(static_cast<double>(number(emu)) / kEmuPerPixel));
}

}  // namespace

Result<std::vector<DrawnPicture>> read_drawing_part(std::string_view xml, std::string_view part) {
    Result<std::unique_ptr<XmlNode>> tree = read_xml_document(xml, part);
    if (!tree) return tree.error();
    std::vector<DrawnPicture> pictures;
    for (const auto& anchor : tree.value()->children) {
        if (anchor->name != "oneCellAnchor" && anchor->name != "twoCellAnchor") continue;
        const XmlNode* from = anchor->child("from");
        const XmlNode* pic = anchor->child("pic");
        if (!from || !pic) continue;
        const XmlNode* blip = pic->find("blip");
        if (!blip || !blip->has_attribute("embed")) continue;
        DrawnPicture p;
        const XmlNode* col = from->child("col");
        const XmlNode* row = from->child("row");
        const std::int64_t c = col ? number(col->text) : 0, r = row ? number(row->text) : 0;
        // The file's cell is 0-based. These limits keep the 1-based cell made below within 16384
        // columns and 1048576 rows.
        if (c < 0 || c >= 16384 || r < 0 || r >= 1048576) continue;
        p.col = static_cast<std::uint16_t>(c + 1);
        p.row = static_cast<std::uint32_t>(r + 1);
        if (const XmlNode* off = from->child("colOff")) p.x_offset = pixels(off->text);
        if (const XmlNode* off = from->child("rowOff")) p.y_offset = pixels(off->text);
        // The size: the anchor's extent, else the picture's own transform.
        const XmlNode* ext = anchor->child("ext");
        if (!ext)
            if (const XmlNode* xfrm = pic->find("xfrm")) ext = xfrm->child("ext");
        if (ext) {
            p.width = pixels(ext->attribute("cx"));
            p.height = pixels(ext->attribute("cy"));
        }
        if (const XmlNode* properties = pic->find("cNvPr")) p.description = std::string(properties->attribute("descr"));
        p.image_id = std::string(blip->attribute("embed"));
        pictures.push_back(std::move(p));
    }
    return pictures;
}

}  // namespace tabulon::xlsx
