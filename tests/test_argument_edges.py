"""Arguments at the edge: sequences whose length is only a claim (it sizes nothing that
matters), and texts that cannot be encoded (the UnicodeEncodeError passes unchanged and a
note says which argument or source field held the text)."""

import pytest

import tabulon
from tabulon import readable
from tabulon.readable import Finder

from readable_sources import cell_dict, readable_sheet, sheet_dict


class Claimed:
    """A sequence that claims `length` items and yields `items`."""

    def __init__(self, items, length):
        self.items, self.length = list(items), length

    def __len__(self):
        return self.length

    def __getitem__(self, index):
        return self.items[index]

    def __iter__(self):
        return iter(self.items)


@pytest.fixture(scope="module")
def sheet():
    return readable_sheet([cell_dict(r, c, f"{r}-{c}") for r in range(1, 4) for c in range(1, 4)], name="Data")


@pytest.mark.parametrize("claimed", [2**62, 2**40, 2**31, 0, 1])
def test_claimed_length_only_sizes_in_advance(sheet, claimed):
    assert sheet.find_values_by_col_rows(2, Claimed([1, 3], claimed)) == ["1-2", "3-2"]
    assert readable.find_values_by_row_cols(1, Claimed([3], claimed), sheet.cells) == ["1-3"]
    finder = Finder([sheet_dict("Data"), sheet_dict("Other")])
    assert [s.name for s in finder.get_sheets_with_names(Claimed(["Other"], claimed))] == ["Other"]
    merged = Finder([sheet_dict("M", merge_cells=Claimed([(1, 1, 2, 2)], claimed))]).sheets[0]
    assert merged.merge_cells == [(1, 1, 2, 2)]


def test_claimed_length_that_raises_is_ignored(sheet):
    class Failing(Claimed):
        def __len__(self):
            raise ValueError("no length")

    assert sheet.find_values_by_col_rows(1, Failing([2], 0)) == ["2-1"]


SURROGATE = "a\ud800"


def noted(call):
    with pytest.raises(UnicodeEncodeError) as info:
        call()
    assert "surrogates not allowed" in str(info.value)
    return getattr(info.value, "__notes__", [])


def test_unencodable_arguments_are_named():
    book = tabulon.Book()
    sheet = book.add_sheet("S")
    assert noted(lambda: sheet.add_comment(1, 1, "text", SURROGATE)) == ["argument 'author'"]
    assert noted(lambda: sheet.cell(1, 1, SURROGATE)) == ["argument 'value'"]
    assert noted(lambda: book.add_sheet(SURROGATE)) == ["argument 'name'"]
    finder = Finder([sheet_dict("Data")])
    assert noted(lambda: finder.find_sheet_by_regex(SURROGATE)) == ["argument 'pattern'"]
    assert noted(lambda: finder.get_sheets_with_names(["ok", SURROGATE])) == ["argument 'name_list'"]
    assert [s.name for s in book.sheets] == ["S"]  # the failed call added nothing


@pytest.mark.parametrize("source, place", [
    (sheet_dict(SURROGATE), "sheets[0].name"),
    (sheet_dict("S", sheet_state=SURROGATE), "sheets[0].sheet_state"),
    (sheet_dict("S", [cell_dict(1, 1, "ok"), cell_dict(1, 2, SURROGATE)]), "sheets[0].cells[1].value"),
    (sheet_dict("S", [cell_dict(1, 1, "ok", formula=SURROGATE)]), "sheets[0].cells[0].formula"),
    (sheet_dict("S", [cell_dict(1, 1, "ok", data_type=SURROGATE)]), "sheets[0].cells[0].data_type"),
])
def test_unencodable_source_fields_are_named(source, place):
    assert noted(lambda: Finder([sheet_dict("first"), source])) == [place.replace("sheets[0]", "sheets[1]")]
