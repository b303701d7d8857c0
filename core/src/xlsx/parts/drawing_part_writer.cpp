/*
 * Builds the XML of a drawing part and of its relationships part from the same PicturePlan list,
 * and the list's order ties the two together. Picture i embeds rId<i+1> in the drawing, and the
 * relationships part gives rId<i+1> the image target of plan i. Every picture is written as a
 * one-cell anchor at its 0-based cell. Its offsets and size are converted from pixels to EMU.
 */
#include "xlsx/parts/drawing_part_writer.hpp"

#include <charconv>

#include "xlsx/parts/object_xml.hpp"
#include "xlsx/xml/xml_text_writer.hpp"

namespace tabulon::xlsx {

namespace {

// Appends the decimal digits of v. 24 bytes hold any int64, sign included.
void append_int(std::string& out, std::int64_t v) {
    char buf[24];
    out.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}

}  // namespace

std::string drawing_part_xml(const std::vector<PicturePlan>& pictures) {
    std::string x =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">";
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const PicturePlan& p = pictures[i];
        x.append("<xdr:oneCellAnchor><xdr:from><xdr:col>");
        // Cells are 0-based in the file, so column 1 is written as 0.
        append_int(x, p.col - 1);
        x.append("</xdr:col><xdr:colOff>");
        append_int(x, p.x_offset * kEmuPerPixel);
        x.append("</xdr:colOff><xdr:row>");
        // The row is widened before subtracting, so a row of 0 gives -1 instead of wrapping the
        // unsigned value.
        append_int(x, std::int64_t{p.row} - 1);
        x.append("</xdr:row><xdr:rowOff>");
        append_int(x, p.y_offset * kEmuPerPixel);
        x.append("</xdr:rowOff></xdr:from><xdr:ext cx=\"");
        // The size goes both into the anchor's ext and, below, into the picture's own transform.
        // At 9525 EMU a pixel, 100 pixels becomes 952500.
        append_int(x, p.width * kEmuPerPixel);
        x.append("\" cy=\"");
        append_int(x, p.height * kEmuPerPixel);
        x.append("\"/><xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"");
        // For the third picture (i = 2) this writes id 4, name "Picture 3" and r:embed rId3.
        append_int(x, static_cast<std::int64_t>(i) + 2);
        x.append("\" name=\"Picture ");
        append_int(x, static_cast<std::int64_t>(i) + 1);
        x.push_back('"');
        // An empty description writes no descr attribute at all.
        if (!p.description.empty()) append_attribute(x, "descr", p.description);
        x.append("/><xdr:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></xdr:cNvPicPr></xdr:nvPicPr>"
                 "<xdr:blipFill><a:blip xmlns:r=\"");
        x.append(kRelationshipNamespace);
        x.append("\" r:embed=\"rId");
        append_int(x, static_cast<std::int64_t>(i) + 1);
        x.append("\"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
                 "<a:ext cx=\"");
        append_int(x, p.width * kEmuPerPixel);
        x.append("\" cy=\"");
        append_int(x, p.height * kEmuPerPixel);
        x.append("\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic>"
                 "<xdr:clientData/></xdr:oneCellAnchor>");
    }
    x.append("</xdr:wsDr>");
    return x;
}

std::string drawing_relationships_xml(const std::vector<PicturePlan>& pictures) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // Ids count up from rId1 in plan order, matching the r:embed each picture received in
    // drawing_part_xml.
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        x.append("<Relationship Id=\"rId");
        append_int(x, static_cast<std::int64_t>(i) + 1);
        x.append("\" Type=\"");
        x.append(kRelationshipNamespace);
        x.append("/image\"");
        append_attribute(x, "Target", pictures[i].media_target);
        x.append("/>");
    }
    x.append("</Relationships>");
    return x;
}

}  // namespace tabulon::xlsx
