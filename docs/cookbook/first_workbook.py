"""A first workbook: typed values, a formula and a bold header."""

import sys
from datetime import datetime

import tabulon

book = tabulon.Book()
sheet = book.add_sheet("First")

sheet.write_rows([
    ["Item", "Quantity", "Price", "In stock", "Last order"],
    ["Pencils", 120, 0.45, True, datetime(2024, 3, 1)],
    ["Notebooks", 40, 2.9, True, datetime(2024, 2, 12)],
    ["Staplers", 0, 7.5, False, datetime(2023, 11, 30)],
])
sheet.cell(5, 1, "Total")
sheet.cell(5, 2, "160").formula = "=SUM(B2:B4)"   # the value is the formula's cached result

for col in range(1, 6):
    sheet.cell(1, col).style = "header"
sheet.cell(5, 1).style = "header"
for row in range(2, 5):
    sheet.cell(row, 5).style = "date"
sheet.set_width_column(1, 14)
sheet.set_width_column(5, 14)

book.to_xlsx(sys.argv[1] if len(sys.argv) > 1 else "first_workbook.xlsx", styles={
    "header": {"bold": True},
    "date": {"num_format": "yyyy-mm-dd"},
})
