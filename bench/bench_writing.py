"""Writing-path benchmark: tabulon against openpyxl and orjson, ratios in one run.

    python bench/bench_writing.py [--cells N] [--repeat K]

1. Filling N cells (default 10**6: N/10 rows x 10 columns of report-like texts) with
   ``sheet.cell(r, c, text)`` against openpyxl's ``Worksheet.cell(row=, column=, value=)``
   with the same str values, and with the bulk path ``sheet.write_rows(rows)`` on the
   same rows (best of K runs each).
2. Exporting that book: ``book.to_json()`` against ``orjson.dumps(d)`` with
   ``d = book.to_dict()`` built beforehand (encoding alone), and against the whole
   ``orjson.dumps(book.to_dict())``.
3. Resident memory per cell (RSS growth measured with psutil, not tracemalloc, so the
   engine's own allocations count): each contender fills the same cells in a fresh
   subprocess, generating the values as it goes, and reports its RSS growth divided by
   N. The snapshot contender builds the cell sources first and measures ``Finder`` alone.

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


def fill_rows(rows: int, table: list[list[str]] | None):
    import tabulon

    book = tabulon.Book()
    sheet = book.add_sheet("Bench")
    if table is None:
        table = ([value(r, c) for c in range(1, COLS + 1)] for r in range(1, rows + 1))
    sheet.write_rows(table)
    return book


def snapshot_source(rows: int) -> dict:
    cells = [{"row": r, "column": c, "value": value(r, c), "formula": None, "data_type": "n"}
             for r in range(1, rows + 1) for c in range(1, COLS + 1)]
    return {"name": "Bench", "sheet_state": "visible", "merge_cells": None, "cells": cells}


FILLERS = {"tabulon": fill_tabulon, "openpyxl": fill_openpyxl, "write_rows": fill_rows, "snapshot": None}


CPU: dict[str, float] = {}


def best_of(repeat: int, run, label: str = "") -> tuple[float, object]:
    """Best wall time of `repeat` runs and the last result; the best CPU time of the
    process (all threads) goes to CPU[label], for runs on a shared machine."""
    best, best_cpu, result = float("inf"), float("inf"), None
    for _ in range(repeat):
        result = None
        gc.collect()
        start, start_cpu = time.perf_counter(), time.process_time()
        result = run()
        best = min(best, time.perf_counter() - start)
        best_cpu = min(best_cpu, time.process_time() - start_cpu)
    if label:
        CPU[label] = best_cpu
    return best, result


def memory_child(contender: str, rows: int) -> None:
    """Runs in a subprocess: prints the RSS growth of filling rows x COLS cells."""
    import psutil

    import openpyxl  # noqa: F401  (imported by both, so neither pays for the other's import)
    import tabulon.readable

    process = psutil.Process()
    source = snapshot_source(rows) if contender == "snapshot" else None
    gc.collect()
    before = process.memory_info().rss
    if contender == "snapshot":
        keep = tabulon.readable.Finder([source])
    else:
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


def report(label: str, ratio: float, goal: float | None, note: str = "") -> None:
    """One ratio line: the goal is a lower bound on the ratio (None: reported only)."""
    wanted = "-" if goal is None else f">= {goal:g}"
    met = "" if goal is None else ("ok" if ratio >= goal else "MISSED")
    print(f"{label:<46} {ratio:8.2f} x   goal {wanted:<6} {met:<7}{note}")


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

    table = [values[i:i + COLS] for i in range(0, cells, COLS)]

    t_openpyxl, workbook = best_of(args.repeat, lambda: fill_openpyxl(rows, values), "openpyxl")
    del workbook
    t_tabulon, book = best_of(args.repeat, lambda: fill_tabulon(rows, values), "cell")
    del book
    t_rows, book = best_of(args.repeat, lambda: fill_rows(rows, table), "rows")
    print(f"fill    tabulon write_rows   {t_rows:8.3f} s  ({t_rows / cells * 1e9:6.0f} ns/cell)  CPU {CPU['rows']:.3f} s")
    print(f"        tabulon sheet.cell   {t_tabulon:8.3f} s  ({t_tabulon / cells * 1e9:6.0f} ns/cell)  CPU {CPU['cell']:.3f} s")
    print(f"        openpyxl ws.cell     {t_openpyxl:8.3f} s  ({t_openpyxl / cells * 1e9:6.0f} ns/cell)  CPU {CPU['openpyxl']:.3f} s")

    t_json, text = best_of(args.repeat, book.to_json, "json")
    data = book.to_dict()
    t_orjson, encoded = best_of(args.repeat, lambda: orjson.dumps(data), "orjson")
    t_whole, _ = best_of(args.repeat, lambda: orjson.dumps(book.to_dict()))
    assert json.loads(encoded) == data == json.loads(text)
    print(f"export  book.to_json()       {t_json:8.3f} s  ({len(text) / 1e6:.1f} MB of text)  "
          f"CPU {CPU['json']:.3f} s (all threads)")
    print(f"        orjson.dumps(d)      {t_orjson:8.3f} s  (d = book.to_dict() built beforehand)  CPU {CPU['orjson']:.3f} s")
    print(f"        orjson.dumps(book.to_dict()) {t_whole:8.3f} s")
    del book, data, text, encoded

    m_tabulon = memory_per_cell("tabulon", rows)
    m_rows = memory_per_cell("write_rows", rows)
    m_snapshot = memory_per_cell("snapshot", rows)
    m_openpyxl = memory_per_cell("openpyxl", rows)
    print(f"memory  tabulon sheet.cell   {m_tabulon:8.1f} bytes/cell (RSS growth)")
    print(f"        tabulon write_rows   {m_rows:8.1f} bytes/cell")
    print(f"        tabulon snapshot     {m_snapshot:8.1f} bytes/cell (Finder of the same cells)")
    print(f"        openpyxl             {m_openpyxl:8.1f} bytes/cell")

    print()
    report("write_rows vs sheet.cell loop", t_tabulon / t_rows, 5)
    report("write_rows vs openpyxl ws.cell", t_openpyxl / t_rows, 50)
    report("sheet.cell loop vs openpyxl ws.cell", t_openpyxl / t_tabulon, None)
    report("to_json vs orjson.dumps(d) on a ready dict", t_orjson / t_json, 1.0)
    report("to_json vs orjson.dumps(book.to_dict())", t_whole / t_json, None)
    report("memory: openpyxl / writable sheet", m_openpyxl / m_tabulon, 5, f"{m_tabulon:.1f} B/cell, goal <= 62")
    report("memory: openpyxl / snapshot", m_openpyxl / m_snapshot, None, f"{m_snapshot:.1f} B/cell, goal <= 62")
    return 0


if __name__ == "__main__":
    sys.exit(main())
