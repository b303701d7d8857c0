"""A format gallery: patterns, per-side and diagonal borders, rotation, indents and font effects."""

import sys

import tabulon

SAMPLES = [
    ("Strikeout", {"strikeout": True}),
    ("Double underline", {"underline": "double"}),
    ("Superscript", {"font_script": "superscript"}),
    ("Pattern lightGrid", {"pattern": "lightGrid", "fg_color": "#4472C4", "bg_color": "#FFFFFF"}),
    ("Pattern darkUp", {"pattern": "darkUp", "fg_color": "#ED7D31", "bg_color": "#FBE5D6"}),
    ("Pattern gray125", {"pattern": "gray125"}),
    ("Bottom double", {"bottom": "double", "bottom_color": "#C00000"}),
    ("Left thick, top dashed", {"left": "thick", "left_color": "#2F5597", "top": "dashed"}),
    ("Diagonal both", {"diag_type": "both", "diag_border": "thin", "diag_color": "#7F7F7F"}),
    ("Indent 2", {"indent": 2, "align": "left"}),
    ("Shrink to fit a long text", {"shrink": True}),
    ("Centred across", {"align": "center_across"}),
]

book = tabulon.Book()
sheet = book.add_sheet("Gallery")
styles = {
    "header": {"bold": True, "bg_color": "#EDEDED", "border": "thin"},
    "up": {"rotation": 45, "align": "center", "bold": True},
    "down": {"rotation": -45, "align": "center", "bold": True},
    "stacked": {"rotation": 255, "align": "center", "bold": True},
}
sheet.write_rows([["Property", "Sample", "", "Rotated"]])
for col in (1, 2, 4):
    sheet.cell(1, col).style = "header"
for row, (label, props) in enumerate(SAMPLES, start=2):
    styles[label] = props
    sheet.cell(row, 1, label)
    sheet.cell(row, 2, "Sample" if "Shrink" not in label else label).style = label
    sheet.set_height_row(row, 22)

for row, (text, style) in zip((2, 6, 10), (("45°", "up"), ("−45°", "down"), ("Stack", "stacked"))):
    sheet.cell(row, 4, text).style = style
    sheet.add_merge_cells(row, row + 3, 4, 4)
sheet.set_width_column(1, 24)
sheet.set_width_column(2, 16)
sheet.set_width_column(3, 3)
sheet.set_width_column(4, 10)

book.to_xlsx(sys.argv[1] if len(sys.argv) > 1 else "format_gallery.xlsx", styles=styles)
