"""Pickling a Finder: pickle.dumps + pickle.loads of a Finder of 10^6 cells (10^5 rows x
10 mixed columns, with panes, a filter, rules, a comment and a defined name) against Finder.from_xlsx of the same workbook, and the pickle's size
against the memory the snapshot takes (resident set growth of a fresh process reading the
file). Also: protocol 5 with out-of-band buffers and protocol 4 in band, copy.deepcopy,
and, where pandas is installed, pickling a DataFrame of the same cells as a reference.
Goal: dumps + loads faster than from_xlsx, size at most the snapshot's memory.

    python bench/bench_pickling.py [--rows N] [--repeat K]
"""

import argparse
import copy
import datetime
import json
import os
import pickle
import subprocess
import sys
import tempfile

from timing import best_seconds


def make_book(rows):
    from tabulon import Book

    book = Book()
    sheet = book.add_sheet("Data")
    start = datetime.datetime(2020, 1, 1)
    words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]
    sheet.write_rows([["id", "amount", "name", "when", "flag", "group", "ratio", "count", "double", "note"]])
    sheet.write_rows(([r, r * 1.25, f"customer {r}", start + datetime.timedelta(minutes=r), r % 3 == 0,
                       words[r % len(words)], r / 7, r % 1000, r * 2, "needle" if r % 100 == 0 else f"row {r} text"]
                      for r in range(1, rows)), start_row=2)
    # A report's usual objects, so that the form carries them as well as the cells.
    sheet.set_freeze_panes(2, 1)
    sheet.set_autofilter(1, rows, 1, 10)
    sheet.add_conditional_format(2, rows, 2, 2, {"type": "data_bar", "bar_color": "#638EC6"})
    sheet.add_data_validation(2, rows, 5, 5, {"validate": "list", "source": ["TRUE", "FALSE"]})
    sheet.add_comment(1, 1, "the row number", "bench")
    book.define_name("Amounts", f"Data!$B$2:$B${rows}")
    return book


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def snapshot_memory(path):
    """Resident growth of a fresh process across Finder.from_xlsx (the file's bytes and
    the reader's scratch are released by then)."""
    code = (
        "import gc, os, sys\n"
        "from tabulon.readable import Finder\n"
        "def rss():\n"
        "    with open('/proc/self/statm') as f: return int(f.read().split()[1]) * os.sysconf('SC_PAGE_SIZE')\n"
        "Finder.from_xlsx(sys.argv[1])\n"  # warm up the pools, then measure a second one
        "gc.collect(); before = rss()\n"
        "finder = Finder.from_xlsx(sys.argv[1]); gc.collect()\n"
        "print(rss() - before)\n"
    )
    out = subprocess.run([sys.executable, "-c", code, path], check=True, capture_output=True, text=True).stdout
    return int(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=100_000)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()

    from tabulon.readable import Finder

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "bench.xlsx")
        make_book(args.rows).to_xlsx(path)
        finder = Finder.from_xlsx(path)
        cells = sum(len(s.cells) for s in finder.sheets)

        t_read = best_seconds(lambda: Finder.from_xlsx(path), args.repeat)

        def round_trip_oob():
            buffers = []
            data = pickle.dumps(finder, protocol=5, buffer_callback=buffers.append)
            return pickle.loads(data, buffers=buffers)

        t_oob = best_seconds(round_trip_oob, args.repeat)
        t_dumps = best_seconds(lambda: pickle.dumps(finder, protocol=5, buffer_callback=lambda b: None), args.repeat)
        in_band = pickle.dumps(finder, protocol=4)
        t_in_band = best_seconds(lambda: pickle.loads(pickle.dumps(finder, protocol=4)), args.repeat)
        t_deepcopy = best_seconds(lambda: copy.deepcopy(finder), args.repeat)
        buffers = []
        head = pickle.dumps(finder, protocol=5, buffer_callback=buffers.append)
        pickled_size = len(head) + sum(len(b.raw()) for b in buffers)
        memory = snapshot_memory(path)

        result = {
            "cells": cells,
            "from_xlsx_s": round(t_read, 4),
            "pickle_round_trip_protocol5_out_of_band_s": round(t_oob, 4),
            "pickle_dumps_protocol5_s": round(t_dumps, 4),
            "pickle_round_trip_protocol4_s": round(t_in_band, 4),
            "deepcopy_s": round(t_deepcopy, 4),
            "ratio_from_xlsx_over_round_trip": round(t_read / t_oob, 2),
            "ratio_from_xlsx_over_protocol4_round_trip": round(t_read / t_in_band, 2),
            "pickled_bytes": pickled_size,
            "pickled_bytes_protocol4": len(in_band),
            "snapshot_memory_bytes": memory,
            "size_over_memory": round(pickled_size / memory, 3) if memory > 0 else None,
            "goal_met": t_oob < t_read and pickled_size <= memory,
        }

        try:
            import pandas
            from python_calamine import CalamineWorkbook

            rows = CalamineWorkbook.from_path(path).get_sheet_by_name("Data").to_python()
            frame = pandas.DataFrame(rows[1:], columns=rows[0])
            t_frame = best_seconds(lambda: pickle.loads(pickle.dumps(frame, protocol=5)), args.repeat)
            result["pandas_dataframe_pickle_round_trip_s"] = round(t_frame, 4)
            result["ratio_pandas_over_tabulon_round_trip"] = round(t_frame / t_oob, 2)
        except ImportError:
            pass

    print(json.dumps(result, indent=2))


if __name__ == "__main__":
    main()
