"""An invoice: an address block, line items, a subtotal, tax and a total, and a note."""

import sys
from datetime import datetime

import tabulon

ITEMS = [
    ("Consulting, April", 12, 95.0),
    ("Travel expenses", 1, 184.6),
    ("Workshop materials", 25, 4.5),
]
TAX_RATE = 0.2
STYLES = {
    "company": {"bold": True, "font_size": 18, "font_color": "#1F3864"},
    "muted": {"font_color": "#595959"},
    "title": {"bold": True, "font_size": 14, "align": "right"},
    "label": {"bold": True},
    "date": {"num_format": "d mmmm yyyy", "align": "left"},
    "header": {"bold": True, "font_color": "#FFFFFF", "bg_color": "#1F3864"},
    "header_right": {"bold": True, "font_color": "#FFFFFF", "bg_color": "#1F3864", "align": "right"},
    "item": {"border": "thin", "border_color": "#D9D9D9"},
    "qty": {"border": "thin", "border_color": "#D9D9D9", "align": "center"},
    "money": {"num_format": "#,##0.00", "border": "thin", "border_color": "#D9D9D9"},
    "sum_label": {"align": "right"},
    "sum": {"num_format": "#,##0.00"},
    "total_label": {"bold": True, "align": "right", "font_size": 12},
    "total": {"bold": True, "num_format": '"€" #,##0.00', "font_size": 12, "bg_color": "#D9E1F2"},
    "note": {"italic": True, "font_color": "#595959", "wrap": True, "valign": "top"},
}

book = tabulon.Book()
sheet = book.add_sheet("Invoice")
sheet.cell(1, 1, "Northwind Studio").style = "company"
sheet.cell(2, 1, "12 Harbour Street, Bristol").style = "muted"
sheet.cell(1, 4, "INVOICE").style = "title"
sheet.set_height_row(1, 28)

for row, (label, value) in enumerate([("Invoice no.", "2024-0117"), ("Date", datetime(2024, 5, 2)),
                                      ("Bill to", "Acme Ltd")], start=4):
    sheet.cell(row, 1, label).style = "label"
    sheet.write_rows([[value]], start_row=row, start_col=2)
sheet.cell(5, 2).style = "date"

sheet.write_rows([["Description", "Qty", "Unit price", "Amount"]], start_row=8)
for col, style in zip(range(1, 5), ("header", "header", "header_right", "header_right")):
    sheet.cell(8, col).style = style
first = 9
for row, (what, qty, price) in enumerate(ITEMS, start=first):
    sheet.write_rows([[what, qty, price, qty * price]], start_row=row)
    sheet.cell(row, 4).formula = f"=B{row}*C{row}"
    for col, style in zip(range(1, 5), ("item", "qty", "money", "money")):
        sheet.cell(row, col).style = style
last = first + len(ITEMS) - 1

subtotal = sum(q * p for _, q, p in ITEMS)
rows = [("Subtotal", subtotal, f"=SUM(D{first}:D{last})", "sum_label", "sum"),
        (f"Tax {TAX_RATE:.0%}", subtotal * TAX_RATE, f"=D{last + 2}*{TAX_RATE}", "sum_label", "sum"),
        ("Total due", subtotal * (1 + TAX_RATE), f"=D{last + 2}+D{last + 3}", "total_label", "total")]
for row, (label, value, formula, label_style, value_style) in enumerate(rows, start=last + 2):
    sheet.cell(row, 3, label).style = label_style
    cell = sheet.cell(row, 4)
    cell.set_value_number(round(value, 2))
    cell.formula = formula
    cell.style = value_style

note_row = last + 6
sheet.cell(note_row, 1, "Payment within 30 days to IBAN GB00 NWST 1234 5678 9012 34. "
                        "Thank you for your business.").style = "note"
sheet.add_merge_cells(note_row, note_row + 1, 1, 4)
sheet.add_comment(last + 4, 4, "Rounded to the cent", "Accounts")

for col, width in zip(range(1, 5), (30, 12, 13, 14)):
    sheet.set_width_column(col, width)

book.to_xlsx(sys.argv[1] if len(sys.argv) > 1 else "invoice.xlsx", styles=STYLES)
