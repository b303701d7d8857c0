"""Cell handles: fields, typed setters, conversions, errors and liveness."""

import datetime as dt
import json

import numpy as np
import pytest

import tabulon
from tabulon import Book, Cell


@pytest.fixture
def book():
    return Book()


@pytest.fixture
def sheet(book):
    return book.add_sheet("S")


@pytest.fixture
def cell(sheet):
    return sheet.cell(2, 28)


def state(cell):
    return (cell.value, cell.data_type, cell.formula, cell.style, cell.hidden_value,
            cell.is_formula, cell.is_value_bool, cell.is_value_numeric,
            cell.is_value_integer, cell.is_value_datetime, cell.is_value_empty)


PREDICATES = ("is_value_bool", "is_value_numeric", "is_value_integer", "is_value_datetime",
              "is_value_empty")


def only_predicate(cell, name):
    return {p: getattr(cell, p) for p in PREDICATES} == {p: p == name for p in PREDICATES}


def test_new_cell_fields(cell):
    assert (cell.row, cell.column, cell.letter) == (2, 28, "AB2")
    assert (cell.value, cell.data_type) == ("", "")
    assert (cell.formula, cell.style, cell.hidden_value) == (None, None, None)
    assert cell.is_formula is False
    assert only_predicate(cell, "is_value_empty")
    assert repr(cell) == "Cell, Coords: Coordinate { row: 2, column: 28 }"


@pytest.mark.parametrize("row, col, letter", [
    (5, 0, "5"), (0, 1, "A0"), (1, 16384, "XFD1"), (4294967295, 65535, "CRXO4294967295"),
])
def test_letter_and_repr_at_extreme_coordinates(sheet, row, col, letter):
    c = sheet.cell(row, col)
    assert c.letter == letter
    assert (c.row, c.column) == (row, col)
    assert repr(c) == f"Cell, Coords: Coordinate {{ row: {row}, column: {col} }}"


@pytest.mark.parametrize("text, value, data_type, predicate", [
    ("3.50", "3.5", "n", "is_value_numeric"),
    ("3", "3", "n", "is_value_integer"),
    ("-0", "0", "n", "is_value_integer"),
    ("2147483648", "2147483648", "n", "is_value_numeric"),
    ("1e400", "inf", "n", "is_value_numeric"),
    ("TRUE", "true", "b", "is_value_bool"),
    ("faLse", "false", "b", "is_value_bool"),
    (" TRUE", " TRUE", "s", None),
    ("", "", "", "is_value_empty"),
    ("2024-01-31 08:05:09", "2024-01-31 08:05:09", "d", "is_value_datetime"),
    ("2024-02-30 00:00:00", "2024-02-30 00:00:00", "s", None),
    ("1,5", "1,5", "s", None),
    ("Привет", "Привет", "s", None),
    ("a\x00b", "a\x00b", "s", None),
])
def test_value_setter_parses_text(cell, text, value, data_type, predicate):
    cell.formula = "=1"
    cell.value = text
    assert (cell.value, cell.data_type, cell.formula, cell.is_formula) == (value, data_type, None, False)
    assert only_predicate(cell, predicate)


class FloatLike:
    def __float__(self):
        return 2.25


class IndexLike:
    def __index__(self):
        return 7


class MyDateTime(dt.datetime):
    pass


@pytest.mark.parametrize("method, arg, value, data_type, predicate", [
    ("set_value_number", 3, "3", "n", "is_value_numeric"),
    ("set_value_number", 2.5, "2.5", "n", "is_value_numeric"),
    ("set_value_number", -0.0, "-0", "n", "is_value_numeric"),
    ("set_value_number", 0.1 + 0.2, "0.30000000000000004", "n", "is_value_numeric"),
    ("set_value_number", float("nan"), "NaN", "n", "is_value_numeric"),
    ("set_value_number", float("-inf"), "-inf", "n", "is_value_numeric"),
    ("set_value_number", True, "1", "n", "is_value_numeric"),
    ("set_value_number", 2**53 + 1, "9007199254740992", "n", "is_value_numeric"),
    ("set_value_number", FloatLike(), "2.25", "n", "is_value_numeric"),
    ("set_value_number", IndexLike(), "7", "n", "is_value_numeric"),
    ("set_value_number", np.float32(0.5), "0.5", "n", "is_value_numeric"),
    ("set_value_integer", 3, "3", "n", "is_value_integer"),
    ("set_value_integer", True, "1", "n", "is_value_integer"),
    ("set_value_integer", -2147483648, "-2147483648", "n", "is_value_integer"),
    ("set_value_integer", 2147483647, "2147483647", "n", "is_value_integer"),
    ("set_value_integer", IndexLike(), "7", "n", "is_value_integer"),
    ("set_value_integer", np.int64(-5), "-5", "n", "is_value_integer"),
    ("set_value_bool", True, "true", "b", "is_value_bool"),
    ("set_value_bool", False, "false", "b", "is_value_bool"),
    ("set_value_bool", np.bool_(True), "true", "b", "is_value_bool"),
    ("set_value_bool", np.False_, "false", "b", "is_value_bool"),
    ("set_value_datetime", dt.datetime(2024, 1, 31, 8, 5, 9), "2024-01-31 08:05:09", "d",
     "is_value_datetime"),
    ("set_value_datetime", dt.datetime(2024, 1, 31, 8, 5, 9, 250000), "2024-01-31 08:05:09.250", "d",
     "is_value_datetime"),
    ("set_value_datetime", dt.datetime(2024, 1, 31, 8, 5, 9, 123456), "2024-01-31 08:05:09.123456", "d",
     "is_value_datetime"),
    ("set_value_datetime", dt.datetime(2024, 1, 31, 8, 5, 9, 1), "2024-01-31 08:05:09.000001", "d",
     "is_value_datetime"),
    ("set_value_datetime", dt.datetime(1, 1, 1), "0001-01-01 00:00:00", "d", "is_value_datetime"),
    ("set_value_datetime", dt.datetime(9999, 12, 31, 23, 59, 59, 999999), "9999-12-31 23:59:59.999999",
     "d", "is_value_datetime"),
    ("set_value_datetime", dt.datetime(2024, 3, 5, 14, 7, tzinfo=None, fold=1), "2024-03-05 14:07:00",
     "d", "is_value_datetime"),
    ("set_value_datetime", MyDateTime(2020, 2, 29, 23, 0), "2020-02-29 23:00:00", "d",
     "is_value_datetime"),
])
def test_typed_setters(cell, method, arg, value, data_type, predicate):
    cell.style = "keep"
    cell.hidden_value = "kept"
    cell.formula = "=A1"
    assert getattr(cell, method)(arg) is None
    assert (cell.value, cell.data_type) == (value, data_type)
    assert (cell.formula, cell.is_formula) == (None, False)
    assert (cell.style, cell.hidden_value) == ("keep", "kept")
    assert only_predicate(cell, predicate)


def test_typed_setters_accept_keyword(cell):
    cell.set_value_number(value=1.5)
    assert cell.value == "1.5"
    cell.set_value_integer(value=4)
    cell.set_value_bool(value=True)
    cell.set_value_datetime(value=dt.datetime(2024, 1, 1))
    assert cell.value == "2024-01-01 00:00:00"


class BadFloat:
    def __float__(self):
        raise ZeroDivisionError("from __float__")


UTC = dt.timezone.utc


@pytest.mark.parametrize("method, arg, exc, match", [
    ("set_value_number", "1.5", TypeError, r"^argument 'value': "),
    ("set_value_number", None, TypeError, r"^argument 'value': "),
    ("set_value_number", 10**400, OverflowError, None),
    ("set_value_number", BadFloat(), ZeroDivisionError, r"^from __float__$"),
    ("set_value_integer", 1.5, TypeError, r"^argument 'value': "),
    ("set_value_integer", "1", TypeError, r"^argument 'value': "),
    ("set_value_integer", np.float64(2.0), TypeError, r"^argument 'value': "),
    ("set_value_integer", 2147483648, OverflowError, None),
    ("set_value_integer", -2147483649, OverflowError, None),
    ("set_value_integer", 10**30, OverflowError, None),
    ("set_value_bool", 1, TypeError, r"^argument 'value': "),
    ("set_value_bool", 0, TypeError, r"^argument 'value': "),
    ("set_value_bool", None, TypeError, r"^argument 'value': "),
    ("set_value_bool", "true", TypeError, r"^argument 'value': "),
    ("set_value_bool", np.int8(1), TypeError, r"^argument 'value': "),
    ("set_value_bool", np.array(True), TypeError, r"^argument 'value': "),
    ("set_value_datetime", dt.date(2024, 1, 1), TypeError, r"^argument 'value': "),
    ("set_value_datetime", "2024-01-01 00:00:00", TypeError, r"^argument 'value': "),
    ("set_value_datetime", None, TypeError, r"^argument 'value': "),
    ("set_value_datetime", dt.datetime(2024, 1, 1, tzinfo=UTC), TypeError,
     r"^argument 'value': expected a datetime without tzinfo$"),
    ("set_value_datetime", dt.datetime(2024, 1, 1, tzinfo=dt.timezone(dt.timedelta(hours=3))), TypeError,
     r"^argument 'value': expected a datetime without tzinfo$"),
])
def test_typed_setter_errors_change_nothing(sheet, book, cell, method, arg, exc, match):
    cell.value = "5"
    cell.formula = "=B1"
    before, exported = state(cell), book.to_json()
    with pytest.raises(exc, match=match):
        getattr(cell, method)(arg)
    assert state(cell) == before
    assert book.to_json() == exported


@pytest.mark.parametrize("args, kwargs", [((), {}), ((1, 2), {}), ((), {"val": 1}), ((1,), {"value": 1})])
def test_typed_setter_argument_count(cell, args, kwargs):
    with pytest.raises(TypeError):
        cell.set_value_integer(*args, **kwargs)


@pytest.mark.parametrize("prop", ["value", "formula", "style", "hidden_value"])
@pytest.mark.parametrize("bad, exc, match", [
    (5, TypeError, r"^argument 'value': "),
    (None, TypeError, r"^argument 'value': "),
    (b"x", TypeError, r"^argument 'value': "),
    ("a\ud800b", UnicodeEncodeError, None),
])
def test_text_property_setters_refuse_non_text(book, cell, prop, bad, exc, match):
    cell.value = "5"
    cell.formula = "=1"
    cell.style = "s"
    cell.hidden_value = "h"
    before, exported = state(cell), book.to_json()
    with pytest.raises(exc, match=match):
        setattr(cell, prop, bad)
    assert state(cell) == before
    assert book.to_json() == exported


@pytest.mark.parametrize("prop", ["value", "formula", "style", "hidden_value"])
def test_deleting_a_property_raises(cell, prop):
    cell.style = "s"
    with pytest.raises(AttributeError):
        delattr(cell, prop)
    assert cell.style == "s"


@pytest.mark.parametrize("prop", ["row", "column", "letter", "data_type", "is_formula", "is_value_bool",
                                  "is_value_numeric", "is_value_integer", "is_value_datetime",
                                  "is_value_empty"])
def test_read_only_properties(cell, prop):
    with pytest.raises(AttributeError):
        setattr(cell, prop, getattr(cell, prop))


def test_formula_keeps_value_until_next_value(cell):
    cell.value = "5"
    cell.formula = "=A1+1"
    assert (cell.data_type, cell.is_formula, cell.value, cell.formula) == ("f", True, "5", "=A1+1")
    assert cell.is_value_integer
    cell.formula = ""  # stored as given, without a check
    assert (cell.formula, cell.data_type, cell.is_formula) == ("", "f", True)
    cell.set_value_bool(False)
    assert (cell.formula, cell.data_type, cell.is_formula, cell.value) == (None, "b", False, "false")


def test_style_and_hidden_value_are_replaced_never_removed(cell):
    cell.style = "s1"
    cell.style = "s2"
    cell.hidden_value = "h1"
    cell.value = "x"
    cell.formula = "=1"
    assert (cell.style, cell.hidden_value) == ("s2", "h1")
    assert (cell.value, cell.data_type) == ("x", "f")


def test_text_round_trips_unchanged(cell):
    text = "line1\nline2\t\"quoted\" \\ Ünïcödé 🎉"
    for prop in ("value", "formula", "style", "hidden_value"):
        setattr(cell, prop, text)
        assert getattr(cell, prop) == text


def test_cell_fields_in_export(book, sheet):
    c = sheet.cell(1, 2)
    c.set_value_datetime(dt.datetime(2024, 3, 5, 14, 7, 0, 500000))
    c.style = "st"
    c.hidden_value = "hv"
    d = sheet.cell(1, 1)
    d.set_value_number(3)
    e = sheet.cell(1, 3)
    e.set_value_integer(3)
    f = sheet.cell(1, 4)
    f.set_value_number(float("nan"))
    cells = book.to_dict()["sheets"][0]["cells"]
    assert cells == [
        {"row": 1, "column": 1, "value": 3.0, "data_type": "n"},
        {"row": 1, "column": 2, "value": "2024-03-05T14:07:00.500", "data_type": "d", "style_id": "st",
         "hidden_value": "hv"},
        {"row": 1, "column": 3, "value": 3, "data_type": "n"},
        {"row": 1, "column": 4, "value": None, "data_type": "n"},
    ]
    assert '"value":3.0,' in book.to_json() and '"value":3,' in book.to_json()


def test_handles_are_distinct_and_live(sheet):
    a = sheet.cell(1, 1)
    b = sheet.cell(1, 1)
    assert a is not b and a != b
    assert len({a, b}) == 2
    a.value = "x"
    assert b.value == "x"
    sheet.cell(1, 1, "12")
    assert (a.value, a.data_type) == ("12", "n")
    assert sheet.get_value_cell(1, 1) == "12"
    assert len(sheet.cells) == 1


def test_cell_moved_by_a_deletion_reports_its_new_coordinate(sheet):
    moved = sheet.cell(5, 4, "moved")
    sheet.delete_cols(2, 1)
    sheet.delete_rows(1, 2)
    assert (moved.row, moved.column, moved.letter) == (3, 3, "C3")
    assert repr(moved) == "Cell, Coords: Coordinate { row: 3, column: 3 }"
    moved.value = "again"
    assert sheet.get_value_cell(3, 3) == "again"


def test_cell_kept_after_its_column_was_deleted(book, sheet):
    gone = sheet.cell(1, 2, "old")
    sheet.cell(1, 3, "right")
    sheet.delete_cols(2, 1)
    assert (gone.row, gone.column, gone.value) == (1, 2, "old")
    gone.value = "detached"
    gone.formula = "=X"
    assert (gone.value, gone.data_type) == ("detached", "f")
    assert sheet.get_value_cell(1, 2) == "right"
    assert "detached" not in book.to_json()
    sheet.delete_cols(1, 5)
    assert (gone.row, gone.column) == (1, 2)


def test_cell_outlives_its_book(sheet):
    c = sheet.cell(1, 1, "alive")
    del sheet
    import gc
    gc.collect()
    assert c.value == "alive"
    c.set_value_integer(9)
    assert c.value == "9"


def test_cell_cannot_be_created_or_subclassed():
    with pytest.raises(TypeError):
        Cell()
    with pytest.raises(TypeError):
        type("Sub", (Cell,), {})
    assert Cell.__module__ == "tabulon"
    assert tabulon.Cell is Cell


@pytest.mark.parametrize("method", ["set_value_number", "set_value_integer", "set_value_bool",
                                    "set_value_datetime"])
def test_method_docstrings_are_text_signatures(method):
    assert getattr(Cell, method).__doc__ is None
    assert getattr(Cell, method).__text_signature__ == "($self, value)"


def test_properties_have_no_docstring():
    for name in ("row", "column", "letter", "value", "formula", "style", "data_type", "hidden_value",
                 "is_formula", "is_value_bool", "is_value_numeric", "is_value_integer",
                 "is_value_datetime", "is_value_empty"):
        assert getattr(Cell, name).__doc__ is None, name


def test_export_reflects_typed_values(book, sheet):
    sheet.cell(1, 1).set_value_bool(True)
    sheet.cell(1, 2).set_value_integer(-7)
    doc = json.loads(book.to_json())
    assert [c["value"] for c in doc["sheets"][0]["cells"]] == [True, -7]
