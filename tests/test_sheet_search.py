"""Searches on writable sheets: matching rules, order, live results and argument errors."""

import pytest

import stubs
from tabulon import Book, Cell, Sheet

GRID = {
    (1, 1): "Title", (1, 2): "Grand Total", (1, 3): "x",
    (2, 1): " Total ", (2, 2): "Total", (2, 3): "a.c",
    (3, 1): "TRUE", (3, 2): "7", (3, 3): "(a+b)*[c]",
    (4, 1): "Start", (4, 4): "total",
    (5, 2): "", (5, 3): "xa.cy",
    (6, 1): "End", (6, 2): "abc",
    (7, 3): "Start",
    (9, 1): "Grand Total:",
}


@pytest.fixture
def book():
    return Book()


@pytest.fixture
def sheet(book):
    s = book.add_sheet("S")
    for (r, c), text in GRID.items():
        s.cell(r, c, text)
    return s


def coords(result):
    return [(c.row, c.column) for c in result]


def at(cell):
    return None if cell is None else (cell.row, cell.column)


@pytest.mark.parametrize("method, args, expected", [
    # containment of literal text, first by row then column
    ("find_cell_by_regex", ("Total",), (1, 2)),
    ("find_cell_by_str", ("Total",), (1, 2)),
    ("find_cell_by_str", ("Total:",), (9, 1)),
    ("find_cell_by_regex", ("a.c",), (2, 3)),
    ("find_cell_by_regex", ("^Total",), None),
    ("find_cell_by_regex", ("(a+b)*[c]",), (3, 3)),
    ("find_cell_by_regex", ("true",), (3, 1)),
    ("find_cell_by_regex", ("TRUE",), None),
    ("find_cell_by_regex", ("",), (1, 1)),
    ("find_cell_by_str", ("nothing",), None),
    ("find_cell_by_letter", ("c7",), (7, 3)),
    ("find_cell_by_letter", ("C7",), (7, 3)),
    ("find_cell_by_letter", ("$C$7",), (7, 3)),
    ("find_cell_by_letter", ("D5",), None),
])
def test_first_match(sheet, method, args, expected):
    assert at(getattr(sheet, method)(*args)) == expected


@pytest.mark.parametrize("method, args, expected", [
    ("find_cells_by_regex", ("Total",), [(1, 2), (2, 1), (2, 2), (9, 1)]),
    ("find_cells_by_regex", ("total",), [(4, 4)]),
    ("find_cells_by_regex", ("a.c",), [(2, 3), (5, 3)]),
    ("find_cells_by_str", ("  Total\t",), [(2, 1), (2, 2)]),
    ("find_cells_by_str", ("",), [(5, 2)]),
    ("find_cells_by_str", ("7",), [(3, 2)]),
    ("find_cells_by_str", ("true",), [(3, 1)]),
    ("find_cells_by_str", ("7.0",), []),
    ("find_cells_for_rows_by_regex", ("Total", 1), [(2, 1), (9, 1)]),
    ("find_cells_for_rows_by_regex", ("Total", 0), []),
    ("find_cells_for_cols_by_regex", ("Total", 1), [(1, 2)]),
    ("find_cells_for_cols_by_regex", ("Start", 4294967295), [(4, 1), (7, 3)]),
    ("find_cells_multi_regex", ("Start", "End"), [(4, 1), (6, 1), (7, 3)]),
    ("find_cells_multi_regex", ("nothing", "End"), []),
    ("find_cells_between_regex", ("Start", "End"), [(4, 1), (4, 4), (5, 2), (5, 3), (6, 1), (6, 2)]),
    ("find_cells_between_regex", ("Grand Total:", "End"), [(9, 1)]),
    ("find_cells_between_regex", ("nothing", "End"), []),
    ("find_cells_range_rows", (4, 4), [(4, 1), (4, 4)]),
    ("find_cells_range_rows", (5, 4), []),
    ("find_cells_range_cols", (3, 4), [(1, 3), (2, 3), (3, 3), (4, 4), (5, 3), (7, 3)]),
    ("find_cells_range_cols", (0, 0), []),
])
def test_list_searches(sheet, method, args, expected):
    result = getattr(sheet, method)(*args)
    assert type(result) is list
    assert all(type(c) is Cell for c in result)
    assert coords(result) == expected


def test_searches_accept_keywords(sheet):
    assert at(sheet.find_cell_by_regex(regex="Title")) == (1, 1)
    assert at(sheet.find_cell_by_str(value="Title")) == (1, 1)
    assert at(sheet.find_cell_by_letter(letter="A1")) == (1, 1)
    assert coords(sheet.find_cells_for_rows_by_regex(regex="Total", col_stop=1)) == [(2, 1), (9, 1)]
    assert coords(sheet.find_cells_for_cols_by_regex(regex="Total", row_stop=1)) == [(1, 2)]
    assert coords(sheet.find_cells_multi_regex(before_regex="Start", after_regex="End")) == [(4, 1), (6, 1), (7, 3)]
    assert len(sheet.find_cells_between_regex(before_regex="Start", after_regex="End")) == 6
    assert coords(sheet.find_cells_range_rows(start_row=6, end_row=6)) == [(6, 1), (6, 2)]
    assert coords(sheet.find_cells_range_cols(start_col=4, end_col=4)) == [(4, 4)]
    assert sheet.find_value_by_coords(row=6, col=1) == "End"


def test_find_value_by_coords(sheet):
    assert sheet.find_value_by_coords(3, 1) == "true"
    assert sheet.find_value_by_coords(5, 2) == ""
    assert sheet.find_value_by_coords(5, 1) is None
    assert sheet.get_value_cell(5, 1) == ""


def test_results_are_live_new_handles(book, sheet):
    first = sheet.find_cells_by_str("Total")[1]
    again = sheet.find_cell_by_letter("B2")
    assert first is not again and (first.row, first.column) == (again.row, again.column)
    first.value = "Changed"
    assert sheet.get_value_cell(2, 2) == "Changed"
    assert again.value == "Changed"
    assert '"value":"Changed"' in book.to_json()
    assert sheet.find_cell_by_str("Changed") is not None


def test_searches_create_no_cells(book, sheet):
    before = book.to_json()
    sheet.find_value_by_coords(50, 50)
    sheet.find_cell_by_letter("AX50")
    sheet.find_cells_range_rows(0, 4294967295)
    assert book.to_json() == before


def test_empty_sheet():
    s = Book().add_sheet("E")
    for name in ("find_cell_by_regex", "find_cell_by_str", "find_cell_by_letter"):
        assert getattr(s, name)("A1") is None
    assert s.find_cells_by_regex("") == [] and s.find_cells_by_str("") == []
    assert s.find_cells_between_regex("a", "b") == [] and s.find_cells_multi_regex("a", "b") == []
    assert s.find_value_by_coords(1, 1) is None


@pytest.mark.parametrize("letter", ["C", "7", "", "$1", " A1", "AAAA1", "A4294967296"])
def test_incomplete_letter_fails(book, sheet, letter):
    before = book.to_json()
    with pytest.raises(ValueError):
        sheet.find_cell_by_letter(letter)
    with pytest.raises(ValueError):
        Book().add_sheet("E").find_cell_by_letter(letter)
    assert book.to_json() == before


def test_sheet_has_no_coordinate_list_searches():
    for name in ("find_cell_by_coords", "find_values_by_col_rows", "find_values_by_row_cols"):
        assert not hasattr(Sheet, name)


BAD_CALLS = [
    ("find_cell_by_regex", (5,), TypeError, "regex"),
    ("find_cell_by_str", (None,), TypeError, "value"),
    ("find_cell_by_letter", (b"A1",), TypeError, "letter"),
    ("find_cells_by_regex", (["x"],), TypeError, "regex"),
    ("find_cells_by_str", (1,), TypeError, "value"),
    ("find_cells_for_rows_by_regex", ("x", 65536), OverflowError, "col_stop"),
    ("find_cells_for_rows_by_regex", ("x", 1.0), TypeError, "col_stop"),
    ("find_cells_for_cols_by_regex", ("x", -1), OverflowError, "row_stop"),
    ("find_cells_for_cols_by_regex", (1, "x"), TypeError, "regex"),
    ("find_cells_multi_regex", ("x", None), TypeError, "after_regex"),
    ("find_cells_between_regex", (None, None), TypeError, "before_regex"),
    ("find_cells_range_rows", (-1, 2), OverflowError, "start_row"),
    ("find_cells_range_rows", (1, 4294967296), OverflowError, "end_row"),
    ("find_cells_range_cols", (1, 70000), OverflowError, "end_col"),
    ("find_cells_range_cols", ("1", 2), TypeError, "start_col"),
    ("find_value_by_coords", (1, 70000), OverflowError, "col"),
    ("find_value_by_coords", (None, 1), TypeError, "row"),
    ("find_cell_by_regex", ("\ud800",), UnicodeEncodeError, None),
    ("find_cells_between_regex", ("a", "\udfff"), UnicodeEncodeError, None),
]


@pytest.mark.parametrize("method, args, exc, param", BAD_CALLS, ids=[f"{m}{a!r}" for m, a, _, _ in BAD_CALLS])
def test_bad_arguments(book, sheet, method, args, exc, param):
    before = book.to_json()
    with pytest.raises(exc) as info:
        getattr(sheet, method)(*args)
    if exc is TypeError:
        assert str(info.value).startswith(f"argument '{param}': ")
    elif exc is OverflowError:
        assert param in str(info.value)
    assert book.to_json() == before


@pytest.mark.parametrize("call", [
    lambda s: s.find_cell_by_regex(),
    lambda s: s.find_cell_by_regex("a", "b"),
    lambda s: s.find_cells_range_rows(1),
    lambda s: s.find_value_by_coords(1, 2, col=2),
    lambda s: s.find_cells_by_str(text="x"),
])
def test_wrong_argument_count(sheet, call):
    with pytest.raises(TypeError):
        call(sheet)


def test_large_sheet_keeps_order_and_earliest_match():
    # large enough to be split among the pool's workers
    s = Book().add_sheet("Big")
    rows, cols = 2000, 10
    for r in range(rows, 0, -1):
        for c in range(cols, 0, -1):
            s.cell(r, c, f"r{r}c{c}")
    for r, c in [(1999, 3), (700, 9), (700, 2), (1500, 1)]:
        s.cell(r, c, f"hit r{r}")
    assert at(s.find_cell_by_regex("hit")) == (700, 2)
    assert at(s.find_cell_by_str("hit r1")) == (1500, 1)
    assert coords(s.find_cells_by_regex("hit")) == [(700, 2), (700, 9), (1500, 1), (1999, 3)]
    assert coords(s.find_cells_by_str("hit r700")) == [(700, 2), (700, 9)]
    everything = s.find_cells_by_regex("")
    assert len(everything) == rows * cols
    assert coords(everything) == [(r, c) for r in range(1, rows + 1) for c in range(1, cols + 1)]
    assert coords(s.find_cells_range_cols(10, 10))[-2:] == [(1999, 10), (2000, 10)]
    band = s.find_cells_between_regex("hit r700", "hit r1500")
    assert len(band) == (1500 - 700 + 1) * cols
    assert coords(s.get_cells_by_range(1000, 1001, 5, 6)) == [(1000, 5), (1000, 6), (1001, 5), (1001, 6)]


# The searches of Sheet with their text signatures, as the stub declares them.
SIGNATURES = {node.name: stubs.text_signature(stubs.parameters(node, drop_first=True), "$self")
              for node in stubs.methods("tabulon", "Sheet") if node.name.startswith("find_")}


@pytest.mark.parametrize("method, signature", SIGNATURES.items())
def test_text_signatures(method, signature):
    assert getattr(Sheet, method).__text_signature__ == signature
    assert getattr(Sheet, method).__doc__ is None
