"""From a database: a query's cursor goes straight into write_rows."""

import sqlite3
import sys
from datetime import datetime

import tabulon

db = sqlite3.connect(":memory:")
db.execute("create table orders (id integer, customer text, placed text, amount real, paid integer)")
db.executemany("insert into orders values (?, ?, ?, ?, ?)", [
    (1001, "Acme Ltd", "2024-05-02 10:15:00", 1250.0, 1),
    (1002, "Birch & Co", "2024-05-03 16:40:00", 310.5, 0),
    (1003, "Acme Ltd", "2024-05-07 09:05:00", 88.2, 1),
    (1004, "Cobalt GmbH", "2024-05-09 11:30:00", 4020.0, 1),
    (1005, "Birch & Co", "2024-05-14 14:00:00", 615.75, 0),
])

book = tabulon.Book()
sheet = book.add_sheet("Orders")
cursor = db.execute("select id, customer, placed, amount, paid from orders order by id")
sheet.write_rows([[column[0].capitalize() for column in cursor.description]])
# Rows of any iterable: the texts are parsed as typed input is ("2024-05-02 10:15:00" becomes a
# date-time); converting explicitly keeps the types under your control.
sheet.write_rows(([id_, customer, datetime.fromisoformat(placed), amount, bool(paid)]
                  for id_, customer, placed, amount, paid in cursor), start_row=2)

totals = db.execute("select customer, count(*), sum(amount) from orders group by customer "
                    "order by sum(amount) desc").fetchall()
sheet.write_rows([["Customer", "Orders", "Amount"], *totals], start_row=1, start_col=7)

for col in (*range(1, 6), *range(7, 10)):
    sheet.cell(1, col).style = "header"
for row in range(2, sheet.max_row + 1):
    sheet.cell(row, 3).style = "date"
    sheet.cell(row, 4).style = "money"
for row in range(2, len(totals) + 2):
    sheet.cell(row, 9).style = "money"
for col, width in {1: 7, 2: 14, 3: 17, 4: 10, 5: 7, 6: 3, 7: 14, 8: 8, 9: 10}.items():
    sheet.set_width_column(col, width)

book.to_xlsx(sys.argv[1] if len(sys.argv) > 1 else "database_query.xlsx", styles={
    "header": {"bold": True, "border": "thin", "bg_color": "#DDEBF7"},
    "date": {"num_format": "yyyy-mm-dd hh:mm"},
    "money": {"num_format": "#,##0.00"},
})
