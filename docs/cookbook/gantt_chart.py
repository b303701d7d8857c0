"""A Gantt chart drawn with cell fills: one column a day, one row a task."""

import sys
from datetime import date, datetime, timedelta

import tabulon

START = date(2024, 6, 3)
DAYS = 20
TASKS = [  # task, team, first day, length in days
    ("Requirements", "Product", 0, 4),
    ("Design", "Design", 3, 5),
    ("Build", "Engineering", 6, 9),
    ("Test", "QA", 12, 5),
    ("Launch", "Marketing", 17, 2),
]
COLOURS = {"Product": "#8EA9DB", "Design": "#F4B084", "Engineering": "#A9D08E",
           "QA": "#FFD966", "Marketing": "#C9A0DC"}

styles = {
    "title": {"bold": True, "font_size": 14},
    "header": {"bold": True, "border": "thin", "bg_color": "#EDEDED"},
    "day": {"num_format": "d", "align": "center", "font_size": 8, "border": "thin",
            "bg_color": "#EDEDED"},
    "weekend": {"num_format": "d", "align": "center", "font_size": 8, "border": "thin",
                "bg_color": "#BFBFBF"},
    "task": {"border": "thin"},
    "empty": {"border": "thin", "border_color": "#D9D9D9"},
}
styles |= {team: {"bg_color": colour, "border": "thin", "border_color": "#FFFFFF"}
           for team, colour in COLOURS.items()}

book = tabulon.Book()
sheet = book.add_sheet("Plan")
sheet.cell(1, 1, f"Release plan, from {START.day} {START:%B %Y}").style = "title"
sheet.write_rows([["Task", "Team"]], start_row=3)
sheet.cell(3, 1).style = sheet.cell(3, 2).style = "header"
for day in range(DAYS):
    when = START + timedelta(days=day)
    cell = sheet.cell(3, 3 + day)
    cell.set_value_datetime(datetime(when.year, when.month, when.day))
    cell.style = "weekend" if when.weekday() >= 5 else "day"
    sheet.set_width_column(3 + day, 3.2)

for row, (task, team, first, length) in enumerate(TASKS, start=4):
    sheet.write_rows([[task, team]], start_row=row)
    sheet.cell(row, 1).style = sheet.cell(row, 2).style = "task"
    for day in range(DAYS):
        sheet.cell(row, 3 + day).style = team if first <= day < first + length else "empty"
    sheet.set_height_row(row, 18)
sheet.set_width_column(1, 14)
sheet.set_width_column(2, 13)

book.to_xlsx(sys.argv[1] if len(sys.argv) > 1 else "gantt_chart.xlsx", styles=styles)
