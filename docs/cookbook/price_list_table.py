"""A table with a filter and a totals row, under frozen header panes."""

import sys

import tabulon

ITEMS = [
    ("Desk lamp", "Lighting", 12, 24.90), ("Floor lamp", "Lighting", 4, 89.00),
    ("Office chair", "Seating", 7, 149.00), ("Stool", "Seating", 15, 39.50),
    ("Standing desk", "Desks", 3, 429.00), ("Corner desk", "Desks", 2, 310.00),
    ("Shelf", "Storage", 9, 75.00), ("Drawer unit", "Storage", 6, 119.00),
    ("Cable tray", "Accessories", 30, 14.90), ("Monitor arm", "Accessories", 11, 64.00),
]

book = tabulon.Book()
sheet = book.add_sheet("Stock")
sheet.write_rows([["Stock on hand, week 14"]])
sheet.cell(1, 1).style = "title"
sheet.write_rows([["Item", "Category", "Units", "Unit price", "Value"]], start_row=3)
for row, (item, category, units, price) in enumerate(ITEMS, start=4):
    sheet.write_rows([[item, category, units, price]], start_row=row)
    value = sheet.cell(row, 5, f"{units * price:.2f}")
    value.formula = f"=C{row}*D{row}"
    for col in (4, 5):
        sheet.cell(row, col).style = "money"
last = 3 + len(ITEMS) + 1  # the totals row

# The header row gets the table's filter buttons; the totals row sums units and value.
sheet.add_table(3, last, 1, 5, name="Stock", style="TableStyleMedium2", totals_row=True,
                columns=[{"total_label": "Total"}, None, {"total_function": "sum"}, None,
                         {"total_function": "sum"}])
# Table styles differ between spreadsheet programs: the header and totals get cell styles too.
for col in range(1, 6):
    sheet.cell(3, col).style = "header"
    sheet.cell(last, col).style = "money total" if col >= 4 else "total"
# The title and the header stay in view while the rows scroll.
sheet.set_freeze_panes(4, 2)
for col, width in zip(range(1, 6), (18, 14, 8, 12, 12)):
    sheet.set_width_column(col, width)

book.to_xlsx(sys.argv[1] if len(sys.argv) > 1 else "price_list_table.xlsx",
             styles={"title": {"bold": True, "font_size": 14}, "money": {"num_format": "#,##0.00"},
                     "header": {"bold": True, "font_color": "#FFFFFF", "bg_color": "#4472C4"},
                     "total": {"bold": True, "top": "double"},
                     "money total": {"bold": True, "top": "double", "num_format": "#,##0.00"}})
