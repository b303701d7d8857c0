"""Merged titles: a report heading across the table and group headings over columns."""

import sys

import tabulon

STYLES = {
    "title": {"bold": True, "font_size": 16, "font_color": "#1F3864", "align": "center",
              "valign": "center"},
    "subtitle": {"italic": True, "font_color": "#595959", "align": "center"},
    "group": {"bold": True, "align": "center", "bg_color": "#D9E1F2", "border": "thin"},
    "header": {"bold": True, "align": "center", "valign": "center", "border": "thin"},
    "number": {"num_format": "#,##0", "border": "thin"},
    "name": {"border": "thin"},
}
ROWS = [
    ("Widgets", 1200, 1340, 310, 295),
    ("Gadgets", 860, 910, 120, 140),
    ("Gizmos", 2300, 2150, 640, 610),
]

book = tabulon.Book()
sheet = book.add_sheet("Results")
sheet.cell(1, 1, "Half-year results").style = "title"
sheet.add_merge_cells(1, 1, 1, 5)
sheet.set_height_row(1, 30)
sheet.cell(2, 1, "units sold and returned, by product").style = "subtitle"
sheet.add_merge_cells(2, 2, 1, 5)

sheet.cell(4, 1, "Product").style = "header"
sheet.add_merge_cells(4, 5, 1, 1)                 # spans both header rows
sheet.cell(4, 2, "Sold").style = "group"
sheet.add_merge_cells(4, 4, 2, 3)
sheet.cell(4, 4, "Returned").style = "group"
sheet.add_merge_cells(4, 4, 4, 5)
for col, half in enumerate(("H1", "H2", "H1", "H2"), start=2):
    sheet.cell(5, col, half).style = "header"
for col in (3, 5):
    sheet.cell(4, col).style = "group"             # the border of the merged area's other cells
sheet.cell(5, 1).style = "header"

sheet.write_rows(ROWS, start_row=6)
for row in range(6, 6 + len(ROWS)):
    sheet.cell(row, 1).style = "name"
    for col in range(2, 6):
        sheet.cell(row, col).style = "number"
sheet.set_width_column(1, 16)
for col in range(2, 6):
    sheet.set_width_column(col, 11)

book.to_xlsx(sys.argv[1] if len(sys.argv) > 1 else "merged_titles.xlsx", styles=STYLES)
