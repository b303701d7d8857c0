"""Book.to_xlsx where the target is not a plain new file (links, FIFOs, modes, long names,
non-blocking file objects), and the forms of content that must reach the file as they are:
sheet names and formulas that look like escapes, empty formulas, sizes no reader accepts,
names equal only under full case folding, many comments, blank appended rows."""

import io
import os
import socket
import stat
import threading
import zipfile

import pytest

from tabulon import Book
from tabulon.readable import Finder

openpyxl = pytest.importorskip("openpyxl")


def small_book(text="x"):
    book = Book()
    book.add_sheet("S").cell(1, 1, text)
    return book


def read_back(path_or_bytes):
    source = io.BytesIO(path_or_bytes) if isinstance(path_or_bytes, bytes) else path_or_bytes
    return openpyxl.load_workbook(source)


# ---------------------------------------------------------------------------------------
# Targets


def test_a_symbolic_link_is_written_through(tmp_path):
    real = tmp_path / "real.xlsx"
    real.write_bytes(b"old")
    link = tmp_path / "link.xlsx"
    link.symlink_to("real.xlsx")
    dangling = tmp_path / "new-link.xlsx"
    dangling.symlink_to(tmp_path / "sub" / "created.xlsx")
    (tmp_path / "sub").mkdir()
    small_book("through").to_xlsx(link)
    small_book("created").to_xlsx(dangling)
    assert link.is_symlink() and dangling.is_symlink()
    assert read_back(real).active["A1"].value == "through"
    assert read_back(tmp_path / "sub" / "created.xlsx").active["A1"].value == "created"
    assert sorted(os.listdir(tmp_path)) == ["link.xlsx", "new-link.xlsx", "real.xlsx", "sub"]


def test_mode_and_hard_links_are_kept(tmp_path):
    report = tmp_path / "report.xlsx"
    report.write_bytes(b"old")
    report.chmod(0o600)
    twin = tmp_path / "twin.xlsx"
    os.link(report, twin)
    inode = report.stat().st_ino
    small_book("kept").to_xlsx(report)
    assert stat.S_IMODE(report.stat().st_mode) == 0o600
    assert report.stat().st_ino == inode and report.stat().st_nlink == 2
    assert read_back(twin).active["A1"].value == "kept"
    assert sorted(os.listdir(tmp_path)) == ["report.xlsx", "twin.xlsx"]


def test_a_fifo_is_written_directly(tmp_path):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    received = []
    reader = threading.Thread(target=lambda: received.append(fifo.read_bytes()))
    reader.start()
    small_book("piped").to_xlsx(fifo)
    reader.join(30)
    assert stat.S_ISFIFO(fifo.stat().st_mode)
    assert read_back(received[0]).active["A1"].value == "piped"
    assert os.listdir(tmp_path) == ["pipe"]


def test_a_long_file_name_is_written(tmp_path):
    name = "r" * 250 + ".xlsx"   # 255 bytes: the longest name the folder allows
    small_book("long").to_xlsx(tmp_path / name)
    assert read_back(tmp_path / name).active["A1"].value == "long"
    assert os.listdir(tmp_path) == [name]


# ---------------------------------------------------------------------------------------
# File objects that take less than they are given


def test_a_non_blocking_pipe_receives_everything():
    book = Book()
    sheet = book.add_sheet("S")
    for row in range(1, 8001):
        sheet.cell(row, 1, f"row {row} " + os.urandom(40).hex())   # incompressible: a large file
    expected = io.BytesIO()
    book.to_xlsx(expected)
    assert len(expected.getvalue()) > 4 * 65536
    read_end, write_end = os.pipe()
    os.set_blocking(write_end, False)
    received = bytearray()

    def drain():
        with os.fdopen(read_end, "rb") as source:
            while chunk := source.read(65536):
                received.extend(chunk)

    reader = threading.Thread(target=drain)
    reader.start()
    with open(write_end, "wb", buffering=0) as raw:   # write() returns None when the pipe is full
        book.to_xlsx(raw)
    reader.join(30)
    assert bytes(received) == expected.getvalue()


def test_a_raw_file_without_a_descriptor_raises_blocking_io_error():
    class Stalled(io.RawIOBase):
        def writable(self):
            return True

        def write(self, data):
            return None

    with pytest.raises(BlockingIOError):
        small_book().to_xlsx(Stalled())


def test_a_plain_writer_returning_none_still_gets_everything():
    class Collector:
        def __init__(self):
            self.data = bytearray()

        def write(self, data):
            self.data.extend(data)

    collector = Collector()
    small_book("all").to_xlsx(collector)
    assert read_back(bytes(collector.data)).active["A1"].value == "all"


def test_a_non_blocking_socket_file_receives_everything():
    book = Book()
    sheet = book.add_sheet("S")
    for row in range(1, 2001):
        sheet.cell(row, 1, os.urandom(48).hex())
    expected = io.BytesIO()
    book.to_xlsx(expected)
    left, right = socket.socketpair()
    received = bytearray()

    def drain():
        while chunk := right.recv(65536):
            received.extend(chunk)

    reader = threading.Thread(target=drain)
    reader.start()
    left.setblocking(False)
    with left.makefile("wb", buffering=0) as raw:
        book.to_xlsx(raw)
    left.close()
    reader.join(30)
    right.close()
    assert bytes(received) == expected.getvalue()


# ---------------------------------------------------------------------------------------
# Content written as it is


def test_sheet_names_and_formulas_are_not_escaped(tmp_path):
    book = Book()
    sheet = book.add_sheet("_x0041_")
    sheet.cell(1, 1, "v").formula = '="_x0042_"&"<&>"'
    path = tmp_path / "names.xlsx"
    book.to_xlsx(path)
    workbook = read_back(path)
    assert workbook.sheetnames == ["_x0041_"]
    assert workbook["_x0041_"]["A1"].value == '="_x0042_"&"<&>"'
    read = Finder.from_xlsx(path).sheets[0]
    assert (read.name, read.cells[0].formula) == ("_x0041_", '="_x0042_"&"<&>"')
    calamine = pytest.importorskip("python_calamine")
    assert calamine.CalamineWorkbook.from_path(str(path)).sheet_names == ["_x0041_"]


def test_a_formula_with_a_control_character_is_refused(tmp_path):
    book = Book()
    book.add_sheet("S").cell(1, 2, "v").formula = '="a\x01"'
    with pytest.raises(ValueError, match="Sheet 'S', cell B1: formula holds a control character"):
        book.to_xlsx(tmp_path / "x.xlsx")
    assert os.listdir(tmp_path) == []


def test_libreoffice_reads_names_formulas_and_empty_formulas_as_written(tmp_path):
    import libreoffice
    # (LibreOffice itself decodes escapes in sheet names, unlike the other readers, so
    # escape-like sheet names are checked with those above.)
    book = Book()
    sheet = book.add_sheet("Data")
    sheet.cell(1, 1, "v").formula = '="_x0042_"&"<&>"'
    sheet.cell(1, 2, "12").formula = ""
    sheet.cell(1, 3, "5").formula = "="
    book.add_sheet("\u0178")
    book.add_sheet("\u0179")
    source = tmp_path / "names.xlsx"
    book.to_xlsx(source)
    out = tmp_path / "out"
    result = libreoffice.convert([source], "csv", out)
    assert result.returncode == 0, result.stderr
    # Recalculated by LibreOffice: the literal as written; the values, not Err:520.
    assert (out / "names.csv").read_text().strip() == "_x0042_<&>,12,5"


@pytest.mark.parametrize("formula", ["", "="])
def test_an_empty_formula_is_not_written(formula):
    book = Book()
    sheet = book.add_sheet("S")
    sheet.cell(1, 1, "12").formula = formula
    sheet.cell(1, 2).formula = formula
    out = io.BytesIO()
    book.to_xlsx(out)
    xml = zipfile.ZipFile(out).read("xl/worksheets/sheet1.xml").decode()
    assert "<f" not in xml
    assert [c.value for c in read_back(out.getvalue()).active[1]] == [12]


@pytest.mark.parametrize("first, second", [
    ("\u0178", "\u00ff"),          # Ÿ ÿ
    ("\u0386\u039c", "\u03ac\u03bc"),   # accented Greek capital
    ("\u03a3\u03b1", "\u03c2\u03b1"),   # capital sigma, final sigma
    ("\uff21", "\uff41"),          # fullwidth A a
    ("\u1e9e", "\u00df"),          # capital sharp s, sharp s
    ("\u0179", "\u017a"),          # Ź ź (an odd capital)
])
def test_sheet_names_equal_under_case_folding_are_refused(first, second):
    book = Book()
    book.add_sheet(first)
    book.add_sheet(second)
    with pytest.raises(ValueError, match="is already used by sheet"):
        book.to_xlsx(io.BytesIO())


def test_names_that_only_look_alike_are_kept():
    book = Book()
    for name in ["\u0178", "\u0179", "i", "\u0130", "ss", "\u00df"]:
        book.add_sheet(name)
    out = io.BytesIO()
    book.to_xlsx(out)
    assert read_back(out.getvalue()).sheetnames == ["\u0178", "\u0179", "i", "\u0130", "ss", "\u00df"]


def test_comment_shape_ids_stay_unique_across_sheets():
    book = Book()
    for name, count in (("Many", 2100), ("Few", 3), ("More", 1023)):
        sheet = book.add_sheet(name)
        for row in range(1, count + 1):
            sheet.add_comment(row, 1, f"note {row}", "me")
    out = io.BytesIO()
    book.to_xlsx(out)
    archive = zipfile.ZipFile(out)
    seen = set()
    blocks = set()
    import re
    for index in (1, 2, 3):
        vml = archive.read(f"xl/drawings/vmlDrawing{index}.vml").decode()
        ids = [int(i) for i in re.findall(r'<v:shape id="_x0000_s(\d+)"', vml)]
        claimed = {int(b) for b in re.search(r'<o:idmap v:ext="edit" data="([\d,]+)"', vml).group(1).split(",")}
        assert not seen & set(ids) and not blocks & claimed
        assert {i // 1024 for i in ids} <= claimed and all(i % 1024 for i in ids)
        seen |= set(ids)
        blocks |= claimed
    workbook = read_back(out.getvalue())
    assert workbook["Many"]["A2100"].comment.text == "note 2100"


# ---------------------------------------------------------------------------------------
# Sizes and appended rows


def test_blank_appends_take_their_row():
    book = Book()
    sheet = book.add_sheet("S")
    sheet.append(["a"])
    sheet.append([])
    sheet.append([None, None])
    sheet.append(["b"])
    sheet.cell(9, 1, "c")
    sheet.append(["d"])
    assert [(c.row, c.value) for c in sheet.cells] == [(1, "a"), (4, "b"), (9, "c"), (10, "d")]
    sheet.append([])
    sheet.delete_rows(1, 2)       # the append position moves up with the rows
    sheet.append(["e"])
    assert [(c.row, c.value) for c in sheet.cells] == [(2, "b"), (7, "c"), (8, "d"), (10, "e")]
