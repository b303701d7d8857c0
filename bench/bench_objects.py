"""Report objects: writing and reading a large report with hyperlinks, conditional formats,
validations, images and tables, against xlsxwriter (writing) and openpyxl (both).

    python bench/bench_objects.py [--cells N] [--repeat K] [--skip-slow]

N cells (default 10**6: N/10 rows x 10 columns of numbers and texts) with 1,000
hyperlinks, 100 conditional formats, 100 data validations, 10 images and 10 tables.
Timed (best of K runs):

- writing: tabulon ``to_xlsx`` of a filled book; xlsxwriter (``constant_memory`` off, as
  tables need) writing the same cells and objects; openpyxl (normal mode) likewise;
- reading: tabulon ``Finder.from_xlsx`` plus reading every object property; openpyxl
  ``load_workbook`` (objects come with the sheet);
- tabulon writing and reading the same workbook without the objects, for the cost of
  the objects themselves.

Prints the times, each peer's time divided by tabulon's, and tabulon's time with the
objects divided by its time without them.
"""

from __future__ import annotations

import argparse
import os
import shutil
import struct
import tempfile
import zlib

from timing import best_seconds

COLS = 10
LINKS, FORMATS, VALIDATIONS, IMAGES, TABLES = 1000, 100, 100, 10, 10


def png(width: int, height: int) -> bytes:
    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\x00" + bytes([(x * 7 + y) % 256 for x in range(width * 3)]) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def value(r: int, c: int):
    return f"Item {r}-{c}" if c % 2 == 0 else r * 3 + c / 4


def tabulon_book(rows: int, image: bytes, objects: bool):
    import tabulon
    book = tabulon.Book()
    sheet = book.add_sheet("Data")
    sheet.write_rows([[value(r, c) for c in range(COLS)] for r in range(1, rows + 1)])
    if not objects:
        return book
    for i in range(LINKS):
        sheet.add_hyperlink(i + 1, COLS + 1, f"https://example.com/item/{i}", text=f"item {i}")
    for i in range(FORMATS):
        sheet.add_conditional_format(1, rows, 2 + i % 5 * 2, 2 + i % 5 * 2,
                                     {"type": "cell", "criteria": ">", "value": i * 10, "style": "hot"})
    for i in range(VALIDATIONS):
        sheet.add_data_validation(1, rows, COLS + 2, COLS + 2, {"validate": "decimal", "criteria": ">=", "value": i})
    for i in range(IMAGES):
        sheet.add_image(1 + i * 20, COLS + 4, image)
    band = max(rows // TABLES, 3)
    for i in range(TABLES):
        start = 1 + i * band
        if start + 2 > rows:
            break
        sheet.add_table(start, min(start + band - 1, rows), 1, COLS, name=f"Table_{i}")
    return book


def xlsxwriter_write(path: str, rows: int, image_path: str) -> None:
    import xlsxwriter
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("Data")
    hot = wb.add_format({"bold": True, "bg_color": "#FFC7CE"})
    for r in range(rows):
        ws.write_row(r, 0, [value(r + 1, c) for c in range(COLS)])
    for i in range(LINKS):
        ws.write_url(i, COLS, f"https://example.com/item/{i}", string=f"item {i}")
    for i in range(FORMATS):
        col = 1 + i % 5 * 2
        ws.conditional_format(0, col, rows - 1, col, {"type": "cell", "criteria": ">", "value": i * 10, "format": hot})
    for i in range(VALIDATIONS):
        ws.data_validation(0, COLS + 1, rows - 1, COLS + 1, {"validate": "decimal", "criteria": ">=", "value": i})
    for i in range(IMAGES):
        ws.insert_image(i * 20, COLS + 3, image_path)
    band = max(rows // TABLES, 3)
    for i in range(TABLES):
        start = i * band
        if start + 2 >= rows:
            break
        ws.add_table(start, 0, min(start + band, rows) - 1, COLS - 1,
                     {"name": f"Table_{i}", "header_row": True, "autofilter": True})
    wb.close()


def openpyxl_write(path: str, rows: int, image_path: str) -> None:
    import openpyxl
    from openpyxl.formatting.rule import CellIsRule
    from openpyxl.styles import Font, PatternFill
    from openpyxl.worksheet.datavalidation import DataValidation
    from openpyxl.worksheet.table import Table
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    for r in range(1, rows + 1):
        ws.append([value(r, c) for c in range(COLS)])
    for i in range(LINKS):
        cell = ws.cell(i + 1, COLS + 1, f"item {i}")
        cell.hyperlink = f"https://example.com/item/{i}"
    letters = "ABCDEFGHIJKLMNOP"
    for i in range(FORMATS):
        col = letters[1 + i % 5 * 2]
        ws.conditional_formatting.add(f"{col}1:{col}{rows}", CellIsRule(
            operator="greaterThan", formula=[str(i * 10)], font=Font(bold=True),
            fill=PatternFill(bgColor="FFC7CE", fill_type="solid")))
    for i in range(VALIDATIONS):
        dv = DataValidation(type="decimal", operator="greaterThanOrEqual", formula1=str(i))
        dv.add(f"{letters[COLS + 1]}1:{letters[COLS + 1]}{rows}")
        ws.add_data_validation(dv)
    try:
        from openpyxl.drawing.image import Image
        for i in range(IMAGES):
            ws.add_image(Image(image_path), f"{letters[COLS + 3]}{1 + i * 20}")
    except ImportError:
        pass  # images need Pillow
    band = max(rows // TABLES, 3)
    for i in range(TABLES):
        start = 1 + i * band
        if start + 2 > rows:
            break
        table = Table(displayName=f"Table_{i}", ref=f"A{start}:{letters[COLS - 1]}{min(start + band - 1, rows)}")
        ws.add_table(table)
    wb.save(path)


def tabulon_read(path: str) -> None:
    from tabulon.readable import Finder
    finder = Finder.from_xlsx(path)
    for sheet in finder.sheets:
        (sheet.hyperlinks, sheet.conditional_formats, sheet.data_validations, sheet.images, sheet.tables,
         sheet.comments, sheet.freeze_panes, sheet.autofilter)
    finder.defined_names


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--cells", type=int, default=10**6)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--skip-slow", action="store_true", help="leave out xlsxwriter and openpyxl")
    args = parser.parse_args()
    rows = args.cells // COLS
    folder = tempfile.mkdtemp(prefix="tabulon-bench-objects-")
    try:
        image = png(120, 60)
        image_path = os.path.join(folder, "logo.png")
        with open(image_path, "wb") as f:
            f.write(image)
        styles = {"hot": {"bold": True, "bg_color": "#FFC7CE"}}
        with_objects = tabulon_book(rows, image, True)
        without = tabulon_book(rows, image, False)
        full_path = os.path.join(folder, "tabulon.xlsx")
        plain_path = os.path.join(folder, "plain.xlsx")
        times = {}
        times["tabulon write"] = best_seconds(lambda: with_objects.to_xlsx(full_path, styles), args.repeat)
        times["tabulon write, no objects"] = best_seconds(lambda: without.to_xlsx(plain_path, styles), args.repeat)
        times["tabulon read"] = best_seconds(lambda: tabulon_read(full_path), args.repeat)
        times["tabulon read, no objects"] = best_seconds(lambda: tabulon_read(plain_path), args.repeat)
        if not args.skip_slow:
            for name, fn in [("xlsxwriter write", xlsxwriter_write), ("openpyxl write", openpyxl_write)]:
                try:
                    times[name] = best_seconds(lambda: fn(os.path.join(folder, name.split()[0] + ".xlsx"), rows, image_path), 1)
                except ImportError as e:
                    print(f"{name}: skipped ({e})")
            try:
                import openpyxl
                times["openpyxl read"] = best_seconds(lambda: openpyxl.load_workbook(full_path), 1)
            except ImportError as e:
                print(f"openpyxl read: skipped ({e})")
        print(f"{args.cells} cells, {LINKS} hyperlinks, {FORMATS} conditional formats, {VALIDATIONS} validations, "
              f"{IMAGES} images, {TABLES} tables")
        for name, seconds in times.items():
            print(f"  {name:28s} {seconds:8.3f} s")
        print("ratios (peer / tabulon):")
        for peer, ours in [("xlsxwriter write", "tabulon write"), ("openpyxl write", "tabulon write"),
                           ("openpyxl read", "tabulon read")]:
            if peer in times:
                print(f"  {peer:28s} {times[peer] / times[ours]:8.1f}x")
        print("objects' cost (with / without):")
        print(f"  {'write':28s} {times['tabulon write'] / times['tabulon write, no objects']:8.3f}")
        print(f"  {'read':28s} {times['tabulon read'] / times['tabulon read, no objects']:8.3f}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
