"""Pickling and deep copies of Book, Sheet, Finder, ReadableSheet and ReadableCell: round
trips of every object kind and value kind through every protocol (with and without
out-of-band buffers), independence of the copies, and damaged or foreign forms refused
with ValueError."""

import copy
import io
import pickle
from datetime import datetime

import pytest

from tabulon import Book, Sheet
from tabulon import _tabulon
from tabulon.readable import Finder, ReadableCell, ReadableSheet

from readable_sources import cell_dict, sheet_dict

LONG = "x" * 300 + "é€😀"


# --- fixtures -----------------------------------------------------------------------------

def sample_book():
    """Every value kind, every side field of a cell, dimensions, merges, comments."""
    book = Book()
    s = book.add_sheet("Data ✓")
    s.cell(1, 1, "plain")
    s.cell(1, 2, "12.5")
    s.cell(1, 3, "-7")
    s.cell(1, 4, "TRUE")
    s.cell(1, 5, "2024-02-29 23:59:59")
    s.cell(1, 6)  # empty
    s.cell(2, 1, LONG)
    s.cell(2, 2, "nul\0inside")
    s.cell(2, 3).set_value_number(float("nan"))
    s.cell(2, 4).set_value_datetime(datetime(1, 1, 1, 0, 0, 0, 1))
    s.cell(2, 5).set_value_integer(-2**31)
    s.cell(2, 6).set_value_bool(False)
    f = s.cell(3, 1, "3")
    f.formula = "=SUM(A1:B1)"
    f.style = "bold"
    f.hidden_value = LONG
    s.cell(4294967295, 65535, "corner")
    s.set_height_row(3, 33.5)
    s.set_hidden_row(7, True)
    s.set_width_column(2, 0.0)
    s.set_hidden_column(9, True)
    s.add_merge_cells(1, 2, 1, 3)
    s.add_comment(1, 1, "note " + LONG, "ana")
    book.add_sheet("")
    book.add_sheet("Third").write_rows([["a", 1, 2.5, True, None, datetime(2020, 5, 17, 8, 30)]])
    return book


def describe_cell(c):
    return (c.row, c.column, c.letter, c.value, c.formula, c.style, c.data_type, c.is_formula, c.is_value_bool,
            c.is_value_numeric, c.is_value_integer, c.is_value_datetime, c.is_value_empty)


def describe_sheet(s):
    fields = [s.name, s.max_row, s.max_column, s.merge_cells, [describe_cell(c) for c in s.cells]]
    if isinstance(s, Sheet):
        fields.append([(c.row, c.column, c.author, c.text) for c in s.comments])
        fields.append([(c.hidden_value,) for c in s.cells])
        fields.append([(r, s.get_height_by_row(r), s.get_hidden_by_row(r)) for r in range(10)])
        fields.append([(c, s.get_width_by_column(c), s.get_hidden_by_column(c)) for c in range(12)])
    return fields


def describe(obj):
    if isinstance(obj, Book):
        return [obj.to_json()] + [describe_sheet(s) for s in obj.sheets]
    if isinstance(obj, Finder):
        return [describe_sheet(s) for s in obj.sheets]
    if isinstance(obj, (Sheet, ReadableSheet)):
        return describe_sheet(obj)
    return describe_cell(obj)


def sample_finder():
    cells = [cell_dict(1, 1, "text"), cell_dict(1, 2, "12.5", "n"), cell_dict(1, 3, "7", "n"),
             cell_dict(1, 4, "TRUE", "b"), cell_dict(1, 5, "2024-01-02 03:04:05", "d"), cell_dict(1, 6, None, ""),
             cell_dict(2, 1, "5", "f", "=2+3"), cell_dict(2, 2, "raw", "inlineStr"), cell_dict(2, 3, LONG),
             cell_dict(3, 1, "007", "s"), cell_dict(3, 2, "007", "n")]
    return Finder([sheet_dict("One", cells, merge_cells=[(1, 2, 1, 1)], sheet_state="hidden"),
                   sheet_dict("Empty", []), sheet_dict("Two", [cell_dict(5, 5, "only")])])


def objects():
    book = sample_book()
    finder = sample_finder()
    return {
        "Book": book,
        "Sheet": book.sheets[2],
        "Finder": finder,
        "ReadableSheet": finder.sheets[0],
        "ReadableCell": finder.sheets[0].cells[6],
    }


KINDS = list(objects())


def out_of_band(obj):
    buffers = []
    data = pickle.dumps(obj, protocol=5, buffer_callback=buffers.append)
    return pickle.loads(data, buffers=[bytes(b.raw()) for b in buffers])


COPIERS = {
    **{f"protocol {p}": (lambda obj, p=p: pickle.loads(pickle.dumps(obj, protocol=p))) for p in range(2, 6)},
    "protocol 5 out of band": out_of_band,
    "deepcopy": copy.deepcopy,
    "copy": copy.copy,
}


# --- round trips --------------------------------------------------------------------------

@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("copier", list(COPIERS))
def test_round_trip_keeps_everything(kind, copier):
    original = objects()[kind]
    copied = COPIERS[copier](original)
    assert type(copied) is type(original)
    assert copied is not original
    assert describe(copied) == describe(original)


def test_a_pickled_sheet_is_the_same_sheet_of_a_new_book():
    book = sample_book()
    sheet = book.sheets[0]
    copied = pickle.loads(pickle.dumps(sheet))
    assert describe(copied) == describe(sheet)
    copied.cell(1, 1, "changed")
    copied.name = "renamed"
    assert sheet.get_value_cell(1, 1) == "plain" and sheet.name == "Data ✓"
    # The copy's book came along: copying the sheet into the original book copies its cells.
    moved = book.copy_sheet(copied)
    assert moved.get_value_cell(1, 1) == "changed"


def test_copies_are_independent_and_searchable():
    book = sample_book()
    copied = copy.deepcopy(book)
    copied.sheets[0].cell(1, 1, "changed")
    copied.add_sheet("New")
    assert book.sheets[0].get_value_cell(1, 1) == "plain"
    assert len(book.sheets) == 3 and len(copied.sheets) == 4

    finder = pickle.loads(pickle.dumps(sample_finder()))
    one = finder.find_sheet_by_name("One")
    assert one is not None and finder.get_sheets_with_names(["Two"])[0].name == "Two"
    assert [c.letter for c in one.find_cells_by_regex("text")] == ["A1"]
    assert one.find_cell_by_str("12.5").letter == "B1"
    assert one.get_value_cell(3, 2) == "7"  # "007" as a number reads back as 7


def test_a_read_workbook_keeps_its_formats(tmp_path):
    book = Book()
    sheet = book.add_sheet("Styled")
    for row, style in enumerate(["bold", "money", "boxed", None, "bold"], start=1):
        cell = sheet.cell(row, 1, str(row * 1.5))
        if style:
            cell.style = style
    sheet.cell(9, 9).style = "boxed"  # a formatted blank cell
    path = tmp_path / "styled.xlsx"
    book.to_xlsx(path, styles={"bold": {"bold": True, "font_color": "#FF0000"}, "money": {"num_format": "#,##0.00"},
                               "boxed": {"border": "thin", "bg_color": "#DDEEFF"}})
    finder = Finder.from_xlsx(path)
    assert len(finder.styles) >= 3
    for copier in ("protocol 4", "protocol 5 out of band", "deepcopy"):
        copied = COPIERS[copier](finder)
        assert copied.styles == finder.styles
        assert [(c.letter, c.style) for c in copied.sheets[0].cells] == [(c.letter, c.style) for c in finder.sheets[0].cells]
        cell = COPIERS[copier](finder.sheets[0].cells[0])
        assert cell.style == finder.sheets[0].cells[0].style is not None


@pytest.mark.parametrize("add", [
    lambda book: book.define_name("Total", "Data!$A$1"),
    lambda book: book.sheets[0].set_freeze_panes(2, 1),
])
def test_what_the_form_cannot_hold_yet_is_refused(add):
    book = sample_book()
    add(book)
    for attempt in (lambda: pickle.dumps(book), lambda: pickle.dumps(book.sheets[1]), lambda: copy.deepcopy(book)):
        with pytest.raises(TypeError, match="not in the stored form yet"):
            attempt()


@pytest.mark.parametrize(("add", "held_by_the_sheet"), [
    (lambda book: book.define_name("Total", "Data!$A$1"), False),
    (lambda book: book.sheets[0].set_freeze_panes(2, 1), True),
    (lambda book: book.sheets[0].add_hyperlink(3, 1, "https://example.com"), True),
    (lambda book: book.sheets[0].add_comment(1, 1, "note", "ana"), True),
])
def test_a_read_workbook_with_what_the_form_cannot_hold_yet_is_refused(tmp_path, add, held_by_the_sheet):
    book = Book()
    book.add_sheet("Data").cell(1, 1, "x")
    add(book)
    path = tmp_path / "objects.xlsx"
    book.to_xlsx(path)
    finder = Finder.from_xlsx(path)
    attempts = [lambda: pickle.dumps(finder), lambda: copy.deepcopy(finder)]
    if held_by_the_sheet:
        attempts += [lambda: pickle.dumps(finder.sheets[0]), lambda: copy.deepcopy(finder.sheets[0])]
    for attempt in attempts:
        with pytest.raises(TypeError, match="not in the stored form yet"):
            attempt()
    # The cells alone still travel.
    assert pickle.loads(pickle.dumps(finder.sheets[0].cells[0])).value == "x"


def test_large_blocks_go_out_of_band():
    book = Book()
    book.add_sheet("S").write_rows([[f"text {r}", r, r / 3] for r in range(20000)])
    finder = Finder([sheet_dict("S", [cell_dict(r, 1, f"value {r}") for r in range(1, 20001)])])
    for obj in (book, finder):
        buffers = []
        data = pickle.dumps(obj, protocol=5, buffer_callback=buffers.append)
        assert len(buffers) == 2
        assert len(data) < 1000  # the head only
        assert describe(pickle.loads(data, buffers=buffers)) == describe(obj)
        assert len(pickle.dumps(obj, protocol=4)) > sum(len(b.raw()) for b in buffers)
    small = []
    pickle.dumps(sample_finder(), protocol=5, buffer_callback=small.append)
    assert small == []


def test_reduce_ex_names_its_restore_function():
    restore, args = sample_finder().__reduce_ex__(4)
    assert restore is _tabulon._restore
    assert [type(a) for a in args] == [bytes, bytes, bytes]
    assert "_restore" not in _tabulon.__all__
    assert restore(*args).sheets[0].name == "One"
    for cls in (Book, Sheet, Finder, ReadableSheet, ReadableCell):
        assert cls.__reduce_ex__.__text_signature__ == "($self, protocol, /)"
        assert cls.__deepcopy__.__text_signature__ == "($self, memo, /)"


# --- damaged and foreign forms ------------------------------------------------------------

def form_of(obj):
    return list(obj.__reduce_ex__(4)[1])


def damaged_forms():
    """(name, args) for forms that must be refused: cut at every few bytes of each part,
    bytes flipped, another version, parts swapped, extra bytes."""
    cases = []
    for kind, obj in objects().items():
        head, cells, texts = form_of(obj)
        parts = {"head": 0, "cells": 1, "texts": 2}
        for part, index in parts.items():
            whole = [head, cells, texts][index]
            step = max(1, len(whole) // 40)
            for cut in range(0, len(whole), step):
                args = [head, cells, texts]
                args[index] = whole[:cut]
                cases.append((f"{kind} {part} cut at {cut}", args))
            for at in range(0, len(whole), step):
                args = [head, cells, texts]
                flipped = bytearray(whole)
                flipped[at] ^= 0x10
                args[index] = bytes(flipped)
                cases.append((f"{kind} {part} flipped at {at}", args))
            args = [head, cells, texts]
            args[index] = whole + b"\0"
            cases.append((f"{kind} {part} with a byte more", args))
        cases.append((f"{kind} version 2", [b"\x02" + head[1:], cells, texts]))
        cases.append((f"{kind} version 0", [b"\x00" + head[1:], cells, texts]))
        cases.append((f"{kind} blocks swapped", [head, texts, cells]))
    cases.append(("empty", [b"", b"", b""]))
    return cases


DAMAGED = damaged_forms()


@pytest.mark.parametrize("args", [a for _, a in DAMAGED], ids=[n for n, _ in DAMAGED])
def test_damaged_forms_raise_value_error(args):
    with pytest.raises(ValueError, match="^not a valid tabulon form: "):
        _tabulon._restore(*args)


def test_a_later_version_is_named_in_the_message():
    head, cells, texts = form_of(sample_book())
    with pytest.raises(ValueError, match=r"form version 7 cannot be read by this release \(it reads version 1\)"):
        _tabulon._restore(b"\x07" + head[1:], cells, texts)


def test_pickle_loads_of_a_damaged_pickle_raises_value_error():
    data = bytearray(pickle.dumps(sample_finder(), protocol=4))
    at = data.index(b"One")  # a sheet name inside the form
    data[at] = ord("X")
    with pytest.raises(ValueError, match="checksum"):
        pickle.loads(bytes(data))


@pytest.mark.parametrize("args", [
    [None, b"", b""], ["text", b"", b""], [b"", 3, b""], [b"", b"", [1]],
])
def test_restore_takes_bytes_like_objects_only(args):
    with pytest.raises(TypeError, match="a bytes-like object is required"):
        _tabulon._restore(*args)


def test_restore_takes_any_bytes_like_object():
    head, cells, texts = form_of(sample_finder())
    restored = _tabulon._restore(memoryview(head), bytearray(cells), io.BytesIO(texts).getbuffer())
    assert describe(restored) == describe(sample_finder())
