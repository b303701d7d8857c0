"""Conditional formats and data validation: a marks sheet that colours itself and accepts
only sensible input."""

import sys

import tabulon

STUDENTS = ["Ada", "Bruno", "Chen", "Dalia", "Emeka", "Frida", "Goran", "Hana"]
MARKS = [[88, 92, 79], [54, 61, 47], [73, 70, 81], [95, 89, 97], [41, 58, 63], [67, 74, 69],
         [82, 77, 85], [59, 45, 52]]
GRADES = ["A", "B", "C", "D", "F"]

styles = {
    "header": {"bold": True, "bg_color": "#DDEBF7", "border": "thin", "align": "center"},
    "fail": {"font_color": "#9C0006", "bg_color": "#FFC7CE"},
    "best": {"bold": True, "font_color": "#006100"},
}

book = tabulon.Book()
sheet = book.add_sheet("Marks")
sheet.write_rows([["Student", "Essay", "Exam", "Project", "Average", "Grade"]])
for row, (name, marks) in enumerate(zip(STUDENTS, MARKS), start=2):
    sheet.write_rows([[name, *marks]], start_row=row)
    sheet.cell(row, 5, f"{sum(marks) / len(marks):.1f}").formula = f"=AVERAGE(B{row}:D{row})"
for col in range(1, 7):
    sheet.cell(1, col).style = "header"
    sheet.set_width_column(col, 11)
last = len(STUDENTS) + 1

# Marks below 50 in red; the best average in bold green; the averages as a colour scale.
sheet.add_conditional_format(2, last, 2, 4, {"type": "cell", "criteria": "<", "value": 50, "style": "fail"})
sheet.add_conditional_format(2, last, 5, 5, {"type": "3_color_scale", "min_color": "#F8696B",
                                              "mid_color": "#FFEB84", "max_color": "#63BE7B"})
sheet.add_conditional_format(2, last, 1, 1, {"type": "formula", "criteria": f"=$E2=MAX($E$2:$E${last})",
                                              "style": "best"})

# Marks are whole numbers from 0 to 100; grades come from a drop-down list.
sheet.add_data_validation(2, last, 2, 4, {
    "validate": "integer", "criteria": "between", "minimum": 0, "maximum": 100,
    "input_title": "Mark", "input_message": "A whole number from 0 to 100",
    "error_title": "Not a mark", "error_message": "Enter a whole number from 0 to 100."})
sheet.add_data_validation(2, last, 6, 6, {"validate": "list", "source": GRADES, "input_message": "Pick a grade"})

book.to_xlsx(sys.argv[1] if len(sys.argv) > 1 else "scores_with_rules.xlsx", styles=styles)
