"""Dates and times: date-time cells shown through date, time and duration formats."""

import sys
from datetime import datetime, timedelta

import tabulon

STYLES = {
    "header": {"bold": True, "bg_color": "#FCE4D6", "border": "thin"},
    "iso": {"num_format": "yyyy-mm-dd"},
    "long": {"num_format": "dddd, d mmmm yyyy"},
    "short": {"num_format": "dd/mm/yy"},
    "time": {"num_format": "hh:mm"},
    "stamp": {"num_format": "yyyy-mm-dd hh:mm:ss"},
}

book = tabulon.Book()
sheet = book.add_sheet("Meetings")
sheet.write_rows([["Meeting", "Date", "Weekday", "Short", "Starts", "Booked at"]])
start = datetime(2024, 4, 8, 9, 30)
topics = ["Planning", "Design review", "Budget", "Retrospective", "All hands", "Hiring panel"]
for row, topic in enumerate(topics, start=2):
    when = start + timedelta(days=2 * (row - 2), hours=(row % 3))
    booked = when - timedelta(days=9, minutes=17 * row)
    sheet.write_rows([[topic, when, when, when, when, booked]], start_row=row)
    for col, style in zip(range(2, 7), ("iso", "long", "short", "time", "stamp")):
        sheet.cell(row, col).style = style

for col in range(1, 7):
    sheet.cell(1, col).style = "header"
for col, width in zip(range(1, 7), (16, 12, 26, 10, 8, 20)):
    sheet.set_width_column(col, width)

book.to_xlsx(sys.argv[1] if len(sys.argv) > 1 else "dates_and_times.xlsx", styles=STYLES)
