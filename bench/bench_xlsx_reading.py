"""Reading .xlsx files: Finder.from_xlsx against python-calamine (load + to_python) and
openpyxl read-only iteration, on one file of 10^5 rows x 10 mixed columns written by
xlsxwriter (10^6 cells). Prints the best time of each, the ratios, and the peak memory
of from_xlsx against its budget: the finished snapshot plus twice the largest sheet
part's XML. Each reader runs in its own process, so peaks do not mix.

    python bench/bench_xlsx_reading.py [--rows N] [--repeat K] [--skip-openpyxl]
"""

import argparse
import datetime
import json
import os
import resource
import subprocess
import sys
import tempfile
import zipfile

from timing import best_seconds


def make_file(path, rows):
    import xlsxwriter

    book = xlsxwriter.Workbook(path, {"constant_memory": True})
    sheet = book.add_worksheet("Data")
    date_format = book.add_format({"num_format": "yyyy-mm-dd hh:mm:ss"})
    money = book.add_format({"num_format": "#,##0.00"})
    start = datetime.datetime(2020, 1, 1)
    words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]
    sheet.write_row(0, 0, ["id", "amount", "name", "when", "flag", "group", "ratio", "count", "double", "note"])
    for r in range(1, rows):
        sheet.write_number(r, 0, r)
        sheet.write_number(r, 1, r * 1.25, money)
        sheet.write_string(r, 2, f"customer {r}")
        sheet.write_datetime(r, 3, start + datetime.timedelta(minutes=r), date_format)
        sheet.write_boolean(r, 4, r % 3 == 0)
        sheet.write_string(r, 5, words[r % len(words)])
        sheet.write_number(r, 6, r / 7)
        sheet.write_number(r, 7, r % 1000)
        sheet.write_formula(r, 8, f"=A{r + 1}*2", None, r * 2)
        sheet.write_string(r, 9, "needle" if r % 100 == 0 else f"row {r} text")
    book.close()


def run_tabulon(path):
    from tabulon.readable import Finder

    finder = Finder.from_xlsx(path)
    return sum(len(s.cells) for s in finder.sheets)


def run_calamine(path):
    from python_calamine import CalamineWorkbook

    book = CalamineWorkbook.from_path(path)
    return sum(len(book.get_sheet_by_name(name).to_python()) for name in book.sheet_names)


def run_openpyxl(path):
    import openpyxl

    book = openpyxl.load_workbook(path, read_only=True)
    count = 0
    for sheet in book.worksheets:
        for row in sheet.iter_rows(values_only=True):
            count += len(row)
    book.close()
    return count


READERS = {"tabulon": run_tabulon, "calamine": run_calamine, "openpyxl": run_openpyxl}


def rss_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def child(name, path, repeat):
    """Runs one reader: the first call measures memory, then the best of `repeat` times."""
    fn = READERS[name]
    import tabulon  # noqa: F401  (the module's own size is not the reader's)
    if name == "calamine":
        import python_calamine  # noqa: F401
    if name == "openpyxl":
        import openpyxl  # noqa: F401
    base = rss_kib()
    result = fn(path)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - base
    retained = None
    if name == "tabulon":
        from tabulon.readable import Finder

        finder = Finder.from_xlsx(path)
        retained = rss_kib() - base
        del finder
    best = best_seconds(lambda: fn(path), repeat)
    print(json.dumps({"best": best, "peak_kib": peak, "retained_kib": retained, "result": result}))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=100_000)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--skip-openpyxl", action="store_true")
    parser.add_argument("--child", nargs=2)
    args = parser.parse_args()
    if args.child:
        child(args.child[0], args.child[1], args.repeat)
        return 0

    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "bench.xlsx")
        make_file(path, args.rows)
        with zipfile.ZipFile(path) as archive:
            largest = max(info.file_size for info in archive.infolist() if info.filename.startswith("xl/worksheets/"))
        print(f"file: {args.rows} rows x 10 columns, {os.path.getsize(path) / 2**20:.1f} MiB, "
              f"largest sheet part {largest / 2**20:.1f} MiB of XML")
        results = {}
        for name in READERS:
            if name == "openpyxl" and args.skip_openpyxl:
                continue
            repeat = 1 if name == "openpyxl" else args.repeat
            out = subprocess.run([sys.executable, __file__, "--child", name, path, "--repeat", str(repeat)],
                                 capture_output=True, text=True, check=True).stdout
            results[name] = json.loads(out.strip().splitlines()[-1])
            print(f"{name:>9}: best {results[name]['best'] * 1000:8.1f} ms, peak +{results[name]['peak_kib'] / 1024:.0f} MiB")
        ours = results["tabulon"]
        for name, goal in (("calamine", 2), ("openpyxl", 30)):
            if name in results:
                ratio = results[name]["best"] / ours["best"]
                print(f"from_xlsx vs {name}: {ratio:.1f}x faster (goal >= {goal}x)")
        budget = ours["retained_kib"] + 2 * largest / 1024
        print(f"from_xlsx peak +{ours['peak_kib'] / 1024:.0f} MiB; snapshot {ours['retained_kib'] / 1024:.0f} MiB "
              f"+ 2 x sheet XML = budget {budget / 1024:.0f} MiB "
              f"({'within' if ours['peak_kib'] <= budget else 'OVER'})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
