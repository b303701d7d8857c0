"""Reading example: worksheets as a spreadsheet reader hands them over (plain dicts, or
objects with attributes) are copied into snapshots by a Finder and searched for captions,
marker bands and ranges; then the report's .xlsx file, when the writing half wrote one,
is read natively by Finder.from_xlsx and searched the same way."""

from pathlib import Path
from types import SimpleNamespace

from tabulon import readable
from tabulon.readable import Finder


def _cell(row, column, value, data_type="s", formula=None):
    return {"row": row, "column": column, "value": value, "formula": formula, "data_type": data_type}


def sales_sheet():
    """A quarterly sales sheet, given as a dict with dict cells."""
    rows = [
        ("Region", "Q1", "Q2", "Q3"),
        ("North", "120", "135.5", "150"),
        ("South", "98", "101", "99.25"),
        ("West", "143", "150", "161"),
    ]
    cells = [_cell(1, 1, "Sales by region")]
    for r, values in enumerate(rows, start=3):
        for c, text in enumerate(values, start=1):
            cells.append(_cell(r, c, text, "s" if r == 3 or c == 1 else "n"))
    cells.append(_cell(8, 1, "Grand Total"))
    cells.append(_cell(8, 2, "361", "f", "=SUM(B4:B6)"))
    return {"name": "Sales 2024", "sheet_state": "visible", "merge_cells": [(1, 1, 1, 4)], "cells": cells}


def notes_sheet():
    """A notes sheet, given as an object with attribute cells, with a marked band."""
    lines = ["Notes", "BEGIN", "Figures are unaudited.", "West includes the new store.", "END", "Internal"]
    cells = [SimpleNamespace(row=r, column=1, value=text, formula=None, data_type="s")
             for r, text in enumerate(lines, start=1)]
    return SimpleNamespace(name="Notes", sheet_state="hidden", merge_cells=None, cells=cells)


def run_reading_demo() -> None:
    finder = Finder([sales_sheet(), notes_sheet()])
    print(f"{finder!r}: {[s.name for s in finder.sheets]}")

    sales = finder.find_sheet_by_regex(r"(?i)^sales \d{4}$")
    print(f"{sales!r}, rows 1..{sales.max_row}, columns 1..{sales.max_column}, merged {sales.merge_cells}")

    caption = sales.find_cell_by_str("by region")
    print(f"caption at {caption.letter}: {caption.value!r}")

    header = readable.find_cell_by_str("  Region ", sales.cells)
    quarters = sales.find_cells_for_cols_by_regex("Q", header.row)
    print("quarters:", [(c.letter, c.value) for c in quarters])

    total = sales.find_cell_by_letter("b8")
    print(f"total {total.value} from formula {total.formula!r} (is_formula={total.is_formula})")

    block = sales.get_cells_by_range(4, 6, 2, 4)
    numbers = [float(c.value) for c in block if c.is_value_numeric or c.is_value_integer]
    print(f"figures in B4:D6: {len(numbers)} cells, sum {sum(numbers):g}")
    print("North row:", sales.find_values_by_row_cols(4, [2, 3, 4]))

    notes = finder.find_sheet_by_name("Notes")
    band = notes.find_cells_between_regex("BEGIN", "END")
    print("notes band:", [c.value for c in band[1:-1]])
    print("markers:", [c.letter for c in notes.find_cells_multi_regex("BEGIN", "END")])

    everywhere = [c for sheet in finder.sheets for c in sheet.cells]
    print("cells mentioning 'West':",
          [(c.letter, c.value) for c in readable.find_cells_by_regex("West", everywhere)])
    print("sheets other than the notes:", [s.name for s in finder.get_sheets_without_names(["Notes"])])
    run_xlsx_reading_demo()


XLSX_REPORT = Path(__file__).resolve().parent.parent / "out" / "report.xlsx"


def run_xlsx_reading_demo(path: Path = XLSX_REPORT) -> None:
    """Opens the .xlsx report natively and searches it (skipped while no file is there)."""
    if not path.exists():
        print(f"no {path.name} to read yet (the writing half writes it)")
        return
    finder = Finder.from_xlsx(path)
    print(f"{path.name}: {finder!r}: {[s.name for s in finder.sheets]}")
    for sheet in finder.sheets:
        formulas = [c for c in sheet.cells if c.is_formula]
        dates = [c for c in sheet.cells if c.is_value_datetime]
        print(f"  {sheet!r}: {len(formulas)} formulas, {len(dates)} date-times, merged {sheet.merge_cells}")
        for cell in sheet.find_cells_by_regex("Total"):
            print(f"    {cell.letter}: {cell.value!r}")


if __name__ == "__main__":
    run_reading_demo()
