"""Formulas: totals, averages and conditions, each with its cached result.

A formula cell keeps a value: the result a spreadsheet shows before it recalculates.
Computing it in Python makes the file right in every reader, including those that never
calculate.
"""

import sys
from statistics import mean

import tabulon

SCORES = {"Ana": (81, 92, 77), "Ben": (64, 58, 71), "Chloé": (95, 88, 91), "Dev": (70, 74, 52)}
PASS = 65

book = tabulon.Book()
sheet = book.add_sheet("Scores")
sheet.write_rows([["Student", "Test 1", "Test 2", "Test 3", "Average", "Best", "Result"]])
for row, (name, marks) in enumerate(SCORES.items(), start=2):
    average = mean(marks)
    sheet.write_rows([[name, *marks, round(average, 2), max(marks),
                       "pass" if average >= PASS else "retake"]], start_row=row)
    sheet.cell(row, 5).formula = f"=ROUND(AVERAGE(B{row}:D{row}),2)"
    sheet.cell(row, 6).formula = f"=MAX(B{row}:D{row})"
    sheet.cell(row, 7).formula = f'=IF(E{row}>={PASS},"pass","retake")'
    sheet.cell(row, 7).style = "pass" if average >= PASS else "retake"

last = len(SCORES) + 1
sheet.cell(last + 2, 1, "Class average").style = "bold"
cell = sheet.cell(last + 2, 5)
cell.set_value_number(round(mean(mean(m) for m in SCORES.values()), 2))
cell.formula = f"=ROUND(AVERAGE(E2:E{last}),2)"
cell.style = "bold"
sheet.cell(last + 3, 1, "Passed").style = "bold"
passed = sheet.cell(last + 3, 5)
passed.set_value_integer(sum(mean(m) >= PASS for m in SCORES.values()))
passed.formula = f'=COUNTIF(G2:G{last},"pass")'
passed.style = "bold"

for col in range(1, 8):
    sheet.cell(1, col).style = "header"
    sheet.set_width_column(col, 10)
sheet.set_width_column(1, 14)

book.to_xlsx(sys.argv[1] if len(sys.argv) > 1 else "formulas.xlsx", styles={
    "header": {"bold": True, "border": "thin", "bg_color": "#EDEDED", "align": "center"},
    "bold": {"bold": True},
    "pass": {"font_color": "#375623", "bg_color": "#E2EFDA"},
    "retake": {"font_color": "#9C0006", "bg_color": "#FFC7CE"},
})
