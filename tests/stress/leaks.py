"""Leak check: resident memory over many calls of each call family, failing calls
included. A family passes when its resident memory grows by less than 1 MiB plus 8 bytes
per call after a warm-up.

    python tests/stress/leaks.py --calls 1000000      # the long form
    python tests/stress/leaks.py --calls 20000        # the test command's short form

Exit status 0 when every family passes; one line per family goes to stdout."""

import argparse
import gc
import os
import sys

import tabulon
from tabulon import readable
from tabulon.readable import Finder

PAGE = os.sysconf("SC_PAGE_SIZE")


def rss():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * PAGE


def cell_source(row, column, value):
    return {"row": row, "column": column, "value": value, "formula": None, "data_type": "s"}


class Claimed:
    def __init__(self, items, length):
        self.items, self.length = items, length

    def __len__(self):
        return self.length

    def __getitem__(self, index):
        return self.items[index]


def families():
    book = tabulon.Book()
    sheet = book.add_sheet("Data")
    for r in range(1, 6):
        for c in range(1, 5):
            sheet.cell(r, c, f"v{r}.{c}")
    sources = [{"name": "S", "sheet_state": "visible", "merge_cells": [(1, 1, 1, 2)],
                "cells": [cell_source(r, 1, f"text {r}") for r in range(1, 21)]}]
    finder = Finder(sources)
    rs = finder.sheets[0]
    bad_sources = [{"name": "S", "sheet_state": "visible", "merge_cells": None,
                    "cells": [cell_source(1, 1, "ok"), {"row": 1}]}]

    def failing(call, *errors):
        def run():
            try:
                call()
            except errors:
                pass
            else:
                raise AssertionError("the call was expected to fail")
        return run

    return {
        "cell edit": lambda: sheet.cell(3, 3, "12.5"),
        "cell value get/set": lambda: setattr(sheet.cell(2, 2), "value", sheet.cell(2, 2).value),
        "comment (fresh book)": lambda: tabulon.Book().add_sheet("C").add_comment(1, 1, "text", "author"),
        "to_json": book.to_json,
        "to_dict": book.to_dict,
        "sheet search": lambda: sheet.find_cells_by_regex("v1"),
        "Finder build": lambda: Finder(sources),
        "readable search": lambda: rs.find_cells_by_regex("text 1"),
        "readable function": lambda: readable.find_cells_by_str("text 3", rs.cells),
        "sheet regex": lambda: finder.find_sheet_by_regex(r"(\w+\s?)+$"),
        "sheet regex (backtracking)": lambda: finder.find_sheet_by_regex(r"(?<=S)x|^S$"),
        "claimed length": lambda: rs.find_values_by_col_rows(1, Claimed([1, 2], 2**62)),
        "letters": lambda: tabulon.get_letter_coordinate(10, 28),
        "fail: bad argument type": failing(lambda: sheet.cell("x", 1), TypeError),
        "fail: out of range": failing(lambda: sheet.cell(-1, 1), OverflowError, ValueError),
        "fail: bad pattern": failing(lambda: finder.find_sheet_by_regex("("), RuntimeError),
        "fail: bad source": failing(lambda: Finder(bad_sources), KeyError),
        "fail: unencodable argument": failing(lambda: sheet.add_comment(1, 1, "t", "a\ud800"), UnicodeEncodeError),
        "fail: unencodable field": failing(lambda: Finder([dict(sources[0], name="\udc00")]), UnicodeEncodeError),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--calls", type=int, default=1_000_000)
    args = parser.parse_args()
    calls = args.calls
    limit = (1 << 20) + 8 * calls
    failed = 0
    for name, call in families().items():
        for _ in range(max(calls // 4, 1000)):
            call()
        gc.collect()
        before = rss()
        for _ in range(calls):
            call()
        gc.collect()
        growth = rss() - before
        ok = growth <= limit
        failed += not ok
        print(f"{'ok  ' if ok else 'LEAK'} {name:30} {calls} calls, resident memory {growth / 1024:+.0f} KiB")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
