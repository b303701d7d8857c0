"""Several sheets: a summary in front, one sheet per month copied from a template sheet, and
formulas that refer across sheets."""

import sys

import tabulon

MONTHS = {"January": (420, 380, 515), "February": (390, 402, 488), "March": (455, 430, 530)}
SHOPS = ("Market St", "Quayside", "Old Town")

book = tabulon.Book()
summary = book.add_sheet("Summary")                # first, so it opens first

template = book.add_sheet("Template")
template.write_rows([["Shop", "Visitors"], *[[shop] for shop in SHOPS]])
template.cell(len(SHOPS) + 2, 1, "Total").style = "bold"
for col in (1, 2):
    template.cell(1, col).style = "header"
template.set_width_column(1, 14)

for month, visitors in MONTHS.items():
    sheet = book.copy_sheet(template)              # an independent copy, named "Sheet N"
    sheet.name = month
    sheet.write_rows([[v] for v in visitors], start_row=2, start_col=2)
    total = sheet.cell(len(SHOPS) + 2, 2)
    total.set_value_integer(sum(visitors))
    total.formula = f"=SUM(B2:B{len(SHOPS) + 1})"
    total.style = "bold"

summary.write_rows([["Month", "Visitors", "Best shop"]])
for row, (month, visitors) in enumerate(MONTHS.items(), start=2):
    best = SHOPS[max(range(len(SHOPS)), key=visitors.__getitem__)]
    summary.write_rows([[month, sum(visitors), best]], start_row=row)
    summary.cell(row, 2).formula = f"={month}!B{len(SHOPS) + 2}"
for col in range(1, 4):
    summary.cell(1, col).style = "header"
    summary.set_width_column(col, 14)

assert [s.name for s in book.sheets] == ["Summary", "Template", "January", "February", "March"]
book.to_xlsx(sys.argv[1] if len(sys.argv) > 1 else "several_sheets.xlsx", styles={
    "header": {"bold": True, "bg_color": "#D9E1F2", "border": "thin"},
    "bold": {"bold": True},
})
