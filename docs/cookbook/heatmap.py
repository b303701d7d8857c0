"""A heat map: each value's fill chosen from a colour scale by the value itself."""

import math
import sys

import tabulon

HOURS = range(8, 20)
DAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
SCALE = ["#F7FBFF", "#DEEBF7", "#C6DBEF", "#9ECAE1", "#6BAED6", "#4292C6", "#2171B5", "#08519C"]


def visitors(day, hour):
    """Made-up footfall: a lunchtime peak, busier towards the weekend."""
    return round((40 + 25 * day) * math.exp(-((hour - 13) / 3.2) ** 2) + 8 + 3 * (hour % 3))


values = [[visitors(d, h) for d in range(len(DAYS))] for h in HOURS]
low = min(map(min, values))
high = max(map(max, values))

styles = {"header": {"bold": True, "align": "center"}}
for band, colour in enumerate(SCALE):
    styles[f"band {band}"] = {"bg_color": colour, "align": "center",
                              "font_color": "#FFFFFF" if band >= 5 else "#000000"}

book = tabulon.Book()
sheet = book.add_sheet("Footfall")
sheet.write_rows([["Hour", *DAYS]])
for row, (hour, counts) in enumerate(zip(HOURS, values), start=2):
    sheet.write_rows([[f"{hour:02d}:00", *counts]], start_row=row)
    for col, count in enumerate(counts, start=2):
        band = min(len(SCALE) - 1, (count - low) * len(SCALE) // (high - low + 1))
        sheet.cell(row, col).style = f"band {band}"
for col in range(1, len(DAYS) + 2):
    sheet.cell(1, col).style = "header"
    sheet.set_width_column(col, 7)

book.to_xlsx(sys.argv[1] if len(sys.argv) > 1 else "heatmap.xlsx", styles=styles)
