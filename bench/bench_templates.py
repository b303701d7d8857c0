"""Templates: open a styled workbook, change 100 cells, save it; tabulon (Book.from_xlsx +
to_xlsx) against openpyxl (load_workbook + save) and wolfxl's modify mode.

    python bench/bench_templates.py [--cells N ...] [--repeat K] [--skip-slow]

Each template (default 10^5 and 10^6 cells, written by xlsxwriter) has a main sheet of N/10
rows x 10 columns of styled numbers, texts, dates and formulas, with merges, conditional
formats, a validation, comments, a hyperlink, a defined name, frozen panes and an
autofilter, and a small second sheet. Timed (best of K runs):

- open, change 100 cells of the main sheet, save: tabulon, openpyxl, wolfxl;
- tabulon's parts: opening alone against Finder.from_xlsx of the same file, and saving
  alone; the same cycle with the 100 cells changed on the second sheet (the main sheet
  is copied, not rewritten), against a plain copy of the file, to show what an
  untouched sheet costs.

Prints the times and the ratios (peer / tabulon; opening / Finder.from_xlsx).
openpyxl runs once at 10^6 cells and above (it takes minutes); --skip-slow leaves it out.
"""

from __future__ import annotations

import argparse
import datetime
import os
import shutil
import tempfile

from timing import best_seconds

COLS = 10
CHANGED = 100


def make_template(path: str, cells: int) -> None:
    import xlsxwriter

    rows = cells // COLS
    wb = xlsxwriter.Workbook(path)
    header = wb.add_format({"bold": True, "bg_color": "#D9E1F2", "border": 1, "align": "center"})
    money = wb.add_format({"num_format": "#,##0.00", "font_color": "#1F4E79"})
    day = wb.add_format({"num_format": "yyyy-mm-dd"})
    plain = wb.add_format({"font_name": "Arial", "font_size": 10})
    total = wb.add_format({"italic": True, "num_format": "#,##0.00", "top": 1})
    hot = wb.add_format({"bold": True, "font_color": "#9C0006", "bg_color": "#FFC7CE"})
    ws = wb.add_worksheet("Data")
    ws.write_row(0, 0, ["id", "region", "amount", "price", "when", "note", "qty", "ratio", "total", "flag"], header)
    regions = ["North", "South", "East", "West", "Centre"]
    start = datetime.datetime(2024, 1, 1)
    for r in range(1, rows):
        ws.write_number(r, 0, r)
        ws.write_string(r, 1, regions[r % 5], plain)
        ws.write_number(r, 2, r * 1.25, money)
        ws.write_number(r, 3, (r % 97) + 0.5, money)
        ws.write_datetime(r, 4, start + datetime.timedelta(days=r % 365), day)
        ws.write_string(r, 5, f"note {r % 1000}", plain)
        ws.write_number(r, 6, r % 13)
        ws.write_number(r, 7, r / 7)
        ws.write_formula(r, 8, f"=C{r + 1}*G{r + 1}", total, r * 1.25 * (r % 13))
        ws.write_boolean(r, 9, r % 3 == 0)
    last = rows
    for i in range(20):
        ws.merge_range(last + 1 + i, 0, last + 1 + i, 3, f"merged {i}", header)
    ws.conditional_format(1, 2, last - 1, 2, {"type": "cell", "criteria": ">", "value": 1000, "format": hot})
    ws.conditional_format(1, 7, last - 1, 7, {"type": "3_color_scale"})
    ws.data_validation(1, 1, last - 1, 1, {"validate": "list", "source": regions})
    for i in range(10):
        ws.write_comment(1 + i * 50, 5, f"checked {i}", {"author": "Ann"})
    ws.write_url(last + 25, 0, "https://example.com/report", string="Report site")
    ws.freeze_panes(1, 1)
    ws.autofilter(0, 0, last - 1, COLS - 1)
    ws.set_column(0, 0, 8)
    ws.set_column(5, 5, 18)
    notes = wb.add_worksheet("Notes")
    notes.write_row(0, 0, ["key", "value"], header)
    for i in range(1, 200):
        notes.write_string(i, 0, f"k{i}")
        notes.write_number(i, 1, i * 0.5, money)
    wb.define_name("Rate", "=Notes!$B$2")
    wb.close()


def changed_cells(rows: int) -> list[tuple[int, int]]:
    """100 (row, col) positions (1-based) spread over the numeric columns."""
    step = max((rows - 2) // CHANGED, 1)
    return [(2 + i * step, 3 + i % 2) for i in range(CHANGED)]


def tabulon_cycle(source: str, target: str, positions, sheet_name: str = "Data") -> None:
    from tabulon import Book

    book = Book.from_xlsx(source)
    sheet = book.get_sheet_name(sheet_name)
    for i, (row, col) in enumerate(positions):
        sheet.cell(row, col).set_value_number(i + 0.25)
    book.to_xlsx(target)


def openpyxl_cycle(source: str, target: str, positions) -> None:
    import openpyxl

    wb = openpyxl.load_workbook(source)
    ws = wb["Data"]
    for i, (row, col) in enumerate(positions):
        ws.cell(row, col).value = i + 0.25
    wb.save(target)


def wolfxl_cycle(source: str, target: str, positions) -> None:
    import wolfxl

    wb = wolfxl.load_workbook(source, modify=True)
    ws = wb["Data"]
    for i, (row, col) in enumerate(positions):
        ws.cell(row=row, column=col).value = i + 0.25
    wb.save(target)
    wb.close()


def peer_available(name: str) -> str | None:
    """None when the peer can run, else why not."""
    try:
        if name == "openpyxl":
            import openpyxl  # noqa: F401
        elif name == "wolfxl":
            import inspect

            import wolfxl
            if "modify" not in inspect.signature(wolfxl.load_workbook).parameters:
                return "this wolfxl has no modify mode"
    except ImportError as e:
        return str(e)
    return None


def tabulon_missing() -> tuple[str | None, str | None]:
    """Why opening, and why saving an opened book keeping its file, cannot be timed (None
    where they can)."""
    from tabulon import Book

    if not hasattr(Book, "from_xlsx"):
        return "Book.from_xlsx is not available in this build", "no opening"
    if "on_loss" not in (Book.to_xlsx.__text_signature__ or ""):
        return None, "saving an opened book does not keep its file in this build"
    return None, None


def run(cells: int, repeat: int, skip_slow: bool, folder: str) -> None:
    rows = cells // COLS
    source = os.path.join(folder, f"template-{cells}.xlsx")
    make_template(source, cells)
    positions = changed_cells(rows)
    notes_positions = [(2 + i % 199, 2) for i in range(CHANGED)]
    out = os.path.join(folder, "out.xlsx")
    times: dict[str, float] = {}
    notes: list[str] = []

    no_open, no_save = tabulon_missing()
    if no_open or no_save:
        notes.append(f"tabulon rows skipped: {no_open or no_save}")
    if not no_open:
        from tabulon import Book
        from tabulon.readable import Finder

        times["tabulon open"] = best_seconds(lambda: Book.from_xlsx(source), repeat)
        times["Finder.from_xlsx"] = best_seconds(lambda: Finder.from_xlsx(source), repeat)
    if not no_save:
        times["tabulon open+edit+save"] = best_seconds(lambda: tabulon_cycle(source, out, positions), repeat)
        opened = Book.from_xlsx(source)
        sheet = opened.get_sheet_name("Data")
        for i, (row, col) in enumerate(positions):
            sheet.cell(row, col).set_value_number(i + 0.25)
        times["tabulon save (main sheet changed)"] = best_seconds(lambda: opened.to_xlsx(out), repeat)
        other = Book.from_xlsx(source)
        for i, (row, col) in enumerate(notes_positions):
            other.get_sheet_name("Notes").cell(row, col).set_value_number(i + 0.25)
        times["tabulon save (main sheet copied)"] = best_seconds(lambda: other.to_xlsx(out), repeat)
        times["file copy"] = best_seconds(lambda: shutil.copyfile(source, out), repeat)

    for peer, cycle in [("wolfxl", wolfxl_cycle), ("openpyxl", openpyxl_cycle)]:
        if peer == "openpyxl" and skip_slow:
            continue
        why = peer_available(peer)
        if why:
            notes.append(f"{peer} skipped: {why}")
            continue
        runs = 1 if peer == "openpyxl" and cells >= 10**6 else repeat
        try:
            times[f"{peer} open+edit+save"] = best_seconds(lambda: cycle(source, out, positions), runs)
        except Exception as e:  # a peer's own failure is reported, not fatal
            notes.append(f"{peer} failed: {type(e).__name__}: {e}")

    size = os.path.getsize(source)
    print(f"{cells} cells ({rows} rows x {COLS}), {size / 1e6:.1f} MB; {CHANGED} cells changed; best of {repeat}")
    for name, seconds in times.items():
        print(f"  {name:36s} {seconds:8.3f} s")
    for note in notes:
        print(f"  ({note})")
    print("ratios:")
    if "tabulon open" in times:
        print(f"  {'tabulon open / Finder.from_xlsx':36s} {times['tabulon open'] / times['Finder.from_xlsx']:8.2f}")
    ours = times.get("tabulon open+edit+save")
    if ours:
        for peer in ("wolfxl", "openpyxl"):
            key = f"{peer} open+edit+save"
            if key in times:
                print(f"  {key + ' / tabulon':36s} {times[key] / ours:8.1f}x")
        copied = times["tabulon save (main sheet copied)"]
        print(f"  {'save, main sheet copied / file copy':36s} {copied / times['file copy']:8.1f}")
        print(f"  {'save, main sheet copied / changed':36s} "
              f"{copied / times['tabulon save (main sheet changed)']:8.3f}")


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--cells", type=int, nargs="+", default=[10**5, 10**6])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--skip-slow", action="store_true", help="leave out openpyxl")
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="tabulon-bench-templates-")
    try:
        for cells in args.cells:
            run(cells, args.repeat, args.skip_slow, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
