"""Runs the Python-level benchmarks, each in its own process, and prints their ratios.

Usage: python bench/run.py [writing|reading|xlsx-writing|xlsx-reading|grep|objects|frames|formats|pickling|templates ...]
"""

import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
BENCHMARKS = {
    "writing": HERE / "bench_writing.py",
    "reading": HERE / "bench_reading.py",
    "xlsx-writing": HERE / "bench_xlsx_writing.py",
    "xlsx-reading": HERE / "bench_xlsx_reading.py",
    "grep": HERE / "bench_grep.py",
    "objects": HERE / "bench_objects.py",
    "frames": HERE / "bench_frames.py",
    "formats": HERE / "bench_formats.py",
    "pickling": HERE / "bench_pickling.py",
    "templates": HERE / "bench_templates.py",
}


def main(argv: list[str]) -> int:
    names = argv or list(BENCHMARKS)
    unknown = [name for name in names if name not in BENCHMARKS]
    if unknown:
        print(f"unknown benchmark(s): {', '.join(unknown)}; choose from {', '.join(BENCHMARKS)}")
        return 2
    status = 0
    for name in names:
        print(f"=== {name} ===", flush=True)
        status |= subprocess.call([sys.executable, str(BENCHMARKS[name])])
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
