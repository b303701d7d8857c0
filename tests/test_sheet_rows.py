"""Bulk writing: Sheet.write_rows and Sheet.append against the per-cell path."""

import json
from datetime import datetime, timedelta, timezone
from decimal import Decimal
from enum import IntEnum

import numpy as np
import pytest

from tabulon import Book

U32 = 2**32 - 1
U16 = 2**16 - 1


@pytest.fixture
def sheet():
    return Book().add_sheet("Rows")


def new_sheet():
    book = Book()
    return book, book.add_sheet("Rows")


class Level(IntEnum):
    HIGH = 3


# (item, text that cell(r, c, text) parses into the same value)
ITEMS = [
    ("Total", "Total"),
    ("12", "12"),
    (" 12", " 12"),
    ("1.50", "1.50"),
    ("true", "true"),
    ("2024-03-05 14:07:00", "2024-03-05 14:07:00"),
    ("", ""),
    ("naïve ✓ 𝄞", "naïve ✓ 𝄞"),
    ("x" * 40, "x" * 40),
    (True, "TRUE"),
    (False, "FALSE"),
    (np.bool_(True), "TRUE"),
    (0, "0"),
    (-7, "-7"),
    (2**31 - 1, str(2**31 - 1)),
    (-(2**31), str(-(2**31))),
    (2**31, str(2**31)),
    (-(2**31) - 1, str(-(2**31) - 1)),
    (2**53 + 1, str(2**53 + 1)),
    (2**63 - 1, str(2**63 - 1)),
    (2**64 + 3, str(2**64 + 3)),
    (-(10**30), str(-(10**30))),
    (10**400, str(10**400)),
    (Level.HIGH, "3"),
    (1.5, "1.5"),
    (-0.0, "-0.0"),
    (1e300, repr(1e300)),
    (0.1, "0.1"),
    (datetime(2024, 3, 5, 14, 7, 9), "2024-03-05 14:07:09"),
]


def test_items_match_the_per_cell_path():
    book_a, bulk = new_sheet()
    book_b, single = new_sheet()
    bulk.write_rows([[item for item, _ in ITEMS]])
    for column, (_, text) in enumerate(ITEMS, start=1):
        single.cell(1, column, text)
    assert book_a.to_json() == book_b.to_json()


def test_value_types_without_a_text_form(sheet):
    # Values the text parser never produces: NaN, infinities, sub-second date-times.
    sheet.write_rows([[float("nan"), float("inf"), datetime(2024, 1, 2, 3, 4, 5, 250000)]])
    a, b, c = sheet.cells
    assert (a.is_value_numeric, a.data_type, b.value) == (True, "n", "inf")
    assert c.is_value_datetime and c.value == "2024-01-02 03:04:05.250"


def test_table_matches_the_per_cell_path_in_json():
    rows = [[f"Item {r}", r * 7, r / 4, r % 2 == 0, datetime(2024, 1 + r % 12, 1 + r % 28), None, str(r)]
            for r in range(1, 301)]
    book_a, bulk = new_sheet()
    book_b, single = new_sheet()
    bulk.write_rows(rows, start_row=5, start_col=3)
    for r, row in enumerate(rows, start=5):
        for c, item in enumerate(row, start=3):
            if item is None:
                continue
            if isinstance(item, bool):
                single.cell(r, c).set_value_bool(item)
            elif isinstance(item, int):
                single.cell(r, c).set_value_integer(item)
            elif isinstance(item, float):
                single.cell(r, c).set_value_number(item)
            elif isinstance(item, datetime):
                single.cell(r, c).set_value_datetime(item)
            else:
                single.cell(r, c, item)
    assert book_a.to_json() == book_b.to_json()
    assert (bulk.max_row, bulk.max_column) == (304, 9)


def test_append_matches_write_rows():
    book_a, appended = new_sheet()
    book_b, written = new_sheet()
    rows = [["a", 1, 2.5], [None, "x"], [], [True, None, None, "tail"]]
    for row in rows:
        appended.append(row)
    written.write_rows(rows)  # a row without cells still takes its place, as in write_rows
    assert book_a.to_json() == book_b.to_json()
    assert appended.max_row == 4


def test_append_goes_after_the_last_row(sheet):
    sheet.cell(7, 4, "x")
    sheet.append(("a", "b"))
    assert [(c.row, c.column, c.value) for c in sheet.cells] == [(7, 4, "x"), (8, 1, "a"), (8, 2, "b")]
    sheet.delete_rows(8, 1)
    sheet.append(["c"])
    assert sheet.max_row == 8 and sheet.get_value_cell(8, 1) == "c"


def test_none_leaves_cells_untouched(sheet):
    kept = sheet.cell(1, 2, "keep")
    kept.formula = "=A1"
    sheet.write_rows([[None, None, "new"], [None]])
    assert [(c.row, c.column) for c in sheet.cells] == [(1, 2), (1, 3)]
    assert (kept.value, kept.formula) == ("keep", "=A1")


def test_existing_cells_keep_their_handles(sheet):
    handle = sheet.cell(2, 2, "old")
    handle.formula = "=B1"
    handle.style = "bold"
    sheet.write_rows([["new", 5]], start_row=2, start_col=2)
    assert (handle.value, handle.data_type, handle.formula, handle.style) == ("new", "s", None, "bold")
    assert sheet.get_value_cell(2, 3) == "5"


def test_rows_may_be_any_iterable(sheet):
    def generate():
        yield (1, 2)
        yield iter(["a"])
        yield range(3)

    sheet.write_rows(generate())
    assert [c.value for c in sheet.cells] == ["1", "2", "a", "0", "1", "2"]
    sheet.write_rows(rows=[], start_row=0, start_col=0)
    sheet.write_rows([["zero"]], start_row=0, start_col=0)
    assert sheet.get_value_cell(0, 0) == "zero"


def test_signatures():
    from tabulon import Sheet

    assert Sheet.write_rows.__text_signature__ == "($self, rows, start_row=1, start_col=1)"
    assert Sheet.append.__text_signature__ == "($self, values)"


BIG = [[f"v{r}-{c}" for c in range(20)] for r in range(2000)]


def with_bad(item, at=(1000, 10)):
    rows = [list(row) for row in BIG]
    rows[at[0]][at[1]] = item
    return rows


@pytest.mark.parametrize(
    ("call", "error", "message"),
    [
        (lambda s: s.write_rows(with_bad({})), TypeError, "argument 'rows': item [1000][10]: expected str, bool, int, float, datetime.datetime or None, got dict"),
        (lambda s: s.write_rows(with_bad(Decimal("1"))), TypeError, "got decimal.Decimal"),
        (lambda s: s.write_rows(with_bad(b"x")), TypeError, "item [1000][10]"),
        (lambda s: s.write_rows(with_bad(np.int64(3))), TypeError, "got numpy.int64"),
        (lambda s: s.write_rows(with_bad(datetime(2024, 1, 1, tzinfo=timezone(timedelta(hours=1))))), TypeError,
         "argument 'rows': item [1000][10]: expected a datetime without tzinfo"),
        (lambda s: s.write_rows(with_bad("\ud800")), UnicodeEncodeError, "surrogates"),
        (lambda s: s.write_rows(BIG[:5] + ["abc"] + BIG), TypeError,
         "argument 'rows': item [5]: expected an iterable other than str, got str"),
        (lambda s: s.write_rows(BIG[:5] + [7]), TypeError, "argument 'rows': item [5]: expected an iterable, got int"),
        (lambda s: s.write_rows("abc"), TypeError, "argument 'rows': expected an iterable other than str, got str"),
        (lambda s: s.write_rows(5), TypeError, "argument 'rows': expected an iterable, got int"),
        (lambda s: s.write_rows(BIG, start_row=-1), OverflowError, "argument 'start_row'"),
        (lambda s: s.write_rows(BIG, start_col=U16 + 1), OverflowError, "argument 'start_col'"),
        (lambda s: s.write_rows(BIG, start_row=None), TypeError, "argument 'start_row'"),
        (lambda s: s.write_rows(BIG, start_row=U32 - 1000), OverflowError,
         "argument 'rows': item [1001][0]: row 4294967296 is out of range for an unsigned 32-bit integer"),
        (lambda s: s.write_rows(BIG, start_col=U16 - 18), OverflowError,
         "argument 'rows': item [0][19]: column 65536 is out of range for an unsigned 16-bit integer"),
        (lambda s: s.write_rows(BIG[:3] + [[None] * (U16 + 1)]), OverflowError, "item [3][65535]: column 65536"),
        (lambda s: s.append(["a", {}, "b"]), TypeError, "argument 'values': item [1]: expected str"),
        (lambda s: s.append("abc"), TypeError, "argument 'values': expected an iterable other than str, got str"),
        (lambda s: s.append(None), TypeError, "argument 'values': expected an iterable, got NoneType"),
        (lambda s: s.append(["x"] * (U16 + 1)), OverflowError, "argument 'values': item [65535]: column 65536"),
    ],
)
def test_failures_write_nothing(call, error, message):
    book, sheet = new_sheet()
    sheet.write_rows([["before", 1], [None, 2.5]], start_row=3)
    keep = sheet.cell(3, 1)
    before = book.to_json()
    with pytest.raises(error) as info:
        call(sheet)
    assert message in str(info.value)
    assert book.to_json() == before
    assert keep.value == "before" and sheet.max_row == 4


def test_rows_at_the_limits():
    book, sheet = new_sheet()
    sheet.write_rows([["last"]], start_row=U32, start_col=U16)
    assert [(c.row, c.column) for c in sheet.cells] == [(U32, U16)]
    sheet.write_rows([[], []], start_row=U32)  # empty rows hold no position
    with pytest.raises(OverflowError, match=r"argument 'values': row 4294967296 is out of range"):
        sheet.append(["x"])
    with pytest.raises(OverflowError, match=r"argument 'values': row 4294967296 is out of range"):
        sheet.append([None, None])  # a blank row still needs a row
    assert sheet.max_row == U32 and len(sheet.cells) == 1


def test_iterator_failure_propagates_unchanged(sheet):
    def rows():
        yield ["a"]
        raise KeyError("cursor closed")

    with pytest.raises(KeyError, match="cursor closed"):
        sheet.write_rows(rows())
    assert sheet.cells == []


def test_bulk_write_returns_none_and_makes_no_cells(sheet):
    assert sheet.write_rows([["a"]]) is None
    assert sheet.append(["b"]) is None


def test_rewriting_a_large_block_updates_the_same_cells():
    book, sheet = new_sheet()
    sheet.write_rows(BIG)
    handle = sheet.cell(1000, 10)
    shifted = [[f"w{c}" for c in range(25)] for _ in range(2500)]
    sheet.write_rows(shifted)
    fresh_book, fresh = new_sheet()
    fresh.write_rows(BIG)
    fresh.write_rows(shifted)
    assert handle.value == "w9" and sheet.cell(1000, 10).value == "w9"
    assert book.to_json() == fresh_book.to_json()
    assert len(sheet.cells) == 2500 * 25 and sheet.max_row == 2500
