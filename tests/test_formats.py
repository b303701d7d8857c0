"""Cell formats both ways: every property of the styles vocabulary written by to_xlsx and
read back by openpyxl and by Finder.from_xlsx; files written by openpyxl and LibreOffice
read into the same vocabulary; colours through palettes and themes; sheet layout read."""

import datetime as dt
import io
import zipfile

import openpyxl
import pytest
from openpyxl.styles import Alignment, Border, Font, PatternFill, Protection, Side

from tabulon import Book
from tabulon.readable import Finder

import xlsx_files
from libreoffice import convert

PATTERNS = ["solid", "mediumGray", "darkGray", "lightGray", "darkHorizontal", "darkVertical", "darkDown", "darkUp",
            "darkGrid", "darkTrellis", "lightHorizontal", "lightVertical", "lightDown", "lightUp", "lightGrid",
            "lightTrellis", "gray125", "gray0625"]
BORDERS = ["thin", "medium", "thick", "dashed", "dotted", "double", "hair", "mediumDashed", "dashDot",
           "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantDashDot"]
ALIGN_FILE = {"general": "general", "left": "left", "center": "center", "right": "right", "fill": "fill",
              "justify": "justify", "center_across": "centerContinuous", "distributed": "distributed"}
UNDERLINE_FILE = {"single": "single", "double": "double", "single_accounting": "singleAccounting",
                  "double_accounting": "doubleAccounting"}


def rgb(color):
    """openpyxl's colour as '#RRGGBB'."""
    return "#" + color.rgb[-6:] if color is not None and color.type == "rgb" else None


# (properties, what openpyxl must see on the written cell)
CASES = [
    ({"bold": True}, lambda c: c.font.b),
    ({"italic": True}, lambda c: c.font.i),
    ({"strikeout": True}, lambda c: c.font.strike),
    ({"font_name": "Arial", "font_size": 14}, lambda c: (c.font.name, c.font.sz) == ("Arial", 14)),
    ({"font_color": "#1F3864"}, lambda c: rgb(c.font.color) == "#1F3864"),
    ({"font_script": "superscript"}, lambda c: c.font.vertAlign == "superscript"),
    ({"font_script": "subscript"}, lambda c: c.font.vertAlign == "subscript"),
    *[({"underline": name}, lambda c, f=UNDERLINE_FILE[name]: c.font.u == f) for name in UNDERLINE_FILE],
    ({"bg_color": "#FFEE00"}, lambda c: c.fill.patternType == "solid" and rgb(c.fill.fgColor) == "#FFEE00"),
    *[({"pattern": p, "fg_color": "#112233", "bg_color": "#445566"},
       lambda c, p=p: (c.fill.patternType, rgb(c.fill.fgColor), rgb(c.fill.bgColor)) == (p, "#112233", "#445566"))
      for p in PATTERNS if p != "solid"],
    *[({"border": b, "border_color": "#FF0000"},
       lambda c, b=b: all(getattr(c.border, s).style == b and rgb(getattr(c.border, s).color) == "#FF0000"
                          for s in ("left", "right", "top", "bottom")))
      for b in BORDERS],
    ({"left": "thin", "right": "double", "top": "dashed", "bottom": "thick", "bottom_color": "#00FF00"},
     lambda c: (c.border.left.style, c.border.right.style, c.border.top.style, c.border.bottom.style,
                rgb(c.border.bottom.color)) == ("thin", "double", "dashed", "thick", "#00FF00")),
    *[({"diag_type": d, "diag_border": "dotted", "diag_color": "#0000FF"},
       lambda c, d=d: (c.border.diagonalUp, c.border.diagonalDown, c.border.diagonal.style,
                       rgb(c.border.diagonal.color)) == (d in ("up", "both"), d in ("down", "both"), "dotted",
                                                         "#0000FF"))
      for d in ("up", "down", "both")],
    *[({"align": a}, lambda c, f=ALIGN_FILE[a]: c.alignment.horizontal == f) for a in ALIGN_FILE],
    *[({"valign": v}, lambda c, v=v: c.alignment.vertical == v)
      for v in ("top", "center", "bottom", "justify", "distributed")],
    ({"wrap": True, "shrink": True, "indent": 3},
     lambda c: (c.alignment.wrap_text, c.alignment.shrink_to_fit, c.alignment.indent) == (True, True, 3)),
    ({"rotation": 45}, lambda c: c.alignment.text_rotation == 45),
    ({"rotation": -45}, lambda c: c.alignment.text_rotation == 135),
    ({"rotation": -90}, lambda c: c.alignment.text_rotation == 180),
    ({"rotation": 255}, lambda c: c.alignment.text_rotation == 255),
    ({"locked": False}, lambda c: c.protection.locked is False),
    ({"hidden": True}, lambda c: c.protection.hidden is True),
    ({"num_format": "#,##0.00"}, lambda c: c.number_format == "#,##0.00"),
    ({"num_format": "0.000%"}, lambda c: c.number_format == "0.000%"),
]


def normalised(properties):
    """The properties as the reader gives them: underline True is 'single', sizes are floats,
    the default alignments (general, bottom) are not set."""
    out = {k: v for k, v in properties.items() if (k, v) not in (("align", "general"), ("valign", "bottom"))}
    if out.get("underline") is True:
        out["underline"] = "single"
    if "font_size" in out:
        out["font_size"] = float(out["font_size"])
    return out


@pytest.fixture(scope="module")
def written(tmp_path_factory):
    book = Book()
    sheet = book.add_sheet("S")
    styles = {}
    for i, (properties, _) in enumerate(CASES, 1):
        styles[f"s{i}"] = properties
        sheet.cell(i, 1, "x").style = f"s{i}"
    path = tmp_path_factory.mktemp("formats") / "all.xlsx"
    book.to_xlsx(path, styles=styles)
    return path


def test_every_property_reads_back_in_openpyxl(written):
    ws = openpyxl.load_workbook(written)["S"]
    failed = [(i, CASES[i - 1][0]) for i in range(1, len(CASES) + 1) if not CASES[i - 1][1](ws.cell(i, 1))]
    assert failed == []


def test_every_property_reads_back_in_our_reader(written):
    finder = Finder.from_xlsx(written)
    cells = finder.sheets[0].cells
    assert [finder.styles[c.style] if c.style else {} for c in cells] == [normalised(p) for p, _ in CASES]


def test_builtin_number_formats_are_written_as_their_ids():
    book = Book()
    sheet = book.add_sheet("S")
    codes = {"a": "0.00", "b": "0%", "c": "mm-dd-yy", "d": "@", "e": "0.0"}
    for i, key in enumerate(codes, 1):
        sheet.cell(i, 1, "1").style = key
    buffer = io.BytesIO()
    book.to_xlsx(buffer, {k: {"num_format": v} for k, v in codes.items()})
    styles_xml = zipfile.ZipFile(buffer).read("xl/styles.xml").decode()
    for builtin in ('numFmtId="2"', 'numFmtId="9"', 'numFmtId="14"', 'numFmtId="49"'):
        assert builtin in styles_xml
    assert 'formatCode="0.00"' not in styles_xml and 'formatCode="0.0"' in styles_xml
    finder = Finder.from_xlsx(buffer.getvalue())
    assert [finder.styles[c.style]["num_format"] for c in finder.sheets[0].cells] == list(codes.values())


@pytest.mark.parametrize("properties, message", [
    ({"underline": "wavy"}, "property 'underline'"),
    ({"font_script": "super"}, "property 'font_script'"),
    ({"pattern": "dots"}, "property 'pattern'"),
    ({"fg_color": "#12345"}, "property 'fg_color'"),
    ({"left": "bold"}, "property 'left'"),
    ({"top_color": 0xFF0000}, "property 'top_color'"),
    ({"diag_type": "across"}, "property 'diag_type'"),
    ({"diag_border": "none"}, "property 'diag_border'"),
    ({"align": "middle"}, "property 'align'"),
    ({"valign": "middle"}, "property 'valign'"),
    ({"rotation": 91}, "property 'rotation': expected an angle from -90 to 90, or 255"),
    ({"rotation": 45.0}, "property 'rotation'"),
    ({"rotation": True}, "property 'rotation'"),
    ({"indent": 251}, "property 'indent'"),
    ({"indent": -1}, "property 'indent'"),
    ({"shrink": 1}, "property 'shrink'"),
    ({"locked": None}, "property 'locked'"),
    ({"hidden": "yes"}, "property 'hidden'"),
])
def test_bad_values_name_style_and_property(tmp_path, properties, message):
    book = Book()
    book.add_sheet("S").cell(1, 1, "x").style = "st"
    with pytest.raises(ValueError, match=f"style 'st', {message}"):
        book.to_xlsx(tmp_path / "bad.xlsx", {"st": properties})
    assert not (tmp_path / "bad.xlsx").exists()


def test_equal_formats_share_one_id_and_default_cells_have_none(tmp_path):
    book = Book()
    sheet = book.add_sheet("S")
    sheet.cell(1, 1, "a").style = "one"
    sheet.cell(2, 1, "b").style = "two"   # the same properties under another id
    sheet.cell(3, 1, "c").style = "plain"  # nothing set: the default format
    sheet.cell(4, 1, "d")
    path = tmp_path / "eq.xlsx"
    book.to_xlsx(path, {"one": {"bold": True}, "two": {"bold": True}, "plain": {}})
    finder = Finder.from_xlsx(path)
    a, b, c, d = finder.sheets[0].cells
    assert a.style == b.style and a.style.startswith("xf")
    assert c.style is None and d.style is None
    assert finder.styles == {a.style: {"bold": True}}


# --- files written by others ------------------------------------------------------------------

def vocabulary_of(cell):
    """What openpyxl reports for a cell, in the styles vocabulary (default values left out)."""
    out = {}
    f = cell.font
    for key, value in (("bold", f.b), ("italic", f.i), ("strikeout", f.strike)):
        if value:
            out[key] = True
    if f.u:
        out["underline"] = {v: k for k, v in UNDERLINE_FILE.items()}[f.u]
    if f.vertAlign:
        out["font_script"] = f.vertAlign
    if f.name and f.name != "Calibri":
        out["font_name"] = f.name
    if f.sz and f.sz != 11:
        out["font_size"] = float(f.sz)
    if rgb(f.color) and rgb(f.color) != "#000000":
        out["font_color"] = rgb(f.color)
    fill = cell.fill
    if fill.patternType == "solid":
        out["bg_color"] = rgb(fill.fgColor)
    elif fill.patternType:
        out["pattern"] = fill.patternType
        if rgb(fill.fgColor):
            out["fg_color"] = rgb(fill.fgColor)
        if rgb(fill.bgColor):
            out["bg_color"] = rgb(fill.bgColor)
    sides = [getattr(cell.border, s) or Side() for s in ("left", "right", "top", "bottom")]
    if sides[0].style and all((s.style, rgb(s.color)) == (sides[0].style, rgb(sides[0].color)) for s in sides):
        out["border"] = sides[0].style
        if rgb(sides[0].color):
            out["border_color"] = rgb(sides[0].color)
    else:
        for name, side in zip(("left", "right", "top", "bottom"), sides):
            if side.style:
                out[name] = side.style
                if rgb(side.color):
                    out[name + "_color"] = rgb(side.color)
    b = cell.border
    if b.diagonal is not None and b.diagonal.style and (b.diagonalUp or b.diagonalDown):
        out["diag_type"] = "both" if b.diagonalUp and b.diagonalDown else "up" if b.diagonalUp else "down"
        out["diag_border"] = b.diagonal.style
        if rgb(b.diagonal.color):
            out["diag_color"] = rgb(b.diagonal.color)
    a = cell.alignment
    if a.horizontal and a.horizontal != "general":  # the defaults, stated or not
        out["align"] = {v: k for k, v in ALIGN_FILE.items()}[a.horizontal]
    if a.vertical and a.vertical != "bottom":
        out["valign"] = a.vertical
    if a.wrap_text:
        out["wrap"] = True
    if a.shrink_to_fit:
        out["shrink"] = True
    if a.indent:
        out["indent"] = int(a.indent)
    if a.text_rotation:
        r = int(a.text_rotation)
        out["rotation"] = 90 - r if 90 < r <= 180 else r
    if cell.protection.locked is False:
        out["locked"] = False
    if cell.protection.hidden:
        out["hidden"] = True
    if cell.number_format != "General":
        out["num_format"] = cell.number_format
    return out


def openpyxl_styled_workbook(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "S"
    thin_red = Side(style="thin", color="FFFF0000")
    cells = [
        dict(font=Font(bold=True, italic=True, underline="double", strike=True, name="Arial", sz=13,
                       color="FF336699")),
        dict(font=Font(vertAlign="superscript", underline="singleAccounting")),
        dict(fill=PatternFill("solid", fgColor="FFFFCC00")),
        dict(fill=PatternFill("darkTrellis", fgColor="FF112233", bgColor="FF445566")),
        dict(border=Border(left=thin_red, right=thin_red, top=thin_red, bottom=thin_red)),
        dict(border=Border(left=Side(style="hair"), bottom=Side(style="mediumDashDotDot", color="FF00AA00"),
                           diagonal=Side(style="slantDashDot", color="FF0000FF"), diagonalDown=True)),
        dict(alignment=Alignment(horizontal="centerContinuous", vertical="justify", wrap_text=True, indent=2,
                                 text_rotation=150)),
        dict(alignment=Alignment(horizontal="distributed", text_rotation=255, shrink_to_fit=True)),
        dict(protection=Protection(locked=False, hidden=True)),
        dict(number_format="#,##0.00 \"EUR\""),
        dict(number_format="0.00%"),
        dict(font=Font(bold=True), number_format="yyyy-mm-dd"),
    ]
    for row, attrs in enumerate(cells, 1):
        cell = ws.cell(row, 1, row)
        for key, value in attrs.items():
            setattr(cell, key, value)
    ws.cell(len(cells) + 1, 1, "plain")
    wb.save(path)
    return len(cells) + 1


def assert_styles_match_openpyxl(path):
    finder = Finder.from_xlsx(path)
    ws = openpyxl.load_workbook(path).worksheets[0]
    mismatches = []
    for cell in finder.sheets[0].cells:
        expected = vocabulary_of(ws.cell(cell.row, cell.column))
        got = finder.styles[cell.style] if cell.style else {}
        if got != expected:
            mismatches.append((cell.row, got, expected))
    assert mismatches == []
    return finder


def test_openpyxl_workbook_reads_as_openpyxl_sees_it(tmp_path):
    path = tmp_path / "op.xlsx"
    count = openpyxl_styled_workbook(path)
    finder = assert_styles_match_openpyxl(path)
    assert len(finder.sheets[0].cells) == count
    assert finder.sheets[0].find_cell_by_coords(count, 1).style is None


def test_libreoffice_converted_workbook_reads_as_openpyxl_sees_it(tmp_path):
    source = tmp_path / "source.xlsx"
    openpyxl_styled_workbook(source)
    (tmp_path / "out").mkdir()
    done = convert([source], "xlsx:Calc MS Excel 2007 XML", tmp_path / "out")
    converted = tmp_path / "out" / "source.xlsx"
    assert done.returncode == 0 and converted.exists(), done.stderr
    assert_styles_match_openpyxl(converted)


def test_round_trip_keeps_what_openpyxl_sees(tmp_path):
    source = tmp_path / "source.xlsx"
    openpyxl_styled_workbook(source)
    finder = Finder.from_xlsx(source)
    book = Book()
    sheet = book.add_sheet("S")
    for cell in finder.sheets[0].cells:
        copy = sheet.cell(cell.row, cell.column, cell.value)
        if cell.style:
            copy.style = cell.style
    again = tmp_path / "again.xlsx"
    book.to_xlsx(again, styles=finder.styles)
    before = openpyxl.load_workbook(source).worksheets[0]
    after = openpyxl.load_workbook(again).worksheets[0]
    assert [vocabulary_of(c) for c in after["A"]] == [vocabulary_of(c) for c in before["A"]]


# --- colours -----------------------------------------------------------------------------------

THEME = ('<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="T"><a:themeElements>'
         '<a:clrScheme name="T"><a:dk1><a:sysClr val="windowText" lastClr="101010"/></a:dk1>'
         '<a:lt1><a:sysClr val="window" lastClr="FEFEFE"/></a:lt1><a:dk2><a:srgbClr val="202020"/></a:dk2>'
         '<a:lt2><a:srgbClr val="E0E0E0"/></a:lt2><a:accent1><a:srgbClr val="4472C4"/></a:accent1>'
         '<a:accent2><a:srgbClr val="ED7D31"/></a:accent2><a:accent3><a:srgbClr val="A5A5A5"/></a:accent3>'
         '<a:accent4><a:srgbClr val="FFC000"/></a:accent4><a:accent5><a:srgbClr val="5B9BD5"/></a:accent5>'
         '<a:accent6><a:srgbClr val="70AD47"/></a:accent6><a:hlink><a:srgbClr val="0563C1"/></a:hlink>'
         '<a:folHlink><a:srgbClr val="954F72"/></a:folHlink></a:clrScheme></a:themeElements></a:theme>')


def colour_workbook(fonts, palette=None, theme=True):
    """A workbook whose cell i (row i) uses font i; `fonts` are <color .../> attribute texts."""
    font_xml = '<font><sz val="11"/><name val="Calibri"/></font>' + "".join(
        f'<font><sz val="11"/><color {attrs}/><name val="Calibri"/></font>' for attrs in fonts)
    xfs = "".join(f'<xf numFmtId="0" fontId="{i}" fillId="0" borderId="0"/>' for i in range(len(fonts) + 1))
    colors = ""
    if palette is not None:
        colors = "<colors><indexedColors>" + "".join(f'<rgbColor rgb="FF{c}"/>' for c in palette) + \
                 "</indexedColors></colors>"
    styles = (f'<styleSheet xmlns="{xlsx_files.MAIN}"><fonts count="{len(fonts) + 1}">{font_xml}</fonts>'
              f'<cellXfs count="{len(fonts) + 1}">{xfs}</cellXfs>{colors}</styleSheet>')
    rows = "".join(f'<row r="{i}"><c r="A{i}" s="{i}"><v>{i}</v></c></row>' for i in range(1, len(fonts) + 1))
    parts = xlsx_files.package([("S", None, xlsx_files.worksheet(f"<sheetData>{rows}</sheetData>"))], styles=styles)
    if theme:
        rels = "xl/_rels/workbook.xml.rels"
        parts[rels] = parts[rels].replace(
            "</Relationships>",
            f'<Relationship Id="rIdTh" Type="{xlsx_files.TYPES}theme" Target="theme/theme1.xml"/></Relationships>')
        parts["xl/theme/theme1.xml"] = THEME
    return xlsx_files.zip_bytes(parts)


def font_colours(data):
    finder = Finder.from_xlsx(data)
    return [finder.styles[c.style].get("font_color") if c.style else None for c in finder.sheets[0].cells]


def test_theme_indexed_and_tinted_colours():
    fonts = ['theme="0"', 'theme="1"', 'theme="2"', 'theme="3"', 'theme="4"', 'theme="11"',
             'indexed="2"', 'indexed="22"', 'indexed="64"', 'rgb="FF123456"', 'rgb="80ABCDEF"',
             'theme="4" tint="0.3999755851924192"', 'theme="4" tint="-0.249977111117893"', 'theme="1" tint="0.5"']
    assert font_colours(colour_workbook(fonts)) == [
        "#FEFEFE", "#101010", "#E0E0E0", "#202020", "#4472C4", "#954F72",
        "#FF0000", "#C0C0C0", None, "#123456", "#ABCDEF",
        "#8FAADC", "#2F5597", "#888888"]


def test_custom_palette_and_missing_theme():
    palette = ["000001", "000002", "000003"]
    data = colour_workbook(['indexed="1"', 'indexed="2"', 'indexed="5"', 'theme="4"'], palette=palette, theme=False)
    # Beyond a custom palette the default one applies; without a theme part the default theme.
    assert font_colours(data) == ["#000002", "#000003", "#FFFF00", "#4F81BD"]


def test_theme_colour_through_the_theme_openpyxl_writes():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "x"
    ws["A1"].font = Font(color=openpyxl.styles.colors.Color(theme=5))
    buffer = io.BytesIO()
    wb.save(buffer)
    finder = Finder.from_xlsx(buffer.getvalue())
    # Accent 2 of the theme part openpyxl writes.
    assert finder.styles[finder.sheets[0].cells[0].style] == {"font_color": "#C0504D"}


# --- differential formats ------------------------------------------------------------------------

def dxf_styles(cell_code, dxf_code):
    return (f'<styleSheet xmlns="{xlsx_files.MAIN}"><numFmts count="1"><numFmt numFmtId="164" formatCode="{cell_code}"/>'
            f'</numFmts><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
            f'<cellXfs count="2"><xf numFmtId="0" fontId="0"/><xf numFmtId="164" fontId="0"/></cellXfs>'
            f'<dxfs count="1"><dxf><font><b/><color rgb="FFFF0000"/></font><numFmt numFmtId="164" formatCode="{dxf_code}"/>'
            f'<fill><patternFill><bgColor rgb="FFFFFF00"/></patternFill></fill></dxf></dxfs></styleSheet>')


@pytest.mark.parametrize("cell_code, dxf_code, value", [
    ("yyyy-mm-dd", "0.00", dt.datetime(2024, 1, 1)),   # a date stays a date
    ("0.00", "yyyy-mm-dd", 1.5),                       # a number stays a number
])
def test_differential_number_formats_leave_cell_formats_alone(cell_code, dxf_code, value):
    serial = 45292 if isinstance(value, dt.datetime) else value
    sheet = xlsx_files.worksheet(f'<sheetData><row r="1"><c r="A1" s="1"><v>{serial}</v></c></row></sheetData>')
    data = xlsx_files.zip_bytes(xlsx_files.package([("S", None, sheet)], styles=dxf_styles(cell_code, dxf_code)))
    finder = Finder.from_xlsx(data)
    cell = finder.sheets[0].cells[0]
    assert cell.is_value_datetime == isinstance(value, dt.datetime)
    assert finder.styles[cell.style] == {"num_format": cell_code}
    assert finder.styles["dxf0"] == {"bold": True, "font_color": "#FF0000", "bg_color": "#FFFF00",
                                     "num_format": dxf_code}


# --- sheet layout ----------------------------------------------------------------------------------

def test_layout_written_reads_back(tmp_path):
    book = Book()
    sheet = book.add_sheet("S")
    sheet.cell(1, 1, "x")
    sheet.set_height_row(2, 30.5)
    sheet.set_hidden_row(3, True)
    sheet.set_width_column(2, 40.25)
    sheet.set_hidden_column(4, True)
    book.add_sheet("H").cell(1, 1, "y")
    path = tmp_path / "layout.xlsx"
    book.to_xlsx(path)
    read = Finder.from_xlsx(path).sheets[0]
    assert (read.get_height_by_row(2), read.get_hidden_by_row(3), read.get_hidden_by_row(2)) == (30.5, True, False)
    assert (read.get_width_by_column(2), read.get_hidden_by_column(4)) == (40.25, True)
    assert read.get_height_by_row(1) == read.default_row_height == sheet.get_height_by_row(1)
    assert read.get_width_by_column(1) == read.default_column_width == sheet.get_width_by_column(1)
    assert read.sheet_state == "visible"


def test_layout_of_a_hand_made_sheet():
    body = ('<sheetFormatPr baseColWidth="10" defaultRowHeight="16"/>'
            '<cols><col min="2" max="4" width="12.5" customWidth="1"/><col min="6" max="6" hidden="1"/>'
            '<col min="0" max="3" width="9"/><col min="7" max="7" width="nan"/></cols>'
            '<sheetData><row r="1" ht="25" customHeight="1"><c r="A1"><v>1</v></c></row>'
            '<row r="5" hidden="1"/><row r="6" ht="-3"/></sheetData>')
    parts = xlsx_files.package([("S", "veryHidden", xlsx_files.worksheet(body)), ("V", None, xlsx_files.worksheet(""))])
    sheet = Finder.from_xlsx(xlsx_files.zip_bytes(parts)).sheets[0]
    assert sheet.sheet_state == "veryHidden"
    assert sheet.default_row_height == 16 and sheet.default_column_width == 10.43
    assert [sheet.get_width_by_column(c) for c in range(1, 8)] == [10.43, 12.5, 12.5, 12.5, 10.43, 10.43, 10.43]
    assert [sheet.get_hidden_by_column(c) for c in (5, 6)] == [False, True]
    assert [sheet.get_height_by_row(r) for r in (1, 2, 5, 6)] == [25, 16, 16, 16]
    assert [sheet.get_hidden_by_row(r) for r in (4, 5)] == [False, True]


def test_sources_have_no_styles():
    source = {"name": "D", "sheet_state": "hidden", "merge_cells": None,
              "cells": [{"row": 1, "column": 1, "value": "x", "formula": None, "data_type": "s"}]}
    finder = Finder([source])
    assert finder.styles == {}
    assert finder.sheets[0].cells[0].style is None and finder.sheets[0].sheet_state == "hidden"


# --- autofit ------------------------------------------------------------------------------------

def written_widths(book, styles=None):
    buffer = io.BytesIO()
    book.to_xlsx(buffer, styles)
    ws = openpyxl.load_workbook(buffer).worksheets[0]
    return {key: dim.width for key, dim in ws.column_dimensions.items() if dim.width}


def test_autofit_measures_the_widest_value_and_keeps_later_widths():
    book = Book()
    sheet = book.add_sheet("S")
    sheet.write_rows([["Region", "Unpaid orders", "x", "wide"],
                      ["North", 3, 1234567.5, "日本語のテキスト"],
                      ["A much longer region name", 12, 2.5, "a\nb"]])
    sheet.cell(5, 5, "a merged title that spans")
    sheet.add_merge_cells(5, 5, 5, 6)   # a merged cell spanning columns is left out
    sheet.autofit()
    widths = [sheet.get_width_by_column(c) for c in range(1, 5)]
    assert widths[0] > widths[1] > widths[2] > len("1234567.5")
    assert widths[3] >= 16                                  # wide characters count twice
    assert sheet.get_width_by_column(5) == sheet.get_width_by_column(7)  # untouched: the default
    sheet.set_width_column(2, 7.0)                          # set afterwards: kept
    assert written_widths(book)["B"] == 7.0
    sheet.autofit(min_width=10, max_width=12)
    assert [sheet.get_width_by_column(c) for c in range(1, 5)] == [12, 12, 10, 12]


def test_autofit_uses_the_formats_given_when_writing():
    book = Book()
    sheet = book.add_sheet("S")
    sheet.cell(1, 1).set_value_number(1234567.5)
    sheet.cell(1, 1).style = "money"
    sheet.cell(1, 2, "Total")
    sheet.cell(1, 2).style = "big"
    sheet.cell(1, 3, "long text\nin two lines")
    sheet.cell(1, 3).style = "wrapped"
    sheet.autofit()
    plain = written_widths(book)
    styled = written_widths(book, {"money": {"num_format": "#,##0.00 \"EUR\""}, "big": {"font_size": 22},
                                   "wrapped": {"wrap": True}})
    assert styled["A"] > plain["A"]          # "1,234,567.50 EUR" is longer than "1234567.5"
    assert styled["B"] > 1.8 * (plain["B"] - 1)
    assert styled["C"] < plain["C"]          # by the longest line


@pytest.mark.parametrize("args, error, message", [
    ((-1,), ValueError, "argument 'min_width': expected a width from 0 to 255"),
    ((0, 256), ValueError, "argument 'max_width'"),
    ((0, float("nan")), ValueError, "argument 'max_width'"),
    ((20, 10), ValueError, "argument 'min_width': must not be greater than max_width"),
    (("1",), TypeError, "min_width"),
])
def test_autofit_refuses_bad_bounds(args, error, message):
    book = Book()
    sheet = book.add_sheet("S")
    sheet.cell(1, 1, "text")
    sheet.set_width_column(1, 5.0)
    with pytest.raises(error, match=message):
        sheet.autofit(*args)
    assert sheet.get_width_by_column(1) == 5.0
