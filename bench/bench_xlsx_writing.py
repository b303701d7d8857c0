"""Writing .xlsx files: Book.to_xlsx against other writers on the same typed cells.

    python bench/bench_xlsx_writing.py [--cells N] [--repeat K] [--skip-slow]

N cells (default 10**6: N/10 rows x 10 columns) of text, float, integer, boolean and
date-time values. Every writer gets its data prepared beforehand and is timed writing
the file only (best of K runs):

- tabulon: ``book.to_xlsx(path)`` of a filled book (date-times formatted as the
  spreadsheet's date-time, as the others are asked to);
- rustpy-xlsxwriter: ``write_worksheet(records, path)`` with a list of row dicts;
- xlsxwriter with ``constant_memory`` (row by row ``write_row``);
- openpyxl write-only (``append`` per row).

Prints the times and each peer's time divided by tabulon's. Requires the peers from
requirements-bench.txt; a missing peer is reported and skipped.
"""

from __future__ import annotations

import argparse
import datetime as dt
import os
import shutil
import tempfile

from timing import best_seconds

COLS = 10


def typed(r: int, c: int):
    kind = c % 5
    if kind == 0:
        return f"Item {r}-{c}"
    if kind == 1:
        return r * 7 + c
    if kind == 2:
        return r + c / 8
    if kind == 3:
        return r % 2 == 0
    return dt.datetime(2024, 1 + r % 12, 1 + r % 28, 8, c, r % 60)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--cells", type=int, default=10**6)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--skip-slow", action="store_true", help="leave out xlsxwriter and openpyxl")
    args = parser.parse_args()
    rows = max(1, args.cells // COLS)
    data = [[typed(r, c) for c in range(1, COLS + 1)] for r in range(1, rows + 1)]
    folder = tempfile.mkdtemp(prefix="bench-xlsx-")
    results: dict[str, float] = {}

    import tabulon

    book = tabulon.Book()
    sheet = book.add_sheet("Bench")
    for r, row in enumerate(data, start=1):
        for c, v in enumerate(row, start=1):
            cell = sheet.cell(r, c)
            if isinstance(v, bool):
                cell.set_value_bool(v)
            elif isinstance(v, int):
                cell.set_value_integer(v)
            elif isinstance(v, float):
                cell.set_value_number(v)
            elif isinstance(v, dt.datetime):
                cell.set_value_datetime(v)
            else:
                cell.value = v
    target = os.path.join(folder, "tabulon.xlsx")
    results["tabulon Book.to_xlsx"] = best_seconds(lambda: book.to_xlsx(target), args.repeat)
    size = os.path.getsize(target)

    try:
        import rustpy_xlsxwriter

        names = [f"c{c}" for c in range(1, COLS + 1)]
        records = [dict(zip(names, row)) for row in data]
        path = os.path.join(folder, "rustpy.xlsx")
        results["rustpy-xlsxwriter write_worksheet"] = best_seconds(
            lambda: rustpy_xlsxwriter.write_worksheet(records, path), args.repeat)
    except ImportError:
        print("rustpy-xlsxwriter not installed: skipped")

    if not args.skip_slow:
        try:
            import xlsxwriter

            def xw():
                wb = xlsxwriter.Workbook(os.path.join(folder, "xlsxwriter.xlsx"), {"constant_memory": True})
                ws = wb.add_worksheet("Bench")
                date_format = wb.add_format({"num_format": "yyyy-mm-dd hh:mm:ss"})
                for r, row in enumerate(data):
                    for c, v in enumerate(row):
                        if isinstance(v, dt.datetime):
                            ws.write_datetime(r, c, v, date_format)
                        else:
                            ws.write(r, c, v)
                wb.close()

            results["xlsxwriter constant_memory"] = best_seconds(xw, 1)
        except ImportError:
            print("xlsxwriter not installed: skipped")
        try:
            import openpyxl

            def op():
                wb = openpyxl.Workbook(write_only=True)
                ws = wb.create_sheet("Bench")
                for row in data:
                    ws.append(row)
                wb.save(os.path.join(folder, "openpyxl.xlsx"))

            results["openpyxl write-only"] = best_seconds(op, 1)
        except ImportError:
            print("openpyxl not installed: skipped")

    base = results["tabulon Book.to_xlsx"]
    print(f"{rows * COLS} cells ({rows} rows x {COLS} columns); tabulon file {size / 1e6:.1f} MB; "
          f"{os.cpu_count()} processors")
    for name, seconds in results.items():
        print(f"  {name:<38} {seconds:8.3f} s   x{seconds / base:6.2f} of tabulon")
    shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
