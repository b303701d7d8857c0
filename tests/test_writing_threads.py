"""Several Python threads editing, searching and exporting one book at once.

Meaningful on the free-threaded build (run it with PYTHON_GIL=0 too); on the regular
build it still checks that interleaved calls keep every record consistent.
"""

import datetime as dt
import json
import re
import sys
import threading

import pytest

from tabulon import Book, Service

CLAIM_CONFLICTS = ("Already borrowed", "Already mutably borrowed")


@pytest.fixture(autouse=True)
def fast_switching():
    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    yield
    sys.setswitchinterval(old)


def run_together(*targets):
    """Starts every target at once and re-raises the first failure in the caller."""
    barrier = threading.Barrier(len(targets))
    errors = []

    def wrap(target):
        def run():
            try:
                barrier.wait()
                target()
            except BaseException as exc:  # noqa: BLE001 - reported in the main thread
                errors.append(exc)
        return run

    threads = [threading.Thread(target=wrap(t)) for t in targets]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]


DATE = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?$")


def check_cell(cell):
    """A cell object of the export must never show a half-applied update."""
    kind = cell["data_type"]
    assert ("formula" in cell) == (kind == "f"), cell
    value = cell["value"]
    if kind == "n":
        assert type(value) in (int, float), cell
    elif kind == "s":
        assert type(value) is str and value.startswith(("t", "seed")), cell
    elif kind == "b":
        assert type(value) is bool, cell
    elif kind == "d":
        assert DATE.match(value), cell
    elif kind == "":
        assert value is None, cell


def check_export(text):
    doc = json.loads(text)
    for sheet in doc["sheets"]:
        keys = [(c["row"], c["column"]) for c in sheet["cells"]]
        assert keys == sorted(set(keys))
        for cell in sheet["cells"]:
            check_cell(cell)
    return doc


ROWS, COLS = 40, 6


def test_edit_search_and_export_one_book():
    book = Book()
    shared = book.add_sheet("Shared")
    for r in range(1, ROWS + 1):
        for c in range(1, COLS + 1):
            shared.cell(r, c, f"seed{r}")
    rounds = 300
    stop = threading.Event()

    def writer(tid):
        def run():
            sheet = book.get_sheet_index(0)  # a handle of its own: no claim conflicts
            for i in range(rounds):
                r, c = 1 + (i * 7 + tid) % ROWS, 1 + (i + tid) % COLS
                cell = sheet.cell(r, c)
                step = i % 6
                if step == 0:
                    cell.set_value_integer(i)
                elif step == 1:
                    cell.value = f"t{tid}-{i}"
                elif step == 2:
                    cell.formula = f"=A{i}"
                elif step == 3:
                    cell.set_value_bool(i % 2 == 0)
                elif step == 4:
                    cell.set_value_datetime(dt.datetime(2024, 1, 1 + i % 28, 0, 0, 0, i))
                else:
                    sheet.cell(r, c, f"{i}.5")
                cell.style = f"s{tid}"
                sheet.add_comment(r, c, f"t{i}", f"w{tid}")
                sheet.set_height_row(r, float(i))
                sheet.cell(1000 + tid, i + 1)  # new cells while others read
        return run

    def searcher():
        sheet = book.get_sheet_index(0)
        while not stop.is_set():
            for found in (sheet.find_cells_by_regex("t"), sheet.get_cells_by_range(1, ROWS),
                          sheet.find_cells_range_cols(2, 3), sheet.cells):
                keys = [(c.row, c.column) for c in found]
                assert keys == sorted(set(keys))
            sheet.find_cell_by_regex("seed")
            sheet.find_value_by_coords(3, 3)
            sheet.max_row

    def exporter():
        comments = 0
        while not stop.is_set():
            doc = check_export(book.to_json())
            n = len(doc["sheets"][0]["comments"])
            assert n >= comments  # comments are only ever added
            comments = n
            book.to_dict()

    writers = [writer(t) for t in range(3)]

    def writers_then_stop():
        run_together(*writers)
        stop.set()

    run_together(writers_then_stop, searcher, searcher, exporter)

    doc = check_export(book.to_json())
    sheet = doc["sheets"][0]
    assert len(sheet["comments"]) == 3 * rounds
    assert len(sheet["cells"]) == ROWS * COLS + 3 * rounds
    styles = {c["style_id"] for c in sheet["cells"] if "style_id" in c}
    assert styles and styles <= {"s0", "s1", "s2"}


def test_concurrent_sheet_additions_and_copies():
    book = Book()
    base = book.add_sheet("base")
    base.cell(1, 1, "seed")
    per_thread = 100

    def adder(tid):
        def run():
            for i in range(per_thread):
                s = book.add_sheet(f"{tid}-{i}")
                s.cell(1, 1, f"t{i}")
                if i % 10 == 0:
                    book.copy_sheet(base)
                book.get_sheet_name(f"{tid}-{i}")
                len(book.sheets)
        return run

    def exporter():
        for _ in range(30):
            check_export(book.to_json())
            repr(book)

    run_together(*(adder(t) for t in range(4)), exporter)
    names = [s.name for s in book.sheets]
    assert len(names) == 1 + 4 * per_thread + 4 * (per_thread // 10)
    assert {f"{t}-{i}" for t in range(4) for i in range(per_thread)} <= set(names)
    copies = sorted(n for n in names if n.startswith("Sheet "))
    # copy names come from the position each copy took: all different
    assert len(set(copies)) == len(copies)


def test_deletions_while_searching():
    book = Book()
    sheet = book.add_sheet("S")
    for r in range(1, 301):
        for c in range(1, 5):
            sheet.cell(r, c, f"t{r}")
    kept = [sheet.cell(r, 1) for r in range(1, 301, 30)]
    stop = threading.Event()

    def deleter():
        own = book.get_sheet_index(0)
        for _ in range(100):
            own.delete_rows(1, 1)
            own.delete_cols(5, 1)
        stop.set()

    def reader():
        own = book.get_sheet_index(0)
        while not stop.is_set():
            own.find_cells_by_str("t150")
            own.find_cells_between_regex("t100", "t200")
            own.get_cells_by_range()
            check_export(book.to_json())
            for c in kept:
                c.value, c.row, c.letter

    run_together(deleter, reader, reader)
    assert [c.value for c in sheet.cells[:4]] == ["t101"] * 4
    assert len(sheet.cells) == 200 * 4
    assert sheet.max_row == 200


def test_shared_handle_claims_fail_cleanly():
    book = Book()
    sheet = book.add_sheet("S")
    comment_holder = book.add_sheet("C")
    comment_holder.add_comment(1, 1, "t", "a")
    comment = comment_holder.comments[0]
    done = {"comments": 0, "merges": 0}
    lock = threading.Lock()

    def count(key):
        with lock:
            done[key] += 1

    def claim_conflict(exc):
        assert str(exc) in CLAIM_CONFLICTS, exc

    def add(tid):
        def run():
            for i in range(200):
                try:
                    sheet.add_comment(tid, i, f"t{i}", "a")
                    count("comments")
                except RuntimeError as exc:
                    claim_conflict(exc)
                try:
                    sheet.add_merge_cells(tid, i, 1, 1)
                    count("merges")
                except RuntimeError as exc:
                    claim_conflict(exc)
                try:
                    sheet.cell(tid, i, "v")
                except RuntimeError as exc:
                    claim_conflict(exc)
                try:
                    comment.author = f"author {tid}"
                except RuntimeError as exc:
                    claim_conflict(exc)
                try:
                    assert comment.author.startswith("a")
                except RuntimeError as exc:
                    claim_conflict(exc)
        return run

    run_together(*(add(t) for t in range(4)))
    fresh = book.get_sheet_index(0)
    assert len(fresh.comments) == done["comments"]
    assert len(fresh.merge_cells) == done["merges"]
    assert comment.author in {"a"} | {f"author {t}" for t in range(4)}


def test_service_used_from_several_threads():
    class Report(Service):
        pass

    svc = Report(object())

    def worker(tid):
        def run():
            for i in range(100):
                s = svc._add_sheet(f"{tid}.{i}")
                s.cell(i, tid, f"t{i}")
                svc._get_sheet_index(i)
                svc._get_sheet_name(f"{tid}.{i}").cell(1, 1)
                if i % 20 == 0:
                    check_export(svc.to_json())
                    svc.to_dict()
                    repr(svc)
        return run

    run_together(*(worker(t) for t in range(4)))
    assert repr(svc) == "test_service_used_from_several_threads.<locals>.Report, sheets: 400"


def test_bulk_rows_appends_and_exports_at_once():
    book = Book()
    sheet = book.add_sheet("Bulk")
    shared = [["x", 1, 2.5] for _ in range(200)]

    def writer(first):
        def run():
            for k in range(20):
                sheet.write_rows([[f"{first}-{k}-{c}" for c in range(8)] for _ in range(50)],
                                 start_row=first + k * 50, start_col=10)
        return run

    def appender():
        for k in range(300):
            sheet.append([k, None, "tail"])

    def mutator():
        # The rows being written change length under the call: never read past the end.
        for _ in range(300):
            shared.append(["y"])
            shared.pop()
            sheet.write_rows(shared, start_row=2_000_000, start_col=20)

    def exporter():
        for _ in range(20):
            cells = json.loads(book.to_json())["sheets"][0]["cells"]
            keys = [(c["row"], c["column"]) for c in cells]
            assert keys == sorted(keys)

    run_together(writer(1), writer(100_001), appender, mutator, exporter)
    # Appends never share a row (the writers stay out of their columns).
    assert len({c.row for c in sheet.cells if c.column == 3 and c.value == "tail"}) == 300
    assert len([c for c in sheet.cells if 10 <= c.column <= 17]) == 2 * 20 * 50 * 8
