"""Book.to_xlsx and Service.to_xlsx: the files are read back with independent readers
(openpyxl, python-calamine, LibreOffice); refused books leave nothing behind."""

import datetime as dt
import io
import math
import os
import pathlib
import threading
import time
import zipfile

import pytest

from tabulon import Book, Service

import libreoffice

openpyxl = pytest.importorskip("openpyxl")


def calamine_rows(path_or_bytes, sheet=0):
    calamine = pytest.importorskip("python_calamine")
    source = io.BytesIO(path_or_bytes) if isinstance(path_or_bytes, bytes) else str(path_or_bytes)
    workbook = calamine.CalamineWorkbook.from_filelike(source) if isinstance(source, io.BytesIO) \
        else calamine.CalamineWorkbook.from_path(source)
    return workbook.get_sheet_by_index(sheet).to_python(skip_empty_area=False)


STYLES = {
    "title": {"bold": True, "font_size": 16, "font_name": "Arial", "font_color": "#1F4E79"},
    "header": {"bold": True, "italic": True, "underline": True, "bg_color": "#D9E1F2", "align": "center",
               "valign": "center", "wrap": True, "border": "medium", "border_color": "#FF0000"},
    "money": {"num_format": "#,##0.00", "align": "right"},
    "day": {"num_format": "dd/mm/yyyy"},
    "plain": {},
}


def report_book(cls=Book):
    book = cls(None) if cls is Service else cls()
    add = book._add_sheet if cls is Service else book.add_sheet
    sheet = add("Report")
    sheet.cell(1, 1, "Quarterly report").style = "title"
    for col, text in enumerate(["Name", "Amount", "Count", "Paid", "When"], start=1):
        sheet.cell(2, col, text).style = "header"
    sheet.cell(3, 1, "Alice & <Bob>")
    sheet.cell(3, 2, "1234.5").style = "money"
    sheet.cell(3, 3, "-42")
    sheet.cell(3, 4, "TRUE")
    sheet.cell(3, 5, "2024-02-29 13:45:30")
    sheet.cell(4, 5).set_value_datetime(dt.datetime(2021, 7, 1, 8, 30, 15, 123000))
    sheet.cell(4, 6, "2023-05-06 00:00:00").style = "day"
    sheet.cell(4, 1, "  spaced  ")
    sheet.cell(4, 2).set_value_number(0.1)
    sheet.cell(4, 3).set_value_integer(2147483647)
    total = sheet.cell(5, 2, "1234.6")
    total.formula = "=SUM(B3:B4)"
    total.style = "money"
    text_formula = sheet.cell(5, 1, "ok")
    text_formula.formula = '=IF(B5>0,"ok","no")'
    empty_formula = sheet.cell(5, 3)
    empty_formula.formula = "=NA()"
    sheet.cell(6, 1).style = "plain"  # an empty styled cell
    sheet.cell(6, 2)                  # an empty cell without a style: not written
    sheet.add_merge_cells(1, 1, 1, 5)
    sheet.add_merge_cells(8, 7, 2, 1)  # reversed bounds are normalised
    sheet.set_height_row(2, 32.5)
    sheet.set_hidden_row(7, True)
    sheet.set_width_column(1, 30)
    sheet.set_hidden_column(6, True)
    sheet.add_comment(3, 2, "checked", "Ann")
    sheet.add_comment(3, 2, "twice", "Ben")
    sheet.add_comment(4, 1, "blanks kept", "Ben")
    other = add("Other")
    other.cell(1, 1, "second sheet")
    return book


@pytest.fixture
def written(tmp_path):
    path = tmp_path / "report.xlsx"
    assert report_book().to_xlsx(path, STYLES) is None
    return path


def test_values_formulas_and_cached_results(written):
    wb = openpyxl.load_workbook(written)
    assert wb.sheetnames == ["Report", "Other"]
    ws = wb["Report"]
    assert ws["A1"].value == "Quarterly report"
    assert [c.value for c in ws[2]][:5] == ["Name", "Amount", "Count", "Paid", "When"]
    assert ws["A3"].value == "Alice & <Bob>"
    assert ws["B3"].value == 1234.5 and ws["C3"].value == -42 and ws["D3"].value is True
    assert ws["E3"].value == dt.datetime(2024, 2, 29, 13, 45, 30)
    assert ws["E3"].number_format == "yyyy-mm-dd hh:mm:ss"
    assert ws["E4"].value == dt.datetime(2021, 7, 1, 8, 30, 15, 123000)
    assert ws["F4"].value == dt.datetime(2023, 5, 6) and ws["F4"].number_format == "dd/mm/yyyy"
    assert ws["A4"].value == "  spaced  "
    assert ws["B4"].value == 0.1 and ws["C4"].value == 2147483647
    assert ws["B5"].value == "=SUM(B3:B4)"
    assert ws["A5"].value == '=IF(B5>0,"ok","no")'
    assert ws["C5"].value == "=NA()"
    assert ws["B6"].value is None
    assert wb["Other"]["A1"].value == "second sheet"

    cached = openpyxl.load_workbook(written, data_only=True)["Report"]
    assert cached["B5"].value == 1234.6
    assert cached["A5"].value == "ok"
    assert cached["C5"].value is None


def test_merges_dimensions_and_comments(written):
    ws = openpyxl.load_workbook(written)["Report"]
    assert sorted(str(r) for r in ws.merged_cells.ranges) == ["A1:E1", "A7:B8"]
    assert ws.row_dimensions[2].height == 32.5
    assert ws.row_dimensions[7].hidden is True
    assert ws.column_dimensions["A"].width == 30
    assert ws.column_dimensions["F"].hidden is True
    assert ws.sheet_format.defaultRowHeight == 20
    assert ws.sheet_format.defaultColWidth == 22.5
    assert ws["B3"].comment.text == "checked\ntwice"
    assert ws["B3"].comment.author == "Ann"
    assert ws["A4"].comment.text == "blanks kept" and ws["A4"].comment.author == "Ben"


def test_style_properties(written):
    ws = openpyxl.load_workbook(written)["Report"]
    title = ws["A1"]
    assert title.font.b and title.font.sz == 16 and title.font.name == "Arial"
    assert title.font.color.rgb == "FF1F4E79"
    header = ws["B2"]
    assert header.font.b and header.font.i and header.font.u == "single"
    assert header.fill.fill_type == "solid" and header.fill.fgColor.rgb == "FFD9E1F2"
    assert header.alignment.horizontal == "center" and header.alignment.vertical == "center"
    assert header.alignment.wrap_text
    assert header.border.left.style == "medium" and header.border.bottom.color.rgb == "FFFF0000"
    money = ws["B3"]
    assert money.number_format == "#,##0.00" and money.alignment.horizontal == "right"
    assert ws["A6"].style_id != 0  # an empty styled cell is kept
    assert not ws["A3"].font.b


def test_styles_none_ignores_style_ids(tmp_path):
    book = Book()
    book.add_sheet("S").cell(1, 1, "x").style = "nowhere"
    book.to_xlsx(tmp_path / "a.xlsx")
    assert openpyxl.load_workbook(tmp_path / "a.xlsx")["S"]["A1"].value == "x"


def test_calamine_reads_values(written):
    rows = calamine_rows(written)
    assert rows[0][0] == "Quarterly report"
    assert rows[2][:5] == ["Alice & <Bob>", 1234.5, -42, True, dt.datetime(2024, 2, 29, 13, 45, 30)]
    assert rows[3][4] == dt.datetime(2021, 7, 1, 8, 30, 15, 123000)
    assert rows[4][1] == 1234.6 and rows[4][0] == "ok"


def test_special_numbers_texts_and_dates(tmp_path):
    book = Book()
    sheet = book.add_sheet("S")
    sheet.cell(1, 1).set_value_number(math.nan)
    sheet.cell(1, 2).set_value_number(math.inf)
    sheet.cell(1, 3).set_value_number(-math.inf)
    sheet.cell(1, 4).set_value_number(5e-324)
    sheet.cell(1, 5).set_value_number(1.7976931348623157e308)
    sheet.cell(1, 6).set_value_number(-0.0)
    controls = "a\x01b\x1fc\rd\te\nf _x0041_"
    sheet.cell(2, 1, controls)
    sheet.cell(2, 2, "x" * 32767)
    sheet.cell(2, 3, "😀" * 100)
    sheet.cell(3, 1).set_value_datetime(dt.datetime(1899, 12, 31, 23, 59, 59))
    sheet.cell(3, 2).set_value_datetime(dt.datetime(1900, 1, 1))
    sheet.cell(3, 3).set_value_datetime(dt.datetime(1900, 3, 1, 12))
    sheet.cell(3, 4).set_value_datetime(dt.datetime(9999, 12, 31, 23, 59, 59, 999000))
    path = tmp_path / "special.xlsx"
    book.to_xlsx(path)

    ws = openpyxl.load_workbook(path)["S"]
    assert [ws.cell(1, c).value for c in range(1, 4)] == ["#NUM!"] * 3
    assert ws["D1"].value == 5e-324 and ws["E1"].value == 1.7976931348623157e308
    assert ws["B2"].value == "x" * 32767 and ws["C2"].value == "😀" * 100
    assert ws["A3"].value == "1899-12-31 23:59:59"  # outside the 1900 date system: the value text
    assert ws["B3"].value == dt.datetime(1900, 1, 1)
    assert ws["C3"].value == dt.datetime(1900, 3, 1, 12)
    assert ws["D3"].value == dt.datetime(9999, 12, 31, 23, 59, 59, 999000)

    rows = calamine_rows(path)
    assert rows[1][0] == controls  # the _xHHHH_ escapes read back as the characters
    assert rows[2][2] == dt.datetime(1900, 3, 1, 12)


@pytest.mark.parametrize("kind", ["str", "path", "bytes", "bytesio", "file"])
def test_targets(tmp_path, kind):
    book = report_book()
    path = tmp_path / "t.xlsx"
    if kind == "str":
        book.to_xlsx(str(path), STYLES)
    elif kind == "path":
        book.to_xlsx(path, styles=STYLES)
    elif kind == "bytes":
        book.to_xlsx(os.fsencode(path), STYLES)
    elif kind == "bytesio":
        buffer = io.BytesIO()
        book.to_xlsx(buffer, STYLES)
        path.write_bytes(buffer.getvalue())
    else:
        with open(path, "wb") as f:
            book.to_xlsx(f, STYLES)
    assert openpyxl.load_workbook(path)["Report"]["B3"].value == 1234.5
    assert sorted(os.listdir(tmp_path)) == ["t.xlsx"]


def test_service_and_reproducible_bytes(tmp_path):
    first, second = io.BytesIO(), io.BytesIO()
    report_book(Service).to_xlsx(first, STYLES)
    report_book().to_xlsx(second, dict(reversed(STYLES.items())))
    assert first.getvalue() == second.getvalue()
    with zipfile.ZipFile(first) as z:
        assert z.testzip() is None
        assert {i.date_time for i in z.infolist()} == {(1980, 1, 1, 0, 0, 0)}


class NoisyWriter:
    """Accepts at most three bytes per write() call."""

    def __init__(self):
        self.data = bytearray()

    def write(self, chunk):
        piece = bytes(chunk[:3])
        self.data += piece
        return len(piece)


def test_short_writes_are_continued():
    writer = NoisyWriter()
    book = Book()
    book.add_sheet("S").cell(1, 1, "x")
    book.to_xlsx(writer)
    expected = io.BytesIO()
    book.to_xlsx(expected)
    assert bytes(writer.data) == expected.getvalue()


def refused_books():
    def cells(*coords):
        book = Book()
        sheet = book.add_sheet("S")
        for r, c in coords:
            sheet.cell(r, c, "x")
        return book

    def names(*names):
        book = Book()
        for n in names:
            book.add_sheet(n)
        return book

    def merges(*ranges):
        book = Book()
        sheet = book.add_sheet("S")
        for r in ranges:
            sheet.add_merge_cells(*r)
        return book

    dimensions = []
    for setter, args, message in [("set_height_row", (0, 5.0), "Sheet 'S': row 0 has a height"),
                                  ("set_hidden_row", (1048577, True), "row 1048577 has a height or hidden flag"),
                                  ("set_width_column", (0, 5.0), "Sheet 'S': column 0 has a width"),
                                  ("set_hidden_column", (16385, True), "column 16385 has a width or hidden flag"),
                                  ("set_height_row", (3, math.nan), "Sheet 'S': row 3 has the height nan, outside 0-409"),
                                  ("set_height_row", (3, -1.0), "row 3 has the height -1, outside 0-409 points"),
                                  ("set_height_row", (3, 409.5), "row 3 has the height 409.5"),
                                  ("set_width_column", (2, math.inf), "Sheet 'S': column 2 has the width inf, outside"),
                                  ("set_width_column", (2, 1e300), "column 2 has the width 1e.300, outside 0-255"),
                                  ("set_width_column", (2, -0.5), "column 2 has the width -0.5")]:
        book = Book()
        getattr(book.add_sheet("S"), setter)(*args)
        dimensions.append((book, message))
    commented = Book()
    commented.add_sheet("S").add_comment(0, 2, "note", "me")
    long_text = Book()
    long_text.add_sheet("S").cell(2, 2, "y" * 32768)
    styled = Book()
    styled.add_sheet("S").cell(1, 2, "x").style = "missing"
    return [
        (names(""), "Sheet '': a sheet name cannot be empty"),
        (names("x" * 32), "longer than 31 characters"),
        *[(names(f"a{ch}b"), "cannot contain any of") for ch in ":\\/?*[]"],
        (names("'quoted"), "apostrophe"),
        (names("quoted'"), "apostrophe"),
        (names("Data", "DATA"), "Sheet 'DATA': the name is already used by sheet 'Data'"),
        (names(), "without sheets"),
        (cells((0, 1)), "Sheet 'S', cell at row 0, column 1"),
        (cells((1, 0)), "Sheet 'S', cell at row 1, column 0"),
        (cells((1048577, 1)), "cell at row 1048577, column 1"),
        (cells((1, 16385)), "cell at row 1, column 16385"),
        (merges((0, 1, 1, 2)), "Sheet 'S': merged range (0, 1, 1, 2)"),
        (merges((1, 2, 1, 2), (2, 3, 2, 3)), "Sheet 'S': merged ranges A1:B2 and B2:C3 overlap"),
        *dimensions,
        (commented, "Sheet 'S': comment at row 0, column 2 is outside"),
        (long_text, "Sheet 'S', cell B2: text longer than 32767 characters"),
        (styled, "Sheet 'S', cell B1: style 'missing' is not in styles"),
    ]


@pytest.mark.parametrize("book, message", refused_books())
def test_refusals_leave_nothing(tmp_path, book, message):
    target = tmp_path / "out.xlsx"
    styles = {"other": {}}
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)").replace("?", r"\?")
                       .replace("*", r"\*").replace("[", r"\[").replace("]", r"\]").replace("\\\\", "\\\\\\\\")):
        book.to_xlsx(target, styles)
    assert os.listdir(tmp_path) == []
    target.write_bytes(b"old content")
    with pytest.raises(ValueError):
        book.to_xlsx(str(target), styles)
    assert target.read_bytes() == b"old content"
    assert os.listdir(tmp_path) == ["out.xlsx"]
    buffer = io.BytesIO()
    with pytest.raises(ValueError):
        book.to_xlsx(buffer, styles)
    assert buffer.getvalue() == b""


@pytest.mark.parametrize("styles, error, message", [
    ([("a", {})], TypeError, "argument 'styles': expected a mapping"),
    ("bold", TypeError, "argument 'styles'"),
    ({1: {}}, TypeError, "style ids must be str"),
    ({"a": ["bold"]}, TypeError, "the properties of style 'a' must be a dict"),
    ({"a": {"colour": "#000000"}}, ValueError, "style 'a': unknown property 'colour'"),
    ({"a": {"bold": 1}}, ValueError, "style 'a', property 'bold': expected True or False, got 1"),
    ({"a": {"wrap": "yes"}}, ValueError, "property 'wrap'"),
    ({"a": {"font_size": 0}}, ValueError, "property 'font_size': expected a number from 1 to 409"),
    ({"a": {"font_size": True}}, ValueError, "property 'font_size'"),
    ({"a": {"font_size": math.nan}}, ValueError, "property 'font_size'"),
    ({"a": {"font_name": ""}}, ValueError, "property 'font_name'"),
    ({"a": {"font_color": "red"}}, ValueError, "property 'font_color': expected a colour '#RRGGBB', got 'red'"),
    ({"a": {"bg_color": "#12345G"}}, ValueError, "property 'bg_color'"),
    ({"a": {"border_color": "#1234567"}}, ValueError, "property 'border_color'"),
    ({"a": {"align": "middle"}}, ValueError, "property 'align': expected 'general', 'left', 'center', 'right'"),
    ({"a": {"valign": "center "}}, ValueError, "property 'valign'"),
    ({"a": {"border": "dotted thin"}}, ValueError, "property 'border'"),
    ({"a": {"num_format": ""}}, ValueError, "property 'num_format'"),
    ({"a": {"num_format": "0\x01"}}, ValueError, "property 'num_format'"),
])
def test_bad_styles(tmp_path, styles, error, message):
    book = Book()
    book.add_sheet("S").cell(1, 1, "x")
    with pytest.raises(error, match=message.replace("(", r"\(").replace(")", r"\)")):
        book.to_xlsx(tmp_path / "s.xlsx", styles)
    assert os.listdir(tmp_path) == []


def test_style_mapping_types(tmp_path):
    from collections import OrderedDict
    from types import MappingProxyType

    book = Book()
    book.add_sheet("S").cell(1, 1, "x").style = "a"
    for styles in (OrderedDict(a={"bold": True}), MappingProxyType({"a": MappingProxyType({"bold": True})})):
        buffer = io.BytesIO()
        book.to_xlsx(buffer, styles)
        assert openpyxl.load_workbook(buffer)["S"]["A1"].font.b


def test_bad_file_arguments(tmp_path):
    book = Book()
    book.add_sheet("S")
    with pytest.raises(TypeError, match="argument 'file'"):
        book.to_xlsx(42)
    with pytest.raises(TypeError):
        book.to_xlsx(io.StringIO())  # its own error: it accepts no bytes
    with pytest.raises(FileNotFoundError):
        book.to_xlsx(tmp_path / "missing" / "x.xlsx")
    with pytest.raises(IsADirectoryError):
        book.to_xlsx(tmp_path)
    with pytest.raises(TypeError):
        book.to_xlsx()
    assert Book.to_xlsx.__text_signature__ == "($self, file, styles=None, *, on_loss='keep')"
    assert Service.to_xlsx.__text_signature__ == "($self, file, styles=None)"


def test_file_object_errors_pass_through():
    class Broken:
        def write(self, data):
            raise OSError("disk full")

    book = Book()
    book.add_sheet("S")
    with pytest.raises(OSError, match="disk full"):
        book.to_xlsx(Broken())


def large_book(rows=100_000, cols=10):
    book = Book()
    sheet = book.add_sheet("Big")
    for r in range(1, rows + 1):
        for c in range(1, cols + 1):
            sheet.cell(r, c, str(r * c) if c % 2 else f"t{r}")
    return book


def test_other_threads_run_while_writing(tmp_path):
    book = large_book(60_000, 10)
    ticks = 0
    stop = threading.Event()

    def count():
        nonlocal ticks
        while not stop.is_set():
            ticks += 1
            time.sleep(0)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        time.sleep(0.05)
        before = ticks
        start = time.perf_counter()
        book.to_xlsx(tmp_path / "big.xlsx")
        elapsed = time.perf_counter() - start
        during = ticks - before
    finally:
        stop.set()
        counter.join()
    assert during > 0, f"the counter did not advance during {elapsed:.3f} s of writing"
    ws = openpyxl.load_workbook(tmp_path / "big.xlsx", read_only=True)["Big"]
    assert ws.max_row == 60_000 and ws.max_column == 10


def test_large_sheet_spans_blocks(tmp_path):
    book = large_book(20_000, 5)
    book.get_sheet_index(0).set_height_row(20_003, 9)
    path = tmp_path / "blocks.xlsx"
    book.to_xlsx(path)
    rows = calamine_rows(path)
    assert len(rows) >= 20_000
    assert rows[19_999][:2] == [20_000, "t20000"]
    ws = openpyxl.load_workbook(path)["Big"]
    assert ws.row_dimensions[20_003].height == 9


def test_libreoffice_converts(tmp_path, written):
    edge = Book()
    sheet = edge.add_sheet("Edge 'cases' & more")
    sheet.cell(1, 1, "ctrl\x01\x1f \r end _x0041_")
    sheet.cell(1, 2).set_value_number(math.nan)
    sheet.cell(1, 3).set_value_datetime(dt.datetime(1850, 5, 1))
    sheet.cell(1, 4, "x" * 32767)
    sheet.add_comment(1, 1, "a\nb", "c")
    sheet.add_merge_cells(2, 3, 1, 2)
    edge.add_sheet("Empty")
    edge_path = tmp_path / "edge.xlsx"
    edge.to_xlsx(edge_path)
    out = tmp_path / "csv"
    result = libreoffice.convert([written, edge_path], "csv", out)
    assert result.returncode == 0, result.stderr
    text = (out / "report.csv").read_text(encoding="utf-8", errors="replace")
    assert "Quarterly report" in text and "Alice & <Bob>" in text and "1234.5" in text.replace(",", "")
    edge_text = (out / "edge.csv").read_text(encoding="utf-8", errors="replace")
    assert "_x0041_" in edge_text and "1850-05-01 00:00:00" in edge_text


def test_writing_while_other_threads_edit():
    book = large_book(3_000, 4)
    sheet = book.get_sheet_index(0)
    stop = threading.Event()
    errors = []

    def edit():
        n = 0
        try:
            while not stop.is_set():
                n += 1
                cell = sheet.cell(1 + n % 3_000, 1 + n % 6)
                cell.value = "x" * (n % 50)
                if n % 3 == 0:
                    cell.set_value_datetime(dt.datetime(2024, 1, 1 + n % 28))
                if n % 5 == 0:
                    cell.formula = f"=A{1 + n % 9}"
                if n % 400 == 0:
                    sheet.add_comment(1 + n % 100, 1, "c", "a")
                    sheet.set_height_row(1 + n % 100, 12.0)
        except BaseException as exc:  # noqa: BLE001 - reported below
            errors.append(exc)

    editor = threading.Thread(target=edit)
    editor.start()
    try:
        for _ in range(5):
            buffer = io.BytesIO()
            book.to_xlsx(buffer)
            assert openpyxl.load_workbook(buffer, read_only=True)["Big"].max_row >= 3_000
    finally:
        stop.set()
        editor.join()
    assert not errors
