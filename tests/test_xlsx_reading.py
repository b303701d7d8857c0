"""Finder.from_xlsx: files from three independent writers and hand-made files in every
form real files take, each compared with Finder over tabulon.sources' description of the
same file (openpyxl's reading of it) or with the expected cells; the argument forms."""

import datetime
import io
import pathlib
import shutil

import pytest

from tabulon.readable import Finder
from tabulon.sources import openpyxl_sources

import libreoffice
import xlsx_files as xf

openpyxl = pytest.importorskip("openpyxl")
xlsxwriter = pytest.importorskip("xlsxwriter")

FIELDS = ("value", "formula", "data_type", "is_formula", "is_value_bool", "is_value_numeric", "is_value_integer",
          "is_value_datetime", "is_value_empty")


def cell_facts(cell):
    return (cell.row, cell.column) + tuple(getattr(cell, name) for name in FIELDS)


def has_fraction(cell):
    return cell.is_value_datetime and "." in cell.value


def from_openpyxl(path):
    formulas = openpyxl.load_workbook(path)
    values = openpyxl.load_workbook(path, data_only=True)
    return Finder(openpyxl_sources(formulas.worksheets, values.worksheets))


def assert_same(ours, theirs):
    """Sheet by sheet and cell by cell; a date-time with a fraction of a second is the
    one difference allowed (the source form has no fraction)."""
    assert [s.name for s in ours.sheets] == [s.name for s in theirs.sheets]
    for mine, other in zip(ours.sheets, theirs.sheets):
        assert sorted(mine.merge_cells) == sorted(other.merge_cells), mine.name
        assert [(c.row, c.column) for c in mine.cells] == [(c.row, c.column) for c in other.cells], mine.name
        for a, b in zip(mine.cells, other.cells):
            if has_fraction(a):
                assert b.is_value_datetime and b.value == a.value.split(".")[0]
                continue
            assert cell_facts(a) == cell_facts(b), (mine.name, a.letter)


# ---------------------------------------------------------------------------------------
# Files from three writers


def write_openpyxl(path):
    from openpyxl.chart import BarChart, Reference
    from openpyxl.styles import Font

    book = openpyxl.Workbook()
    data = book.active
    data.title = "Data"
    rows = [
        ["Grüße ✓", " pad ", "a\nb", "00123", "TRUE", "2024-01-31 08:00:00"],
        [0, -5, 2147483647, 2147483648, 10**15, -2147483648],
        [0.1, -2.5e-10, 1e20, 3.0, 1 / 3, 123456.789],
        [True, False, "#N/A", "#DIV/0!", None, ""],
    ]
    for row in rows:
        data.append(row)
    data["A6"] = datetime.datetime(2024, 2, 29, 23, 59, 59)
    data["B6"] = datetime.date(1999, 12, 31)
    data["C6"] = datetime.time(6, 30)
    data["D6"] = datetime.datetime(1900, 1, 1)
    data["E6"] = datetime.datetime(1900, 3, 1, 12)
    data["A7"] = "=SUM(A2:F2)"
    data["B7"] = '=CONCATENATE(A1,"x")'
    data["C7"] = "=B2*2"
    data["Z99"].font = Font(bold=True)  # a style and nothing else
    data.merge_cells("A10:C12")
    data.merge_cells("E1:E2")
    hidden = book.create_sheet("Hidden")
    hidden.sheet_state = "hidden"
    hidden["B2"] = "in hidden"
    very = book.create_sheet("Very Hidden")
    very.sheet_state = "veryHidden"
    very["A1"] = 1
    chart = BarChart()
    chart.add_data(Reference(data, min_col=1, min_row=2, max_col=3, max_row=3))
    book.create_chartsheet("Chart").add_chart(chart)
    book.create_sheet("Empty")
    book.save(path)


def write_xlsxwriter(path, date1904=False):
    book = xlsxwriter.Workbook(path, {"date_1904": date1904})
    sheet = book.add_worksheet("Report")
    bold = book.add_format({"bold": True})
    formats = {code: book.add_format({"num_format": code}) for code in (
        "yyyy-mm-dd hh:mm:ss", "dd/mm/yyyy", "hh:mm:ss", "[h]:mm", '0.00 "days"', '"Date:" 0', "mmm d, yyyy",
        "0.00%")}
    sheet.write_string(0, 0, "Total")
    sheet.write_number(0, 1, 1234.5)
    sheet.write_number(0, 2, 42)
    sheet.write_boolean(0, 3, True)
    sheet.write_rich_string(0, 4, "plain ", bold, "bold", " tail")
    sheet.write_string(0, 5, "x < y & z > \"q\"")
    for column, (code, fmt) in enumerate(formats.items()):
        sheet.write_number(2, column, 45351.75 if column != 3 else 1.5, fmt)
    sheet.write_datetime(3, 0, datetime.datetime(2021, 7, 4, 9, 15), formats["yyyy-mm-dd hh:mm:ss"])
    sheet.write_number(3, 1, 0.25, formats["hh:mm:ss"])
    sheet.write_formula(4, 0, "=B1*2", None, 2469)
    sheet.write_formula(4, 1, '=IF(B1>1,"big","small")', None, "big")
    sheet.write_formula(4, 2, "=B1>1", None, True)
    sheet.write_formula(4, 3, "=1/0", None, "#DIV/0!")
    sheet.write_formula(4, 4, "=A1")  # no cached result: 0 as xlsxwriter writes it
    sheet.write_array_formula("J1:J3", "{=B1:B3*2}", None, 2469)
    sheet.merge_range("A8:C9", "merged", bold)
    sheet.merge_range("E8:E10", 17)
    hidden = book.add_worksheet("Hidden")
    hidden.hide()
    hidden.write_string("A1", "secret")
    book.close()


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("writers")
    paths = {"openpyxl": folder / "openpyxl.xlsx", "xlsxwriter": folder / "xlsxwriter.xlsx",
             "xlsxwriter-1904": folder / "xlsxwriter-1904.xlsx"}
    write_openpyxl(paths["openpyxl"])
    write_xlsxwriter(paths["xlsxwriter"])
    write_xlsxwriter(paths["xlsxwriter-1904"], date1904=True)
    return paths


@pytest.fixture(scope="module")
def libreoffice_files(files, tmp_path_factory):
    """The xlsxwriter and openpyxl files re-saved by LibreOffice (once per session)."""
    out = tmp_path_factory.mktemp("libreoffice")
    source = tmp_path_factory.mktemp("libreoffice-in")
    inputs = []
    for name in ("xlsxwriter", "openpyxl"):
        # Converting into the same folder would overwrite the input.
        target = source / f"{name}-lo.xlsx"
        shutil.copy(files[name], target)
        inputs.append(target)
    result = libreoffice.convert(inputs, "xlsx", out)
    assert result.returncode == 0, result.stderr
    return {name: out / f"{name}-lo.xlsx" for name in ("xlsxwriter", "openpyxl")}


@pytest.mark.parametrize("name", ["openpyxl", "xlsxwriter", "xlsxwriter-1904"])
def test_writers_agree_with_the_openpyxl_sources(files, name):
    assert_same(Finder.from_xlsx(files[name]), from_openpyxl(files[name]))


@pytest.mark.parametrize("name", ["xlsxwriter", "openpyxl"])
def test_libreoffice_files_agree_with_the_openpyxl_sources(libreoffice_files, name):
    assert_same(Finder.from_xlsx(libreoffice_files[name]), from_openpyxl(libreoffice_files[name]))


def test_sheets_keep_workbook_order_and_skip_chart_sheets(files):
    finder = Finder.from_xlsx(files["openpyxl"])
    assert [s.name for s in finder.sheets] == ["Data", "Hidden", "Very Hidden", "Empty"]
    empty = finder.sheets[3]
    assert (empty.max_row, empty.max_column, empty.cells) == (0, 0, [])


def test_values_are_typed_as_documented(files):
    data = Finder.from_xlsx(files["openpyxl"]).find_sheet_by_name("Data")
    cell = {c.letter: c for c in data.cells}
    assert "Z99" not in cell  # only a style
    expected = {
        "A1": ("Grüße ✓", "s"), "D1": ("00123", "s"), "E1": ("TRUE", "s"), "F1": ("2024-01-31 08:00:00", "s"),
        "C2": ("2147483647", "n"), "D2": ("2147483648", "n"), "A3": ("0.1", "n"), "D3": ("3", "n"),
        "A4": ("true", "b"), "C4": ("#N/A", "e"), "D4": ("#DIV/0!", "e"),
        "A6": ("2024-02-29 23:59:59", "d"), "C6": ("1899-12-31 06:30:00", "d"), "D6": ("1900-01-01 00:00:00", "d"),
        "E6": ("1900-03-01 12:00:00", "d"), "A7": ("", "f"),
    }
    assert {k: (cell[k].value, cell[k].data_type) for k in expected} == expected
    # 3.0 is stored as "3": an Integer, as parse_cell_value reads the stored text.
    assert cell["C2"].is_value_integer and cell["D2"].is_value_numeric and cell["D3"].is_value_integer
    assert cell["E1"].is_value_bool is False and cell["A7"].is_value_empty
    assert cell["B7"].formula == '=CONCATENATE(A1,"x")'
    assert sorted(data.merge_cells) == [(1, 2, 5, 5), (10, 12, 1, 3)]


def test_date_formats_and_formula_results(files):
    for name, day in (("xlsxwriter", "2024-02-29"), ("xlsxwriter-1904", "2028-03-01")):
        report = Finder.from_xlsx(files[name]).sheets[0]
        row3 = [report.get_value_cell(3, c) for c in range(1, 9)]
        assert row3 == [f"{day} 18:00:00", f"{day} 18:00:00", f"{day} 18:00:00",
                        ("1904-01-02 12:00:00" if name.endswith("1904") else "1900-01-01 12:00:00"),
                        "45351.75", "45351.75", f"{day} 18:00:00", "45351.75"]
    report = Finder.from_xlsx(files["xlsxwriter"]).sheets[0]
    cells = {c.letter: c for c in report.cells}
    assert (cells["B4"].value, cells["B4"].data_type) == ("1899-12-31 06:00:00", "d")
    facts = {k: (cells[k].value, cells[k].formula, cells[k].data_type) for k in ("A5", "B5", "C5", "D5", "J1")}
    assert facts == {"A5": ("2469", "=B1*2", "f"), "B5": ("big", '=IF(B1>1,"big","small")', "f"),
                     "C5": ("true", "=B1>1", "f"), "D5": ("#DIV/0!", "=1/0", "f"), "J1": ("2469", "=B1:B3*2", "f")}
    assert "J2" in cells and cells["J2"].formula is None  # array formulas are given on their first cell
    assert cells["E1"].value == "plain bold tail"


# ---------------------------------------------------------------------------------------
# Hand-made files: the forms real files take

ROWS_WITHOUT_R = ('<sheetData><row><c t="s"><v>0</v></c><c><v>2</v></c><c t="b"><v>0</v></c></row><row/>'
                  '<row><c t="str"><f>A1&amp;"!"</f><v>one!</v></c><c r="D3"><v>4</v></c><c><v>5</v></c></row>'
                  '</sheetData>')
EXPECTED_WITHOUT_R = [(1, 1, "one", "s"), (1, 2, "2", "n"), (1, 3, "false", "b"), (3, 1, "one!", "f"),
                      (3, 4, "4", "n"), (3, 5, "5", "n")]


def facts(finder, sheet=0):
    return [(c.row, c.column, c.value, c.data_type) for c in finder.sheets[sheet].cells]


@pytest.mark.parametrize("form", ["plain", "prefixes", "absolute", "descriptors", "zip64", "wrong dimension",
                                  "other workbook folder"])
def test_forms_of_real_files(form):
    body = ROWS_WITHOUT_R
    if form == "wrong dimension":
        body = '<dimension ref="A1:A1"/>' + body
    prefix = "x:" if form == "prefixes" else ""
    if prefix:
        body = body.replace("<", "<x:").replace("<x:/", "</x:")
    parts = xf.package([("S", None, xf.worksheet(body, prefix))], strings=["one"], absolute=form == "absolute",
                       workbook_part="book/main.xml" if form == "other workbook folder" else "xl/workbook.xml")
    if form == "zip64":
        data = xf.zip64_bytes(parts)
    else:
        data = xf.zip_bytes(parts, descriptors=form == "descriptors")
    finder = Finder.from_xlsx(data)
    assert facts(finder) == EXPECTED_WITHOUT_R
    assert finder.sheets[0].cells[3].formula == '=A1&"!"'


def test_hand_made_forms_agree_with_the_openpyxl_sources(tmp_path):
    parts = xf.package([("S", None, xf.worksheet(ROWS_WITHOUT_R))], strings=["one"])
    path = tmp_path / "forms.xlsx"
    path.write_bytes(xf.zip_bytes(parts, descriptors=True))
    assert_same(Finder.from_xlsx(path), from_openpyxl(path))


def test_shared_formulas_are_moved_for_each_cell(tmp_path):
    body = ('<sheetData><row r="2"><c r="B2"><f t="shared" ref="B2:C4" si="0">A1+$A$1+A$1+$A1+SUM(A:A)+\'My Sheet\'!A1'
            '+LOG10(A1)+"A1"</f><v>1</v></c><c r="C2"><f t="shared" si="0"/><v>2</v></c></row>'
            '<row r="4"><c r="C4"><f t="shared" si="0"/><v>3</v></c></row>'
            '<row r="5"><c r="A5"><f t="shared" ref="A5:A6" si="1">A4-1</f><v>0</v></c></row>'
            '<row r="6"><c r="A6"><f t="shared" si="1"/><v>0</v></c><c r="B6"><f t="shared" ref="B6:B7" si="2">A1</f>'
            '</c></row><row r="7"><c r="B7"><f t="shared" si="2"/></c></row></sheetData>')
    parts = xf.package([("S", None, xf.worksheet(body))])
    path = tmp_path / "shared.xlsx"
    path.write_bytes(xf.zip_bytes(parts))
    cells = {c.letter: c.formula for c in Finder.from_xlsx(path).sheets[0].cells}
    assert cells == {
        "B2": "=A1+$A$1+A$1+$A1+SUM(A:A)+'My Sheet'!A1+LOG10(A1)+\"A1\"",
        "C2": "=B1+$A$1+B$1+$A1+SUM(B:B)+'My Sheet'!B1+LOG10(B1)+\"A1\"",
        "C4": "=B3+$A$1+B$1+$A3+SUM(B:B)+'My Sheet'!B3+LOG10(B3)+\"A1\"",
        "A5": "=A4-1", "A6": "=A5-1", "B6": "=A1", "B7": "=A2",
    }
    assert_same(Finder.from_xlsx(path), from_openpyxl(path))


def test_strings_escapes_rich_text_and_formula_prefixes():
    strings = ["a_x000D_b", "_x005F_x000D_", "_xD83D__xDE00_", "<si><r><t>ri</t></r><r><rPr/><t>ch</t></r>"
               "<rPh sb=\"0\" eb=\"1\"><t>phonetic</t></rPh></si>", "&lt;&amp;&#x263A;"]
    body = ("<sheetData><row r=\"1\">" + "".join(f'<c r="{"ABCDE"[i]}1" t="s"><v>{i}</v></c>' for i in range(5)) +
            '<c r="F1" t="inlineStr"><is><r><t>in</t></r><r><t>line_x0041_</t></r></is></c>'
            '<c r="G1"><f>_xlfn.CONCAT("_xlfn.",A1)</f><v>0</v></c></row></sheetData>')
    finder = Finder.from_xlsx(xf.zip_bytes(xf.package([("S", None, xf.worksheet(body))], strings=strings)))
    cells = finder.sheets[0].cells
    assert [c.value for c in cells[:6]] == ["a\rb", "_x000D_", "😀", "rich", "<&☺", "inlineA"]
    assert cells[6].formula == '=CONCAT("_xlfn.",A1)'


def test_formula_text_results_stay_text():
    # A cached text result is text, even when it reads as a number (the source form would
    # parse it; see tabulon.sources).
    body = '<sheetData><row r="1"><c r="A1" t="str"><f>"0"&amp;"12"</f><v>012</v></c></row></sheetData>'
    cell = Finder.from_xlsx(xf.zip_bytes(xf.package([("S", None, xf.worksheet(body))]))).sheets[0].cells[0]
    assert (cell.value, cell.data_type, cell.is_value_integer, cell.is_value_numeric) == ("012", "f", False, False)


@pytest.mark.parametrize("serial, date1904, text", [
    ("0.75", False, "1899-12-31 18:00:00"),       # time only: day 0 of the 1900 system
    ("0.75", True, "1904-01-01 18:00:00"),
    ("1", False, "1900-01-01 00:00:00"),
    ("59", False, "1900-02-28 00:00:00"),
    ("60", False, "1900-02-28 00:00:00"),         # the phantom 29 February 1900
    ("61", False, "1900-03-01 00:00:00"),
    ("45000.000005787", False, "2023-03-15 00:00:00.500"),  # fraction of a second kept
    ("45000.99999999", False, "2023-03-15 23:59:59.999"),  # rounded to the millisecond
    ("45000.999999999", False, "2023-03-16 00:00:00"),
    ("-1", False, "-1"),                           # no date before day 0: stays a number
    ("3000000", False, "3000000"),                 # after 9999-12-31: stays a number
])
def test_date_serials(serial, date1904, text):
    body = f'<sheetData><row r="1"><c r="A1" s="1"><v>{serial}</v></c></row></sheetData>'
    parts = xf.package([("S", None, xf.worksheet(body))], styles=xf.styles([0, 22]), date1904=date1904)
    cell = Finder.from_xlsx(xf.zip_bytes(parts)).sheets[0].cells[0]
    assert cell.value == text
    assert cell.data_type == ("d" if cell.is_value_datetime else "n")


@pytest.mark.parametrize("code, is_date", [
    ("yyyy-mm-dd", True), ("h:mm AM/PM", True), ("[h]:mm:ss", True), ("mmm", True), ("0.00", False),
    ('"days" 0', False), ("[Red]0.00", False), ("\\d0", False), ("General", False), ("0.00E+00", False),
    ("[$-409]dddd", True), ("#,##0_);[Red](#,##0)", False), ("@", False),
])
def test_custom_date_formats(code, is_date):
    escaped = code.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;")
    body = '<sheetData><row r="1"><c r="A1" s="1"><v>45000</v></c></row></sheetData>'
    parts = xf.package([("S", None, xf.worksheet(body))], styles=xf.styles([0, 164], [(164, escaped)]))
    cell = Finder.from_xlsx(xf.zip_bytes(parts)).sheets[0].cells[0]
    assert cell.is_value_datetime is is_date


# ---------------------------------------------------------------------------------------
# Arguments


@pytest.fixture(scope="module")
def small_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("small") / "small.xlsx"
    sheets = [(name, state, xf.worksheet(f'<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>{name}</t></is>'
                                         f'</c></row></sheetData>')) for name, state in
              (("One", None), ("Two", "hidden"), ("Three", "veryHidden"))]
    path.write_bytes(xf.zip_bytes(xf.package(sheets)))
    return path


def names(finder):
    return [s.name for s in finder.sheets]


def test_file_forms(small_file):
    data = small_file.read_bytes()
    for given in (small_file, str(small_file), data, bytearray(data), memoryview(data), io.BytesIO(data)):
        assert names(Finder.from_xlsx(given)) == ["One", "Two", "Three"]
    with open(small_file, "rb") as handle:
        assert names(Finder.from_xlsx(file=handle)) == ["One", "Two", "Three"]


def test_sheet_selection(small_file):
    assert names(Finder.from_xlsx(small_file, ["Three", "One"])) == ["One", "Three"]
    assert names(Finder.from_xlsx(small_file, sheets=("Two",))) == ["Two"]
    assert names(Finder.from_xlsx(small_file, [])) == []
    with pytest.raises(KeyError, match="Four"):
        Finder.from_xlsx(small_file, ["One", "Four"])
    with pytest.raises(TypeError, match="sheets"):
        Finder.from_xlsx(small_file, "One")


def test_argument_errors(small_file, tmp_path):
    for wrong in (42, None, 1.5, object()):
        with pytest.raises(TypeError, match="argument 'file'"):
            Finder.from_xlsx(wrong)
    with pytest.raises(FileNotFoundError):
        Finder.from_xlsx(tmp_path / "missing.xlsx")
    with pytest.raises(IsADirectoryError):
        Finder.from_xlsx(tmp_path)
    with open(small_file, encoding="latin-1") as text_file, pytest.raises(TypeError, match="binary mode"):
        Finder.from_xlsx(text_file)
    with pytest.raises(TypeError):
        Finder.from_xlsx()
    assert Finder.from_xlsx.__text_signature__ == "($type, file, sheets=None)"


class Reader:
    def read(self):
        raise OSError("disk on fire")


def test_a_file_object_error_passes_unchanged():
    with pytest.raises(OSError, match="disk on fire"):
        Finder.from_xlsx(Reader())


@pytest.mark.parametrize("numbered_rows, lost_groups", [(True, True), (True, False), (False, True)])
def test_large_sheets_read_in_parallel_match_the_document(numbered_rows, lost_groups):
    # Large enough to be read in chunks (with numbered rows): shared-formula groups run
    # across chunk boundaries, and a cell of a group never defined keeps only its value.
    rows = []
    for r in range(1, 30_001):
        group = (r - 1) // 1000
        if (r - 1) % 1000 == 0:
            f = f'<f t="shared" ref="B{r}:B{r + 999}" si="{group}">A{r}*2</f>'
        else:
            f = f'<f t="shared" si="{group}"/>'
        number = f' r="{r}"' if numbered_rows else ""
        rows.append(f'<row{number}><c r="A{r}"><v>{r}</v></c><c r="B{r}">{f}<v>{2 * r}</v></c>'
                    f'<c r="C{r}" t="inlineStr"><is><t>row {r}</t></is></c>'
                    + (f'<c r="D{r}"><f t="shared" si="77777"/></c><c r="E{r}"><f t="shared" si="88888"/><v>1</v></c>'
                       if lost_groups else f'<c r="E{r}"><v>1</v></c>') + '</row>')
    parts = xf.package([("S", None, xf.worksheet("<sheetData>" + "".join(rows) + "</sheetData>"
                                                 '<mergeCells><mergeCell ref="F1:G2"/></mergeCells>'))])
    sheet = Finder.from_xlsx(xf.zip_bytes(parts)).sheets[0]
    cells = sheet.cells
    assert len(cells) == 4 * 30_000 and sheet.merge_cells == [(1, 2, 6, 7)]
    for r in (1, 2, 999, 1000, 1001, 15_000, 29_999, 30_000):
        a, b, c, e = cells[4 * (r - 1):4 * r]
        assert (a.value, b.value, b.formula, b.data_type, c.value) == (str(r), str(2 * r), f"=A{r}*2", "f", f"row {r}")
        assert (e.letter, e.value, e.formula, e.data_type) == (f"E{r}", "1", None, "n")


def test_argument_count_errors_name_the_method():
    with pytest.raises(TypeError, match=r"^Finder\.from_xlsx\(\) missing 1 required positional argument: 'file'$"):
        Finder.from_xlsx()
    with pytest.raises(TypeError, match=r"^Finder\.from_xlsx\(\) got an unexpected keyword argument 'path'$"):
        Finder.from_xlsx(path="x.xlsx")
