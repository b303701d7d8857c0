"""Finder: construction from worksheet sources and the lookups by position, name, name
lists and name pattern."""

import pytest

from tabulon.readable import Finder, ReadableSheet

from readable_sources import cell_dict, sheet_dict, sheet_obj


def finder_of(*names, state="visible"):
    return Finder([sheet_dict(name, sheet_state=state) for name in names])


def names(sheets):
    return [s.name for s in sheets]


def position(finder, sheet):
    """Position of a returned sheet, told apart by the marker cell each sheet carries."""
    return int(sheet.get_value_cell(1, 1))


def marked_finder(*names):
    return Finder([sheet_dict(name, [cell_dict(1, 1, str(i))]) for i, name in enumerate(names)])


# --- construction -----------------------------------------------------------------------

def test_class():
    assert Finder.__module__ == "tabulon.readable"
    assert Finder.__text_signature__ == "(sheets)"
    with pytest.raises(TypeError):
        type("Sub", (Finder,), {})
    for name, params in [("get_sheet_index", "idx"), ("get_sheets_without_names", "name_list"),
                         ("get_sheets_with_names", "name_list"), ("find_sheet_by_name", "name"),
                         ("find_sheet_by_regex", "pattern")]:
        assert getattr(Finder, name).__text_signature__ == f"($self, {params})"


def test_empty_finder():
    finder = Finder([])
    assert finder.sheets == []
    assert finder.find_sheet_by_name("a") is None
    assert finder.find_sheet_by_regex("") is None
    assert finder.get_sheets_with_names(["a"]) == []
    assert finder.get_sheets_without_names(["a"]) == []
    assert finder.get_sheet_index(0) is None
    assert repr(finder) == "Finder, sheets: 0"


@pytest.mark.parametrize("sheets", [(), (sheet_dict("S"),), None, "S", {"S": 1}, iter([])])
def test_sheets_must_be_a_list(sheets):
    with pytest.raises(TypeError, match="sheets"):
        Finder(sheets)


def test_argument_by_keyword_and_count():
    assert names(Finder(sheets=[sheet_dict("K")]).sheets) == ["K"]
    with pytest.raises(TypeError):
        Finder()
    with pytest.raises(TypeError):
        Finder([], [])
    with pytest.raises(TypeError):
        Finder(sheet=[])


def test_sheets_in_order_of_the_list_and_as_new_handles():
    source = [sheet_dict("A"), sheet_obj("B", sheet_state="hidden"), sheet_dict("A")]
    finder = Finder(source)
    assert names(finder.sheets) == ["A", "B", "A"]
    assert all(type(s) is ReadableSheet for s in finder.sheets)
    assert finder.sheets[0] is not finder.get_sheet_index(0)
    assert finder.sheets is not finder.sheets
    assert repr(finder) == "Finder, sheets: 3"
    source.append(sheet_dict("C"))
    assert repr(finder) == "Finder, sheets: 3"


# --- positions and names ----------------------------------------------------------------

@pytest.mark.parametrize("idx, expected", [(0, "Data"), (1, "Totals"), (2, "Data2"), (3, None),
                                           (-1, None), (2**31 - 1, None), (-2**31, None)])
def test_get_sheet_index(idx, expected):
    sheet = finder_of("Data", "Totals", "Data2").get_sheet_index(idx)
    assert (sheet.name if sheet else None) == expected


@pytest.mark.parametrize("idx, exc", [(2**31, OverflowError), (-2**31 - 1, OverflowError),
                                      (0.0, TypeError), ("0", TypeError), (None, TypeError)])
def test_get_sheet_index_errors(idx, exc):
    with pytest.raises(exc, match="idx"):
        finder_of("A").get_sheet_index(idx)


@pytest.mark.parametrize("name, expected", [
    ("Data", 0), ("Totals", 1), ("data", None), (" Data", None), ("Data ", None), ("", None),
    ("Dat", None), ("Дата", 3), ("a\x00b", 4),
])
def test_find_sheet_by_name_is_exact_and_first(name, expected):
    finder = marked_finder("Data", "Totals", "Data", "Дата", "a\x00b")
    found = finder.find_sheet_by_name(name)
    assert (position(finder, found) if found else None) == expected


@pytest.mark.parametrize("name_list, with_names, without_names", [
    (["Data"], [0, 2], [1]),
    (["Data", "Data"], [0, 2], [1]),
    (("Totals", "Data"), [0, 1, 2], []),
    ([], [], [0, 1, 2]),
    (["data", "Nope"], [], [0, 1, 2]),
])
def test_name_list_filters_keep_position_order(name_list, with_names, without_names):
    finder = marked_finder("Data", "Totals", "Data")
    assert [position(finder, s) for s in finder.get_sheets_with_names(name_list)] == with_names
    assert [position(finder, s) for s in finder.get_sheets_without_names(name_list)] == without_names


@pytest.mark.parametrize("method, arg", [
    ("get_sheets_with_names", "Data"), ("get_sheets_without_names", "Data"),
    ("get_sheets_with_names", [1]), ("find_sheet_by_name", None), ("find_sheet_by_name", b"Data"),
    ("find_sheet_by_regex", 1),
])
def test_argument_types(method, arg):
    with pytest.raises(TypeError):
        getattr(finder_of("Data"), method)(arg)


def test_hidden_sheets_are_like_any_other():
    finder = finder_of("Cover", "Secret", state="hidden")
    assert names(finder.sheets) == ["Cover", "Secret"]
    assert finder.find_sheet_by_name("Secret").name == "Secret"
    assert finder.find_sheet_by_regex("^S").name == "Secret"


# --- name patterns ----------------------------------------------------------------------

REGEX_CASES = [
    # (sheet names, pattern, expected name or None)
    (["Grand Total"], "Total", "Grand Total"),
    (["Grand Total"], "^Total$", None),
    (["TOTALS"], "(?i)^total", "TOTALS"),
    (["Cover", "2024 Q3", "Q1"], "Q[1-4]", "2024 Q3"),
    (["Data", "Data\n"], "^Data$", "Data"),
    (["Data\n"], "^Data$", None),
    (["Report", "Report Final"], "Report(?= Final)", "Report Final"),
    (["Report Draft", "Report Final"], "Report(?! Draft)", "Report Final"),
    (["xSales", "Net Sales"], "(?<=Net )Sales", "Net Sales"),
    (["Net Sales", "Gross Sales"], "(?<!Net )Sales", "Gross Sales"),
    (["abab", "abba"], r"(ab)\1", "abab"),
    (["abba"], r"(a)(b)\2\1", "abba"),
    (["aaa", "aab"], r"(?>a+)b", "aab"),
    (["aaa"], r"(?>a+)a", None),
    (["Отчёт", "Report"], r"^\w+$", "Отчёт"),
    (["abc", "٢٠٢٤"], r"^\d+$", "٢٠٢٤"),
    (["ÄRGER"], "(?i)ärger", "ÄRGER"),
    (["a.c", "abc"], "a.c", "a.c"),
    (["", "x"], "", ""),
    (["", "x"], "^$", ""),
]


@pytest.mark.parametrize("sheet_names, pattern, expected", REGEX_CASES)
def test_find_sheet_by_regex(sheet_names, pattern, expected):
    found = finder_of(*sheet_names).find_sheet_by_regex(pattern)
    assert (found.name if found else None) == expected


def test_regex_returns_smallest_position():
    finder = marked_finder("x1", "Q2", "x3", "Q4")
    assert position(finder, finder.find_sheet_by_regex("Q")) == 1
    assert position(finder, finder.find_sheet_by_regex("x")) == 0


def test_runaway_pattern_counts_as_no_match_for_that_sheet():
    # Exponential backtracking on the first name; the second name matches at once.
    finder = finder_of("a" * 40 + "!", "aa")
    found = finder.find_sheet_by_regex(r"^(a|aa)+$")
    assert found is not None and found.name == "aa"


@pytest.mark.parametrize("pattern", ["(", "a)", "[a-", r"\k<nope>", "a{2,1}", "(?P<n>a)(?P<n>b)"])
def test_bad_pattern_raises_runtime_error_and_finder_stays_usable(pattern):
    finder = finder_of("a", "b")
    with pytest.raises(RuntimeError) as info:
        finder.find_sheet_by_regex(pattern)
    assert str(info.value)
    assert finder.find_sheet_by_regex("b").name == "b"
    assert finder.find_sheet_by_name("a").name == "a"


def test_lookups_over_many_sheets():
    # Enough sheets for the name tests to be shared among worker threads.
    count = 20000
    finder = Finder([sheet_dict(f"S{i}" if i % 7 else f"Q{i}") for i in range(count)])
    assert finder.find_sheet_by_name(f"S{count - 2}").name == f"S{count - 2}"
    assert finder.find_sheet_by_regex(r"^Q\d*7$").name == "Q7"
    wanted = [f"Q{i}" for i in range(0, count, 7)]
    assert names(finder.get_sheets_with_names(wanted[::-1])) == wanted
    without = finder.get_sheets_without_names(wanted)
    assert len(without) == count - len(wanted)
    assert names(without[:3]) == ["S1", "S2", "S3"]
    assert finder.find_sheet_by_regex(r"^Q\d+5$").name == "Q35"
