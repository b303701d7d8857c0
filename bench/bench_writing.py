"""Writing-path benchmark: tabulon against openpyxl and orjson, ratios in one run.

    python bench/bench_writing.py [--cells N] [--repeat K]

1. Filling N cells (default 10**6: N/10 rows x 10 columns of report-like texts) with
   ``sheet.cell(r, c, text)`` against openpyxl's ``Worksheet.cell(row=, column=, value=)``
   with the same str values (best of K runs each).
2. Exporting that book: ``book.to_json()`` against the whole
   ``orjson.dumps(book.to_dict())`` and, for reference, against encoding alone
   (``orjson.dumps(d)`` with ``d = book.to_dict()`` built beforehand).
3. Resident memory per cell: each contender fills the same cells in a fresh subprocess,
   generating the values as it goes, and reports its RSS growth divided by N.

Requires openpyxl, orjson and psutil (requirements-bench.txt).
"""

from __future__ import annotations

import argparse
import gc
import json
import subprocess
import sys
import time

COLS = 10


def value(r: int, c: int) -> str:
    """The text of cell (r, c): text, integer, float, boolean and date-time columns."""
    kind = c % 5
    if kind == 0:
        return f"Item {r}-{c}"
    if kind == 1:
        return str(r * 7 + c)
    if kind == 2:
        return f"{r}.{c}5"
    if kind == 3:
        return "TRUE" if r % 2 else "FALSE"
    return f"2024-{1 + r % 12:02d}-{1 + r % 28:02d} 08:{c:02d}:00"


def fill_tabulon(rows: int, values: list[str] | None):
    import tabulon

    book = tabulon.Book()
    cell = book.add_sheet("Bench").cell
    if values is None:
        for r in range(1, rows + 1):
            for c in range(1, COLS + 1):
                cell(r, c, value(r, c))
    else:
        it = iter(values)
        for r in range(1, rows + 1):
            for c in range(1, COLS + 1):
                cell(r, c, next(it))
    return book


def fill_openpyxl(rows: int, values: list[str] | None):
    import openpyxl

    workbook = openpyxl.Workbook()
    cell = workbook.active.cell
    if values is None:
        for r in range(1, rows + 1):
            for c in range(1, COLS + 1):
                cell(row=r, column=c, value=value(r, c))
    else:
        it = iter(values)
        for r in range(1, rows + 1):
            for c in range(1, COLS + 1):
                cell(row=r, column=c, value=next(it))
    return workbook


FILLERS = {"tabulon": fill_tabulon, "openpyxl": fill_openpyxl}


def best_of(repeat: int, run) -> tuple[float, object]:
    best, result = float("inf"), None
    for _ in range(repeat):
        result = None
        gc.collect()
        start = time.perf_counter()
        result = run()
        best = min(best, time.perf_counter() - start)
    return best, result


def memory_child(contender: str, rows: int) -> None:
    """Runs in a subprocess: prints the RSS growth of filling rows x COLS cells."""
    import psutil

    import openpyxl  # noqa: F401  (imported by both, so neither pays for the other's import)
    import tabulon  # noqa: F401

    process = psutil.Process()
    gc.collect()
    before = process.memory_info().rss
    keep = FILLERS[contender](rows, None)
    gc.collect()
    after = process.memory_info().rss
    print(json.dumps({"bytes": after - before, "cells": rows * COLS}))
    del keep


def memory_per_cell(contender: str, rows: int) -> float:
    out = subprocess.run([sys.executable, __file__, "--memory-child", contender, "--rows", str(rows)],
                         check=True, capture_output=True, text=True).stdout
    result = json.loads(out)
    return result["bytes"] / result["cells"]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cells", type=int, default=10**6)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--memory-child", choices=FILLERS, help=argparse.SUPPRESS)
    parser.add_argument("--rows", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.memory_child:
        memory_child(args.memory_child, args.rows)
        return 0

    import openpyxl
    import orjson

    import tabulon

    rows = max(1, args.cells // COLS)
    cells = rows * COLS
    values = [value(r, c) for r in range(1, rows + 1) for c in range(1, COLS + 1)]
    print(f"tabulon {tabulon.version()}, openpyxl {openpyxl.__version__}, orjson {orjson.__version__}, "
          f"Python {sys.version.split()[0]}; {cells:,} cells, best of {args.repeat}")

    t_openpyxl, workbook = best_of(args.repeat, lambda: fill_openpyxl(rows, values))
    del workbook
    t_tabulon, book = best_of(args.repeat, lambda: fill_tabulon(rows, values))
    print(f"fill    tabulon sheet.cell   {t_tabulon:8.3f} s  ({t_tabulon / cells * 1e9:6.0f} ns/cell)")
    print(f"        openpyxl ws.cell     {t_openpyxl:8.3f} s  ({t_openpyxl / cells * 1e9:6.0f} ns/cell)")
    print(f"        ratio                {t_openpyxl / t_tabulon:8.1f} x  (target >= 10)")

    t_json, text = best_of(args.repeat, book.to_json)
    data = book.to_dict()
    t_orjson, encoded = best_of(args.repeat, lambda: orjson.dumps(data))
    t_whole, _ = best_of(args.repeat, lambda: orjson.dumps(book.to_dict()))
    assert json.loads(encoded) == data == json.loads(text)
    print(f"export  book.to_json()       {t_json:8.3f} s  ({len(text) / 1e6:.1f} MB of text)")
    print(f"        orjson.dumps(book.to_dict()) {t_whole:8.3f} s")
    print(f"        ratio                {t_whole / t_json:8.1f} x  (target >= 1.5)")
    print(f"        orjson.dumps(d) alone {t_orjson:7.3f} s, ratio {t_orjson / t_json:.1f} x"
          "  (d = book.to_dict() built beforehand: encoding only, for reference)")
    del book, data, text, encoded

    m_tabulon = memory_per_cell("tabulon", rows)
    m_openpyxl = memory_per_cell("openpyxl", rows)
    print(f"memory  tabulon              {m_tabulon:8.1f} bytes/cell (RSS growth)")
    print(f"        openpyxl             {m_openpyxl:8.1f} bytes/cell")
    print(f"        ratio                {m_openpyxl / m_tabulon:8.1f} x  (target >= 5)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
