"""Finder.from_xlsx on the forms real files take that a minimal package does not show:
extension elements beside the main ones, escapes of control characters, typed date cells
of every shape, small defects other readers pass over, repeated shared strings, and the
names, encodings and sizes of the package itself."""

import contextlib
import io
import resource
import time
import zipfile

import pytest

import tabulon
from tabulon.readable import Finder

import xlsx_files as xf

X15 = "http://schemas.microsoft.com/office/spreadsheetml/2010/11/main"


def one_cell_sheet(cell):
    return xf.worksheet(f'<sheetData><row r="1">{cell}</row></sheetData>')


def read_cells(parts):
    return {c.letter: (c.value, c.data_type) for c in Finder.from_xlsx(xf.zip_bytes(parts)).sheets[0].cells}


# ---------------------------------------------------------------------------------------
# The date system


@pytest.mark.parametrize("workbook_pr", [
    # a later version's own workbookPr in an extension, after the main one
    '<workbookPr date1904="1"/><extLst><ext uri="{x}" xmlns:x15="' + X15 + '"><x15:workbookPr chartTrackingRefBase="1"/>'
    '</ext></extLst>',
    # the main element with a prefix of its own
    '<m:workbookPr xmlns:m="' + xf.MAIN + '" date1904="true"/>',
])
def test_the_1904_system_survives_extension_elements(workbook_pr):
    parts = xf.package([("S", None, one_cell_sheet('<c r="A1" s="1"><v>1</v></c>'))], styles=xf.styles([0, 22]))
    parts["xl/workbook.xml"] = parts["xl/workbook.xml"].replace("<sheets>", workbook_pr + "<sheets>")
    assert read_cells(parts)["A1"] == ("1904-01-02 00:00:00", "d")


# ---------------------------------------------------------------------------------------
# Escapes


def test_escapes_of_control_characters_and_nonchars_are_decoded():
    strings = ["a_x0001_b", "_xFFFE__xFFFF_", "_x0000_", "_xD800_"]  # the last: a lone surrogate stays
    body = ("<sheetData><row r=\"1\">" + "".join(f'<c r="{"ABCD"[i]}1" t="s"><v>{i}</v></c>' for i in range(4)) +
            '<c r="E1" t="inlineStr"><is><t>x_x001F_</t></is></c>'
            '<c r="F1" t="str"><f>CHAR(7)</f><v>_x0007_</v></c></row></sheetData>')
    cells = read_cells(xf.package([("S", None, xf.worksheet(body))], strings=strings))
    assert [cells[k + "1"][0] for k in "ABCDEF"] == ["a\x01b", "\ufffe\uffff", "\x00", "_xD800_", "x\x1f", "\x07"]


def test_control_characters_survive_a_round_trip():
    texts = ["a\x01b", "\x1b[0m", "\ufffe|\uffff", "tab\tand\nline", "_x0041_", "\x00"]
    book = tabulon.Book()
    sheet = book.add_sheet("S")
    for row, text in enumerate(texts, 1):
        sheet.cell(row, 1).value = text
    out = io.BytesIO()
    book.to_xlsx(out)
    assert [c.value for c in Finder.from_xlsx(out.getvalue()).sheets[0].cells] == texts


# ---------------------------------------------------------------------------------------
# Typed date cells


@pytest.mark.parametrize("text, value, data_type", [
    ("2024-03-05", "2024-03-05 00:00:00", "d"),
    ("2024-03-05T14:07:00", "2024-03-05 14:07:00", "d"),
    ("2024-03-05T14:07:00.250Z", "2024-03-05 14:07:00.250", "d"),
    ("2024-03-05T01:30:00+02:00", "2024-03-04 23:30:00", "d"),     # moved to UTC
    ("2024-12-31T23:00:00-0130", "2025-01-01 00:30:00", "d"),
    ("12:30:00", "1899-12-31 12:30:00", "d"),                      # a time: day 0
    ("12:30", "1899-12-31 12:30:00", "d"),
    ("PT24H0M0.000S", "1", "n"),                                   # a duration: days
    ("PT36H", "1.5", "n"),
    ("-P1DT12H", "-1.5", "n"),
    ("P2W", "14", "n"),
    ("soon", "soon", "s"),                                         # unreadable: the text
])
def test_typed_date_cells(text, value, data_type):
    assert read_cells(xf.package([("S", None, one_cell_sheet(f'<c r="A1" t="d"><v>{text}</v></c>'))]))["A1"] == \
        (value, data_type)


def test_a_time_cell_lies_on_day_0_of_the_1904_system():
    parts = xf.package([("S", None, one_cell_sheet('<c r="A1" t="d"><v>06:00:00</v></c>'))], date1904=True)
    assert read_cells(parts)["A1"] == ("1904-01-01 06:00:00", "d")


# ---------------------------------------------------------------------------------------
# Small defects are passed over


def sheet_stub(parts):
    parts["xl/workbook.xml"] = parts["xl/workbook.xml"].replace(
        "</sheets>", '<sheet name="Macro1" sheetId="9" state="hidden" r:id=""/></sheets>')
    return parts


def dangling(kind):
    def change(parts):
        rels = parts["xl/_rels/workbook.xml.rels"]
        target = "sharedStrings.xml" if kind == "sharedStrings" else "styles.xml"
        parts["xl/_rels/workbook.xml.rels"] = rels.replace(
            "</Relationships>", f'<Relationship Id="rIdX" Type="{xf.TYPES}{kind}" Target="{target}"/></Relationships>')
        return parts
    return change


DEFECTS = {
    # name: (cells of row 1, change to the parts, expected cells, expected merges)
    "empty shared string index": ('<c r="A1" t="s"><v/></c><c r="B1"><v>2</v></c>', None, {"B1": ("2", "n")}, []),
    "empty style index": ('<c r="A1" s=""><v>2</v></c>', None, {"A1": ("2", "n")}, []),
    "whole-column merge": ('<c r="A1"><v>2</v></c>', "merge", {"A1": ("2", "n")}, ["B1:C2"]),
    "sheet stub without a part": ('<c r="A1"><v>2</v></c>', sheet_stub, {"A1": ("2", "n")}, []),
    "missing shared strings part": ('<c r="A1" t="s"><v>0</v></c><c r="B1"><v>2</v></c>', dangling("sharedStrings"),
                                    {"B1": ("2", "n")}, []),
    "missing styles part": ('<c r="A1" s="3"><v>2</v></c>', dangling("styles"), {"A1": ("2", "n")}, []),
}


@pytest.mark.parametrize("name", list(DEFECTS))
def test_small_defects_are_passed_over(name):
    row, change, expected, merges = DEFECTS[name]
    tail = '<mergeCells><mergeCell ref="A:A"/><mergeCell ref="B1:C2"/></mergeCells>' if change == "merge" else ""
    parts = xf.package([("S", None, xf.worksheet(f'<sheetData><row r="1">{row}</row></sheetData>{tail}'))])
    if callable(change):
        parts = change(parts)
    finder = Finder.from_xlsx(xf.zip_bytes(parts))
    assert [s.name for s in finder.sheets] == ["S"]
    sheet = finder.sheets[0]
    assert {c.letter: (c.value, c.data_type) for c in sheet.cells} == expected
    assert [tabulon.get_letter_coordinate(m[0], m[2]) + ":" + tabulon.get_letter_coordinate(m[1], m[3])
            for m in sheet.merge_cells] == merges


# ---------------------------------------------------------------------------------------
# Rounding next to the phantom day


@pytest.mark.parametrize("serial, text", [
    ("59.9999999999", "1900-03-01 00:00:00"),   # 28 February just before midnight
    ("60.9999999999", "1900-03-01 00:00:00"),   # the phantom day (read as 28 February)
    ("58.9999999999", "1900-02-28 00:00:00"),
])
def test_rounding_near_the_phantom_day(serial, text):
    parts = xf.package([("S", None, one_cell_sheet(f'<c r="A1" s="1"><v>{serial}</v></c>'))],
                       styles=xf.styles([0, 22]))
    assert read_cells(parts)["A1"] == (text, "d")


# ---------------------------------------------------------------------------------------
# Repeated shared strings


def test_a_long_shared_string_is_held_once():
    text = "lorem ipsum " * (1 << 16) + "needle"     # 768 KiB
    cells = "".join(f'<row r="{r}"><c r="A{r}" t="s"><v>0</v></c><c r="B{r}" t="s"><v>1</v></c></row>'
                    for r in range(1, 5001))
    parts = xf.package([("S", None, xf.worksheet(f"<sheetData>{cells}</sheetData>"))], strings=[text, "short"])
    data = xf.zip_bytes(parts)
    assert len(data) < 200_000
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    sheet = Finder.from_xlsx(data).sheets[0]
    # ru_maxrss is in KiB; 5,000 copies would take 3.8 GB.
    assert resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before < 300 * 1024
    assert sheet.get_value_cell(5000, 1) == text and sheet.get_value_cell(5000, 2) == "short"
    assert [c.letter for c in sheet.find_cells_by_regex("needle")][:3] == ["A1", "A2", "A3"]
    assert len(sheet.find_cells_by_regex("needle")) == 5000
    assert len(sheet.find_cells_by_regex("short")) == 5000
    assert sheet.find_cells_by_str("short")[-1].letter == "B5000"


@pytest.mark.parametrize("order", ["ascending", "reversed"])
def test_shared_texts_in_a_part_read_in_chunks(order):
    # Over 2 MiB of cells: read in chunks of rows (and sorted when listed backwards).
    long = "a shared text long enough to be kept once " * 3
    rows = range(1, 40_001) if order == "ascending" else range(40_000, 0, -1)
    body = "".join(f'<row r="{r}"><c r="A{r}" t="s"><v>{r % 3}</v></c><c r="B{r}"><v>{r}</v></c></row>'
                   for r in rows)
    parts = xf.package([("S", None, xf.worksheet(f"<sheetData>{body}</sheetData>"))],
                       strings=[long + "zero", long + "one", "two"])
    sheet = Finder.from_xlsx(xf.zip_bytes(parts)).sheets[0]
    for row in (1, 2, 3, 20_000, 39_999, 40_000):
        assert sheet.get_value_cell(row, 1) == [long + "zero", long + "one", "two"][row % 3]
    ones = sheet.find_cells_by_regex("kept once one")
    assert [c.row for c in ones] == list(range(1, 40_001, 3))
    assert sheet.find_cells_by_regex("once zero")[0].letter == "A3"


# ---------------------------------------------------------------------------------------
# The package: entry names, encodings, duplicates, many sheets


def test_backslash_entry_names_are_read():
    parts = xf.package([("S", None, one_cell_sheet('<c r="A1"><v>7</v></c>'))])
    renamed = {name.replace("/", "\\"): xml for name, xml in parts.items()}
    assert read_cells_from(xf.zip_bytes(renamed)) == {"A1": ("7", "n")}


def read_cells_from(data):
    return {c.letter: (c.value, c.data_type) for c in Finder.from_xlsx(data).sheets[0].cells}


@pytest.mark.parametrize("encoding, bom", [("utf-16-le", b"\xff\xfe"), ("utf-16-be", b"\xfe\xff"), ("utf-16-le", b"")])
def test_utf16_parts_are_read(encoding, bom):
    parts = xf.package([("Zeichen \u00e4\U0001F600", None, one_cell_sheet(
        '<c r="A1" t="inlineStr"><is><t>gr\u00fc\u00df \U0001F600</t></is></c>'))])
    for name in ("xl/workbook.xml", "xl/worksheets/sheet1.xml"):
        parts[name] = bom + ('<?xml version="1.0" encoding="UTF-16" standalone="yes"?>\r\n' + parts[name]).encode(encoding)
    finder = Finder.from_xlsx(xf.zip_bytes(parts))
    assert finder.sheets[0].name == "Zeichen \u00e4\U0001F600"
    assert finder.sheets[0].get_value_cell(1, 1) == "gr\u00fc\u00df \U0001F600"


def test_a_utf16_part_with_a_lone_surrogate_is_refused():
    parts = xf.package([("S", None, None)])
    parts["xl/worksheets/sheet1.xml"] = b"\xff\xfe" + "<worksheet>".encode("utf-16-le") + b"\x00\xd8" + \
        "</worksheet>".encode("utf-16-le")
    with pytest.raises(ValueError, match="sheet1.xml' is UTF-16 text with an unpaired surrogate"):
        Finder.from_xlsx(xf.zip_bytes(parts))


@pytest.mark.parametrize("second", ["xl/worksheets/sheet1.xml", "XL/Worksheets/Sheet1.xml"])
def test_duplicate_entries_are_refused(second):
    good = one_cell_sheet('<c r="A1"><v>1</v></c>')
    other = one_cell_sheet('<c r="A1"><v>2</v></c>')
    sink = io.BytesIO()
    with zipfile.ZipFile(sink, "w") as archive:
        for name, xml in xf.package([("S", None, good)]).items():
            archive.writestr(name, xml)
        with pytest.warns(UserWarning) if second == "xl/worksheets/sheet1.xml" else contextlib.nullcontext():
            archive.writestr(second, other)
    with pytest.raises(ValueError, match=f"the part '{second}' is in the archive twice"):
        Finder.from_xlsx(sink.getvalue())


def test_many_sheets_read_in_linear_time():
    count = 80_000
    parts = xf.package([("S", None, one_cell_sheet('<c r="A1"><v>1</v></c>'))])
    rels = "".join(f'<Relationship Id="r{i}" Type="{xf.TYPES}worksheet" Target="worksheets/sheet1.xml"/>'
                   for i in range(count))
    parts["xl/_rels/workbook.xml.rels"] = f'<Relationships xmlns="{xf.PKG}">{rels}</Relationships>'
    sheets = "".join(f'<sheet name="s{i}" sheetId="{i + 1}" r:id="r{i}"/>' for i in range(count))
    parts["xl/workbook.xml"] = f'<workbook xmlns="{xf.MAIN}" xmlns:r="{xf.REL}"><sheets>{sheets}</sheets></workbook>'
    data = xf.zip_bytes(parts)
    start = time.perf_counter()
    finder = Finder.from_xlsx(data, sheets=["s79999"])
    # A guard against the quadratic walk (40 s here), not a benchmark.
    assert time.perf_counter() - start < 20
    assert finder.sheets[0].get_value_cell(1, 1) == "1"
