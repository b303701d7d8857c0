"""Search and summarise: read a workbook back, find blocks by their markers, write a summary.

The first half writes a "raw" export with sections between marker rows, as many systems
produce; the second half reads it with Finder.from_xlsx and searches it.
"""

import io
import sys

import tabulon
from tabulon.readable import Finder

# A raw export: each branch's lines between "Branch: …" and "End of branch".
raw = tabulon.Book()
export = raw.add_sheet("Export")
rows = [["Nightly export"], []]
for branch, lines in {"Leeds": [("Chairs", 14), ("Desks", 3)],
                      "York": [("Chairs", 6), ("Lamps", 11), ("Desks", 1)],
                      "Hull": [("Lamps", 4)]}.items():
    rows += [[f"Branch: {branch}"], *[[item, qty] for item, qty in lines], ["End of branch"], []]
export.write_rows(rows)
data = io.BytesIO()
raw.to_xlsx(data)

# Read it back and search it: the searches run natively, with the interpreter lock released.
sheet = Finder.from_xlsx(data.getvalue()).find_sheet_by_name("Export")
summary = {}
for start in sheet.find_cells_by_regex("Branch: "):
    branch = start.value.removeprefix("Branch: ")
    end = next(c for c in sheet.find_cells_by_str("End of branch") if c.row > start.row)
    block = sheet.get_cells_by_range(start_row=start.row + 1, end_row=end.row - 1)
    quantities = [int(c.value) for c in block if c.column == 2]
    summary[branch] = (len(quantities), sum(quantities))

book = tabulon.Book()
out = book.add_sheet("Summary")
out.write_rows([["Branch", "Lines", "Items"],
                *[[branch, lines, items] for branch, (lines, items) in sorted(summary.items())]])
total = len(summary) + 2
out.write_rows([["All branches", sum(v[0] for v in summary.values()),
                 sum(v[1] for v in summary.values())]], start_row=total)
out.cell(total, 2).formula = f"=SUM(B2:B{total - 1})"
out.cell(total, 3).formula = f"=SUM(C2:C{total - 1})"
for col in range(1, 4):
    out.cell(1, col).style = "header"
    out.cell(total, col).style = "total"
    out.set_width_column(col, 14)

book.to_xlsx(sys.argv[1] if len(sys.argv) > 1 else "search_and_summarise.xlsx", styles={
    "header": {"bold": True, "bg_color": "#FFF2CC", "border": "thin"},
    "total": {"bold": True, "border": "medium"},
})
