"""The cluster example: 200 generated workbooks searched on a local Dask cluster with two
worker processes give exactly the matches of a serial run, and a Finder read in a worker
comes back whole. Skipped where dask.distributed is not installed (it has no wheels for
every interpreter build)."""

import importlib.util
import sys
from pathlib import Path

import pytest

distributed = pytest.importorskip("dask.distributed", reason="dask.distributed is not installed for this interpreter")

from tabulon import Book  # noqa: E402

EXAMPLE = Path(__file__).resolve().parents[1] / "examples" / "cluster_search.py"


@pytest.fixture(scope="module")
def example():
    found = importlib.util.spec_from_file_location("cluster_search", EXAMPLE)
    module = importlib.util.module_from_spec(found)
    sys.modules["cluster_search"] = module
    found.loader.exec_module(module)
    yield module
    del sys.modules["cluster_search"]


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    """200 workbooks of two sheets; every third one mentions the needle, some twice."""
    root = tmp_path_factory.mktemp("workbooks")
    for n in range(200):
        book = Book()
        data = book.add_sheet(f"Data {n}")
        data.write_rows([[f"row {r} of book {n}", r * n, r / 7] for r in range(1, 31)])
        if n % 3 == 0:
            data.cell(5 + n % 20, 2, f"the needle of {n}")
        notes = book.add_sheet("Notes")
        notes.cell(1, 1, "needle in the notes" if n % 10 == 0 else "nothing here")
        sub = root / ("sub" if n % 2 else "") / f"book{n:03}.xlsx"
        sub.parent.mkdir(exist_ok=True)
        book.to_xlsx(sub)
    (root / "not a workbook.txt").write_text("needle")
    return root


def test_the_cluster_finds_what_a_serial_run_finds(example, folder):
    paths = example.workbook_paths(folder)
    assert len(paths) == 200
    serial = example.serial_search(paths, "needle")
    assert len(serial) == 67 + 20
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        # The example is no installed package: the workers get its file to import.
        client.upload_file(str(EXAMPLE))
        matches, finder = example.cluster_search(client, paths, "needle")
    assert matches == serial
    expected = example.read_workbook(paths[0])
    assert [s.name for s in finder.sheets] == [s.name for s in expected.sheets]
    for got, want in zip(finder.sheets, expected.sheets):
        assert [(c.letter, c.value, c.data_type) for c in got.cells] == [(c.letter, c.value, c.data_type) for c in want.cells]
    assert finder.sheets[0].find_cell_by_str("the needle of 0").letter == "B5"
