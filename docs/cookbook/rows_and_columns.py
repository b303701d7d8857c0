"""Row heights, column widths, and hidden rows and columns."""

import sys

import tabulon

book = tabulon.Book()
sheet = book.add_sheet("Stock")
sheet.write_rows([
    ["SKU", "internal id", "Description", "On hand", "Reorder at"],
    ["A-100", 88121, "Steel bracket, 40 mm", 310, 100],
    ["A-101", 88122, "Steel bracket, 60 mm", 45, 100],
    ["B-200", 90514, "Hinge (discontinued)", 0, 0],
    ["C-310", 91007, "Rubber foot, pack of 8", 1200, 400],
])
sheet.set_hidden_column(2, True)      # an id the report code needs, readers do not
sheet.set_hidden_row(4, True)         # a discontinued line, kept for the record
sheet.set_width_column(1, 9)
sheet.set_width_column(3, 28)
sheet.set_width_column(4, 10)
sheet.set_width_column(5, 11)
sheet.set_height_row(1, 26)
for col in range(1, 6):
    sheet.cell(1, col).style = "header"

assert sheet.get_hidden_by_column(2) and sheet.get_width_by_column(3) == 28
book.to_xlsx(sys.argv[1] if len(sys.argv) > 1 else "rows_and_columns.xlsx", styles={
    "header": {"bold": True, "valign": "center", "bg_color": "#FFF2CC", "border": "thin"},
})
