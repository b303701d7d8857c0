"""Borders and alignment: border weights, horizontal and vertical alignment, wrapped text."""

import sys

import tabulon

STYLES = {
    "thin": {"border": "thin"},
    "medium": {"border": "medium", "border_color": "#2F5597"},
    "thick": {"border": "thick", "border_color": "#C00000"},
    "left": {"align": "left", "border": "thin"},
    "center": {"align": "center", "border": "thin"},
    "right": {"align": "right", "border": "thin"},
    "top": {"valign": "top", "border": "thin"},
    "middle": {"valign": "center", "border": "thin"},
    "bottom": {"valign": "bottom", "border": "thin"},
    "wrap": {"wrap": True, "valign": "top", "border": "thin"},
    "label": {"bold": True},
}

book = tabulon.Book()
sheet = book.add_sheet("Layout")
sheet.cell(1, 1, "Borders").style = "label"
for col, weight in enumerate(("thin", "medium", "thick"), start=2):
    sheet.cell(1, col, weight).style = weight

sheet.cell(3, 1, "Horizontal").style = "label"
for col, align in enumerate(("left", "center", "right"), start=2):
    sheet.cell(3, col, align).style = align

sheet.cell(5, 1, "Vertical").style = "label"
for col, valign in enumerate(("top", "middle", "bottom"), start=2):
    sheet.cell(5, col, valign).style = valign
sheet.set_height_row(5, 48)

sheet.cell(7, 1, "Wrapped").style = "label"
sheet.cell(7, 2, "A long remark that wraps onto several lines inside its cell.").style = "wrap"
sheet.add_merge_cells(7, 7, 2, 4)
sheet.set_height_row(7, 36)

sheet.set_width_column(1, 14)
for col in range(2, 5):
    sheet.set_width_column(col, 14)

book.to_xlsx(sys.argv[1] if len(sys.argv) > 1 else "borders_and_alignment.xlsx", styles=STYLES)
