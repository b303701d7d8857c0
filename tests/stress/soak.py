"""Soak run: threads share books, sheets, cells, sources and finders and mix edits,
searches, exports and Finder builds on them, checking invariants as they go. Meant for the
free-threaded build with PYTHON_GIL=0; works on any build.

    PYTHON_GIL=0 python tests/stress/soak.py --seconds 60 --threads 8

Exit status 0 when every invariant held; the figures (operations per kind, refused
conflicting calls) go to stdout."""

import argparse
import collections
import json
import random
import sys
import threading
import time

import tabulon
from tabulon.readable import Finder

BORROW_CONFLICTS = ("Already borrowed", "Already mutably borrowed")


def cell_source(row, column, value):
    return {"row": row, "column": column, "value": value, "formula": None, "data_type": "s"}


class Shared:
    def __init__(self):
        self.book = tabulon.Book()
        self.sheets = [self.book.add_sheet(f"Sheet{i}") for i in range(3)]
        for sheet in self.sheets:
            for r in range(1, FIXED_ROWS + 1):
                for c in range(1, 6):
                    sheet.cell(r, c, f"v{r}.{c}")
                sheet.cell(r, FIXED_COLUMN, f"fixed mark {r}")
        self.cells = [cell_source(r // 6 + 1, r % 6 + 1, f"text {r}" + (" mark" if r % 17 == 0 else ""))
                      for r in range(3000)]
        self.sources = [{"name": f"S{i}", "sheet_state": "visible", "merge_cells": [(1, 1, 2, 2)],
                         "cells": self.cells} for i in range(4)]
        self.finder = Finder(self.sources)


def check(condition, what):
    if not condition:
        raise AssertionError(what)


# A column no operation writes, in rows no row deletion reaches: its cells and values stay
# as they were made, so a search must find all of them, whatever runs beside it. (Edited
# cells may change between a search and the read of their value, so they prove nothing.)
FIXED_COLUMN = 10
FIXED_ROWS = 50


def search_invariants(cells):
    fixed = [(x.row, x.value) for x in cells if x.column == FIXED_COLUMN]
    check(fixed == [(r, f"fixed mark {r}") for r in range(1, FIXED_ROWS + 1)], "search result")


def sorted_positions(cells):
    keys = [(c.row, c.column) for c in cells]
    return keys == sorted(keys)


def export_invariants(text):
    data = json.loads(text)
    for sheet in data["sheets"]:
        keys = [(c["row"], c["column"]) for c in sheet["cells"]]
        check(keys == sorted(set(keys)), "export cells out of order or repeated")


def operations(shared, rng):
    sheet = rng.choice(shared.sheets)
    readable = shared.finder.sheets[rng.randrange(4)]
    r, c = rng.randint(1, 80), rng.randint(1, 8)
    return {
        "edit": lambda: sheet.cell(r, c, rng.choice(["x", "12.5", "TRUE", "2024-03-05 14:07:00", "mark"])),
        "edit_cell": lambda: setattr(sheet.cell(r, c), "value", f"w{r}"),
        "merge": lambda: sheet.add_merge_cells(r, r + 1, c, c + 1),
        "height": lambda: sheet.set_height_row(r, 12.0 + c),
        "delete_rows": lambda: sheet.delete_rows(rng.randint(60, 90), 1),
        "search": lambda: search_invariants(sheet.find_cells_by_regex("mark")),
        "readable_search": lambda: check(sorted_positions(readable.find_cells_by_regex("mark")), "readable order"),
        "readable_between": lambda: readable.find_cells_between_regex("text 1", "text 2"),
        "export": lambda: export_invariants(shared.book.to_json()),
        "to_dict": lambda: shared.book.to_dict(),
        "finder_build": lambda: check(len(Finder(shared.sources).sheets) == 4, "finder sheet count"),
        "sheet_regex": lambda: check(shared.finder.find_sheet_by_regex(r"^S[0-3]$").name == "S0", "first sheet"),
        "sources_edit": lambda: (shared.cells.append(cell_source(9999, 1, "late")), shared.cells.pop()),
        "add_sheet": lambda: shared.book.add_sheet(f"extra{r}") if rng.random() < 0.05 else None,
    }


def worker(shared, seed, deadline, counts, conflicts, failures):
    rng = random.Random(seed)
    local = collections.Counter()
    refused = 0
    try:
        while time.monotonic() < deadline:
            ops = operations(shared, rng)
            name = rng.choice(list(ops))
            try:
                ops[name]()
            except RuntimeError as error:
                if str(error) not in BORROW_CONFLICTS:
                    raise
                refused += 1
            local[name] += 1
    except BaseException as error:  # noqa: BLE001 - every failure is reported
        failures.append(f"thread {seed}: {type(error).__name__}: {error}")
    counts.update(local)
    conflicts.append(refused)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--threads", type=int, default=8)
    args = parser.parse_args()

    shared = Shared()
    counts, conflicts, failures = collections.Counter(), [], []
    deadline = time.monotonic() + args.seconds
    threads = [threading.Thread(target=worker, args=(shared, i, deadline, counts, conflicts, failures))
               for i in range(args.threads)]
    start = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.monotonic() - start
    export_invariants(shared.book.to_json())

    gil = getattr(sys, "_is_gil_enabled", lambda: True)()
    total = sum(counts.values())
    print(f"soak: {args.threads} threads x {elapsed:.1f} s, GIL {'on' if gil else 'off'}: "
          f"{total} operations, {sum(conflicts)} refused as conflicting claims, {len(failures)} failures")
    print("  " + ", ".join(f"{k} {v}" for k, v in sorted(counts.items())))
    for failure in failures:
        print("  FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
