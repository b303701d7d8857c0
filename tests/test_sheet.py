"""Sheet handles: cells, dimensions, merges, comments, deletions, errors and claims."""

import gc
import math

import numpy as np
import pytest

from tabulon import Book, Cell, Comment, Sheet


@pytest.fixture
def book():
    return Book()


@pytest.fixture
def sheet(book):
    return book.add_sheet("Report")


def coords(cells):
    return [(c.row, c.column) for c in cells]


def test_new_sheet(sheet):
    assert (sheet.name, sheet.max_row, sheet.max_column) == ("Report", 0, 0)
    assert (sheet.cells, sheet.merge_cells, sheet.comments) == ([], [], [])
    assert sheet.get_value_cell(1, 1) == ""
    assert sheet.get_height_by_row(1) == 20.0 and type(sheet.get_height_by_row(1)) is float
    assert sheet.get_width_by_column(1) == 22.5
    assert sheet.get_hidden_by_row(1) is False and sheet.get_hidden_by_column(1) is False
    assert repr(sheet) == "Sheet (Report) cells: 0"
    assert sheet.cells == []  # queries create nothing


def test_cell_creates_and_fetches(sheet):
    c = sheet.cell(3, 2)
    assert isinstance(c, Cell) and (c.row, c.column, c.value, c.data_type) == (3, 2, "", "")
    assert (sheet.max_row, sheet.max_column) == (3, 2)
    assert repr(sheet).endswith("cells: 1")
    assert sheet.get_value_cell(3, 2) == ""

    c = sheet.cell(1, 1, "12")
    assert (c.value, c.data_type) == ("12", "n")
    assert sheet.cell(1, 1).value == "12"
    assert sheet.cell(1, 1, None).value == "12"
    c.formula = "=A2"
    sheet.cell(1, 1, "")
    assert (c.value, c.data_type, c.formula) == ("", "", None)
    assert sheet.cell(row=4, col=5, value="x").value == "x"
    assert coords(sheet.cells) == [(1, 1), (3, 2), (4, 5)]


def test_cells_are_listed_by_row_then_column(sheet):
    for r, c in [(5, 1), (1, 2), (1, 1), (2, 65535), (2, 0), (0, 7)]:
        sheet.cell(r, c, f"{r}.{c}")
    assert coords(sheet.cells) == [(0, 7), (1, 1), (1, 2), (2, 0), (2, 65535), (5, 1)]
    assert (sheet.max_row, sheet.max_column) == (5, 65535)
    assert [c.value for c in sheet.cells][:2] == ["0.7", "1.1"]


def test_max_row_and_column_ignore_everything_but_cells(sheet):
    sheet.set_height_row(100, 5.0)
    sheet.set_width_column(100, 5.0)
    sheet.add_merge_cells(1, 200, 1, 200)
    sheet.add_comment(300, 300, "t", "a")
    assert (sheet.max_row, sheet.max_column) == (0, 0)
    sheet.cell(4294967295, 1)
    assert sheet.max_row == 4294967295


def test_name(book, sheet):
    sheet.name = ""
    assert repr(sheet) == "Sheet () cells: 0"
    sheet.name = "Über"
    assert book.sheets[0].name == "Über"
    assert book.get_sheet_name("Über") is not None


def test_dimensions(sheet):
    sheet.set_height_row(5, 30)
    assert sheet.get_height_by_row(5) == 30.0 and type(sheet.get_height_by_row(5)) is float
    sheet.set_hidden_row(7, True)
    assert (sheet.get_height_by_row(7), sheet.get_hidden_by_row(7)) == (20.0, True)
    sheet.set_height_row(7, 30.5)
    assert (sheet.get_height_by_row(7), sheet.get_hidden_by_row(7)) == (30.5, True)
    sheet.set_hidden_row(7, np.False_)
    assert sheet.get_hidden_by_row(7) is False

    sheet.set_width_column(3, -1)
    sheet.set_hidden_column(3, np.bool_(True))
    assert (sheet.get_width_by_column(3), sheet.get_hidden_by_column(3)) == (-1.0, True)
    sheet.set_width_column(4, float("nan"))
    assert math.isnan(sheet.get_width_by_column(4))
    sheet.set_width_column(col_num=5, val=np.float32(1.5))
    assert sheet.get_width_by_column(5) == 1.5
    assert (sheet.get_height_by_row(8), sheet.get_width_by_column(6)) == (20.0, 22.5)


def test_dimensions_in_export(book, sheet):
    sheet.set_height_row(12, 30)
    sheet.set_hidden_column(2, True)
    dims = book.to_dict()["sheets"][0]
    assert dims["row_dimensions"] == {"rows": {"12": {"row_num": 12, "height": 30.0, "hidden": False}},
                                      "default_height": 20.0}
    assert dims["column_dimensions"] == {"columns": {"2": {"col_num": 2, "width": 22.5, "hidden": True}},
                                         "default_width": 22.5}


def test_merge_cells(sheet):
    sheet.add_merge_cells(1, 2, 1, 3)
    sheet.add_merge_cells(5, 2, 4, 1)
    sheet.add_merge_cells(start_row=5, end_row=2, start_col=4, end_col=1)
    sheet.add_merge_cells(4294967295, 0, 65535, 0)
    assert sheet.merge_cells == [(1, 2, 1, 3), (5, 2, 4, 1), (5, 2, 4, 1), (4294967295, 0, 65535, 0)]
    assert all(type(m) is tuple for m in sheet.merge_cells)


def test_add_comment(sheet):
    assert sheet.add_comment(2, 3, "note", "me") is None
    sheet.add_comment(row=2, col=3, text="second", author="you")
    c = sheet.comments
    assert all(isinstance(x, Comment) for x in c)
    assert [(x.coordinate, x.text, x.author) for x in c] == [((2, 3), "note", "me"), ((2, 3), "second", "you")]
    assert sheet.cells == []  # a comment needs no cell


def test_delete_cols(sheet):
    for col in (1, 2, 3, 5):
        sheet.cell(1, col, f"c{col}")
    third = sheet.cell(1, 3)
    sheet.delete_cols(2, 1)
    assert coords(sheet.cells) == [(1, 1), (1, 2), (1, 4)]
    assert sheet.get_value_cell(1, 2) == "c3"
    assert (third.row, third.column) == (1, 2)
    assert sheet.cell(1, 4).value == "c5"
    assert len(sheet.cells) == 3


def test_delete_rows_keeps_merges_comments_and_dimensions(book, sheet):
    for row in range(1, 6):
        sheet.cell(row, 1, f"r{row}")
    sheet.add_merge_cells(2, 3, 1, 1)
    sheet.add_comment(2, 1, "t", "a")
    sheet.set_height_row(2, 40)
    sheet.delete_rows(1, 2)
    assert [(c.row, c.value) for c in sheet.cells] == [(1, "r3"), (2, "r4"), (3, "r5")]
    assert sheet.merge_cells == [(2, 3, 1, 1)]
    assert sheet.comments[0].coordinate == (2, 1)
    assert sheet.get_height_by_row(2) == 40.0


@pytest.mark.parametrize("method, args", [
    ("delete_cols", (1, 0)), ("delete_rows", (1, 0)), ("delete_cols", (99, 5)), ("delete_rows", (99, 5)),
])
def test_deletions_that_change_nothing(book, sheet, method, args):
    for r, c in [(1, 1), (2, 3), (7, 4)]:
        sheet.cell(r, c, "v")
    before = book.to_json()
    getattr(sheet, method)(*args)
    assert book.to_json() == before


def test_deletions_reaching_past_the_last_column_and_row(sheet):
    sheet.cell(1, 65529, "keep")
    sheet.cell(1, 65530, "x")
    sheet.cell(1, 65535, "y")
    sheet.delete_cols(65530, 100)
    assert coords(sheet.cells) == [(1, 65529)]
    sheet.cell(4294967290, 1, "x")
    sheet.cell(4294967295, 2, "y")
    sheet.delete_rows(4294967290, 4294967295)
    assert coords(sheet.cells) == [(1, 65529)]


def test_get_cells_by_range(sheet):
    for r, c in [(2, 1), (1, 3), (1, 1), (3, 1), (0, 1), (1, 0), (1048577, 1), (1, 16385)]:
        sheet.cell(r, c)
    assert coords(sheet.get_cells_by_range(1, 2, 1, 3)) == [(1, 1), (1, 3), (2, 1)]
    assert coords(sheet.get_cells_by_range()) == [(1, 1), (1, 3), (2, 1), (3, 1)]
    assert coords(sheet.get_cells_by_range(None, None, 1, 1)) == [(1, 1), (2, 1), (3, 1)]
    assert coords(sheet.get_cells_by_range(start_col=3, end_col=3)) == [(1, 3)]
    assert coords(sheet.get_cells_by_range(0, 0, 0, 65535)) == [(0, 1)]
    assert coords(sheet.get_cells_by_range(1, 4294967295, 0, 0)) == [(1, 0)]
    assert coords(sheet.get_cells_by_range(1048577, None, 1, 1)) == []  # default end_row 1048576
    assert coords(sheet.get_cells_by_range(3, 2)) == []


def test_handles_are_distinct_and_live(book, sheet):
    other = book.sheets[0]
    assert other is not sheet and other != sheet and len({sheet, other}) == 2
    sheet.cell(1, 1, "x")
    other.name = "Renamed"
    assert (sheet.name, other.get_value_cell(1, 1)) == ("Renamed", "x")
    c = sheet.cells[0]
    c.value = "y"
    assert other.get_value_cell(1, 1) == "y"


def test_sheet_outlives_its_book(book):
    s = book.add_sheet("Kept")
    s.cell(1, 1, "v")
    del book
    gc.collect()
    s.cell(2, 2, "w")
    assert (s.name, [c.value for c in s.cells]) == ("Kept", ["v", "w"])


def test_sheet_cannot_be_created_or_subclassed():
    with pytest.raises(TypeError):
        Sheet()
    with pytest.raises(TypeError):
        type("Sub", (Sheet,), {})


@pytest.mark.parametrize("prop", ["max_row", "max_column", "cells", "merge_cells", "comments"])
def test_read_only_properties(sheet, prop):
    with pytest.raises(AttributeError):
        setattr(sheet, prop, getattr(sheet, prop))


def test_deleting_name_raises(sheet):
    with pytest.raises(AttributeError):
        del sheet.name
    assert sheet.name == "Report"


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def test_integers_accept_index_objects(sheet):
    c = sheet.cell(Index(2), Index(3), "x")
    assert (c.row, c.column) == (2, 3)
    assert sheet.get_value_cell(True, 1) == ""  # bool is an int


# Every failing call below must leave the book's export as it was.
BAD_CALLS = [
    ("cell", (1, 1, 12), TypeError, "value"),
    ("cell", (1, 1, b"x"), TypeError, "value"),
    ("cell", (-1, 1), OverflowError, "row"),
    ("cell", (4294967296, 1), OverflowError, "row"),
    ("cell", (1, 65536), OverflowError, "col"),
    ("cell", (1, -1), OverflowError, "col"),
    ("cell", (1.0, 1), TypeError, "row"),
    ("cell", ("1", 99999), TypeError, "row"),
    ("cell", (1, 1, "a\ud800"), UnicodeEncodeError, None),
    ("get_value_cell", (1, 65536), OverflowError, "col"),
    ("get_value_cell", (None, 1), TypeError, "row"),
    ("delete_cols", (65536, 1), OverflowError, "idx"),
    ("delete_cols", (1, 1.0), TypeError, "amount"),
    ("delete_cols", (1, -1), OverflowError, "amount"),
    ("delete_rows", (4294967296, 1), OverflowError, "idx"),
    ("delete_rows", ("1", 1), TypeError, "idx"),
    ("set_height_row", (1, "30"), TypeError, "val"),
    ("set_height_row", (1, None), TypeError, "val"),
    ("set_height_row", (1, 10**400), OverflowError, None),
    ("set_height_row", (-1, 1.0), OverflowError, "row_num"),
    ("set_hidden_row", (5, 1), TypeError, "val"),
    ("set_hidden_row", (5, None), TypeError, "val"),
    ("set_hidden_row", (5, np.int64(1)), TypeError, "val"),
    ("set_hidden_row", (4294967296, True), OverflowError, "row_num"),
    ("set_width_column", (65536, 1.0), OverflowError, "col_num"),
    ("set_width_column", (1, [1.0]), TypeError, "val"),
    ("set_hidden_column", (1, 0), TypeError, "val"),
    ("set_hidden_column", (1.5, True), TypeError, "col_num"),
    ("get_height_by_row", (-1,), OverflowError, "row_num"),
    ("get_hidden_by_row", ("1",), TypeError, "row_num"),
    ("get_width_by_column", (65536,), OverflowError, "col_num"),
    ("get_hidden_by_column", (1.5,), TypeError, "col_num"),
    ("add_merge_cells", (1, 2, 1, 65536), OverflowError, "end_col"),
    ("add_merge_cells", (1, 4294967296, 1, 1), OverflowError, "end_row"),
    ("add_merge_cells", (1, 2, "1", 1), TypeError, "start_col"),
    ("add_merge_cells", (None, 2, 1, 1), TypeError, "start_row"),
    ("add_comment", (1, 1, 5, "a"), TypeError, "text"),
    ("add_comment", (1, 1, "t", None), TypeError, "author"),
    ("add_comment", (4294967296, 1, "t", "a"), OverflowError, "row"),
    ("add_comment", (1, 65536, "t", "a"), OverflowError, "col"),
    ("add_comment", (1, 1, "t", "a\udc00"), UnicodeEncodeError, None),
    ("get_cells_by_range", (1.5,), TypeError, "start_row"),
    ("get_cells_by_range", (None, -1), OverflowError, "end_row"),
    ("get_cells_by_range", (None, None, 65536), OverflowError, "start_col"),
    ("get_cells_by_range", (None, None, None, "9"), TypeError, "end_col"),
]


@pytest.mark.parametrize("method, args, exc, param", BAD_CALLS,
                         ids=[f"{m}{a!r}" for m, a, _, _ in BAD_CALLS])
def test_bad_arguments_change_nothing(book, sheet, method, args, exc, param):
    sheet.cell(1, 1, "v").formula = "=1"
    sheet.set_hidden_row(5, True)
    sheet.add_merge_cells(1, 1, 1, 2)
    sheet.add_comment(1, 1, "t", "a")
    before = book.to_json()
    with pytest.raises(exc) as info:
        getattr(sheet, method)(*args)
    if exc is TypeError:
        assert str(info.value).startswith(f"argument '{param}': ")
    elif exc is OverflowError and param:
        assert param in str(info.value)
    assert book.to_json() == before
    assert repr(sheet) == "Sheet (Report) cells: 1"


@pytest.mark.parametrize("call", [
    lambda s: s.cell(1),
    lambda s: s.cell(1, 2, "x", 4),
    lambda s: s.cell(1, 2, bogus=1),
    lambda s: s.cell(1, 2, row=1),
    lambda s: s.add_comment(1, 2, "t"),
    lambda s: s.get_cells_by_range(1, 2, 3, 4, 5),
    lambda s: s.delete_rows(idx=1),
])
def test_wrong_argument_count(book, sheet, call):
    before = book.to_json()
    with pytest.raises(TypeError):
        call(sheet)
    assert book.to_json() == before


@pytest.mark.parametrize("bad, exc", [(5, TypeError), (None, TypeError), ("a\ud800", UnicodeEncodeError)])
def test_name_setter_refuses_non_text(sheet, bad, exc):
    with pytest.raises(exc) as info:
        sheet.name = bad
    if exc is TypeError:
        assert str(info.value).startswith("argument 'name': ")
    assert sheet.name == "Report"


class Reentrant:
    """An integer whose conversion runs Python code against a sheet handle."""

    def __init__(self, action):
        self.action = action

    def __index__(self):
        self.action()
        return 1


@pytest.mark.parametrize("method, make_args", [
    ("add_merge_cells", lambda r: (r, 1, 1, 1)),
    ("add_comment", lambda r: (1, r, "t", "a")),
])
@pytest.mark.parametrize("inner, message", [
    (lambda s: s.cell(9, 9), "Already mutably borrowed"),
    (lambda s: s.max_row, "Already mutably borrowed"),
    (lambda s: s.add_merge_cells(1, 1, 1, 1), "Already borrowed"),
])
def test_exclusive_claim_covers_argument_conversion(book, sheet, method, make_args, inner, message):
    before = book.to_json()
    with pytest.raises(RuntimeError, match=message):
        getattr(sheet, method)(*make_args(Reentrant(lambda: inner(sheet))))
    assert book.to_json() == before
    sheet.add_merge_cells(1, 1, 1, 1)  # the claim is released after the failure
    assert sheet.merge_cells == [(1, 1, 1, 1)]


def test_claims_are_per_handle(book, sheet):
    other = book.sheets[0]
    sheet.add_merge_cells(Reentrant(lambda: other.cell(9, 9, "inner")), 1, 1, 1)
    assert sheet.merge_cells == [(1, 1, 1, 1)]
    assert sheet.get_value_cell(9, 9) == "inner"


def test_shared_claims_allow_reentrant_queries(sheet):
    c = sheet.cell(Reentrant(lambda: sheet.cell(5, 5, "nested")), 2)
    assert (c.row, c.column) == (1, 2)
    assert sheet.get_value_cell(5, 5) == "nested"


SIGNATURES = {
    "add_merge_cells": "($self, start_row, end_row, start_col, end_col)",
    "add_comment": "($self, row, col, text, author)",
    "cell": "($self, row, col, value=None)",
    "get_value_cell": "($self, row, col)",
    "delete_cols": "($self, idx, amount)",
    "delete_rows": "($self, idx, amount)",
    "set_height_row": "($self, row_num, val)",
    "set_hidden_row": "($self, row_num, val)",
    "set_width_column": "($self, col_num, val)",
    "set_hidden_column": "($self, col_num, val)",
    "get_height_by_row": "($self, row_num)",
    "get_hidden_by_row": "($self, row_num)",
    "get_width_by_column": "($self, col_num)",
    "get_hidden_by_column": "($self, col_num)",
    "get_cells_by_range": "($self, start_row=None, end_row=None, start_col=None, end_col=None)",
}


@pytest.mark.parametrize("method, signature", SIGNATURES.items())
def test_text_signatures(method, signature):
    assert getattr(Sheet, method).__text_signature__ == signature
    assert getattr(Sheet, method).__doc__ is None


def test_properties_have_no_docstring():
    for name in ("name", "max_row", "max_column", "cells", "merge_cells", "comments"):
        assert getattr(Sheet, name).__doc__ is None
