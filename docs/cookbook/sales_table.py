"""A sales table: a styled header, money columns and a total row with formulas."""

import sys

import tabulon

SALES = [
    ("North", 1250.0, 1340.5, 1410.25),
    ("South", 980.0, 1022.75, 990.0),
    ("East", 1530.4, 1490.0, 1610.9),
    ("West", 870.0, 915.5, 1002.3),
]
STYLES = {
    "header": {"bold": True, "font_color": "#FFFFFF", "bg_color": "#305496", "align": "center",
               "border": "thin", "border_color": "#203764"},
    "region": {"border": "thin", "border_color": "#B4C6E7"},
    "money": {"num_format": "#,##0.00", "border": "thin", "border_color": "#B4C6E7"},
    "total_label": {"bold": True, "border": "medium"},
    "total": {"bold": True, "num_format": "#,##0.00", "border": "medium", "bg_color": "#D9E1F2"},
}

book = tabulon.Book()
sheet = book.add_sheet("Sales")
sheet.write_rows([["Region", "January", "February", "March", "Quarter"]])
for row, (region, *months) in enumerate(SALES, start=2):
    sheet.write_rows([[region, *months, sum(months)]], start_row=row)
    sheet.cell(row, 5).formula = f"=SUM(B{row}:D{row})"

total_row = len(SALES) + 2
month_totals = [sum(months[i] for _, *months in SALES) for i in range(3)]
sheet.write_rows([["Total", *month_totals, sum(month_totals)]], start_row=total_row)
for col, letter in enumerate("BCDE", start=2):
    cell = sheet.cell(total_row, col)
    cell.formula = f"=SUM({letter}2:{letter}{total_row - 1})"   # the value stays as its result
    cell.style = "total"
sheet.cell(total_row, 1).style = "total_label"

for col in range(1, 6):
    sheet.cell(1, col).style = "header"
for row in range(2, total_row):
    sheet.cell(row, 1).style = "region"
    for col in range(2, 6):
        sheet.cell(row, col).style = "money"
sheet.set_width_column(1, 12)
for col in range(2, 6):
    sheet.set_width_column(col, 13)
sheet.set_height_row(1, 22)

book.to_xlsx(sys.argv[1] if len(sys.argv) > 1 else "sales_table.xlsx", styles=STYLES)
