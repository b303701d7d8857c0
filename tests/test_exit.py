"""Interpreter exit while daemon threads are inside tabulon calls: the interpreter ends
such threads when they next want the interpreter lock (pthread_exit), and the process must
still exit cleanly, with no abort and no crash, on both builds."""

import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent("""
    import sys, threading, time
    import tabulon
    from tabulon.readable import Finder

    kind = sys.argv[1]
    book = tabulon.Book()
    sheet = book.add_sheet("Data")
    for r in range(1, 401):
        for c in range(1, 6):
            sheet.cell(r, c, f"text {r} {c}")

    class Source:
        # Attribute sources run Python code for every field read.
        def __init__(self, r):
            self.r = r
        @property
        def row(self):
            return self.r
        column = 1
        formula = None
        data_type = "s"
        @property
        def value(self):
            return "v" * (self.r % 7)

    cells = [{"row": r // 8 + 1, "column": r % 8 + 1, "value": f"item {r}", "formula": None, "data_type": "s"}
             for r in range(20000)]
    finder = Finder([{"name": f"S{i}", "sheet_state": "visible", "merge_cells": None, "cells": cells}
                     for i in range(4)])
    readable = finder.sheets[0]
    slow_sources = [{"name": "X", "sheet_state": "visible", "merge_cells": None,
                     "cells": [Source(r) for r in range(1, 3000)]}]

    calls = {
        "search": lambda: readable.find_cells_by_regex("item 19"),
        "to_dict": book.to_dict,
        "to_json": book.to_json,
        "finder": lambda: Finder(slow_sources),
        "sheet_regex": lambda: finder.find_sheet_by_regex(r"(\\w+\\s?)+$|S3"),
        "edit": lambda: [sheet.cell(r, 9, "x") for r in range(1, 200)],
    }
    call = calls[kind]

    def loop():
        while True:
            call()

    for _ in range(4):
        threading.Thread(target=loop, daemon=True).start()
    time.sleep(0.05)
""")

KINDS = ["search", "to_dict", "to_json", "finder", "sheet_regex", "edit"]


@pytest.mark.parametrize("kind", KINDS)
def test_exit_with_daemon_threads_inside_calls(kind):
    runs = 10
    children = [subprocess.Popen([sys.executable, "-c", CHILD, kind], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True) for _ in range(runs)]
    failures = []
    for child in children:
        try:
            out, err = child.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            child.kill()
            out, err = child.communicate()
            failures.append(("hung at exit", err[-2000:]))
            continue
        if child.returncode != 0:
            failures.append((child.returncode, err[-2000:]))
    assert not failures, failures
