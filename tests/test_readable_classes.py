"""ReadableSheet and ReadableCell: the read-only handles on snapshots."""

import gc

import pytest

from tabulon import readable
from tabulon.readable import Finder, ReadableCell, ReadableSheet

import stubs
from readable_sources import cell_dict, coords, one_cell, readable_sheet, sheet_dict

CELL_GETTERS = ["row", "column", "letter", "value", "formula", "style", "data_type", "is_formula",
                "is_value_bool", "is_value_numeric", "is_value_integer", "is_value_datetime",
                "is_value_empty"]

# ReadableSheet's public methods in class order with their parameters, as the stub
# declares them (the pickling dunders are checked with pickling).
SHEET_METHODS = [(node.name, stubs.parameter_text(node, drop_first=True))
                 for node in stubs.methods("tabulon.readable", "ReadableSheet") if not node.name.startswith("_")]


def public_members(cls):
    return [name for name in vars(cls) if not name.startswith("_")]


# --- the classes ------------------------------------------------------------------------

@pytest.mark.parametrize("cls", [ReadableSheet, ReadableCell])
def test_classes_cannot_be_created_or_subclassed(cls):
    assert cls.__module__ == "tabulon.readable"
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_members_in_class_order_with_signatures():
    assert public_members(ReadableCell) == CELL_GETTERS
    members = public_members(ReadableSheet)
    assert [m for m in members if not callable(getattr(ReadableSheet, m))] == [
        "name", "max_row", "max_column", "cells", "merge_cells", "sheet_state", "default_row_height",
        "default_column_width", "freeze_panes", "split_panes", "autofilter", "hyperlinks", "images",
        "conditional_formats", "data_validations", "tables", "comments"]
    assert [m for m in members if callable(getattr(ReadableSheet, m))] == [name for name, _ in SHEET_METHODS]
    for name, params in SHEET_METHODS:
        method = getattr(ReadableSheet, name)
        assert method.__text_signature__ == f"($self, {params})"
        assert method.__doc__ is None
    for name in CELL_GETTERS:
        assert getattr(ReadableCell, name).__doc__ is None


def test_handles_use_identity_semantics_and_nothing_else():
    finder = Finder([sheet_dict("S", [cell_dict(1, 1, "x")])])
    a, b = finder.sheets[0], finder.sheets[0]
    assert a is not b and a != b and not (a == b)
    assert len({a, b, hash(a)}) == 3
    c1, c2 = a.cells[0], b.cells[0]
    assert c1 != c2 and c1.value == c2.value
    for obj in (a, c1):
        with pytest.raises(TypeError):
            len(obj)
        with pytest.raises(TypeError):
            iter(obj)
        with pytest.raises(TypeError):
            obj < obj


def test_getters_are_read_only():
    sheet = readable_sheet([cell_dict(1, 1, "x")])
    cell = sheet.cells[0]
    for obj, name in [(cell, "value"), (cell, "row"), (cell, "formula"), (sheet, "name"), (sheet, "cells")]:
        with pytest.raises(AttributeError):
            setattr(obj, name, "y")
        with pytest.raises(AttributeError):
            delattr(obj, name)
    assert not hasattr(cell, "hidden_value")
    assert not hasattr(cell, "set_value")


def test_descriptors_refuse_a_foreign_self():
    cell = one_cell("x")
    with pytest.raises(TypeError):
        ReadableSheet.get_value_cell(cell, 1, 1)
    with pytest.raises(TypeError):
        ReadableSheet.name.__get__(cell)
    with pytest.raises(TypeError):
        ReadableCell.value.__get__(object())


# --- ReadableCell -----------------------------------------------------------------------

def test_cell_getters():
    cell = one_cell("12.5", "n", "=A1*2", row=3, column=2)
    assert [getattr(cell, name) for name in CELL_GETTERS] == [
        3, 2, "B3", "12.5", "=A1*2", None, "n", False, False, True, False, False, False]
    assert [type(getattr(cell, name)) for name in CELL_GETTERS[:4]] == [int, int, str, str]


@pytest.mark.parametrize("row, column, letter", [
    (3, 2, "B3"), (1, 27, "AA1"), (0, 0, "0"), (0, 1, "A0"), (7, 0, "7"),
    (2**32 - 1, 65535, "CRXO4294967295"),
])
def test_cell_letter(row, column, letter):
    assert one_cell("x", row=row, column=column).letter == letter


@pytest.mark.parametrize("formula, data_type, expected", [
    ("=A1+1", "f", True),
    ("=A1+1", "n", False),
    (None, "f", False),
    ("", "f", True),
])
def test_is_formula_needs_formula_and_data_type_f(formula, data_type, expected):
    assert one_cell("1", data_type, formula).is_formula is expected


@pytest.mark.parametrize("value, data_type, text, flags", [
    # flags: bool, numeric, integer, datetime, empty
    ("7", "n", "7", (False, False, True, False, False)),
    ("7.5", "n", "7.5", (False, True, False, False, False)),
    ("7.0", "n", "7", (False, True, False, False, False)),
    ("TRUE", "n", "true", (True, False, False, False, False)),
    ("2024-01-31 08:00:00", "d", "2024-01-31 08:00:00", (False, False, False, True, False)),
    (None, "s", "", (False, False, False, False, True)),
    ("", "s", "", (False, False, False, False, False)),
    ("x", "s", "x", (False, False, False, False, False)),
])
def test_cell_predicates(value, data_type, text, flags):
    cell = one_cell(value, data_type)
    assert cell.value == text
    assert (cell.is_value_bool, cell.is_value_numeric, cell.is_value_integer,
            cell.is_value_datetime, cell.is_value_empty) == flags


@pytest.mark.parametrize("row, column, text", [
    (3, 2, "ReadableCell, Coords: Coordinate { row: 3, column: 2 }"),
    (0, 0, "ReadableCell, Coords: Coordinate { row: 0, column: 0 }"),
    (4294967295, 65535, "ReadableCell, Coords: Coordinate { row: 4294967295, column: 65535 }"),
])
def test_cell_repr(row, column, text):
    assert repr(one_cell("x", row=row, column=column)) == text


def test_cell_outlives_sheet_and_finder():
    finder = Finder([sheet_dict("S", [cell_dict(2, 3, "alive")])])
    cell = finder.sheets[0].cells[0]
    del finder
    gc.collect()
    assert (cell.row, cell.column, cell.value) == (2, 3, "alive")


# --- ReadableSheet ----------------------------------------------------------------------

@pytest.fixture(scope="module")
def summary():
    cells = [cell_dict(2, 1, "b"), cell_dict(1, 2, "a2"), cell_dict(1, 1, "a1"),
             cell_dict(5, 3, None), cell_dict(4, 7, "7", "n")]
    return readable_sheet(cells, name="Summary", merge_cells=[(1, 1, 1, 2), [4, 5, 7, 7]])


def test_sheet_getters(summary):
    assert summary.name == "Summary"
    assert (summary.max_row, summary.max_column) == (5, 7)
    assert coords(summary.cells) == [(1, 1), (1, 2), (2, 1), (4, 7), (5, 3)]
    assert all(type(c) is ReadableCell for c in summary.cells)
    assert summary.merge_cells == [(1, 1, 1, 2), (4, 5, 7, 7)]
    assert all(type(m) is tuple for m in summary.merge_cells)
    assert repr(summary) == "ReadableSheet (Summary) cells: 5"


def test_getters_return_new_objects(summary):
    assert summary.cells is not summary.cells
    assert summary.cells[0] is not summary.cells[0]
    assert summary.merge_cells is not summary.merge_cells


def test_empty_sheet():
    sheet = readable_sheet([], name="", merge_cells=[(1, 2, 3, 4)])
    assert (sheet.max_row, sheet.max_column, sheet.cells) == (0, 0, [])
    assert sheet.merge_cells == [(1, 2, 3, 4)]
    assert repr(sheet) == "ReadableSheet () cells: 0"


@pytest.mark.parametrize("args, text", [
    ((1, 1), "a1"), ((4, 7), "7"), ((5, 3), ""), ((99, 99), ""), ((0, 0), ""),
])
def test_get_value_cell(summary, args, text):
    assert summary.get_value_cell(*args) == text
    assert summary.get_value_cell(row=args[0], col=args[1]) == text


@pytest.mark.parametrize("args, exc, param", [
    ((-1, 1), OverflowError, "row"),
    ((2**32, 1), OverflowError, "row"),
    ((1, 65536), OverflowError, "col"),
    ((1, -1), OverflowError, "col"),
    ((1.0, 1), TypeError, "row"),
    (("1", 1), TypeError, "row"),
    ((1, None), TypeError, "col"),
])
def test_get_value_cell_argument_errors(summary, args, exc, param):
    with pytest.raises(exc, match=param):
        summary.get_value_cell(*args)


def test_get_value_cell_argument_count(summary):
    with pytest.raises(TypeError):
        summary.get_value_cell(1)
    with pytest.raises(TypeError):
        summary.get_value_cell(1, 2, 3)
    with pytest.raises(TypeError):
        summary.get_value_cell(1, column=2)


def test_sheet_cells_feed_the_module_functions(summary):
    assert coords(readable.find_cells_by_regex("a", summary.cells)) == [(1, 1), (1, 2)]
