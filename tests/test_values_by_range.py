"""get_values_by_range on Sheet and ReadableSheet: rows of typed values, the counterpart of
write_rows, the same from a writable sheet, a snapshot of Python sources and a file."""

import io
from datetime import datetime

import pytest

import tabulon
from tabulon.readable import Finder

from readable_sources import cell_dict, readable_sheet

ROWS = [
    ["Region", "Sales", "Share", "Final", "Updated"],
    ["North", 1250, 0.25, True, datetime(2024, 3, 5, 14, 7, 30)],
    [None, -7, 5e9, False, None],
    ["x" * 40, None, None, None, "2024-03-05 10:00:00"],
]
# What reading gives back: a text typed as a date-time is parsed by write_rows.
EXPECTED = [row[:] for row in ROWS]
EXPECTED[3][4] = datetime(2024, 3, 5, 10)


def written(start_row=1, start_col=1, rows=ROWS):
    book = tabulon.Book()
    sheet = book.add_sheet("S")
    sheet.write_rows(rows, start_row=start_row, start_col=start_col)
    return book, sheet


def from_file(book):
    out = io.BytesIO()
    book.to_xlsx(out)
    return Finder.from_xlsx(out.getvalue()).sheets[0]


def sheets_holding(start_row=1, start_col=1, rows=ROWS):
    """The same cells as a writable sheet and as the snapshot read from its file."""
    book, sheet = written(start_row, start_col, rows)
    return [sheet, from_file(book)]


@pytest.mark.parametrize("which", ["sheet", "file"])
def test_rows_come_back_typed_as_written(which):
    sheet = sheets_holding()[0 if which == "sheet" else 1]
    values = sheet.get_values_by_range()
    assert values == EXPECTED
    assert [type(v) for v in values[1]] == [str, int, float, bool, datetime]
    assert type(values[2][2]) is float and type(values[2][1]) is int


@pytest.mark.parametrize("which", [0, 1])
@pytest.mark.parametrize(("bounds", "expected"), [
    # defaults start at row 1, column 1: leading empty rows and columns are kept as None
    ({}, [[None] * 6] + [[None] + row for row in EXPECTED]),
    ({"start_row": 2, "start_col": 2}, EXPECTED),
    ({"start_row": 3, "end_row": 3, "start_col": 3, "end_col": 4}, [[1250, 0.25]]),
    # the rectangle ends at the last row and column holding a cell inside the bounds
    ({"start_row": 4, "start_col": 2, "end_col": 3}, [[None, -7], ["x" * 40, None]]),
    ({"start_row": 5, "start_col": 6}, [[datetime(2024, 3, 5, 10)]]),
    ({"start_row": 5, "start_col": 4}, [[None, None, datetime(2024, 3, 5, 10)]]),
    ({"start_row": 6}, []),
    ({"start_row": 4, "end_row": 3}, []),
    ({"start_col": 7}, []),
])
def test_bounds_as_get_cells_by_range(which, bounds, expected):
    sheet = sheets_holding(start_row=2, start_col=2)[which]
    assert sheet.get_values_by_range(**bounds) == expected


def test_rows_written_back_give_the_same_cells():
    book, sheet = written(start_row=3, start_col=2)
    copy = book.add_sheet("Copy")
    copy.write_rows(sheet.get_values_by_range(start_row=3, start_col=2), start_row=3, start_col=2)
    assert copy.get_values_by_range() == sheet.get_values_by_range()
    assert [(c.row, c.column, c.value) for c in copy.cells] == [(c.row, c.column, c.value) for c in sheet.cells]


def test_formula_cells_give_their_cached_value():
    book = tabulon.Book()
    sheet = book.add_sheet("S")
    sheet.cell(1, 1, "12.5").formula = "=B1*5"
    sheet.cell(1, 2, "x").formula = "=C1"
    assert sheet.get_values_by_range() == [[12.5, "x"]]
    assert from_file(book).get_values_by_range() == [[12.5, "x"]]


def test_snapshot_of_sources_and_its_row_zero():
    sheet = readable_sheet([cell_dict(0, 2, "top"), cell_dict(2, 1, "1.5", "n"), cell_dict(2, 3, "TRUE", "s")])
    assert sheet.get_values_by_range() == [[None, None, None], [1.5, None, "TRUE"]]
    assert sheet.get_values_by_range(start_row=0) == [[None, "top", None], [None, None, None], [1.5, None, "TRUE"]]


@pytest.mark.parametrize("which", [0, 1])
def test_a_sparse_range_too_large_for_lists_is_refused(which):
    rows = [["a"]] + [[]] * 1_000_000 + [[None] * 299 + ["z"]]
    sheet = sheets_holding(rows=rows)[which]
    with pytest.raises(MemoryError, match="1000002 rows of 300 values"):
        sheet.get_values_by_range()
    assert sheet.get_values_by_range(end_row=2) == [["a"]]


@pytest.mark.parametrize("which", [0, 1])
@pytest.mark.parametrize(("bounds", "error"), [
    ({"start_row": -1}, OverflowError),
    ({"end_col": 65536}, OverflowError),
    ({"start_col": "A"}, TypeError),
    ({"end_row": 1.0}, TypeError),
])
def test_bad_bounds_name_their_parameter(which, bounds, error):
    sheet = sheets_holding()[which]
    name = next(iter(bounds))
    with pytest.raises(error, match=f"'{name}'"):
        sheet.get_values_by_range(**bounds)
