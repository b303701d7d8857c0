"""Fonts and fills: weights, slants, sizes, colours and background fills."""

import sys

import tabulon

FONTS = [
    ("Regular", {}),
    ("Bold", {"bold": True}),
    ("Italic", {"italic": True}),
    ("Underline", {"underline": True}),
    ("Bold italic", {"bold": True, "italic": True}),
    ("Large", {"font_size": 16}),
    ("Small", {"font_size": 8}),
    ("Serif", {"font_name": "DejaVu Serif"}),
    ("Monospace", {"font_name": "DejaVu Sans Mono"}),
    ("Coloured", {"font_color": "#C00000", "bold": True}),
]
FILLS = ["#F8CBAD", "#FFE699", "#C6E0B4", "#BDD7EE", "#D9D2E9", "#305496"]

book = tabulon.Book()
sheet = book.add_sheet("Fonts")
styles = {"header": {"bold": True, "border": "thin", "bg_color": "#EDEDED"}}
sheet.write_rows([["Font", "Sample", "", "Fill", "Colour"]])
for row, (label, props) in enumerate(FONTS, start=2):
    styles[label] = props
    sheet.cell(row, 1, label)
    sheet.cell(row, 2, "The quick brown fox").style = label
for row, colour in enumerate(FILLS, start=2):
    styles[colour] = {"bg_color": colour, "font_color": "#FFFFFF" if colour == "#305496" else "#000000"}
    sheet.cell(row, 4).style = colour
    sheet.cell(row, 5, colour).style = colour
for col in (1, 2, 4, 5):
    sheet.cell(1, col).style = "header"
sheet.set_width_column(1, 14)
sheet.set_width_column(2, 30)
sheet.set_width_column(3, 3)
sheet.set_width_column(4, 8)
sheet.set_width_column(5, 12)
sheet.set_height_row(7, 24)

book.to_xlsx(sys.argv[1] if len(sys.argv) > 1 else "fonts_and_fills.xlsx", styles=styles)
