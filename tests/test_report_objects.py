"""Report objects: panes, autofilter, defined names, hyperlinks, conditional formats, data
validations, tables, images and comments, written by Book.to_xlsx and read back by
openpyxl, LibreOffice and Finder.from_xlsx; written by openpyxl and read by Finder."""

import io
import struct
import zipfile
import zlib

import pytest

from tabulon import Book
from tabulon.readable import Finder

import libreoffice

openpyxl = pytest.importorskip("openpyxl")


def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\x00" + b"\xff\x00\x00" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def gif(width, height):
    return (b"GIF89a" + struct.pack("<HH", width, height) + b"\x80\x00\x00" + b"\x00\x00\x00\xff\xff\xff"
            + b"\x2c\x00\x00\x00\x00" + struct.pack("<HH", width, height) + b"\x00\x02\x02\x44\x01\x00\x3b")


def jpeg(width, height):
    # APP0, then a baseline frame header: enough for the size.
    app0 = b"\xff\xe0" + struct.pack(">H", 16) + b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
    sof = b"\xff\xc0" + struct.pack(">HBHHB", 11, 8, height, width, 1) + b"\x01\x11\x00"
    return b"\xff\xd8" + app0 + sof + b"\xff\xd9"


def written(book, styles=None):
    out = io.BytesIO()
    book.to_xlsx(out, styles)
    return out.getvalue()


def read_back(data, index=0):
    return Finder.from_xlsx(data).sheets[index]


def report_book():
    book = Book()
    sheet = book.add_sheet("Report")
    sheet.write_rows([["Region", "Sales", "Share"], ["North", 10, 0.5], ["South", 20, 0.25], ["West", 5, 0.25]])
    book.add_sheet("Notes")
    return book, sheet


# ---- panes and autofilter -----------------------------------------------------------------

@pytest.mark.parametrize("row, col, cell", [(2, 1, "A2"), (1, 2, "B1"), (3, 3, "C3")])
def test_freeze_panes_round_trip(row, col, cell):
    book, sheet = report_book()
    sheet.set_freeze_panes(row, col)
    assert sheet.freeze_panes == (row, col) and sheet.split_panes is None
    data = written(book)
    assert openpyxl.load_workbook(io.BytesIO(data)).active.freeze_panes == cell
    assert read_back(data).freeze_panes == (row, col)


def test_unfreeze_and_split_replace_each_other():
    book, sheet = report_book()
    sheet.set_freeze_panes(2, 1)
    sheet.set_freeze_panes(1, 1)
    assert sheet.freeze_panes is None
    sheet.set_freeze_panes(2, 2)
    sheet.set_split_panes(30, 45.5)
    assert sheet.freeze_panes is None and sheet.split_panes == (30.0, 45.5)
    data = written(book)
    pane = openpyxl.load_workbook(io.BytesIO(data)).active.sheet_view.pane
    assert (pane.ySplit, pane.xSplit, pane.state) == (600, 910, "split")
    finder_sheet = read_back(data)
    assert finder_sheet.split_panes == (30.0, 45.5) and finder_sheet.freeze_panes is None
    sheet.set_split_panes(0, 0)
    assert sheet.split_panes is None


def test_autofilter_round_trip_and_hidden_name():
    book, sheet = report_book()
    sheet.set_autofilter(4, 1, 3, 1)  # reversed bounds
    assert sheet.autofilter == "A1:C4"
    data = written(book)
    wb = openpyxl.load_workbook(io.BytesIO(data))
    assert wb.active.auto_filter.ref == "A1:C4"
    finder = Finder.from_xlsx(data)
    assert finder.sheets[0].autofilter == "A1:C4"
    assert finder.defined_names == []  # the filter's own hidden name is the autofilter
    assert finder.sheets[1].autofilter is None


def test_panes_and_autofilter_written_by_openpyxl_are_read():
    wb = openpyxl.Workbook()
    frozen = wb.active
    frozen.freeze_panes = "C4"
    frozen.auto_filter.ref = "A1:D9"
    split = wb.create_sheet("Split")
    split.sheet_view.pane = openpyxl.worksheet.views.Pane(xSplit=1200, ySplit=600, state="split")
    out = io.BytesIO()
    wb.save(out)
    first, second = Finder.from_xlsx(out.getvalue()).sheets
    assert (first.freeze_panes, first.split_panes, first.autofilter) == ((4, 3), None, "A1:D9")
    assert (second.freeze_panes, second.split_panes, second.autofilter) == (None, (30.0, 60.0), None)


# ---- defined names --------------------------------------------------------------------------

def test_defined_names_round_trip():
    book, _ = report_book()
    book.define_name("Sales", "=Report!$B$2:$B$4")
    book.define_name("Rate", "0.2", sheet="Notes")
    book.define_name("sales", "Report!$B$2:$B$3")  # same name ignoring case: replaced
    expected = [{"name": "sales", "refers_to": "Report!$B$2:$B$3", "sheet": None, "hidden": False},
                {"name": "Rate", "refers_to": "0.2", "sheet": "Notes", "hidden": False}]
    assert book.defined_names == expected
    data = written(book)
    wb = openpyxl.load_workbook(io.BytesIO(data))
    assert wb.defined_names["sales"].attr_text == "Report!$B$2:$B$3"
    assert wb["Notes"].defined_names["Rate"].attr_text == "0.2"
    assert sorted(Finder.from_xlsx(data).defined_names, key=lambda n: n["name"]) == \
        sorted(expected, key=lambda n: n["name"])


def test_defined_names_written_by_openpyxl_are_read():
    from openpyxl.workbook.defined_name import DefinedName
    wb = openpyxl.Workbook()
    wb.active.title = "Data"
    wb.create_sheet("Other")
    wb.defined_names["Total"] = DefinedName("Total", attr_text="Data!$A$1")
    wb["Other"].defined_names["Local"] = DefinedName("Local", attr_text="Other!$B$2", hidden=True)
    out = io.BytesIO()
    wb.save(out)
    names = {n["name"]: n for n in Finder.from_xlsx(out.getvalue()).defined_names}
    assert names["Total"] == {"name": "Total", "refers_to": "Data!$A$1", "sheet": None, "hidden": False}
    assert names["Local"] == {"name": "Local", "refers_to": "Other!$B$2", "sheet": "Other", "hidden": True}


@pytest.mark.parametrize("name", ["", "two words", "A1", "r", "R1C1", "1abc", "x" * 256, "a-b"])
def test_bad_defined_names_are_refused_at_once(name):
    book, _ = report_book()
    with pytest.raises(ValueError, match="Defined name"):
        book.define_name(name, "Report!$A$1")
    assert book.defined_names == []


def test_defined_name_scoped_to_a_missing_sheet_leaves_no_file(tmp_path):
    book, _ = report_book()
    book.define_name("Rate", "0.2", sheet="Nowhere")
    target = tmp_path / "out.xlsx"
    with pytest.raises(ValueError, match="Defined name 'Rate' of sheet 'Nowhere'"):
        book.to_xlsx(target)
    assert list(tmp_path.iterdir()) == []


# ---- hyperlinks -------------------------------------------------------------------------------

HYPERLINK_CASES = [
    # target, text, tooltip, the cell's value
    ("https://example.com/a?b=1&c=2", None, None, "https://example.com/a?b=1&c=2"),
    ("mailto:ann@example.com", "Mail Ann", "Write", "Mail Ann"),
    ("file:///tmp/x.txt", "local", None, "local"),
    ("#'Notes'!B2", "to notes", "jump", "to notes"),
    ("http://example.com/#frag", None, None, "http://example.com/#frag"),
]


def test_hyperlinks_round_trip():
    book, sheet = report_book()
    for row, (target, text, tooltip, _) in enumerate(HYPERLINK_CASES, start=10):
        sheet.add_hyperlink(row, 2, target, text, tooltip)
    expected = [{"row": row, "col": 2, "target": target, "tooltip": tooltip}
                for row, (target, _, tooltip, _) in enumerate(HYPERLINK_CASES, start=10)]
    assert sheet.hyperlinks == expected
    data = written(book)
    ws = openpyxl.load_workbook(io.BytesIO(data)).active
    for row, (target, text, tooltip, value) in enumerate(HYPERLINK_CASES, start=10):
        cell = ws.cell(row, 2)
        assert cell.value == value
        if target.startswith("#"):
            assert cell.hyperlink.location == target[1:]
        else:
            assert cell.hyperlink.target == target
        assert cell.hyperlink.tooltip == tooltip
    assert read_back(data).hyperlinks == expected


def test_hyperlink_keeps_an_existing_value():
    book, sheet = report_book()
    sheet.add_hyperlink(2, 1, "https://example.com")
    assert sheet.get_value_cell(2, 1) == "North"


@pytest.mark.parametrize("target", ["example.com", "javascript:alert(1)", "ftp://x", "#", "https://x/" + "a" * 2100])
def test_bad_hyperlink_targets_are_refused(target):
    book, sheet = report_book()
    with pytest.raises(ValueError, match="Sheet 'Report', hyperlink B3"):
        sheet.add_hyperlink(3, 2, target)
    assert sheet.hyperlinks == [] and sheet.get_value_cell(3, 2) == "20"


def test_hyperlinks_written_by_openpyxl_are_read():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "site"
    ws["A1"].hyperlink = "https://example.org/x"
    ws["A2"].hyperlink = openpyxl.worksheet.hyperlink.Hyperlink(ref="A2", location="Sheet!C3", tooltip="tip")
    out = io.BytesIO()
    wb.save(out)
    assert read_back(out.getvalue()).hyperlinks == [
        {"row": 1, "col": 1, "target": "https://example.org/x", "tooltip": None},
        {"row": 2, "col": 1, "target": "#Sheet!C3", "tooltip": "tip"},
    ]


# ---- conditional formats ------------------------------------------------------------------------

STYLES = {"bad": {"bold": True, "font_color": "#9C0006", "bg_color": "#FFC7CE"},
          "good": {"num_format": "0.0%", "border": "thin"}}

CONDITIONAL_CASES = [
    {"type": "cell", "criteria": "between", "minimum": 1, "maximum": 10.5, "style": "bad"},
    {"type": "cell", "criteria": ">=", "value": "$B$2", "style": "good"},
    {"type": "cell", "criteria": "!=", "value": 0},
    {"type": "formula", "criteria": "=$B2>$B$3", "style": "bad"},
    {"type": "text", "criteria": "containing", "value": 'o"k', "style": "bad"},
    {"type": "text", "criteria": "begins with", "value": "N"},
    {"type": "top", "value": 2, "style": "good"},
    {"type": "bottom", "value": 10, "percent": True},
    {"type": "average", "criteria": "equal or below"},
    {"type": "duplicate", "style": "bad"},
    {"type": "unique"},
    {"type": "blanks"},
    {"type": "no_errors"},
    {"type": "2_color_scale", "min_color": "#FF0000", "max_color": "#00FF00"},
    {"type": "3_color_scale", "min_color": "#F8696B", "mid_color": "#FFEB84", "max_color": "#63BE7B"},
    {"type": "data_bar", "bar_color": "#638EC6"},
    {"type": "icon_set", "icon_style": "4_arrows", "reverse_icons": True},
]


def without_equals(rule):
    """Formulas are kept as the file keeps them, without the leading "="."""
    formulas = {"value", "minimum", "maximum"} | ({"criteria"} if rule["type"] == "formula" else set())
    return {k: v.lstrip("=") if k in formulas and isinstance(v, str) else v for k, v in rule.items()}


def test_conditional_formats_round_trip():
    book, sheet = report_book()
    for rule in CONDITIONAL_CASES:
        sheet.add_conditional_format(2, 4, 2, 2, rule)
    assert sheet.conditional_formats == [{"range": "B2:B4", **without_equals(rule)} for rule in CONDITIONAL_CASES]
    data = written(book, STYLES)
    ws = openpyxl.load_workbook(io.BytesIO(data)).active
    rules = [r for cf in ws.conditional_formatting for r in cf.rules]
    assert [r.type for r in rules] == [
        "cellIs", "cellIs", "cellIs", "expression", "containsText", "beginsWith", "top10", "top10",
        "aboveAverage", "duplicateValues", "uniqueValues", "containsBlanks", "notContainsErrors", "colorScale",
        "colorScale", "dataBar", "iconSet"]
    assert rules[0].formula == ["1", "10.5"] and rules[0].operator == "between"
    assert rules[3].formula == ["$B2>$B$3"]
    wb_dxfs = openpyxl.load_workbook(io.BytesIO(data))._differential_styles
    assert wb_dxfs[rules[0].dxfId].font.b and wb_dxfs[rules[0].dxfId].fill.bgColor.rgb == "FFFFC7CE"
    assert wb_dxfs[rules[1].dxfId].numFmt.formatCode == "0.0%"
    # Read back: the same dicts, the style as the differential format's id.
    dxf_ids = {"bad": f"dxf{rules[0].dxfId}", "good": f"dxf{rules[1].dxfId}"}
    expected = [{"range": "B2:B4", **without_equals(rule),
                 **({"style": dxf_ids[rule["style"]]} if "style" in rule else {})} for rule in CONDITIONAL_CASES]
    assert read_back(data).conditional_formats == expected


@pytest.mark.parametrize("rule, message", [
    ({"criteria": ">"}, "'type' is required"),
    ({"type": "cell", "color": "red"}, "unknown key 'color'"),
    ({"type": "shiny"}, "'type' must be one of"),
    ({"type": "data_bar", "bar_color": "blue"}, "colour"),
    ({"type": "top", "percent": 1}, "True or False"),
])
def test_bad_conditional_formats_are_refused_at_once(rule, message):
    book, sheet = report_book()
    with pytest.raises(ValueError, match=message):
        sheet.add_conditional_format(1, 2, 1, 2, rule)
    assert sheet.conditional_formats == []


@pytest.mark.parametrize("rule, message", [
    ({"type": "cell", "criteria": "like", "value": 1}, "'criteria' must be one of"),
    ({"type": "cell", "criteria": "between", "minimum": 1}, "'minimum' and 'maximum' are required"),
    ({"type": "cell", "criteria": ">", "value": 1, "style": "missing"}, "style 'missing' is not in styles"),
])
def test_conditional_formats_checked_when_written_leave_no_file(tmp_path, rule, message):
    book, sheet = report_book()
    sheet.add_conditional_format(1, 2, 1, 2, rule)
    with pytest.raises(ValueError, match=f"Sheet 'Report', conditional format A1:B2: {message}"):
        book.to_xlsx(tmp_path / "out.xlsx", STYLES)
    assert list(tmp_path.iterdir()) == []


def test_conditional_formats_written_by_openpyxl_are_read():
    from openpyxl.formatting.rule import CellIsRule, ColorScaleRule, FormulaRule
    from openpyxl.styles import Font
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.conditional_formatting.add("A1:A5", CellIsRule(operator="greaterThan", formula=["3"], font=Font(bold=True)))
    ws.conditional_formatting.add("B1:B5", FormulaRule(formula=["ISBLANK(B1)"]))
    ws.conditional_formatting.add("C1:C5", ColorScaleRule(start_type="min", start_color="FF0000",
                                                          end_type="max", end_color="00FF00"))
    out = io.BytesIO()
    wb.save(out)
    assert read_back(out.getvalue()).conditional_formats == [
        {"range": "A1:A5", "type": "cell", "criteria": ">", "value": 3, "style": "dxf0"},
        {"range": "B1:B5", "type": "formula", "criteria": "ISBLANK(B1)"},
        {"range": "C1:C5", "type": "2_color_scale", "min_color": "#FF0000", "max_color": "#00FF00"},
    ]


# ---- data validation ----------------------------------------------------------------------------

VALIDATION_CASES = [
    {"validate": "integer", "criteria": "between", "minimum": 1, "maximum": 100, "input_title": "Count",
     "input_message": "1 to 100", "error_type": "warning"},
    {"validate": "decimal", "criteria": ">", "value": 0.5, "error_title": "Too small", "error_message": "More"},
    {"validate": "list", "source": ["North", "South", "West"], "dropdown": False},
    {"validate": "list", "source": "$A$2:$A$4"},
    {"validate": "length", "criteria": "<=", "value": 10, "ignore_blank": False},
    {"validate": "custom", "value": "=ISNUMBER(B2)", "error_type": "information"},
    {"validate": "date", "criteria": "not between", "minimum": 45000, "maximum": "$C$1"},
    {"validate": "any", "input_message": "Anything goes"},
]


def full_validation(rule):
    out = {"ignore_blank": True, "dropdown": True, "error_type": "stop", **rule}
    if isinstance(out.get("value"), str):
        out["value"] = out["value"].lstrip("=")
    return out


def test_data_validations_round_trip():
    book, sheet = report_book()
    for rule in VALIDATION_CASES:
        sheet.add_data_validation(2, 4, 3, 3, rule)
    assert sheet.data_validations == [{"range": "C2:C4", **full_validation(rule)} for rule in VALIDATION_CASES]
    data = written(book)
    validations = openpyxl.load_workbook(io.BytesIO(data)).active.data_validations.dataValidation
    assert [v.type for v in validations] == ["whole", "decimal", "list", "list", "textLength", "custom", "date", None]
    assert validations[0].formula1 == "1" and validations[0].formula2 == "100"
    assert validations[0].errorStyle == "warning" and validations[0].promptTitle == "Count"
    assert validations[2].formula1 == '"North,South,West"' and validations[2].showDropDown
    assert str(validations[0].sqref) == "C2:C4"
    assert read_back(data).data_validations == [{"range": "C2:C4", **full_validation(rule)}
                                                for rule in VALIDATION_CASES]


@pytest.mark.parametrize("rule, message", [
    ({"validate": "list", "source": ["a,b"]}, "comma"),
    ({"validate": "list", "source": ["x" * 200, "y" * 100]}, "255"),
    ({"validate": "integer", "criteria": ">"}, "'value' is required"),
    ({"validate": "any", "input_title": "t" * 33}, "longer than 32"),
])
def test_data_validations_checked_when_written(rule, message):
    book, sheet = report_book()
    sheet.add_data_validation(1, 1, 1, 1, rule)
    with pytest.raises(ValueError, match=f"Sheet 'Report', data validation A1: .*{message}"):
        written(book)


def test_data_validations_written_by_openpyxl_are_read():
    from openpyxl.worksheet.datavalidation import DataValidation
    wb = openpyxl.Workbook()
    ws = wb.active
    dv = DataValidation(type="list", formula1='"Yes,No"', allow_blank=True, showErrorMessage=True)
    dv.add("A1:A9")
    ws.add_data_validation(dv)
    dv2 = DataValidation(type="whole", operator="greaterThan", formula1="5", errorStyle="warning")
    dv2.add("B1")
    ws.add_data_validation(dv2)
    out = io.BytesIO()
    wb.save(out)
    assert read_back(out.getvalue()).data_validations == [
        {"range": "A1:A9", "validate": "list", "source": ["Yes", "No"], "ignore_blank": True, "dropdown": True,
         "error_type": "stop"},
        {"range": "B1", "validate": "integer", "criteria": ">", "value": 5, "ignore_blank": False,
         "dropdown": True, "error_type": "warning"},
    ]


# ---- tables -------------------------------------------------------------------------------------

def table_dict(range_, name, columns, style="TableStyleMedium9", header_row=True, totals_row=False,
               autofilter=True, banded_rows=True, banded_columns=False):
    return {"range": range_, "name": name, "style": style, "header_row": header_row, "totals_row": totals_row,
            "columns": [{"header": h, "total_function": f, "total_label": l} for h, f, l in columns],
            "autofilter": autofilter, "banded_rows": banded_rows, "banded_columns": banded_columns}


def test_tables_round_trip():
    book, sheet = report_book()
    sheet.add_table(1, 5, 1, 3, name="Sales", totals_row=True,
                    columns=[{"total_label": "Total"}, {"total_function": "sum"}, {"header": "Part"}])
    other = book.get_sheet_name("Notes")
    other.write_rows([[1, 2], [3, 4]], start_row=2)
    other.add_table(1, 3, 1, 2, style=None, autofilter=False, banded_rows=False, banded_columns=True)
    expected = [table_dict("A1:C5", "Sales", [("Region", None, "Total"), ("Sales", "sum", None), ("Part", None, None)],
                           totals_row=True)]
    assert sheet.tables == expected
    assert sheet.get_value_cell(1, 3) == "Part" and sheet.get_value_cell(5, 1) == "Total"
    assert other.tables == [table_dict("A1:B3", None, [("Column1", None, None), ("Column2", None, None)], style=None,
                                       autofilter=False, banded_rows=False, banded_columns=True)]
    data = written(book)
    wb = openpyxl.load_workbook(io.BytesIO(data))
    table = wb["Report"].tables["Sales"]
    assert table.ref == "A1:C5" and table.totalsRowCount == 1
    assert [c.name for c in table.tableColumns] == ["Region", "Sales", "Part"]
    assert table.tableColumns[1].totalsRowFunction == "sum"
    assert wb["Report"]["B5"].value == "=SUBTOTAL(109,Sales[Sales])"
    assert list(wb["Notes"].tables) == ["Table2"]
    finder = Finder.from_xlsx(data)
    assert finder.sheets[0].tables == expected
    assert finder.sheets[1].tables == [table_dict("A1:B3", "Table2", [("Column1", None, None), ("Column2", None, None)],
                                                  style=None, autofilter=False, banded_rows=False, banded_columns=True)]


@pytest.mark.parametrize("build, message", [
    (lambda b, s: (s.add_table(1, 3, 1, 2, name="T"), b.get_sheet_name("Notes").add_table(1, 3, 1, 1, name="t")),
     "table 't': the name is already used by a table on sheet 'Report'"),
    (lambda b, s: (s.add_table(1, 3, 1, 2), s.add_table(3, 5, 2, 3)), "overlaps table A1:B3"),
    (lambda b, s: (s.add_merge_cells(2, 2, 2, 3), s.add_table(1, 4, 1, 2)), "overlaps merged range B2:C2"),
    (lambda b, s: (s.add_table(1, 4, 1, 2, name="Rate"), b.define_name("rate", "1")), "a table on sheet 'Report'"),
    (lambda b, s: (s.cell(1, 2, "Region"), s.add_table(1, 4, 1, 2)), "header 'Region' is used twice"),
])
def test_table_refusals_leave_no_file(tmp_path, build, message):
    book, sheet = report_book()
    build(book, sheet)
    with pytest.raises(ValueError, match=message):
        book.to_xlsx(tmp_path / "out.xlsx")
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("kwargs, message", [
    ({"name": "my table"}, "no spaces"),
    ({"name": "B2"}, "cell reference"),
    ({"columns": [{"total_function": "median"}]}, "'total_function' must be one of"),
    ({"columns": [{}, {}, {}, {}]}, "more columns"),
    ({"totals_row": True, "header_row": True}, "needs a data row"),
])
def test_bad_tables_are_refused_at_once(kwargs, message):
    book, sheet = report_book()
    end_row = 2 if "totals_row" in kwargs else 4
    with pytest.raises(ValueError, match=message):
        sheet.add_table(1, end_row, 1, 3, **kwargs)
    assert sheet.tables == []


def test_tables_written_by_openpyxl_are_read():
    from openpyxl.worksheet.table import Table, TableStyleInfo
    wb = openpyxl.Workbook()
    ws = wb.active
    for row in [["a", "b"], [1, 2], [3, 4]]:
        ws.append(row)
    table = Table(displayName="Data", ref="A1:B3")
    table.tableStyleInfo = TableStyleInfo(name="TableStyleLight1", showRowStripes=True)
    table._initialise_columns()
    ws.add_table(table)
    out = io.BytesIO()
    wb.save(out)
    assert read_back(out.getvalue()).tables == [
        table_dict("A1:B3", "Data", [("Column1", None, None), ("Column2", None, None)], style="TableStyleLight1",
                   autofilter=True)]


# ---- images -------------------------------------------------------------------------------------

def test_images_round_trip(tmp_path):
    book, sheet = report_book()
    path = tmp_path / "logo.gif"
    path.write_bytes(gif(40, 20))
    sheet.add_image(1, 5, png(30, 10), description="Logo")
    sheet.add_image(8, 2, path, x_offset=5, y_offset=7, x_scale=2, y_scale=0.5)
    sheet.add_image(3, 7, jpeg(64, 48))
    expected = [
        {"row": 1, "col": 5, "x_offset": 0, "y_offset": 0, "width": 30, "height": 10, "format": "png",
         "data": png(30, 10), "description": "Logo"},
        {"row": 8, "col": 2, "x_offset": 5, "y_offset": 7, "width": 80, "height": 10, "format": "gif",
         "data": gif(40, 20), "description": None},
        {"row": 3, "col": 7, "x_offset": 0, "y_offset": 0, "width": 64, "height": 48, "format": "jpeg",
         "data": jpeg(64, 48), "description": None},
    ]
    assert sheet.images == expected
    data = written(book)
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        assert z.read("xl/media/image1.png") == png(30, 10)
        types = z.read("[Content_Types].xml").decode()
        assert 'Extension="png"' in types and 'Extension="gif"' in types and 'Extension="jpeg"' in types
        drawing = z.read("xl/drawings/drawing1.xml")
    # openpyxl's own drawing model reads the anchors.
    from openpyxl.drawing.spreadsheet_drawing import SpreadsheetDrawing
    from openpyxl.xml.functions import fromstring
    anchors = SpreadsheetDrawing.from_tree(fromstring(drawing)).oneCellAnchor
    assert [(a._from.row, a._from.col, a.ext.width, a.ext.height) for a in anchors] == [
        (0, 4, 30 * 9525, 10 * 9525), (7, 1, 80 * 9525, 10 * 9525), (2, 6, 64 * 9525, 48 * 9525)]
    assert read_back(data).images == expected


@pytest.mark.parametrize("image", [b"", b"not an image", b"\x89PNG\r\n\x1a\n" + b"\x00" * 8, b"GIF89a\x00\x00\x00\x00",
                                   b"\xff\xd8\xff\xd9"])
def test_what_is_not_an_image_is_refused(image):
    book, sheet = report_book()
    with pytest.raises(ValueError, match="Sheet 'Report', image C2: 'image' is not a PNG, JPEG or GIF image"):
        sheet.add_image(2, 3, image)
    assert sheet.images == []


def test_image_argument_errors(tmp_path):
    book, sheet = report_book()
    with pytest.raises(TypeError, match="argument 'image'"):
        sheet.add_image(1, 1, 12)
    with pytest.raises(FileNotFoundError):
        sheet.add_image(1, 1, tmp_path / "missing.png")
    with pytest.raises(ValueError, match="x_scale"):
        sheet.add_image(1, 1, png(2, 2), x_scale=0)
    with pytest.raises(TypeError):
        sheet.add_image(1, 1, png(2, 2), 3)  # offsets are keyword-only
    assert sheet.images == []


# ---- comments -----------------------------------------------------------------------------------

def test_comments_read_back():
    book, sheet = report_book()
    sheet.add_comment(2, 2, "Check <this> & that", "Ann")
    sheet.add_comment(1, 1, "Header", "Bob")
    data = written(book)
    assert read_back(data).comments == [{"row": 1, "col": 1, "text": "Header", "author": "Bob"},
                                        {"row": 2, "col": 2, "text": "Check <this> & that", "author": "Ann"}]
    assert read_back(data, 1).comments == []


def test_comments_written_by_openpyxl_are_read():
    from openpyxl.comments import Comment
    wb = openpyxl.Workbook()
    wb.active["C4"].comment = Comment("Line one\nline two", "Zoe")
    out = io.BytesIO()
    wb.save(out)
    assert read_back(out.getvalue()).comments == [{"row": 4, "col": 3, "text": "Line one\nline two", "author": "Zoe"}]


# ---- deletion moves objects -------------------------------------------------------------------------

def test_deleting_rows_and_columns_moves_objects():
    book, sheet = report_book()
    sheet.set_freeze_panes(3, 3)
    sheet.set_autofilter(1, 10, 1, 4)
    sheet.add_hyperlink(5, 2, "https://a.example")
    sheet.add_hyperlink(3, 2, "https://gone.example")
    sheet.add_conditional_format(2, 8, 2, 2, {"type": "duplicate"})
    sheet.add_data_validation(3, 3, 1, 1, {"validate": "any"})
    sheet.add_image(9, 4, png(2, 2))
    sheet.add_table(12, 15, 1, 3, name="T")
    sheet.delete_rows(3, 2)  # rows 3 and 4 go
    assert sheet.freeze_panes == (3, 3)
    assert sheet.autofilter == "A1:D8"
    assert [(h["row"], h["target"]) for h in sheet.hyperlinks] == [(3, "https://a.example")]
    assert [c["range"] for c in sheet.conditional_formats] == ["B2:B6"]
    assert sheet.data_validations == []  # wholly inside the deleted band
    assert [(i["row"], i["col"]) for i in sheet.images] == [(7, 4)]
    assert sheet.tables[0]["range"] == "A10:C13"
    sheet.delete_cols(2, 1)
    assert sheet.freeze_panes == (3, 2)
    assert sheet.autofilter == "A1:C8"
    assert sheet.hyperlinks == [] and sheet.conditional_formats == []
    assert [(i["row"], i["col"]) for i in sheet.images] == [(7, 3)]
    assert sheet.tables[0]["range"] == "A10:B13"
    assert [c["header"] for c in sheet.tables[0]["columns"]] == ["Column1", "Column3"]
    sheet.delete_rows(1, 2)
    assert sheet.freeze_panes == (1, 2)
    written(book)  # still a valid book


# ---- everything at once -------------------------------------------------------------------------------

def all_objects_book():
    book, sheet = report_book()
    sheet.set_freeze_panes(2, 1)
    sheet.set_autofilter(1, 4, 1, 3)
    sheet.add_hyperlink(6, 1, "https://example.com", "site", "tip")
    sheet.add_hyperlink(7, 1, "#Notes!A1", "notes")
    sheet.add_conditional_format(2, 4, 2, 2, {"type": "cell", "criteria": ">", "value": 9, "style": "bad"})
    sheet.add_conditional_format(2, 4, 3, 3, {"type": "3_color_scale"})
    sheet.add_data_validation(2, 4, 1, 1, {"validate": "list", "source": ["North", "South", "West"]})
    sheet.add_image(1, 6, png(16, 16), description="Logo")
    sheet.add_comment(1, 1, "Regions", "Ann")
    notes = book.get_sheet_name("Notes")
    notes.write_rows([["Item", "Amount"], ["a", 1], ["b", 2]])
    notes.add_table(1, 4, 1, 2, name="Items", totals_row=True, columns=[None, {"total_function": "sum"}])
    notes.set_split_panes(40, 60)
    book.define_name("Shares", "Report!$C$2:$C$4")
    return book


def test_libreoffice_opens_a_workbook_with_every_object(tmp_path):
    source = tmp_path / "all.xlsx"
    all_objects_book().to_xlsx(source, STYLES)
    result = libreoffice.convert([source], "ods", tmp_path)
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "all.ods").stat().st_size > 0
    # Its own .xlsx of the workbook reads back with the objects (a headless conversion
    # keeps no view settings, so no panes).
    again = tmp_path / "again"
    again.mkdir()
    result = libreoffice.convert([source], "xlsx", again)
    assert result.returncode == 0, result.stderr
    finder = Finder.from_xlsx(again / "all.xlsx")
    report = finder.find_sheet_by_name("Report")
    assert any(h["target"].startswith("https://example.com") for h in report.hyperlinks)
    assert [c["type"] for c in report.conditional_formats][:1] == ["cell"]
    assert report.data_validations[0]["source"] == ["North", "South", "West"]
    assert [(i["row"], i["col"], i["format"]) for i in report.images] == [(1, 6, "png")]
    assert report.comments[0]["row"] == 1 and "Regions" in report.comments[0]["text"]
    assert any(n["name"] == "Shares" for n in finder.defined_names)


def test_every_object_survives_a_copy_of_the_sheet():
    book = all_objects_book()
    copy = book.copy_sheet(book.get_sheet_name("Report"))
    original = book.get_sheet_name("Report")
    for key in ("freeze_panes", "autofilter", "hyperlinks", "conditional_formats", "data_validations", "images"):
        assert getattr(copy, key) == getattr(original, key)
    written(book, STYLES)


def test_a_copied_table_takes_a_free_name_so_the_book_still_writes():
    book = Book()
    sheet = book.add_sheet("Data")
    sheet.add_table(1, 3, 1, 2, name="Sales")
    sheet.add_table(1, 3, 4, 5, name="sales_2")  # the first free suffix is taken already
    sheet.add_table(5, 7, 1, 2)  # unnamed tables keep being named at writing
    first, second = book.copy_sheet(sheet), book.copy_sheet(sheet)
    assert [t["name"] for t in first.tables] == ["Sales_3", "sales_2_2", None]
    assert [t["name"] for t in second.tables] == ["Sales_4", "sales_2_3", None]
    assert [t["name"] for t in sheet.tables] == ["Sales", "sales_2", None]
    names = [t["name"] for s in Finder.from_xlsx(written(book)).sheets for t in s.tables]
    assert len({n.lower() for n in names}) == 9
