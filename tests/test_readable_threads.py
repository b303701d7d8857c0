"""Readable searches and threads: the interpreter lock is released around searches,
searches from several threads agree with a single-threaded run, snapshot building copes
with a list changed by another thread, and a forked child can search."""

import os
import sys
import threading
import time
import warnings

import pytest

from tabulon import readable
from tabulon.readable import Finder

from readable_sources import cell_dict, coords, readable_sheet, sheet_dict

GIL_ENABLED = getattr(sys, "_is_gil_enabled", lambda: True)()


@pytest.fixture(scope="module")
def big_sheet():
    n = 200_000
    return readable_sheet([cell_dict(i // 8 + 1, i % 8 + 1, f"text {i}" + (" needle" if i % 1000 == 7 else ""))
                           for i in range(n)])


class Counter:
    """A thread that counts while it holds the interpreter lock and gives the lock back
    after every step. With a huge switch interval the main thread never hands the lock
    over on its own, so the count can only advance while the main thread is inside a call
    that released the lock."""

    def __init__(self):
        self.count = 0
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        while not self.stop:
            self.count += 1
            time.sleep(0)

    def advanced_during(self, call, attempts=50):
        for _ in range(attempts):
            before = self.count
            call()
            if self.count != before:
                return True
        return False


@pytest.fixture
def counter():
    old = sys.getswitchinterval()
    sys.setswitchinterval(100.0)
    c = Counter()
    c.thread.start()
    try:
        yield c
    finally:
        c.stop = True
        sys.setswitchinterval(old)
        c.thread.join()


@pytest.mark.skipif(not GIL_ENABLED, reason="no interpreter lock to release")
def test_searches_release_the_interpreter_lock(counter, big_sheet):
    cells = big_sheet.cells
    # The harness itself: pure Python code and a lookup that keeps the lock.
    assert not counter.advanced_during(lambda: sum(range(200_000)), attempts=5)
    assert not counter.advanced_during(lambda: big_sheet.get_value_cell(1, 1), attempts=5)
    assert counter.advanced_during(lambda: readable.find_cells_by_regex("needle", cells))
    assert counter.advanced_during(lambda: readable.find_cells_between_regex("zz", "yy", cells))
    assert counter.advanced_during(lambda: big_sheet.find_cells_by_regex("needle"))
    assert counter.advanced_during(lambda: big_sheet.find_cells_range_rows(1, 2**31))


def test_concurrent_searches_agree_with_a_single_thread(big_sheet):
    cells = big_sheet.cells
    finder = Finder([sheet_dict(f"S{i}") for i in range(3000)])
    calls = [
        lambda: coords(readable.find_cells_by_regex("needle", cells)),
        lambda: coords(big_sheet.find_cells_by_regex("needle")),
        lambda: coords(readable.find_cell_by_regex("needle", cells[::-1])),
        lambda: coords(big_sheet.find_cells_between_regex("text 800 ", "text 1600 ")),
        lambda: big_sheet.find_values_by_col_rows(3, [7, 9, 11]),
        lambda: coords(readable.find_cell_by_letter("H100", cells)),
        lambda: coords(big_sheet.get_cells_by_range(10, 20, 2, 3)),
        lambda: [s.name for s in finder.get_sheets_with_names(["S2999", "S5"])],
        lambda: finder.find_sheet_by_regex(r"^S(\d)\1\1$").name,
    ]
    expected = [call() for call in calls]
    errors = []
    barrier = threading.Barrier(6)

    def worker(seed):
        try:
            barrier.wait()
            for i in range(12):
                k = (seed + i) % len(calls)
                assert calls[k]() == expected[k], k
        except BaseException as exc:  # reported by the main thread
            errors.append(exc)

    threads = [threading.Thread(target=worker, args=(s,)) for s in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []


def test_building_from_a_list_another_thread_changes():
    cells = [cell_dict(i, 1, "x") for i in range(1, 2001)]
    source = sheet_dict("S", cells)
    source["cells"] = cells
    stop = threading.Event()
    errors = []

    def mutate():
        try:
            while not stop.is_set():
                for _ in range(200):
                    if cells:
                        cells.pop()
                for i in range(200):
                    cells.append(cell_dict(5000 + i, 1, "y"))
        except BaseException as exc:
            errors.append(exc)

    t = threading.Thread(target=mutate)
    t.start()
    try:
        for _ in range(100):
            sheet = Finder([source]).sheets[0]
            assert len(sheet.cells) <= 2400
    finally:
        stop.set()
        t.join()
    assert errors == []


def test_child_process_searches_after_fork(big_sheet):
    if not hasattr(os, "fork"):
        pytest.skip("no fork")
    cells = big_sheet.cells
    expected = coords(readable.find_cells_by_regex("needle", cells))  # the pool runs before fork
    with warnings.catch_warnings():
        # Forking a process that runs threads is what is being tested here.
        warnings.simplefilter("ignore", DeprecationWarning)
        pid = os.fork()
    if pid == 0:
        status = 1
        try:
            ok = (coords(readable.find_cells_by_regex("needle", cells)) == expected
                  and coords(big_sheet.find_cells_by_regex("needle")) == expected
                  and Finder([sheet_dict("a"), sheet_dict("b")]).find_sheet_by_regex("b").name == "b")
            status = 0 if ok else 2
        finally:
            os._exit(status)
    deadline = time.monotonic() + 120
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            pytest.fail("child process hung")
        time.sleep(0.05)
    assert os.waitstatus_to_exitcode(status) == 0
    assert coords(readable.find_cells_by_regex("needle", cells)) == expected
