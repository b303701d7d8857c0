"""Searching many workbooks from the shell: `tabulon grep` against xlsxgrep, side by side,
on a folder of 1,000 .xlsx files of 10^4 cells each (1,000 rows x 10 columns of text,
numbers and dates, a few cells per file holding the searched word), written once by
tabulon's own writer into a folder that later runs reuse. Both commands run as a user
runs them (a fresh process, recursive search of the folder, output to /dev/null); the
best of a few runs counts, as wall time and as processor time (the command and the
worker processes it waits for; the steadier figure on a busy machine). xlsxgrep reads
every file with a pure-Python reader (on all processors by default, as tabulon grep),
so by default it runs on a subset of the files and its times are scaled to the whole
folder (the script says so in its output).

    python bench/bench_grep.py [--files N] [--rows R] [--peer-files M] [--repeat K] [--folder DIR]
"""

import argparse
import os
import resource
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


def children_cpu() -> float:
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def best_time(command: list[str], repeat: int) -> tuple[float, float, int]:
    """Best wall time, best processor time (the command and the processes it waited for)
    and the exit status. On a busy machine the processor time is the steadier figure."""
    best_wall = best_cpu = float("inf")
    status = 0
    for _ in range(repeat):
        cpu = children_cpu()
        start = time.perf_counter()
        with open(os.devnull, "w") as sink:
            status = subprocess.call(command, stdout=sink, stderr=subprocess.DEVNULL)
        best_wall = min(best_wall, time.perf_counter() - start)
        best_cpu = min(best_cpu, children_cpu() - cpu)
    return best_wall, best_cpu, status


def count_lines(command: list[str]) -> int:
    done = subprocess.run(command, capture_output=True, text=True)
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
    wall, cpu, status = best_time(tabulon_command, options.repeat)
    matches = count_lines(tabulon_command)
    print(f"tabulon grep -r:  {wall:8.3f} s wall {cpu:8.3f} s cpu  ({matches} matching cells, exit status {status}, "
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
        # -H -N: the file and sheet names on each line, as tabulon grep prints them.
        peer_command = [xlsxgrep, "-r", "-H", "-N", WORD, str(subset_path)]
        peer_wall, peer_cpu, _ = best_time(peer_command, 1 if peer_files > 200 else options.repeat)
        peer_matches = count_lines(peer_command)
        sub_wall, sub_cpu, _ = best_time([*tabulon_command[:-1], str(subset_path)], options.repeat)
    scale = options.files / peer_files
    note = "" if peer_files == options.files else f" (measured on {peer_files} files, scaled x{scale:g})"
    print(f"xlsxgrep -r:      {peer_wall * scale:8.3f} s wall {peer_cpu * scale:8.3f} s cpu{note}  "
          f"({peer_matches} matching rows on its files)")
    print(f"on the same {peer_files} files: tabulon grep {sub_wall:.3f} s wall {sub_cpu:.3f} s cpu, "
          f"xlsxgrep {peer_wall:.3f} s wall {peer_cpu:.3f} s cpu: "
          f"{peer_wall / sub_wall:.1f}x wall, {peer_cpu / sub_cpu:.1f}x cpu")
    print(f"ratio on {options.files} files: tabulon grep is {peer_wall * scale / wall:.1f}x (wall) and "
          f"{peer_cpu * scale / cpu:.1f}x (cpu) as fast as xlsxgrep")
    return 0


if __name__ == "__main__":
    sys.exit(main())
