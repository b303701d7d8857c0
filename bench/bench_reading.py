"""Reading-path benchmark: snapshot construction and searches (containment and trimmed
equality) on a sheet of 10^6 cells (short texts, about 1% containing the needle), each
timed against its pure-Python or memory-scan floor in the same process. Prints one ratio
per check with its target.

    python bench/bench_reading.py [--cells N] [--repeat K]
"""

import argparse
import gc
import random
import time

from tabulon import readable
from tabulon.readable import Finder

NEEDLE = "needle"


def best_of(repeat, fn, calls=1):
    """Smallest wall time of one call of fn() over `repeat` runs (each run making `calls`
    calls and counting their mean), and the last result. As timeit does, the garbage
    collector is off while timing; the previous result is dropped before the clock starts."""
    best, result = float("inf"), None
    gc.collect()
    gc.disable()
    try:
        for _ in range(repeat):
            result = None
            start = time.perf_counter()
            for _ in range(calls):
                result = fn()
            best = min(best, (time.perf_counter() - start) / calls)
    finally:
        gc.enable()
    return best, result


def make_source(n):
    cells = []
    for i in range(n):
        row, col = divmod(i, 10)
        text = f"item {i}" if i % 100 != 37 else f"item {i} {NEEDLE}"
        if i == 0:
            text = "FIRSTMARK"
        elif i == n - 1:
            text = "LASTMARK"
        cells.append({"row": row + 1, "column": col + 1, "value": text, "formula": None, "data_type": "s"})
    return {"name": "Data", "sheet_state": "visible", "merge_cells": None, "cells": cells}


def report(label, ratio, target, ok):
    print(f"{label:<62} {ratio:>9.1f}x   target {target:<10} {'ok' if ok else 'MISSED'}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cells", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    n, k = args.cells, args.repeat

    source = make_source(n)
    cells = source["cells"]
    print(f"{n} cells, {sum(NEEDLE in c['value'] for c in cells)} containing {NEEDLE!r}, best of {k}\n")

    # Snapshot construction against reading the five fields of every cell dict.
    t_floor, _ = best_of(k, lambda: [(c["row"], c["column"], c["value"], c["formula"], c["data_type"])
                                     for c in cells])
    t_build, finder = best_of(k, lambda: Finder([source]))
    sheet = finder.sheets[0]
    print(f"  Finder([source])            {t_build * 1e3:9.2f} ms")
    print(f"  five-field tuple floor      {t_floor * 1e3:9.2f} ms")

    # Containment search against a Python comprehension and a raw memory scan.
    t_py, py_hits = best_of(k, lambda: [c for c in cells if NEEDLE in (c["value"] or "")])
    t_tab, hits = best_of(k, lambda: sheet.find_cells_by_regex(NEEDLE))
    assert len(hits) == len(py_hits)
    buffer = "\n".join(c["value"] for c in cells).encode()
    needle = NEEDLE.encode()
    t_scan, count = best_of(k, lambda: buffer.count(needle))
    assert count == len(hits)
    print(f"  find_cells_by_regex         {t_tab * 1e3:9.2f} ms  ({len(hits)} hits)")
    print(f"  Python comprehension        {t_py * 1e3:9.2f} ms")
    print(f"  bytes.count over {len(buffer) / 1e6:.1f} MB    {t_scan * 1e3:9.2f} ms")
    t_pandas = pandas_contains(k, cells, len(hits))

    # Trimmed text equality against the same comprehension with str.strip().
    wanted = f"item {n // 2}"
    t_py_eq, py_eq = best_of(k, lambda: [c for c in cells if (c["value"] or "").strip() == wanted])
    t_eq, eq = best_of(k, lambda: sheet.find_cells_by_str(f"  {wanted}\t"))
    assert len(eq) == len(py_eq) == 1
    print(f"  find_cells_by_str           {t_eq * 1e3:9.2f} ms  ({len(eq)} hit)")
    print(f"  Python comprehension strip  {t_py_eq * 1e3:9.2f} ms")

    # First match early against first match late.
    t_first, first = best_of(k, lambda: sheet.find_cell_by_regex("FIRSTMARK"), calls=1000)
    t_last, last = best_of(k, lambda: sheet.find_cell_by_regex("LASTMARK"))
    assert (first.row, first.column) == (1, 1) and last.value == "LASTMARK"
    print(f"  find_cell_by_regex first    {t_first * 1e6:9.2f} us")
    print(f"  find_cell_by_regex last     {t_last * 1e3:9.2f} ms")

    # Map probes against a dict lookup loop.
    rng = random.Random(7)
    probes = [(c["row"], c["column"]) for c in rng.sample(cells, 100_000)]
    by_coords = {(c["row"], c["column"]): c for c in cells}

    def dict_loop():
        get = by_coords.get
        for r, c in probes:
            get((r, c))

    def probe_loop():
        find = sheet.find_cell_by_coords
        for r, c in probes:
            find(r, c)

    t_dict, _ = best_of(k, dict_loop)
    t_probe, _ = best_of(k, probe_loop)
    print(f"  find_cell_by_coords x 10^5  {t_probe * 1e3:9.2f} ms")
    print(f"  dict.get x 10^5             {t_dict * 1e3:9.2f} ms")

    # The module function over a list of handles (reported, no target).
    handles = sheet.cells
    t_mod, mod_hits = best_of(k, lambda: readable.find_cells_by_regex(NEEDLE, handles))
    assert len(mod_hits) == len(hits)
    print(f"  readable.find_cells_by_regex over a list of {n} handles {t_mod * 1e3:.2f} ms\n")

    report("Finder build vs five-field tuple floor (floor / tabulon)", t_floor / t_build, ">= 1", t_floor >= t_build)
    report("find_cells_by_regex vs Python comprehension", t_py / t_tab, ">= 30", t_py / t_tab >= 30)
    report("find_cells_by_str vs Python comprehension", t_py_eq / t_eq, ">= 30", t_py_eq / t_eq >= 30)
    report("find_cells_by_regex vs bytes.count (tabulon / scan)", t_tab / t_scan, "<= 5", t_tab / t_scan <= 5)
    if t_pandas is not None:
        report("find_cells_by_regex vs pandas str.contains (for reference)", t_pandas / t_tab, "-", True)
    report("find_cell_by_regex last match vs first match", t_last / t_first, ">= 100", t_last / t_first >= 100)
    report("find_cell_by_coords loop vs dict loop (tabulon / dict)", t_probe / t_dict, "<= 2", t_probe / t_dict <= 2)


def pandas_contains(k: int, cells: list[dict], expected: int) -> float | None:
    """The same containment search as a pandas Series filter (regex off), when pandas is there."""
    try:
        import pandas
    except ImportError:
        return None
    series = pandas.Series([c["value"] for c in cells])
    t_pandas, found = best_of(k, lambda: series[series.str.contains(NEEDLE, regex=False)])
    assert len(found) == expected
    print(f"  pandas str.contains         {t_pandas * 1e3:9.2f} ms")
    return t_pandas


if __name__ == "__main__":
    main()
