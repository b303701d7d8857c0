"""Searching many workbooks from the shell: `tabulon grep` against xlsxgrep, side by side,
on a folder of 1,000 .xlsx files of 10^4 cells each (1,000 rows x 10 columns of text,
numbers and dates, a few cells per file holding the searched word), written once by
tabulon's own writer into a folder that later runs reuse. Both commands run as a user
runs them (a fresh process, recursive search of the folder, output to /dev/null); the
best of a few runs counts. xlsxgrep searches one file after another in pure Python, so
by default it runs on a subset of the files and its time is scaled to the whole folder
(the script says so in its output).

    python bench/bench_grep.py [--files N] [--rows R] [--peer-files M] [--repeat K] [--folder DIR]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

COLUMNS = 10
WORD = "needle"


def make_folder(folder: Path, files: int, rows: int) -> None:
    import tabulon

    marker = folder / f".complete-{files}x{rows}"
    if marker.exists():
        return
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]
    for f in range(files):
        book = tabulon.Book()
        sheet = book.add_sheet("Data")
        table = []
        for r in range(rows):
            table.append([f"customer {f}-{r}", r * 1.25, words[(r + f) % len(words)], r % 1000,
                          f"2024-0{1 + r % 9}-1{r % 10} 12:00:00", r % 3 == 0, f"ref {r:06}", r / 7,
                          WORD if (r * 31 + f) % 250 == 0 else f"row {r} text", f"group {r % 17}"])
        sheet.write_rows(table)
        book.to_xlsx(str(folder / f"book{f:04}.xlsx"))
    marker.touch()


def best_time(command: list[str], repeat: int, cwd: Path | None = None) -> tuple[float, int]:
    best = float("inf")
    status = 0
    for _ in range(repeat):
        start = time.perf_counter()
        with open(os.devnull, "w") as sink:
            status = subprocess.call(command, stdout=sink, stderr=subprocess.DEVNULL, cwd=cwd)
        best = min(best, time.perf_counter() - start)
    return best, status


def count_lines(command: list[str], cwd: Path | None = None) -> int:
    done = subprocess.run(command, capture_output=True, text=True, cwd=cwd)
    return len([line for line in done.stdout.splitlines() if WORD in line])


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--rows", type=int, default=1000, help="rows of 10 cells per file")
    parser.add_argument("--peer-files", type=int, default=100,
                        help="files xlsxgrep searches (its time is scaled to --files); 0 for all")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--folder", type=Path,
                        default=Path(tempfile.gettempdir()) / "tabulon-bench-grep")
    options = parser.parse_args()

    started = time.perf_counter()
    make_folder(options.folder, options.files, options.rows)
    print(f"{options.files} files x {options.rows * COLUMNS} cells in {options.folder} "
          f"(ready in {time.perf_counter() - started:.1f} s)")

    tabulon_command = [sys.executable, "-m", "tabulon", "grep", "-r", WORD, str(options.folder)]
    ours, status = best_time(tabulon_command, options.repeat)
    matches = count_lines(tabulon_command)
    print(f"tabulon grep -r:  {ours:8.3f} s  ({matches} matching cells, exit status {status}, "
          f"-j {os.process_cpu_count()})")

    xlsxgrep = shutil.which("xlsxgrep", path=str(Path(sys.executable).parent)) or shutil.which("xlsxgrep")
    if not xlsxgrep:
        print("xlsxgrep is not installed (pip install -r requirements-bench.txt)")
        return 1
    peer_files = options.files if options.peer_files <= 0 else min(options.peer_files, options.files)
    with tempfile.TemporaryDirectory() as subset:
        subset_path = Path(subset)
        for f in range(peer_files):
            os.symlink(options.folder / f"book{f:04}.xlsx", subset_path / f"book{f:04}.xlsx")
        peer_command = [xlsxgrep, "-r", WORD, str(subset_path)]
        peer, _ = best_time(peer_command, 1 if peer_files > 200 else options.repeat)
        peer_matches = count_lines(peer_command)
        ours_subset, _ = best_time([*tabulon_command[:-1], str(subset_path)], options.repeat)
    scaled = peer * options.files / peer_files
    note = "" if peer_files == options.files else f" (measured on {peer_files} files: {peer:.3f} s, scaled)"
    print(f"xlsxgrep -r:      {scaled:8.3f} s{note}  ({peer_matches} matching lines on its files)")
    print(f"tabulon grep on the same {peer_files} files: {ours_subset:.3f} s "
          f"(ratio there: {peer / ours_subset:.1f}x)")
    print(f"ratio: tabulon grep is {scaled / ours:.1f}x as fast as xlsxgrep on {options.files} files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
