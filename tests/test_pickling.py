"""Pickling and deep copies of Book, Sheet, Finder, ReadableSheet and ReadableCell: round
trips of every object kind and value kind through every protocol (with and without
out-of-band buffers), independence of the copies, and damaged or foreign forms refused
with ValueError."""

import copy
import io
import pickle
import random
import struct
import zlib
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


OBJECT_PROPERTIES = ("freeze_panes", "split_panes", "autofilter", "hyperlinks", "images", "conditional_formats",
                     "data_validations", "tables")


def describe_sheet(s):
    fields = [s.name, s.max_row, s.max_column, s.merge_cells, [describe_cell(c) for c in s.cells]]
    fields += [(name, getattr(s, name)) for name in OBJECT_PROPERTIES]
    fields.append([(r, s.get_height_by_row(r), s.get_hidden_by_row(r)) for r in range(10)])
    fields.append([(c, s.get_width_by_column(c), s.get_hidden_by_column(c)) for c in range(12)])
    if isinstance(s, Sheet):
        fields.append([(c.row, c.column, c.author, c.text) for c in s.comments])
        fields.append([(c.hidden_value,) for c in s.cells])
    else:
        fields += [s.comments, s.sheet_state, s.default_row_height, s.default_column_width]
    return fields


def describe(obj):
    if isinstance(obj, Book):
        return [obj.to_json(), obj.defined_names] + [describe_sheet(s) for s in obj.sheets]
    if isinstance(obj, Finder):
        return [obj.defined_names, obj.styles] + [describe_sheet(s) for s in obj.sheets]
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


# --- panes, filters, report objects, defined names ------------------------------------------

def png(width, height, noise=False):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    pixels = random.Random(1).randbytes if noise else (lambda n: b"\xff\x00\x00" * (n // 3))
    raw = b"".join(b"\0" + pixels(3 * width) for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


# Each adds one kind of thing a sheet or book holds; the round trips run over every one,
# alone and all together.
ADDITIONS = {
    "freeze panes": lambda b, s: s.set_freeze_panes(3, 2),
    "split panes": lambda b, s: s.set_split_panes(45.5, 30),
    "autofilter": lambda b, s: s.set_autofilter(1, 4, 1, 3),
    "hyperlinks": lambda b, s: (s.add_hyperlink(6, 1, "https://example.com/é", "site", "tip é " + "t" * 200),
                                s.add_hyperlink(7, 1, "#'Data ✓'!A1")),
    "image": lambda b, s: s.add_image(8, 2, png(3, 2), x_offset=4, y_scale=2.5, description="dot"),
    "conditional formats": lambda b, s: (
        s.add_conditional_format(1, 4, 1, 1, {"type": "cell", "criteria": ">", "value": 2.5, "style": "bold"}),
        s.add_conditional_format(1, 4, 2, 2, {"type": "3_color_scale", "min_color": "#FF0000"}),
        s.add_conditional_format(1, 4, 3, 3, {"type": "icon_set", "icon_style": "3_arrows", "reverse_icons": True})),
    "data validations": lambda b, s: (
        s.add_data_validation(2, 9, 1, 1, {"validate": "list", "source": ["a", "b", LONG[:200]]}),
        s.add_data_validation(2, 9, 2, 2, {"validate": "integer", "criteria": "between", "minimum": 1,
                                           "maximum": "=$C$1", "error_type": "warning", "input_title": "n"})),
    "table": lambda b, s: s.add_table(10, 13, 1, 3, name="Prices", totals_row=True,
                                      columns=[{"header": "Item"}, None, {"total_function": "sum"}]),
    "defined names": lambda b, s: (b.define_name("Total", "'Data ✓'!$A$1"),
                                   b.define_name("Local", "=Third!$B$2", sheet="Third"),
                                   b.define_name("_xlnm.Print_Area", "'Data ✓'!$A$1:$C$3", sheet="Data ✓")),
    "comments and layout": lambda b, s: (s.add_comment(2, 2, "note", "bo"), s.set_height_row(4, 0.0),
                                         s.set_hidden_column(3, True), s.autofit(5, 40)),
}
ADDITIONS["everything"] = lambda b, s, each=tuple(ADDITIONS.values()): [add(b, s) for add in each]


def book_with(addition, writable=False):
    """The sample book with one addition; `writable`: a smaller book that .xlsx can hold."""
    if writable:
        book = Book()
        book.add_sheet("Data ✓").write_rows([["a", 1, 2.5], ["b", -3, True], [LONG, None, datetime(2020, 5, 17)]])
        book.add_sheet("Third").cell(2, 2, "x")
    else:
        book = sample_book()
    ADDITIONS[addition](book, book.sheets[0])
    return book


ROUND_TRIPS = {"protocol 4": COPIERS["protocol 4"], "protocol 5 out of band": out_of_band, "deepcopy": copy.deepcopy}


@pytest.mark.parametrize("addition", list(ADDITIONS))
@pytest.mark.parametrize("copier", list(ROUND_TRIPS))
def test_books_and_sheets_keep_their_objects(addition, copier):
    book = book_with(addition)
    copied = ROUND_TRIPS[copier](book)
    assert describe(copied) == describe(book)
    sheet = ROUND_TRIPS[copier](book.sheets[0])
    assert describe(sheet) == describe(book.sheets[0])


@pytest.mark.parametrize("addition", list(ADDITIONS))
def test_copies_write_the_same_file(addition, tmp_path):
    styles = {"bold": {"bold": True}}
    book = book_with(addition, writable=True)
    book.to_xlsx(tmp_path / "original.xlsx", styles=styles)
    pickle.loads(pickle.dumps(book)).to_xlsx(tmp_path / "copy.xlsx", styles=styles)
    assert (tmp_path / "copy.xlsx").read_bytes() == (tmp_path / "original.xlsx").read_bytes()


def read_finder(addition, tmp_path):
    book = book_with(addition, writable=True)
    path = tmp_path / "objects.xlsx"
    book.to_xlsx(path, styles={"bold": {"bold": True, "font_color": "#FF0000"}})
    return Finder.from_xlsx(path)


@pytest.mark.parametrize("addition", list(ADDITIONS))
@pytest.mark.parametrize("copier", list(ROUND_TRIPS))
def test_read_workbooks_keep_their_objects(addition, copier, tmp_path):
    finder = read_finder(addition, tmp_path)
    copied = ROUND_TRIPS[copier](finder)
    assert describe(copied) == describe(finder)
    for sheet in finder.sheets:
        assert describe(ROUND_TRIPS[copier](sheet)) == describe(sheet)


def test_read_layout_survives(tmp_path):
    finder = read_finder("everything", tmp_path)
    sheet = pickle.loads(pickle.dumps(finder)).sheets[0]
    assert sheet.comments == [{"row": 2, "col": 2, "text": "note", "author": "bo"}]
    assert sheet.get_hidden_by_column(3) and sheet.get_height_by_row(4) == 0.0
    assert sheet.images[0]["data"] == png(3, 2)
    assert sheet.conditional_formats[0]["style"].startswith("dxf")
    assert any(key.startswith("dxf") for key in pickle.loads(pickle.dumps(finder)).styles)


def test_read_default_sizes_survive(tmp_path):
    openpyxl = pytest.importorskip("openpyxl")
    workbook = openpyxl.Workbook()
    workbook.active["A1"] = "x"
    workbook.save(tmp_path / "plain.xlsx")
    sheet = Finder.from_xlsx(tmp_path / "plain.xlsx").sheets[0]
    sizes = (sheet.default_row_height, sheet.default_column_width)
    assert sizes != (20.0, 22.5)  # not what a sheet starts with
    for copier in ROUND_TRIPS.values():
        copied = copier(sheet)
        assert (copied.default_row_height, copied.default_column_width) == sizes


def test_fitted_columns_are_fitted_again_with_formats(tmp_path):
    """A fitted column keeps its mark: the copy fits it again with the cells' number format."""
    book = Book()
    sheet = book.add_sheet("S")
    sheet.cell(1, 1, "1234567.5").style = "money"
    sheet.autofit(2, 60)
    styles = {"money": {"num_format": "#,##0.00 [$EUR]"}}
    book.to_xlsx(tmp_path / "original.xlsx", styles=styles)
    pickle.loads(pickle.dumps(book)).to_xlsx(tmp_path / "copy.xlsx", styles=styles)
    assert (tmp_path / "copy.xlsx").read_bytes() == (tmp_path / "original.xlsx").read_bytes()


def test_an_appended_blank_row_is_remembered():
    book = Book()
    sheet = book.add_sheet("S")
    sheet.append(["a"])
    sheet.append([])
    copied = pickle.loads(pickle.dumps(sheet))
    sheet.append(["b"])
    copied.append(["b"])
    assert copied.get_value_cell(3, 1) == sheet.get_value_cell(3, 1) == "b"


def test_large_images_go_out_of_band():
    book = Book()
    big = png(200, 200, noise=True)
    assert len(big) > 64 * 1024
    book.add_sheet("S").add_image(1, 1, big)
    buffers = []
    data = pickle.dumps(book, protocol=5, buffer_callback=buffers.append)
    assert len(data) < 2000 and len(buffers) == 1
    assert pickle.loads(data, buffers=buffers).sheets[0].images[0]["data"] == big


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


def with_objects():
    """A book and a workbook read from a file, each holding every kind of object."""
    book = book_with("everything", writable=True)
    data = io.BytesIO()
    book.to_xlsx(data, styles={"bold": {"bold": True}})
    return {"Book with objects": book, "Finder with objects": Finder.from_xlsx(data.getvalue())}


def damaged_forms():
    """(name, args) for forms that must be refused: cut at every few bytes of each part,
    bytes flipped, another version, parts swapped, extra bytes."""
    cases = []
    for kind, obj in {**objects(), **with_objects()}.items():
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
        cases.append((f"{kind} version 1", [b"\x01" + head[1:], cells, texts]))
        cases.append((f"{kind} version 3", [b"\x03" + head[1:], cells, texts]))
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
    with pytest.raises(ValueError, match=r"form version 7 cannot be read by this release \(it reads version 2\)"):
        _tabulon._restore(b"\x07" + head[1:], cells, texts)


def resealed(head, cells, texts):
    """The form with its checksum made right again, as a crafted form would have it."""
    body = head[:-4]
    return [body + struct.pack("<I", zlib.crc32(body + cells + texts)), cells, texts]


@pytest.mark.parametrize(("old", "new"), [
    (b"\x06target", b"\x06tarjet"),  # a key the hyperlink does not take
    (b"\x08x_offset\x02", b"\x08x_offset\x03"),  # a float where an int belongs
])
def test_objects_hold_only_what_their_methods_make(old, new):
    book = book_with("everything")
    head, cells, texts = form_of(book)
    assert old in head
    crafted = resealed(head.replace(old, new, 1), cells, texts)
    with pytest.raises(ValueError, match="a report object holds options its kind does not take"):
        _tabulon._restore(*crafted)
    assert describe(_tabulon._restore(*resealed(head, cells, texts))) == describe(book)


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


# --- books opened from a file -----------------------------------------------------------

def template(tmp_path):
    """A file another program wrote: formats, objects, comments, a hidden sheet, names."""
    pytest.importorskip("openpyxl")
    import template_fixtures

    return template_fixtures.openpyxl_template(tmp_path / "template.xlsx")


# Each edits an opened book in one way the saving tells apart (or not at all).
EDITS = {
    "untouched": lambda book: None,
    "a cell through its handle": lambda book: book.sheets[0].cell(3, 2).set_value_number(7.5),
    "a cell through its sheet": lambda book: book.sheets[1].cell(40, 1, "new"),
    "a comment through its handle": lambda book: setattr(book.sheets[0].comments[0], "text", "edited"),
    "a sheet renamed": lambda book: setattr(book.sheets[1], "name", "Renamed"),
    "a sheet added": lambda book: book.add_sheet("Added").cell(1, 1, "x"),
    "a name defined": lambda book: book.define_name("Extra", "Report!$B$3"),
}


@pytest.mark.parametrize("edit", list(EDITS))
@pytest.mark.parametrize("copier", list(ROUND_TRIPS))
def test_an_opened_book_carries_its_file(edit, copier, tmp_path):
    book = Book.from_xlsx(template(tmp_path))
    EDITS[edit](book)
    copied = ROUND_TRIPS[copier](book)
    assert describe(copied) == describe(book)
    assert copied.styles == book.styles and copied.styles
    book.to_xlsx(tmp_path / "original.xlsx")
    copied.to_xlsx(tmp_path / "copy.xlsx")
    assert (tmp_path / "copy.xlsx").read_bytes() == (tmp_path / "original.xlsx").read_bytes()
    # Edited afterwards, the copy and the original still save alike.
    for each in (book, copied):
        each.sheets[0].cell(4, 3, "later")
    book.to_xlsx(tmp_path / "original.xlsx")
    copied.to_xlsx(tmp_path / "copy.xlsx")
    assert (tmp_path / "copy.xlsx").read_bytes() == (tmp_path / "original.xlsx").read_bytes()


def test_an_opened_books_file_goes_out_of_band(tmp_path):
    path = template(tmp_path)
    book = Book.from_xlsx(path)
    size = path.stat().st_size
    buffers = []
    data = pickle.dumps(book, protocol=5, buffer_callback=buffers.append)
    held = sum(len(b.raw()) for b in buffers) if buffers else len(data)
    assert held >= size  # the file's bytes travel whole
    assert describe(pickle.loads(data, buffers=buffers)) == describe(book)


def test_a_sheet_of_an_opened_book_comes_back_with_its_book(tmp_path):
    book = Book.from_xlsx(template(tmp_path))
    sheet = pickle.loads(pickle.dumps(book.sheets[1]))
    assert describe(sheet) == describe(book.sheets[1])
    sheet.cell(1, 1, "changed")
    assert book.sheets[1].get_value_cell(1, 1) != "changed"


def test_a_damaged_kept_file_is_refused(tmp_path):
    book = Book.from_xlsx(template(tmp_path))
    head, cells, texts = form_of(book)
    at = texts.index(b"PK\x05\x06")  # the end of the file's central directory
    damaged = texts[:at] + b"XX" + texts[at + 2:]
    with pytest.raises(ValueError, match="the kept file cannot be opened"):
        _tabulon._restore(*resealed(head, cells, damaged))
