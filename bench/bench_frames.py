"""Frames: a sheet of 10^5 rows x 10 typed columns (10^6 cells), best of 3, side by side.

- reading a file into a polars frame: Finder.from_xlsx + to_arrow + pl.DataFrame against
  fastexcel (read_excel(...).load_sheet(0).to_polars()), pl.read_excel and
  pd.read_excel(engine="calamine");
- writing a polars frame to a file: write_frame + to_xlsx against rustpy-xlsxwriter's
  frame path and polars' write_excel;
- rows of values: from_xlsx + get_values_by_range against python-calamine's load +
  to_python(), and the conversion alone against to_python() alone;
- memory: the Arrow columns of to_arrow against the snapshot's own memory.

    python bench/bench_frames.py [--rows N] [--repeat K]
"""

import argparse
import datetime
import os
import subprocess
import sys
import tempfile

from timing import best_seconds


def make_frame(rows):
    import polars as pl

    start = datetime.datetime(2020, 1, 1)
    words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]
    return pl.DataFrame({
        "id": range(rows),
        "amount": [r * 1.25 + 0.5 for r in range(rows)],
        "name": [f"customer {r}" for r in range(rows)],
        "when": [start + datetime.timedelta(minutes=r) for r in range(rows)],
        "flag": [r % 3 == 0 for r in range(rows)],
        "group": [words[r % len(words)] for r in range(rows)],
        "ratio": [r / 7 + 0.001 for r in range(rows)],
        "count": [r % 1000 for r in range(rows)],
        "score": [(r * 37) % 10007 for r in range(rows)],
        "note": [f"row {r} text" for r in range(rows)],
    }).with_columns(pl.col("when").cast(pl.Datetime("ms")))


def rss_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def report(title, times, ours):
    print(title)
    for name, seconds in times.items():
        ratio = "" if name == ours else f"   {seconds / times[ours]:5.2f}x tabulon's time"
        print(f"  {name:<44} {seconds * 1000:9.1f} ms{ratio}")


def write_rustpy(frame, path):
    import rustpy_xlsxwriter

    rustpy_xlsxwriter.write_worksheet(frame, path, sheet_name="Data")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=100_000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--memory", metavar="FILE")
    args = parser.parse_args()
    if args.memory:
        memory(args.memory)
        return

    import fastexcel
    import pandas as pd
    import polars as pl
    from python_calamine import CalamineWorkbook

    import tabulon
    from tabulon.readable import Finder

    frame = make_frame(args.rows)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "frame.xlsx")
        frame.write_excel(path, worksheet="Data")  # the file read below comes from a peer

        def ours_read():
            return pl.DataFrame(Finder.from_xlsx(path).sheets[0].to_arrow())

        assert ours_read().shape == frame.shape
        report(f"reading {args.rows} x {frame.width} cells into a polars frame", {
            "tabulon from_xlsx + to_arrow + pl.DataFrame": best_seconds(ours_read, args.repeat),
            "fastexcel load_sheet(0).to_polars()": best_seconds(
                lambda: fastexcel.read_excel(path).load_sheet(0).to_polars(), args.repeat),
            "pl.read_excel": best_seconds(lambda: pl.read_excel(path), args.repeat),
            'pd.read_excel(engine="calamine")': best_seconds(lambda: pd.read_excel(path, engine="calamine"), args.repeat),
        }, "tabulon from_xlsx + to_arrow + pl.DataFrame")

        def ours_write():
            book = tabulon.Book()
            book.add_sheet("Data").write_frame(frame)
            book.to_xlsx(os.path.join(folder, "ours.xlsx"))

        report(f"writing a polars frame of {args.rows} x {frame.width} cells", {
            "tabulon write_frame + to_xlsx": best_seconds(ours_write, args.repeat),
            "rustpy-xlsxwriter write_worksheet": best_seconds(
                lambda: write_rustpy(frame, os.path.join(folder, "rustpy.xlsx")), args.repeat),
            # Tens of times slower than the others: one run says enough.
            "polars write_excel (one run)": best_seconds(lambda: frame.write_excel(os.path.join(folder, "pl.xlsx")), 1),
        }, "tabulon write_frame + to_xlsx")

        snapshot = Finder.from_xlsx(path).sheets[0]
        calamine_sheet = CalamineWorkbook.from_path(path).get_sheet_by_index(0)
        assert len(snapshot.get_values_by_range()) == len(calamine_sheet.to_python())
        report("rows of Python values: reading the file and converting", {
            "tabulon from_xlsx + get_values_by_range": best_seconds(
                lambda: Finder.from_xlsx(path).sheets[0].get_values_by_range(), args.repeat),
            "calamine load + to_python": best_seconds(
                lambda: CalamineWorkbook.from_path(path).get_sheet_by_index(0).to_python(), args.repeat),
        }, "tabulon from_xlsx + get_values_by_range")
        report("rows of Python values: the conversion alone", {
            "tabulon get_values_by_range": best_seconds(snapshot.get_values_by_range, args.repeat),
            "calamine to_python": best_seconds(calamine_sheet.to_python, args.repeat),
        }, "tabulon get_values_by_range")
        del snapshot, calamine_sheet

        # Memory in a fresh process, so freed blocks of the runs above do not hide growth.
        subprocess.run([sys.executable, __file__, "--memory", path], check=True)


def memory(path):
    import pyarrow as pa

    from tabulon.readable import Finder

    before = rss_kib()
    finder = Finder.from_xlsx(path)
    snapshot_kib = rss_kib() - before
    table = finder.sheets[0].to_arrow()
    arrow_kib = rss_kib() - before - snapshot_kib
    arrow_bytes = pa.table(table).nbytes
    print(f"memory: snapshot {snapshot_kib / 1024:.1f} MiB resident; Arrow columns {arrow_kib / 1024:.1f} MiB "
          f"resident, {arrow_bytes / 2**20:.1f} MiB of buffers ({arrow_bytes / 1024 / max(snapshot_kib, 1):.2f} "
          f"of the snapshot)")


if __name__ == "__main__":
    main()
