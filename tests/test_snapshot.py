"""Building readable snapshots from worksheet sources: how fields are read, converted and
rejected, the value rule that depends on data_type, merged ranges, duplicate cells, and
the list-argument rule shared by cells, name_list, rows and cols."""

import gc
from types import SimpleNamespace

import pytest

from tabulon import readable
from tabulon.readable import Finder, ReadableCell

from readable_sources import (cell_dict, cell_obj, coords, kind, one_cell, readable_sheet,
                              sheet_dict, sheet_obj)


def build(source):
    return Finder([source]).sheets[0]


def cell_fields(c):
    return (c.row, c.column, c.value, c.formula, c.data_type)


# --- where fields come from -------------------------------------------------------------

def test_dict_and_attribute_sources_give_the_same_snapshot():
    merges = [(1, 2, 1, 3)]
    from_dicts = build(sheet_dict("S", [cell_dict(2, 1, "b", formula="=X"), cell_dict(1, 3, "a")], merges))
    from_objs = build(sheet_obj("S", [cell_obj(2, 1, "b", formula="=X"), cell_obj(1, 3, "a")], merges))
    for sheet in (from_dicts, from_objs):
        assert sheet.name == "S"
        assert sheet.merge_cells == [(1, 2, 1, 3)]
        assert [cell_fields(c) for c in sheet.cells] == [(1, 3, "a", None, "s"), (2, 1, "b", "=X", "s")]


def test_cells_of_one_list_may_mix_dicts_and_objects():
    sheet = build(sheet_obj("S", [cell_dict(1, 1, "d"), cell_obj(1, 2, "o")]))
    assert [c.value for c in sheet.cells] == ["d", "o"]


def test_dict_subclass_is_read_by_key_through_its_own_item_access():
    class Defaults(dict):
        def __missing__(self, key):
            return None

    cell = Defaults(row=1, column=1, value="x", data_type="s")  # no "formula" key
    sheet = build(Defaults(name="S", sheet_state="visible", cells=[cell]))  # no "merge_cells"
    assert sheet.merge_cells == []
    assert cell_fields(sheet.cells[0]) == (1, 1, "x", None, "s")


def test_dict_subclass_carrying_cells_as_attribute():
    class WithCells(dict):
        cells = [cell_dict(1, 1, "attr")]

    sheet = build(WithCells(name="S", sheet_state="visible", merge_cells=None))
    assert [c.value for c in sheet.cells] == ["attr"]

    keyed = WithCells(name="S", sheet_state="visible", merge_cells=None, cells=[cell_dict(1, 1, "key")])
    assert [c.value for c in build(keyed).cells] == ["key"]


class Recording:
    """Answers attribute reads from `fields` and logs every public name asked for."""

    def __init__(self, log, **fields):
        self._log = log
        self._fields = fields

    def __getattribute__(self, name):
        if name.startswith("_"):
            return object.__getattribute__(self, name)
        object.__getattribute__(self, "_log").append(name)
        fields = object.__getattribute__(self, "_fields")
        if name in fields:
            return fields[name]
        raise AttributeError(name)


def test_fields_are_read_once_each_in_order_and_nothing_else():
    log = []
    cells = [Recording(log, row=1, column=1, value="v", formula=None, data_type="s", extra="no")]
    build(Recording(log, name="S", sheet_state="visible", merge_cells=None, cells=cells, title="no"))
    assert log == ["name", "sheet_state", "merge_cells", "cells",
                   "row", "column", "value", "formula", "data_type"]


def test_dict_fields_are_read_in_order():
    log = []

    class Logging(dict):
        def __getitem__(self, key):
            log.append(key)
            return super().__getitem__(key)

    build(Logging(sheet_dict("S", [Logging(cell_dict(1, 1, "v"))])))
    assert log == ["name", "sheet_state", "merge_cells", "cells",
                   "row", "column", "value", "formula", "data_type"]


# --- failures ---------------------------------------------------------------------------

def _without(d, key):
    d = dict(d)
    del d[key]
    return d


GOOD_CELL = cell_dict(1, 1, "x")
GOOD_SHEET = sheet_dict("S", [GOOD_CELL])

SHEET_FAILURES = [
    # (changes to a good dict sheet, exception, field named in the message)
    ({"name": 5}, TypeError, "name"),
    ({"name": None}, TypeError, "name"),
    ({"name": b"S"}, TypeError, "name"),
    ({"sheet_state": None}, TypeError, "sheet_state"),
    ({"merge_cells": "A1:B2"}, TypeError, "merge_cells"),
    ({"merge_cells": 5}, TypeError, "merge_cells"),
    ({"merge_cells": {(1, 1, 1, 1)}}, TypeError, "merge_cells"),
    ({"merge_cells": ((1, 1, 1, 1) for _ in range(1))}, TypeError, "merge_cells"),
    ({"merge_cells": [5]}, TypeError, "merge_cells"),
    ({"merge_cells": [(1, 2, 3)]}, ValueError, "merge_cells"),
    ({"merge_cells": [(1, 2, 3, 4, 5)]}, ValueError, "merge_cells"),
    ({"merge_cells": [(1, 2, 3, 4.0)]}, TypeError, "merge_cells"),
    ({"merge_cells": [(1, 2, 3, "4")]}, TypeError, "merge_cells"),
    ({"merge_cells": [(2**31, 0, 0, 0)]}, OverflowError, "merge_cells"),
    ({"merge_cells": [(0, 0, 0, -2**31 - 1)]}, OverflowError, "merge_cells"),
    ({"cells": (GOOD_CELL,)}, TypeError, "cells"),
    ({"cells": None}, TypeError, "cells"),
    ({"cells": [None]}, AttributeError, "row"),
]

CELL_FAILURES = [
    # (changes to a good cell dict, exception, field named in the message)
    ({"row": -1}, OverflowError, "row"),
    ({"row": 2**32}, OverflowError, "row"),
    ({"column": -1}, OverflowError, "column"),
    ({"column": 70000}, OverflowError, "column"),
    ({"row": 1.0}, TypeError, "row"),
    ({"row": "1"}, TypeError, "row"),
    ({"row": None}, TypeError, "row"),
    ({"column": 2.0}, TypeError, "column"),
    ({"value": 5}, TypeError, "value"),
    ({"value": b"x"}, TypeError, "value"),
    ({"formula": 5}, TypeError, "formula"),
    ({"data_type": None}, TypeError, "data_type"),
    ({"data_type": 1}, TypeError, "data_type"),
]


@pytest.mark.parametrize("changes, exc, field", SHEET_FAILURES)
def test_bad_sheet_field(changes, exc, field):
    with pytest.raises(exc) as info:
        Finder([{**GOOD_SHEET, **changes}])
    assert field in str(info.value)


@pytest.mark.parametrize("changes, exc, field", CELL_FAILURES)
@pytest.mark.parametrize("make", [dict, lambda d: SimpleNamespace(**d)], ids=["dict", "object"])
def test_bad_cell_field(changes, exc, field, make):
    cells = [cell_dict(1, 1, "ok"), make({**GOOD_CELL, **changes})]
    with pytest.raises(exc) as info:
        Finder([sheet_dict("S", cells)])
    assert field in str(info.value)


@pytest.mark.parametrize("field", ["name", "sheet_state", "merge_cells", "cells"])
def test_missing_sheet_field(field):
    with pytest.raises(KeyError, match=field):
        Finder([_without(GOOD_SHEET, field)])
    obj = SimpleNamespace(**_without(GOOD_SHEET, field))
    with pytest.raises(AttributeError, match=field):
        Finder([obj])


def test_cell_fields_fail_in_field_order():
    # A bad row is reported before a missing formula, in a dict as in an object.
    bad = {**GOOD_CELL, "row": "1"}
    del bad["formula"]
    for make in (dict, lambda d: SimpleNamespace(**d)):
        with pytest.raises(TypeError, match="row"):
            Finder([sheet_dict("S", [make(bad)])])
    equal_key = {"".join(["r", "ow"]): 1, "column": 1, "value": "x", "formula": None, "data_type": "s"}
    assert Finder([sheet_dict("S", [equal_key])]).sheets[0].cells[0].row == 1


@pytest.mark.parametrize("field", ["row", "column", "value", "formula", "data_type"])
def test_missing_cell_field(field):
    with pytest.raises(KeyError, match=field):
        Finder([sheet_dict("S", [_without(GOOD_CELL, field)])])
    with pytest.raises(AttributeError, match=field):
        Finder([sheet_dict("S", [SimpleNamespace(**_without(GOOD_CELL, field))])])


def test_exception_raised_by_the_source_passes_unchanged():
    class Broken:
        name = "S"
        sheet_state = "visible"
        merge_cells = None

        @property
        def cells(self):
            raise LookupError("reader closed")

    with pytest.raises(LookupError, match="reader closed"):
        Finder([Broken()])


def test_first_failing_sheet_ends_construction():
    with pytest.raises(TypeError):
        Finder([GOOD_SHEET, {**GOOD_SHEET, "name": 1}, GOOD_SHEET])


def test_text_that_is_not_valid_unicode_is_refused():
    with pytest.raises(UnicodeEncodeError):
        Finder([sheet_dict("bad \ud800")])
    with pytest.raises(UnicodeEncodeError):
        Finder([sheet_dict("S", [cell_dict(1, 1, "\udfff")])])


# --- conversions ------------------------------------------------------------------------

class Index:
    def __init__(self, n):
        self.n = n

    def __index__(self):
        return self.n


def test_integer_protocol_and_str_subclasses_accepted():
    class Name(str):
        pass

    sheet = build(sheet_dict(Name("S"), [cell_dict(True, Index(3), Name("v"), Name("s"), Name("=A1"))],
                             merge_cells=[(Index(1), True, 2, 3)]))
    assert type(sheet.name) is str and sheet.name == "S"
    assert cell_fields(sheet.cells[0]) == (1, 3, "v", "=A1", "s")
    assert sheet.merge_cells == [(1, 1, 2, 3)]


def test_row_and_column_zero_and_maximum_are_stored():
    sheet = build(sheet_dict("S", [cell_dict(0, 0, "z"), cell_dict(2**32 - 1, 65535, "m")]))
    assert coords(sheet.cells) == [(0, 0), (2**32 - 1, 65535)]
    assert (sheet.max_row, sheet.max_column) == (2**32 - 1, 65535)


VALUE_RULE = [
    # (data_type, source value, value text, kind)
    ("s", None, "", "empty"),
    ("s", "", "", "text"),
    ("s", "TRUE", "TRUE", "text"),
    ("s", "12", "12", "text"),
    ("s", "2024-01-31 08:00:00", "2024-01-31 08:00:00", "text"),
    ("n", None, "", "empty"),
    ("n", "", "", "empty"),
    ("n", "TRUE", "true", "bool"),
    ("b", "true", "true", "bool"),
    ("b", "False", "false", "bool"),
    ("n", "12", "12", "integer"),
    ("n", "007", "7", "integer"),
    ("n", "12.5", "12.5", "numeric"),
    ("n", "7.0", "7", "numeric"),
    ("n", "2147483648", "2147483648", "numeric"),
    ("d", "2024-01-31 08:00:00", "2024-01-31 08:00:00", "datetime"),
    ("n", "2024-01-31", "2024-01-31", "text"),
    ("n", "abc", "abc", "text"),
    ("", "5", "5", "integer"),
    ("f", "false", "false", "bool"),
    ("S", "12", "12", "integer"),
    ("s ", "12", "12", "integer"),
    ("inlineStr", "TRUE", "true", "bool"),
]


@pytest.mark.parametrize("data_type, value, text, expected_kind", VALUE_RULE)
def test_value_depends_on_data_type_which_is_kept_as_given(data_type, value, text, expected_kind):
    cell = one_cell(value, data_type)
    assert cell.value == text
    assert kind(cell) == expected_kind
    assert cell.data_type == data_type


MERGES = [
    # (source item, stored range)
    ((1, 2, 1, 3), (1, 2, 1, 3)),
    ([5, 2, 4, 1], (5, 2, 4, 1)),
    ((1, 2, 65537, -1), (1, 2, 1, 65535)),
    ((-1, 0, 0, 0), (4294967295, 0, 0, 0)),
    ((2**31 - 1, -2**31, -2**31, 2**31 - 1), (2147483647, 2147483648, 0, 65535)),
    (range(4), (0, 1, 2, 3)),
]


@pytest.mark.parametrize("item, stored", MERGES)
def test_merge_numbers_keep_their_bit_pattern(item, stored):
    assert build(sheet_dict("S", merge_cells=[item])).merge_cells == [stored]


def test_merge_ranges_keep_order_and_repetitions():
    items = ((3, 3, 1, 1), (1, 1, 1, 1), (3, 3, 1, 1))
    assert build(sheet_dict("S", merge_cells=items)).merge_cells == list(items)
    assert build(sheet_dict("S", merge_cells=[])).merge_cells == []


def test_last_duplicate_coordinate_wins():
    sheet = build(sheet_dict("S", [cell_dict(1, 1, "first"), cell_dict(2, 2, "other"),
                                   cell_dict(1, 1, "last", "n", "=B1")]))
    assert repr(sheet).endswith("cells: 2")
    assert cell_fields(sheet.cells[0]) == (1, 1, "last", "=B1", "n")


def test_empty_cells_list():
    sheet = build(sheet_dict("Empty"))
    assert (sheet.cells, sheet.max_row, sheet.max_column) == ([], 0, 0)


def test_snapshot_does_not_follow_later_changes_of_the_source():
    cells = [cell_dict(1, 1, "before")]
    source = sheet_dict("S", cells, merge_cells=[[1, 1, 1, 1]])
    source["cells"] = cells
    sheet = build(source)
    cells[0]["value"] = "after"
    cells.append(cell_dict(9, 9, "new"))
    source["merge_cells"][0][0] = 7
    source["name"] = "T"
    assert sheet.name == "S"
    assert [c.value for c in sheet.cells] == ["before"]
    assert sheet.merge_cells == [(1, 1, 1, 1)]


def test_list_subclass_as_cells_and_as_sheets():
    class Cells(list):
        pass

    finder = Finder(Cells([sheet_dict("S", Cells([cell_dict(1, 1, "x")]))]))
    assert [c.value for c in finder.sheets[0].cells] == ["x"]


def _shrinking_cell(cells, row):
    class Shrinks:
        column = 1
        value = "v"
        formula = None
        data_type = "s"

        @property
        def row(self):
            cells.clear()
            return row
    return Shrinks()


def test_cells_list_shortened_while_reading():
    cells = []
    cells.extend([_shrinking_cell(cells, 1), cell_obj(2, 1, "gone"), cell_obj(3, 1, "gone")])
    source = sheet_obj("S")
    source.cells = cells
    sheet = build(source)
    assert coords(sheet.cells) == [(1, 1)]


def test_cells_list_grown_while_reading_visits_only_the_original_items():
    cells = []

    class Grows:
        column = 1
        value = "v"
        formula = None
        data_type = "s"

        def __init__(self, row):
            self._row = row

        @property
        def row(self):
            cells.append(Grows(self._row + 100))
            return self._row

    cells.extend([Grows(1), Grows(2)])
    source = sheet_obj("S")
    source.cells = cells
    assert coords(build(source).cells) == [(1, 1), (2, 1)]


def test_snapshot_outlives_its_sources_and_finder():
    finder = Finder([sheet_dict("S", [cell_dict(1, 1, "kept")])])
    sheet = finder.sheets[0]
    cell = sheet.cells[0]
    del finder
    gc.collect()
    assert sheet.get_value_cell(1, 1) == "kept"
    del sheet
    gc.collect()
    assert cell.value == "kept"


# --- list arguments ---------------------------------------------------------------------

class NoLen:
    """A sequence by the old protocol: items by index, no length."""

    def __init__(self, items):
        self.items = items

    def __getitem__(self, i):
        return self.items[i]


@pytest.fixture(scope="module")
def sheet3():
    return readable_sheet([cell_dict(r, 1, str(r), "n") for r in (1, 2, 3)])


ACCEPTED_SEQUENCES = [list, tuple, NoLen]


@pytest.mark.parametrize("wrap", ACCEPTED_SEQUENCES)
def test_any_sequence_is_a_list_argument(sheet3, wrap):
    cells = sheet3.cells
    assert coords(readable.find_cells_by_regex("", wrap(cells))) == [(1, 1), (2, 1), (3, 1)]
    assert readable.find_values_by_col_rows(1, wrap([3, 1]), wrap(cells)) == ["1", "3"]
    assert readable.find_values_by_row_cols(2, wrap([1]), wrap(cells)) == ["2"]
    assert Finder([sheet_dict("A"), sheet_dict("B")]).get_sheets_with_names(wrap(["B"]))[0].name == "B"


def test_ranges_and_numpy_arrays_are_sequences(sheet3):
    np = pytest.importorskip("numpy")
    cells = sheet3.cells
    assert readable.find_values_by_col_rows(1, range(2, 4), cells) == ["2", "3"]
    assert readable.find_values_by_col_rows(1, np.array([1, 3]), cells) == ["1", "3"]


def _generator(items):
    return (x for x in items)


REFUSED_CONTAINERS = [
    ("str", lambda items: "12"),
    ("set", set),
    ("frozenset", frozenset),
    ("dict", lambda items: dict.fromkeys(items)),
    ("iterator", iter),
    ("generator", _generator),
    ("None", lambda items: None),
    ("int", lambda items: 3),
]


@pytest.mark.parametrize("name, wrap", REFUSED_CONTAINERS, ids=[n for n, _ in REFUSED_CONTAINERS])
def test_non_sequences_are_refused_naming_the_parameter(sheet3, name, wrap):
    cells = sheet3.cells
    with pytest.raises(TypeError, match="cells"):
        readable.find_cells_by_regex("", wrap(cells))
    with pytest.raises(TypeError, match="rows"):
        readable.find_values_by_col_rows(1, wrap([1]), cells)
    with pytest.raises(TypeError, match="cols"):
        readable.find_values_by_row_cols(1, wrap([1]), cells)
    with pytest.raises(TypeError, match="name_list"):
        Finder([]).get_sheets_without_names(wrap(["a"]))


def test_items_that_do_not_convert(sheet3):
    cells = sheet3.cells
    from tabulon import Book
    writable = Book().add_sheet("W").cell(1, 1, "x")
    for bad in ([None], [cells[0], writable], [cells[0], "A1"]):
        with pytest.raises(TypeError, match="cells"):
            readable.find_cells_by_regex("", bad)
    for bad, exc in (([1, -1], OverflowError), ([2**32], OverflowError), ([1.0], TypeError), (["1"], TypeError)):
        with pytest.raises(exc, match="rows"):
            readable.find_values_by_col_rows(1, bad, cells)
    for bad, exc in (([65536], OverflowError), ([-1], OverflowError), ([None], TypeError)):
        with pytest.raises(exc, match="cols"):
            readable.find_values_by_row_cols(1, bad, cells)
    for bad in ([1], ["a", b"b"], ["a", None]):
        with pytest.raises(TypeError, match="name_list"):
            Finder([]).get_sheets_with_names(bad)


def test_list_argument_keeps_order_and_repetitions(sheet3):
    c1, c2, c3 = sheet3.cells
    result = readable.find_cells_by_regex("", (c3, c1, c3))
    assert coords(result) == [(3, 1), (1, 1), (3, 1)]
    assert all(type(c) is ReadableCell for c in result)
    assert readable.find_cells_by_regex("", []) == []


def test_sequence_failing_midway_passes_its_error(sheet3):
    class Failing:
        def __getitem__(self, i):
            if i == 1:
                raise ZeroDivisionError("midway")
            return sheet3.cells[0]

    with pytest.raises(ZeroDivisionError, match="midway"):
        readable.find_cells_by_regex("", Failing())
