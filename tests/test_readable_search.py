"""Cell searches through their three entry kinds: the functions of tabulon.readable over a
list of ReadableCell, the methods of ReadableSheet, and the methods of the writable Sheet.
The same sheet content is built for each kind, so one table of cases serves all three."""

import random

import pytest

import tabulon
from tabulon import readable
from tabulon.readable import ReadableCell

import stubs
from readable_sources import cell_dict, coords, readable_sheet, sheet_dict, text_cells

KINDS = ["module", "readable", "sheet"]

# The search functions in registration order with their parameters, as the stub declares them.
# The registered search functions (private helpers, not in __all__, left out).
FUNCTIONS = [(node.name, stubs.parameter_text(node)) for node in stubs.functions("tabulon.readable")
             if not node.name.startswith("_")]

# Searches the writable Sheet does not have.
NOT_ON_SHEET = {"find_cell_by_coords", "find_values_by_col_rows", "find_values_by_row_cols"}


class Target:
    """One sheet content searched through one entry kind."""

    def __init__(self, kind, entries):
        self.kind = kind
        if kind == "sheet":
            self.sheet = tabulon.Book().add_sheet("S")
            for row, col, text in entries:
                self.sheet.cell(row, col, text)
        else:
            self.sheet = readable_sheet(text_cells(entries), name="S")
            self.cells = self.sheet.cells

    def __call__(self, name, *args):
        if self.kind == "module":
            return getattr(readable, name)(*args, self.cells)
        return getattr(self.sheet, name)(*args)

    def supports(self, name):
        return not (self.kind == "sheet" and name in NOT_ON_SHEET)

    @property
    def cell_type(self):
        return tabulon.Cell if self.kind == "sheet" else ReadableCell


def check(target, name, args, expected):
    if not target.supports(name):
        assert not hasattr(target.sheet, name)
        return
    result = target(name, *args)
    if isinstance(result, list) and result and not isinstance(result[0], str):
        assert all(type(c) is target.cell_type for c in result)
    elif result is not None and not isinstance(result, (str, list)):
        assert type(result) is target.cell_type
    if isinstance(expected, list) and (not expected or isinstance(expected[0], tuple)):
        assert coords(result) == expected
    elif isinstance(expected, tuple):
        assert coords(result) == expected
    else:
        assert result == expected


# Value texts chosen so that text equality, containment, case and metacharacters all
# tell cells apart. Texts parse the same way on every kind ("n" data type for snapshots).
TEXTS = [
    (1, 1, "Report"), (1, 2, "Grand Total:"), (1, 3, " Total "), (1, 4, "Total"),
    (2, 1, "total"), (2, 2, "TOTAL"), (2, 3, "(a+b)*[c]"), (2, 4, "a.c"),
    (3, 1, "abc"), (3, 2, "xa.cy"), (3, 3, "^Total"), (3, 5, "xyz"),
    (4, 1, ""), (4, 2, "true"), (4, 3, "7"), (4, 4, "2.5"),
    (5, 1, "\t"), (5, 2, "2,5"), (5, 3, "a\x00b"), (5, 4, "Итого"),
]
ALL = [(r, c) for r, c, _ in TEXTS]

TEXT_CASES = [
    # (operation, arguments, expected: coordinates, a value text, a list of texts or None)
    ("find_cells_by_str", ("  Total\t",), [(1, 3), (1, 4)]),
    ("find_cells_by_str", ("Total",), [(1, 3), (1, 4)]),
    ("find_cells_by_str", ("total",), [(2, 1)]),
    ("find_cells_by_str", ("",), [(4, 1), (5, 1)]),
    ("find_cells_by_str", ("\u3000",), [(4, 1), (5, 1)]),
    ("find_cells_by_str", ("true",), [(4, 2)]),
    ("find_cells_by_str", ("TRUE",), []),
    ("find_cells_by_str", ("7",), [(4, 3)]),
    ("find_cells_by_str", ("2.5",), [(4, 4)]),
    ("find_cells_by_str", ("2.50",), []),
    ("find_cells_by_str", ("Total:",), []),
    ("find_cells_by_str", ("a\x00b",), [(5, 3)]),
    ("find_cells_by_regex", ("Total",), [(1, 2), (1, 3), (1, 4), (3, 3)]),
    ("find_cells_by_regex", ("total",), [(2, 1)]),
    ("find_cells_by_regex", ("(a+b)*[c]",), [(2, 3)]),
    ("find_cells_by_regex", ("a.c",), [(2, 4), (3, 2)]),
    ("find_cells_by_regex", ("^Total",), [(3, 3)]),
    ("find_cells_by_regex", ("Total$",), []),
    ("find_cells_by_regex", ("\\",), []),
    ("find_cells_by_regex", ("",), ALL),
    ("find_cells_by_regex", ("\x00",), [(5, 3)]),
    ("find_cells_by_regex", ("того",), [(5, 4)]),
    ("find_cells_by_regex", ("ru",), [(4, 2)]),
    ("find_cells_by_regex", ("cab",), []),  # 'a.c' then 'abc': no match across two texts
    ("find_cell_by_regex", ("cab",), None),
    ("find_cell_by_regex", ("Total",), (1, 2)),
    ("find_cell_by_regex", ("b",), (2, 3)),
    ("find_cell_by_regex", ("",), (1, 1)),
    ("find_cell_by_regex", ("absent",), None),
    ("find_cells_for_rows_by_regex", ("Total", 3), [(1, 2), (1, 3), (3, 3)]),
    ("find_cells_for_rows_by_regex", ("Total", 0), []),
    ("find_cells_for_rows_by_regex", ("Total", 65535), [(1, 2), (1, 3), (1, 4), (3, 3)]),
    ("find_cells_for_cols_by_regex", ("Total", 1), [(1, 2), (1, 3), (1, 4)]),
    ("find_cells_for_cols_by_regex", ("Total", 0), []),
    ("find_cells_for_cols_by_regex", ("+", 2), [(2, 3)]),
    ("find_cells_range_rows", (4, 4), [(4, 1), (4, 2), (4, 3), (4, 4)]),
    ("find_cells_range_rows", (5, 4), []),
    ("find_cells_range_rows", (0, 2**32 - 1), ALL),
    ("find_cells_range_cols", (5, 5), [(3, 5)]),
    ("find_cells_range_cols", (4, 65535), [(1, 4), (2, 4), (3, 5), (4, 4), (5, 4)]),
    ("find_cells_range_cols", (3, 2), []),
    ("find_cell_by_coords", (2, 4), (2, 4)),
    ("find_cell_by_coords", (4, 1), (4, 1)),
    ("find_cell_by_coords", (9, 9), None),
    ("find_value_by_coords", (2, 4), "a.c"),
    ("find_value_by_coords", (4, 1), ""),
    ("find_value_by_coords", (4, 2), "true"),
    ("find_value_by_coords", (9, 9), None),
    ("find_cell_by_letter", ("b3",), (3, 2)),
    ("find_cell_by_letter", ("$D$2",), (2, 4)),
    ("find_cell_by_letter", ("E3",), (3, 5)),
    ("find_cell_by_letter", ("A3xyz",), (3, 1)),
    ("find_cell_by_letter", ("Z9",), None),
    ("find_values_by_col_rows", (1, [5, 2, 2, 99]), ["total", "\t"]),
    ("find_values_by_col_rows", (1, (4,)), [""]),
    ("find_values_by_col_rows", (1, []), []),
    ("find_values_by_row_cols", (4, [4, 1]), ["", "2.5"]),
    ("find_values_by_row_cols", (4, [9]), []),
]


@pytest.fixture(scope="module", params=KINDS)
def target(request):
    return Target(request.param, TEXTS)


@pytest.mark.parametrize("name, args, expected", TEXT_CASES)
def test_search(target, name, args, expected):
    check(target, name, args, expected)


# Marker scans. Each content is searched through every kind.
MARKERS_ALTERNATING = [(r, 1, t) for r, t in enumerate(
    ["Start", "a", "End", "b", "Start", "Start", "End", "End"], start=1)] + [(2, 2, "x"), (9, 2, "y")]
MARKERS_OPEN_ONLY = [(1, 1, "pre"), (5, 2, "Open here"), (6, 1, "z"), (7, 3, "w"), (4, 9, "q")]
MARKERS_SAME = [(2, 1, "x"), (4, 1, "x"), (6, 1, "x"), (5, 5, "-"), (7, 1, "-")]
MARKERS_BOTH = [(1, 1, "[Total]"), (2, 1, "[Total]"), (3, 1, "Total]"), (4, 1, "mid")]

MARKER_CASES = [
    (MARKERS_ALTERNATING, "find_cells_multi_regex", ("Start", "End"), [(1, 1), (3, 1), (5, 1), (7, 1)]),
    (MARKERS_ALTERNATING, "find_cells_between_regex", ("Start", "End"), [(1, 1), (2, 1), (2, 2), (3, 1)]),
    (MARKERS_ALTERNATING, "find_cells_multi_regex", ("End", "Start"), [(3, 1), (5, 1), (7, 1)]),
    (MARKERS_ALTERNATING, "find_cells_between_regex", ("End", "Start"),
     [(3, 1), (4, 1), (5, 1)]),
    (MARKERS_OPEN_ONLY, "find_cells_multi_regex", ("Open", "Close"), [(5, 2)]),
    (MARKERS_OPEN_ONLY, "find_cells_between_regex", ("Open", "Close"), [(5, 2), (6, 1), (7, 3)]),
    (MARKERS_OPEN_ONLY, "find_cells_between_regex", ("Nope", "pre"), []),
    (MARKERS_OPEN_ONLY, "find_cells_multi_regex", ("Nope", "pre"), []),
    (MARKERS_SAME, "find_cells_multi_regex", ("x", "x"), [(2, 1), (4, 1), (6, 1)]),
    (MARKERS_SAME, "find_cells_between_regex", ("x", "x"), [(2, 1), (4, 1)]),
    (MARKERS_BOTH, "find_cells_multi_regex", ("[Total]", "Total]"), [(1, 1), (2, 1)]),
    (MARKERS_BOTH, "find_cells_between_regex", ("", ""), [(1, 1), (2, 1)]),
]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("entries, name, args, expected", MARKER_CASES)
def test_marker_scan(kind, entries, name, args, expected):
    check(Target(kind, entries), name, args, expected)


LONG = "x" * 300 + "tail"
HUGE = "y" * 70000 + "end"


@pytest.mark.parametrize("kind", KINDS)
def test_texts_of_any_length_and_bytes_never_match_across_cells(kind):
    target = Target(kind, [(1, 1, "ab"), (1, 2, "cd"), (1, 3, LONG), (1, 4, ""), (2, 1, HUGE), (2, 2, "ab\x02cd")])
    cases = [
        ("b\x02c", [(2, 2)]),  # not across the first two texts either
        ("bc", []),
        ("tail", [(1, 3)]),
        ("x" * 300, [(1, 3)]),
        ("tailyy", []),
        ("yend", [(2, 1)]),
        ("d" + "x", []),
        (HUGE, [(2, 1)]),
    ]
    for needle, expected in cases:
        assert coords(target("find_cells_by_regex", needle)) == expected, needle
        assert coords(target("find_cell_by_regex", needle)) == (expected[0] if expected else None), needle
    assert target("find_value_by_coords", 2, 1) == HUGE


@pytest.mark.parametrize("kind", KINDS)
def test_sheet_str_search_is_containment_but_module_str_search_is_equality(kind):
    target = Target(kind, [(1, 1, "Grand Total"), (2, 1, " Total ")])
    expected = (2, 1) if kind == "module" else (1, 1)
    assert coords(target("find_cell_by_str", "Total")) == expected
    assert coords(target("find_cells_by_str", "Total")) == [(2, 1)]
    assert coords(target("find_cell_by_str", "Grand")) == (None if kind == "module" else (1, 1))


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("letter", ["", "A", "1", "$1", " A1", "AAAA1", "A-1", "Ä1", "A4294967296"])
def test_incomplete_letter_raises_value_error_quoting_it(kind, letter):
    target = Target(kind, [(1, 1, "x")])
    with pytest.raises(ValueError) as info:
        target("find_cell_by_letter", letter)
    assert repr(letter) in str(info.value) or f'"{letter}"' in str(info.value)


def test_incomplete_letter_fails_on_an_empty_list():
    with pytest.raises(ValueError, match="'C'"):
        readable.find_cell_by_letter("C", [])


@pytest.mark.parametrize("kind", KINDS)
def test_results_are_new_handles(kind):
    target = Target(kind, [(1, 1, "x")])
    first, second = target("find_cell_by_regex", "x"), target("find_cell_by_regex", "x")
    assert first is not second
    if kind == "module":
        assert first is not target.cells[0]


# --- module functions: registration, arguments, list order ------------------------------

def test_functions_registered_in_order_with_signatures():
    names = [name for name, _ in FUNCTIONS]
    assert readable.__all__ == ["Finder", "ReadableSheet", "ReadableCell", *names]
    for name, params in FUNCTIONS:
        function = getattr(readable, name)
        assert function.__text_signature__ == f"({params})"
        assert function.__doc__ is None
        assert function.__module__ == "readable"


@pytest.fixture(scope="module")
def cells():
    return readable_sheet(text_cells(TEXTS)).cells


KEYWORD_CALLS = [
    ("find_cell_by_coords", dict(row=2, col=4), (2, 4)),
    ("find_value_by_coords", dict(row=2, col=4), "a.c"),
    ("find_cell_by_regex", dict(regex="Total"), (1, 2)),
    ("find_cell_by_str", dict(value=" Total"), (1, 3)),
    ("find_cell_by_letter", dict(letter="d1"), (1, 4)),
    ("find_cells_by_regex", dict(regex="TOTAL"), [(2, 2)]),
    ("find_cells_by_str", dict(value="7"), [(4, 3)]),
    ("find_cells_for_rows_by_regex", dict(regex="7", col_stop=3), [(4, 3)]),
    ("find_cells_for_cols_by_regex", dict(regex="7", row_stop=3), []),
    ("find_cells_multi_regex", dict(before_regex="Report", after_regex="xyz"), [(1, 1), (3, 5)]),
    ("find_cells_between_regex", dict(before_regex="xyz", after_regex="true"), ALL[8:16]),
    ("find_cells_range_rows", dict(start_row=5, end_row=9), ALL[16:]),
    ("find_cells_range_cols", dict(start_col=5, end_col=9), [(3, 5)]),
    ("find_values_by_col_rows", dict(col=2, rows=[1]), ["Grand Total:"]),
    ("find_values_by_row_cols", dict(row=1, cols=(1,)), ["Report"]),
]


@pytest.mark.parametrize("name, kwargs, expected", KEYWORD_CALLS)
def test_functions_by_keyword(cells, name, kwargs, expected):
    def plain(result):
        return result if isinstance(expected, str) or (expected and isinstance(expected[0], str)) \
            else coords(result)

    assert plain(getattr(readable, name)(**kwargs, cells=cells)) == expected
    assert plain(getattr(readable, name)(*kwargs.values(), tuple(cells))) == expected


def test_functions_wrong_argument_count(cells):
    with pytest.raises(TypeError):
        readable.find_cells_by_regex("x")
    with pytest.raises(TypeError):
        readable.find_cells_by_regex("x", cells, cells)
    with pytest.raises(TypeError):
        readable.find_cells_by_regex("x", cells, regex="y")
    with pytest.raises(TypeError):
        readable.find_cells_by_regex(pattern="x", cells=cells)


ARGUMENT_ERRORS = [
    ("find_cell_by_coords", (-1, 1), OverflowError, "row"),
    ("find_cell_by_coords", (1, 70000), OverflowError, "col"),
    ("find_cell_by_coords", (2**32, 1), OverflowError, "row"),
    ("find_cell_by_coords", (1.0, 1), TypeError, "row"),
    ("find_cell_by_coords", (-1, "x"), OverflowError, "row"),
    ("find_value_by_coords", (1, -1), OverflowError, "col"),
    ("find_cell_by_regex", (None,), TypeError, "regex"),
    ("find_cell_by_str", (b"x",), TypeError, "value"),
    ("find_cell_by_letter", (1,), TypeError, "letter"),
    ("find_cells_for_rows_by_regex", ("x", 65536), OverflowError, "col_stop"),
    ("find_cells_for_cols_by_regex", ("x", -1), OverflowError, "row_stop"),
    ("find_cells_multi_regex", (1, 2), TypeError, "before_regex"),
    ("find_cells_between_regex", ("x", None), TypeError, "after_regex"),
    ("find_cells_range_rows", (0, 2**32), OverflowError, "end_row"),
    ("find_cells_range_cols", ("1", 2), TypeError, "start_col"),
    ("find_values_by_col_rows", (1, "12"), TypeError, "rows"),
    ("find_values_by_row_cols", (-5, [1]), OverflowError, "row"),
]


@pytest.mark.parametrize("name, args, exc, param", ARGUMENT_ERRORS)
def test_function_argument_errors_name_the_parameter(cells, name, args, exc, param):
    with pytest.raises(exc, match=param):
        getattr(readable, name)(*args, cells)


@pytest.mark.parametrize("name, args, exc, param", ARGUMENT_ERRORS)
def test_sheet_method_argument_errors(name, args, exc, param):
    sheet = readable_sheet(text_cells(TEXTS))
    with pytest.raises(exc, match=param):
        getattr(sheet, name)(*args)


def test_cells_argument_checked_before_search(cells):
    with pytest.raises(TypeError, match="cells"):
        readable.find_cell_by_letter("A1", [cells[0], None])
    with pytest.raises(TypeError, match="regex"):
        readable.find_cells_by_regex(1, "not cells")


def test_surrogate_text_argument_is_refused(cells):
    with pytest.raises(UnicodeEncodeError):
        readable.find_cells_by_regex("\ud800", cells)
    with pytest.raises(UnicodeEncodeError):
        readable_sheet([]).find_cell_by_letter("\ud800")


def test_list_order_decides_first_match_and_result_order(cells):
    backwards = cells[::-1]
    assert coords(readable.find_cell_by_regex("Total", backwards)) == (3, 3)
    assert coords(readable.find_cells_by_regex("Total", backwards)) == [(3, 3), (1, 4), (1, 3), (1, 2)]
    assert readable.find_values_by_col_rows(1, [2, 5], backwards) == ["\t", "total"]
    assert coords(readable.find_cells_range_rows(1, 1, backwards)) == [(1, 4), (1, 3), (1, 2), (1, 1)]


def test_repeated_cells_are_repeated_in_results(cells):
    twice = [cells[0], cells[0], cells[1]]
    assert coords(readable.find_cells_by_regex("Re", twice)) == [(1, 1), (1, 1)]
    assert coords(readable.find_cells_by_str("Report", twice)) == [(1, 1), (1, 1)]
    assert readable.find_values_by_row_cols(1, [1], twice) == ["Report", "Report"]


def test_cells_of_several_sheets_in_one_list():
    a = readable_sheet([cell_dict(3, 2, "from a")]).cells
    b = readable_sheet([cell_dict(3, 2, "from b"), cell_dict(1, 1, "b first")]).cells
    assert readable.find_value_by_coords(3, 2, a + b) == "from a"
    assert readable.find_value_by_coords(3, 2, b + a) == "from b"
    assert readable.find_cell_by_letter("b3", b + a).value == "from b"
    assert [c.value for c in readable.find_cells_range_rows(1, 3, a + b)] == ["from a", "b first", "from b"]


def test_band_from_a_later_row_to_an_earlier_one_is_empty():
    cells = readable_sheet(text_cells([(1, 1, "Start"), (2, 1, "mid"), (3, 1, "End")])).cells
    assert coords(readable.find_cells_between_regex("End", "Start", cells)) == [(3, 1)]
    reordered = [cells[2], cells[1], cells[0]]
    assert coords(readable.find_cells_multi_regex("End", "Start", reordered)) == [(3, 1), (1, 1)]
    assert coords(readable.find_cells_between_regex("End", "Start", reordered)) == []


def test_band_filters_the_whole_list_not_only_cells_after_the_marker():
    cells = readable_sheet(text_cells([(1, 1, "a"), (5, 1, "open"), (6, 1, "b"), (7, 1, "c")])).cells
    order = [cells[3], cells[1], cells[0], cells[2]]
    assert coords(readable.find_cells_between_regex("open", "zzz", order)) == [(7, 1), (5, 1), (6, 1)]


def test_empty_list_finds_nothing():
    assert readable.find_cell_by_regex("", []) is None
    assert readable.find_cell_by_str("", []) is None
    assert readable.find_cells_by_regex("", []) == []
    assert readable.find_cells_by_str("", []) == []
    assert readable.find_cells_for_rows_by_regex("", 9, []) == []
    assert readable.find_cells_for_cols_by_regex("", 9, []) == []
    assert readable.find_cells_multi_regex("", "", []) == []
    assert readable.find_cells_between_regex("", "", []) == []
    assert readable.find_cell_by_coords(1, 1, []) is None
    assert readable.find_value_by_coords(1, 1, []) is None
    assert readable.find_cell_by_letter("A1", []) is None
    assert readable.find_cells_range_rows(0, 9, []) == []
    assert readable.find_cells_range_cols(0, 9, []) == []
    assert readable.find_values_by_col_rows(1, [1], []) == []
    assert readable.find_values_by_row_cols(1, [1], []) == []


# --- get_cells_by_range on both sheet classes -------------------------------------------

RANGE_TEXTS = [(2, 1, "a"), (1, 3, "b"), (1, 1, "c"), (3, 1, "d"), (0, 2, "zero row"),
               (1, 0, "zero col"), (1048577, 1, "far row"), (2, 16385, "far col"), (1048576, 16384, "corner")]

RANGE_CASES = [
    ((), {}, [(1, 1), (1, 3), (2, 1), (3, 1), (1048576, 16384)]),
    ((1, 2, 1, 3), {}, [(1, 1), (1, 3), (2, 1)]),
    ((None, None, 2, 2), {}, []),
    ((), dict(start_col=1, end_col=1), [(1, 1), (2, 1), (3, 1)]),
    ((0, 0), {}, [(0, 2)]),
    ((0, 0, 3, 5), {}, []),
    ((), dict(start_col=0, end_row=1), [(1, 0), (1, 1), (1, 3)]),
    ((), dict(start_row=1048577), []),
    ((), dict(start_row=1048577, end_row=2**32 - 1), [(1048577, 1)]),
    ((), dict(end_col=65535, start_row=2, end_row=2), [(2, 1), (2, 16385)]),
    ((3, 1), {}, []),
]


@pytest.mark.parametrize("kind", ["readable", "sheet"])
@pytest.mark.parametrize("args, kwargs, expected", RANGE_CASES)
def test_get_cells_by_range(kind, args, kwargs, expected):
    target = Target(kind, RANGE_TEXTS)
    result = target.sheet.get_cells_by_range(*args, **kwargs)
    assert coords(result) == expected
    assert all(type(c) is target.cell_type for c in result)


@pytest.mark.parametrize("kind", ["readable", "sheet"])
def test_get_cells_by_range_errors(kind):
    sheet = Target(kind, RANGE_TEXTS).sheet
    with pytest.raises(OverflowError, match="start_row"):
        sheet.get_cells_by_range(-1)
    with pytest.raises(OverflowError, match="end_col"):
        sheet.get_cells_by_range(end_col=65536)
    with pytest.raises(TypeError, match="start_col"):
        sheet.get_cells_by_range(start_col="1")
    with pytest.raises(TypeError):
        sheet.get_cells_by_range(1, 2, 3, 4, 5)


def test_writable_sheet_has_no_coordinate_scans():
    sheet = tabulon.Book().add_sheet("S")
    for name in NOT_ON_SHEET:
        assert not hasattr(sheet, name)


def test_large_snapshot_keeps_order_through_parallel_searches():
    # Enough cells for the work to be split among workers.
    n = 60000
    entries = [cell_dict(r, c, f"v{r}-{c}" + (" hit" if (r * 3 + c) % 97 == 0 else ""))
               for r in range(1, n // 3 + 1) for c in (3, 1, 2)]
    sheet = readable_sheet(entries)
    cells = sheet.cells
    expected = sorted((r, c) for r in range(1, n // 3 + 1) for c in (1, 2, 3) if (r * 3 + c) % 97 == 0)
    assert coords(sheet.find_cells_by_regex("hit")) == expected
    assert coords(readable.find_cells_by_regex("hit", cells)) == expected
    assert coords(readable.find_cell_by_regex("hit", cells)) == expected[0]
    assert coords(readable.find_cell_by_regex("hit", cells[::-1])) == expected[-1]
    assert coords(sheet.find_cell_by_coords(n // 3, 2)) == (n // 3, 2)
    assert coords(readable.find_cell_by_coords(n // 3, 2, cells)) == (n // 3, 2)
    assert len(sheet.find_cells_range_rows(100, 199)) == 300
    assert sheet.find_values_by_col_rows(2, [5, 1]) == ["v1-2", "v5-2"]
    assert sheet.find_cells_by_regex("1v1-") == []  # only across neighbouring texts

    # The same cells listed out of order, some twice (the later one wins).
    shuffled = list(entries)
    random.Random(3).shuffle(shuffled)
    shuffled.append(cell_dict(7, 2, "replaced hit"))
    other = readable_sheet(shuffled)
    assert coords(other.cells) == coords(cells)
    assert coords(other.find_cells_by_regex("hit")) == sorted(set(expected) | {(7, 2)})
    assert other.get_value_cell(7, 2) == "replaced hit"


def test_trimmed_equality_agrees_across_entry_kinds_on_a_large_snapshot():
    # The snapshot scans its joined texts; the function reads every cell: same answers.
    pads = ["", " ", "\t", "\u3000", "\u00a0 ", "\n\u2029", "x", " Total"]
    rng = random.Random(11)
    entries = []
    for i in range(60000):
        word = rng.choice(["Total", "Total Total", "otal", "Tota", "", "Total\u00a0x"])
        entries.append(cell_dict(i // 6 + 1, i % 6 + 1, rng.choice(pads) + word + rng.choice(pads)))
    sheet = readable_sheet(entries)
    cells = sheet.cells
    for value in ["Total", " Total ", "Total Total", "otal", "", "\u2028", "Total\u00a0x", "Total x"]:
        wanted = value.strip()
        expected = [(e["row"], e["column"]) for e in entries if e["value"].strip() == wanted]
        assert coords(sheet.find_cells_by_str(value)) == expected, value
        assert coords(readable.find_cells_by_str(value, cells)) == expected, value
