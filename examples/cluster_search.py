"""Searching a folder of workbooks on a Dask cluster.

Each worker reads its share of the .xlsx files with Finder.from_xlsx, searches every
sheet for a text, and sends back (path, sheet, cell, value) matches; the client gathers
them. One Finder also travels back whole from a worker, which works because tabulon's
objects pickle (compactly: the cells go as two out-of-band buffers).

    python examples/cluster_search.py FOLDER TEXT                 # a local cluster, 2 worker processes
    python examples/cluster_search.py FOLDER TEXT --scheduler tcp://host:8786   # a running cluster

Needs dask.distributed (`pip install "dask[distributed]"`) besides tabulon; on a real
cluster every worker needs tabulon installed and the files at the same paths (a shared
file system), or give the workers bytes instead of paths (Finder.from_xlsx takes both).
"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

from tabulon.readable import Finder

Match = tuple[str, str, str, str]  # path, sheet name, cell letter, value


def search_workbook(path: str, text: str) -> list[Match]:
    """The matches of `text` (a literal substring) in one workbook; runs in a worker."""
    finder = Finder.from_xlsx(path)
    return [(path, sheet.name, cell.letter, cell.value)
            for sheet in finder.sheets
            for cell in sheet.find_cells_by_regex(text)]


def read_workbook(path: str) -> Finder:
    """A whole workbook as a Finder; runs in a worker and is pickled back to the client."""
    return Finder.from_xlsx(path)


def workbook_paths(folder: str | Path) -> list[str]:
    return sorted(str(p) for p in Path(folder).rglob("*") if p.suffix.lower() in (".xlsx", ".xlsm"))


def serial_search(paths: list[str], text: str) -> list[Match]:
    """The same search in this process, one file after another."""
    return [match for path in paths for match in search_workbook(path, text)]


def cluster_search(client, paths: list[str], text: str) -> tuple[list[Match], Finder | None]:
    """The matches of every workbook, in path order, and the first workbook's Finder, each
    computed on the cluster behind `client`."""
    futures = client.map(search_workbook, paths, text=text, pure=False)
    matches = [match for found in client.gather(futures) for match in found]
    first = client.submit(read_workbook, paths[0], pure=False).result() if paths else None
    return matches, first


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("text")
    parser.add_argument("--scheduler", help="address of a running scheduler (default: a local cluster)")
    parser.add_argument("--workers", type=int, default=2, help="worker processes of the local cluster")
    args = parser.parse_args(argv)

    from dask.distributed import Client, LocalCluster

    paths = workbook_paths(args.folder)
    if args.scheduler:
        with Client(args.scheduler) as client:
            matches, finder = cluster_search(client, paths, args.text)
    else:
        with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True) as cluster, \
                Client(cluster) as client:
            matches, finder = cluster_search(client, paths, args.text)

    for path, sheet, letter, value in matches:
        print(f"{path}:{sheet}!{letter}: {value}")
    if finder is not None:
        print(f"{paths[0]} came back as {finder!r} with sheets {[s.name for s in finder.sheets]}", file=sys.stderr)
    return 0 if matches else 1


if __name__ == "__main__":
    sys.exit(main())
