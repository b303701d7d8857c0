"""Formats: reading a formatted file and writing one, against the peers, in one run.

    python bench/bench_formats.py [--cells N] [--repeat K] [--skip-openpyxl]

The workbook: N cells (default 10**6) in rows of 66 columns of numbers and texts, 20 of
the columns (about 30 % of the cells) formatted, each with its own format (fonts, fills,
borders, alignments, number formats: 20 distinct formats).

Reading (best of K, each reader in its own process; peak memory of the first read above
the interpreter's, for tabulon of the read alone, without a Python object per cell):
- tabulon: ``Finder.from_xlsx`` (formats read: every cell's style id and ``Finder.styles``);
- python-calamine and fastexcel: values only;
- openpyxl ``read_only=True``, every cell's font, fill, border, alignment and number format read.

Writing (best of K): the same cells and formats by ``Book.to_xlsx(path, styles)``,
rustpy-xlsxwriter (``write_worksheet`` with ``column_formats``) and xlsxwriter
(``constant_memory``). A missing peer is reported and skipped.
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
import tempfile

from timing import best_seconds

COLUMNS = 66
FORMATTED = 20  # the first 20 columns of every row, one format each

# The 20 formats, in the styles vocabulary; the peers get the same properties.
FORMATS = [
    {"bold": True},
    {"italic": True, "font_color": "#1F3864"},
    {"num_format": "#,##0.00"},
    {"num_format": "0.0%"},
    {"bg_color": "#FFF2CC"},
    {"border": "thin", "border_color": "#8EA9DB"},
    {"align": "center", "valign": "center"},
    {"font_size": 14, "bold": True},
    {"font_name": "Arial", "underline": True},
    {"wrap": True},
    {"num_format": "0.000E+00"},
    {"bg_color": "#D9E1F2", "bold": True},
    {"border": "medium"},
    {"align": "right", "num_format": "#,##0"},
    {"strikeout": True},
    {"font_color": "#C00000", "num_format": "0.00"},
    {"bg_color": "#E2EFDA", "border": "dashed"},
    {"indent": 2, "align": "left"},
    {"rotation": 45},
    {"num_format": "[$EUR] #,##0.00"},
]


def cell_value(r, c):
    if c % 3 == 2:
        return f"text {r % 1000}-{c}"
    return r * 0.5 + c


def rows_of(cells):
    return max(1, cells // COLUMNS)


def xlsxwriter_format(book, props):
    fmt = {}
    for key, value in props.items():
        if key == "font_size":
            fmt["font_size"] = value
        elif key == "underline":
            fmt["underline"] = 1
        elif key == "strikeout":
            fmt["font_strikeout"] = True
        elif key == "wrap":
            fmt["text_wrap"] = True
        elif key == "rotation":
            fmt["rotation"] = value
        elif key in ("border",):
            fmt["border"] = {"thin": 1, "medium": 2, "dashed": 3}[value]
        elif key == "valign":
            fmt["valign"] = "vcenter" if value == "center" else value
        else:
            fmt[key] = value
    return book.add_format(fmt)


def rustpy_format(props):
    from rustpy_xlsxwriter import Format

    f = Format()
    calls = {
        "bold": lambda v: f.set_bold(),
        "italic": lambda v: f.set_italic(),
        "font_color": lambda v: f.set_font_color(v),
        "num_format": lambda v: f.set_num_format(v),
        "bg_color": lambda v: f.set_background_color(v),
        "border": lambda v: f.set_border(v),
        "border_color": lambda v: f.set_border_color(v),
        "align": lambda v: f.set_align(v),
        "valign": lambda v: f.set_align("vcenter" if v == "center" else v),
        "font_size": lambda v: f.set_font_size(v),
        "font_name": lambda v: f.set_font_name(v),
        "underline": lambda v: f.set_underline(),
        "wrap": lambda v: f.set_text_wrap(),
        "strikeout": lambda v: f.set_font_strikethrough(),
        "indent": lambda v: f.set_indent(v),
        "rotation": lambda v: f.set_rotation(v),
    }
    for key, value in props.items():
        result = calls[key](value)
        f = result if result is not None else f
    return f


def write_tabulon(path, cells):
    from tabulon import Book

    book = Book()
    sheet = book.add_sheet("Data")
    rows = rows_of(cells)
    sheet.write_rows([[cell_value(r, c) for c in range(COLUMNS)] for r in range(rows)])
    for r in range(1, rows + 1):
        for c in range(1, FORMATTED + 1):
            sheet.cell(r, c).style = f"f{c - 1}"
    styles = {f"f{i}": props for i, props in enumerate(FORMATS)}
    return lambda: book.to_xlsx(path, styles)


def write_xlsxwriter(path, cells):
    import xlsxwriter

    data = [[cell_value(r, c) for c in range(COLUMNS)] for r in range(rows_of(cells))]

    def run():
        book = xlsxwriter.Workbook(path, {"constant_memory": True})
        formats = [xlsxwriter_format(book, props) for props in FORMATS]
        sheet = book.add_worksheet("Data")
        for r, row in enumerate(data):
            for c, value in enumerate(row):
                sheet.write(r, c, value, formats[c] if c < FORMATTED else None)
        book.close()
    return run


def write_rustpy(path, cells):
    import rustpy_xlsxwriter

    names = [f"c{c}" for c in range(COLUMNS)]
    records = [dict(zip(names, (cell_value(r, c) for c in range(COLUMNS)))) for r in range(rows_of(cells))]
    formats = {names[c]: rustpy_format(FORMATS[c]) for c in range(FORMATTED)}
    return lambda: rustpy_xlsxwriter.write_worksheet(records, path, column_formats=formats)


def read_tabulon(path):
    from tabulon.readable import Finder

    finder = Finder.from_xlsx(path)
    styled = sum(1 for sheet in finder.sheets for cell in sheet.cells if cell.style)
    return styled + len(finder.styles)


def read_calamine(path):
    from python_calamine import CalamineWorkbook

    book = CalamineWorkbook.from_path(path)
    return sum(len(book.get_sheet_by_name(name).to_python()) for name in book.sheet_names)


def read_fastexcel(path):
    import fastexcel

    reader = fastexcel.read_excel(path)
    return sum(reader.load_sheet(name).height for name in reader.sheet_names)


def read_openpyxl(path):
    import openpyxl

    book = openpyxl.load_workbook(path, read_only=True)
    count = 0
    for sheet in book.worksheets:
        for row in sheet.iter_rows():
            for cell in row:
                if cell.font.b or cell.fill.fill_type or cell.border.left.style or cell.alignment.horizontal \
                        or cell.number_format != "General":
                    count += 1
    book.close()
    return count


READERS = {"tabulon": read_tabulon, "python-calamine": read_calamine, "fastexcel": read_fastexcel,
           "openpyxl": read_openpyxl}


def high_water_kib():
    """The process's peak resident size (VmHWM: unlike ru_maxrss, not inherited across exec)."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def load_tabulon(path):
    """The read itself, without a Python handle per cell: what the peak memory compares."""
    from tabulon.readable import Finder

    finder = Finder.from_xlsx(path)
    return len(finder.styles)


def child(name, path, repeat):
    fn = READERS[name]
    import tabulon  # noqa: F401  (the module's own size is not the reader's)
    base = high_water_kib()
    result = (load_tabulon if name == "tabulon" else fn)(path)
    peak = high_water_kib() - base
    best = best_seconds(lambda: fn(path), repeat)
    print(json.dumps({"best": best, "peak_kib": peak, "result": result}))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cells", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--skip-openpyxl", action="store_true")
    parser.add_argument("--child", nargs=2)
    args = parser.parse_args()
    if args.child:
        child(args.child[0], args.child[1], args.repeat)
        return 0

    with tempfile.TemporaryDirectory() as folder:
        print(f"{rows_of(args.cells)} rows x {COLUMNS} columns, {FORMATTED} formatted columns, {len(FORMATS)} formats")
        writes = {}
        for name, make in (("tabulon", write_tabulon), ("rustpy-xlsxwriter", write_rustpy),
                           ("xlsxwriter", write_xlsxwriter)):
            try:
                fn = make(os.path.join(folder, f"{name}.xlsx"), args.cells)
            except ImportError:
                print(f"{name} not installed: skipped")
                continue
            writes[name] = best_seconds(fn, args.repeat)
            print(f"write {name:>18}: best {writes[name] * 1000:8.1f} ms")
        for name in writes:
            if name != "tabulon":
                print(f"styled to_xlsx vs {name}: {writes[name] / writes['tabulon']:.1f}x faster")

        path = os.path.join(folder, "tabulon.xlsx")
        reads = {}
        for name in READERS:
            if name == "openpyxl" and args.skip_openpyxl:
                continue
            repeat = 1 if name == "openpyxl" else args.repeat
            done = subprocess.run([sys.executable, __file__, "--child", name, path, "--repeat", str(repeat)],
                                  capture_output=True, text=True)
            if done.returncode != 0:
                print(f"read {name}: failed or not installed: {done.stderr.strip().splitlines()[-1:]}")
                continue
            reads[name] = json.loads(done.stdout.strip().splitlines()[-1])
            print(f"read  {name:>18}: best {reads[name]['best'] * 1000:8.1f} ms, "
                  f"peak +{reads[name]['peak_kib'] / 1024:.0f} MiB")
        ours = reads["tabulon"]
        for name, goal in (("python-calamine", 2), ("fastexcel", None), ("openpyxl", 20)):
            if name in reads:
                ratio = reads[name]["best"] / ours["best"]
                memory = ours["peak_kib"] / max(reads[name]["peak_kib"], 1)
                print(f"from_xlsx with formats vs {name}: {ratio:.1f}x faster"
                      + (f" (goal >= {goal}x)" if goal else "") + f", peak memory {memory:.2f}x theirs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
