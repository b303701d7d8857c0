/*
 * Builds a sheet's comments part and its legacy drawing in one pass. Comments are first checked
 * against the sheet's limits, and their authors are collected into a deduplicated list. They are
 * then sorted by cell, and those on the same cell are merged. Each merged note becomes one comment
 * element and one hidden note shape, which is anchored beside its cell.
 */
#include "xlsx/parts/comments_part_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "xlsx/parts/sheet_part_writer.hpp"
#include "xlsx/xml/xml_text_writer.hpp"

namespace tabulon::xlsx {

namespace {

void append_uint(std::string& out, std::uint64_t v) {
    char buf[24];
    // to_chars writes decimal digits. 24 bytes hold the 20 digits a 64-bit value can need.
    out.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}

struct Note {
    std::uint32_t row;
    std::uint16_t column;
    // An index into the authors list, which is written as authorId.
    std::size_t author;
    std::string text;
};

}  // namespace

Result<CommentParts> write_comment_parts(const std::string& sheet_name, const std::vector<CommentRef>& comments,
                                         std::size_t first_shape_block) {
    std::vector<std::string> authors;
    std::vector<Note> notes;
    notes.reserve(comments.size());
    for (const CommentRef& comment : comments) {
        CommentData c = comment->snapshot();
        // Rows and columns are 1-based. The check runs before any output is built.
        if (c.row == 0 || c.row > kMaxRows || c.column == 0 || c.column > kMaxColumns)
            return Error{ErrorCode::ContentInvalid, "Sheet '" + sheet_name + "': comment at row " + std::to_string(c.row) + ", column " +
                         std::to_string(c.column) + " is outside rows 1-1048576 and columns 1-16384"};
        const auto it = std::find(authors.begin(), authors.end(), c.author);
        const std::size_t author = static_cast<std::size_t>(it - authors.begin());
        // Authors are stored once each, in order of first use. For authors A, B, A the ids are 0,
        // 1, 0.
        if (it == authors.end()) authors.push_back(std::move(c.author));
        notes.push_back(Note{c.row, c.column, author, std::move(c.text)});
    }
    // Stable: comments on one cell keep the order they were added in.
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    std::vector<Note> merged;
    for (Note& n : notes) {
        // Notes on the same cell are adjacent after the sort. Their texts are joined with '\n',
        // and the first note's author is kept.
        if (!merged.empty() && merged.back().row == n.row && merged.back().column == n.column) {
            merged.back().text.push_back('\n');
            merged.back().text += n.text;
        } else {
            merged.push_back(std::move(n));
        }
    }
    for (const Note& n : merged)
        if (utf16_length(n.text) > kMaxTextLength) {
            std::string where;
            append_cell_reference(n.row, n.column, where);
            return Error{ErrorCode::ContentInvalid, "Sheet '" + sheet_name + "', cell " + where + ": comment text longer than 32767 characters"};
        }
    CommentParts parts;
    std::string& x = parts.comments_xml;
    x.append("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
             "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><authors>");
    for (const std::string& a : authors) {
        x.append("<author>");
        append_xml_text(a, x);
        x.append("</author>");
    }
    x.append("</authors><commentList>");
    for (const Note& n : merged) {
        x.append("<comment ref=\"");
        append_cell_reference(n.row, n.column, x);
        x.append("\" authorId=\"");
        append_uint(x, n.author);
        x.append("\"><text><r><t xml:space=\"preserve\">");
        append_xml_text(n.text, x);
        x.append("</t></r></text></comment>");
    }
    x.append("</commentList></comments>");

    std::string& v = parts.drawing_xml;
    v.append("<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
             "xmlns:x=\"urn:schemas-microsoft-com:office:excel\">"
             "<o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"");
    // Each block holds ids block * 1024 + 1 .. block * 1024 + 1023.
    parts.shape_blocks = merged.size() / 1023 + 1;
    for (std::size_t b = 0; b < parts.shape_blocks; ++b) {
        if (b) v.push_back(',');
        append_uint(v, first_shape_block + b);
    }
    v.append("\"/></o:shapelayout>"
             "<v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" path=\"m,l,21600r21600,l21600,xe\">"
             "<v:stroke joinstyle=\"miter\"/><v:path gradientshapeok=\"t\" o:connecttype=\"rect\"/></v:shapetype>");
    std::size_t index = 0;
    for (const Note& n : merged) {
        v.append("<v:shape id=\"_x0000_s");
        // The note's index picks a block and a slot in it. With first_shape_block 1, index 0 gives
        // 1025 and index 1023 gives 2049.
        append_uint(v, (first_shape_block + index / 1023) * 1024 + index % 1023 + 1);
        ++index;
        v.append("\" type=\"#_x0000_t202\" style=\"position:absolute;margin-left:59.25pt;margin-top:1.5pt;"
                 "width:108pt;height:59.25pt;z-index:1;visibility:hidden\" fillcolor=\"#ffffe1\" o:insetmode=\"auto\">"
                 "<v:fill color2=\"#ffffe1\"/><v:shadow on=\"t\" color=\"black\" obscured=\"t\"/>"
                 "<v:path o:connecttype=\"none\"/><v:textbox style=\"mso-direction-alt:auto\">"
                 "<div style=\"text-align:left\"></div></v:textbox>"
                 "<x:ClientData ObjectType=\"Note\"><x:MoveWithCells/><x:SizeWithCells/><x:Anchor>");
        // Anchor: column, offset, row, offset of the top-left and bottom-right corners.
        const std::uint64_t col0 = n.column - 1u + 1u;  // one column right of the cell
        // The box starts one row above the cell, except on row 1. For row 5, column 3 the anchor
        // runs from column 3, row 3 to column 5, row 7.
        const std::uint64_t row0 = n.row > 1 ? n.row - 2u : 0u;
        append_uint(v, col0);
        v.append(", 15, ");
        append_uint(v, row0);
        v.append(", 10, ");
        append_uint(v, col0 + 2);
        v.append(", 15, ");
        append_uint(v, row0 + 4);
        v.append(", 4</x:Anchor><x:AutoFill>False</x:AutoFill><x:Row>");
        // x:Row and x:Column are zero-based, unlike the 1-based Note fields.
        append_uint(v, n.row - 1u);
        v.append("</x:Row><x:Column>");
        append_uint(v, n.column - 1u);
        v.append("</x:Column></x:ClientData></v:shape>");
    }
    v.append("</xml>");
    return parts;
}

}  // namespace tabulon::xlsx
