"""Saving a book opened from a file: what the book does not touch is copied as it was
stored, changed sheets are regenerated with what the model does not hold spliced back,
and what cannot be kept consistent is refused under on_loss="raise"."""

import io
import re
import struct
import zipfile
import zlib

import openpyxl
import pytest
import xlsxwriter
from python_calamine import CalamineWorkbook

import tabulon

# A 2x2 PNG, for drawings with a picture.
PNG = (b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\x02\x00\x00\x00\x02\x08\x02\x00\x00\x00\xfd\xd4\x9as"
       b"\x00\x00\x00\x16IDATx\x9cc\xf8\xcf\xc0\xf0\x9f\x81\x81\x81\xe1?\x03\x03\x00\x1e\x1a\x04\xfe\xfa\xaa'r"
       b"\x00\x00\x00\x00IEND\xaeB`\x82")


def raw_entries(data):
    """Entry name -> (method, CRC, stored bytes) read from the local headers."""
    out = {}
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        for info in z.infolist():
            at = info.header_offset
            name_len, extra_len = struct.unpack("<HH", data[at + 26:at + 30])
            start = at + 30 + name_len + extra_len
            out[info.filename] = (info.compress_type, info.CRC, data[start:start + info.compress_size])
    return out


def part(data, name):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return z.read(name).decode()


def saved(book, **kwargs):
    out = io.BytesIO()
    book.to_xlsx(out, **kwargs)
    return out.getvalue()


def opened(data):
    return tabulon.Book.from_xlsx(io.BytesIO(data))


def template_with_chart():
    """Two sheets by xlsxwriter: 'Data' with values, a merge, a print setup and a chart
    beside a picture; 'Other' untouched."""
    out = io.BytesIO()
    wb = xlsxwriter.Workbook(out)
    bold = wb.add_format({"bold": True, "num_format": "0.00"})
    ws = wb.add_worksheet("Data")
    ws.write_row(0, 0, ["Month", "Sales"], bold)
    for i in range(1, 11):
        ws.write_row(i, 0, [f"M{i}", i * 10])
    ws.merge_range("D1:E1", "Merged")
    ws.set_landscape()
    ws.set_header("&CConfidential")
    ws.set_column("A:A", 18)
    chart = wb.add_chart({"type": "column"})
    chart.add_series({"values": "=Data!$B$2:$B$11"})
    ws.insert_chart("D14", chart)
    ws.insert_image("J2", "dot.png", {"image_data": io.BytesIO(PNG)})
    other = wb.add_worksheet("Other")
    other.write("A1", "kept")
    wb.define_name("Sales", "=Data!$B$2:$B$11")
    wb.close()
    return out.getvalue()


def test_an_untouched_book_copies_every_entry_as_stored():
    data = template_with_chart()
    book = opened(data)
    result = saved(book)
    assert raw_entries(result) == raw_entries(data)


def test_a_changed_cell_regenerates_only_its_sheet():
    data = template_with_chart()
    book = opened(data)
    book.get_sheet_name("Data").cell(2, 2, "12345")
    result = saved(book)
    before, after = raw_entries(data), raw_entries(result)
    changed = {name for name in before if before[name] != after.get(name)}
    assert changed <= {"xl/worksheets/sheet1.xml", "xl/workbook.xml", "[Content_Types].xml", "xl/styles.xml",
                       "xl/worksheets/_rels/sheet1.xml.rels"}, changed
    assert "xl/worksheets/sheet1.xml" in changed
    # The chart, the drawing, the picture and the other sheet are the original entries.
    for name in ("xl/charts/chart1.xml", "xl/drawings/drawing1.xml", "xl/media/image1.png", "xl/worksheets/sheet2.xml"):
        assert after[name] == before[name], name
    sheet = part(result, "xl/worksheets/sheet1.xml")
    # Kept in schema order: page setup and header from the original, the drawing link.
    order = [m.group(1) for m in re.finditer(r"<(pageMargins|pageSetup|headerFooter|drawing|mergeCells|cols)\b", sheet)]
    assert order == ["cols", "mergeCells", "pageMargins", "pageSetup", "headerFooter", "drawing"], order
    assert "Confidential" in sheet
    assert 'fullCalcOnLoad="1"' in part(result, "xl/workbook.xml")

    wb = openpyxl.load_workbook(io.BytesIO(result))
    assert wb["Data"]["B2"].value == 12345
    assert wb["Data"]["B3"].value == 20
    assert wb["Data"]["A1"].font.b and wb["Data"]["A1"].number_format == "0.00"
    assert wb["Other"]["A1"].value == "kept"
    assert "Sales" in wb.defined_names
    calamine = CalamineWorkbook.from_filelike(io.BytesIO(result))
    assert calamine.get_sheet_by_name("Data").to_python()[1][1] == 12345


def test_moving_the_picture_beside_a_chart_is_a_loss():
    data = template_with_chart()
    book = opened(data)
    book.get_sheet_name("Data").delete_rows(1, 1)  # the picture moves up, the chart cannot follow
    with pytest.raises(ValueError, match=r"xl/drawings/drawing1\.xml"):
        saved(book, on_loss="raise")
    result = saved(book)  # "keep": the drawing as it was
    assert raw_entries(result)["xl/drawings/drawing1.xml"] == raw_entries(data)["xl/drawings/drawing1.xml"]
    openpyxl.load_workbook(io.BytesIO(result))


@pytest.mark.parametrize("delete, lost", [
    (("rows", 20), True),      # inside the chart's anchor: the chart cannot follow
    (("cols", 5), True),       # the chart starts in column D, reaching past E
    (("rows", 200), False),    # below everything kept
])
def test_deleting_where_a_chart_is_anchored_is_a_loss(delete, lost):
    data = template_with_chart()
    book = opened(data)
    sheet = book.get_sheet_name("Data")
    getattr(sheet, "delete_" + delete[0])(delete[1], 1)
    if lost:
        with pytest.raises(ValueError, match=r"xl/drawings/drawing1\.xml"):
            saved(book, on_loss="raise")
    result = saved(book) if lost else saved(book, on_loss="raise")
    assert raw_entries(result)["xl/charts/chart1.xml"] == raw_entries(data)["xl/charts/chart1.xml"]
    openpyxl.load_workbook(io.BytesIO(result))


def test_on_loss_raise_leaves_no_file(tmp_path):
    book = opened(template_with_chart())
    book.get_sheet_name("Data").delete_rows(1, 1)
    target = tmp_path / "out.xlsx"
    with pytest.raises(ValueError):
        book.to_xlsx(target, on_loss="raise")
    assert not target.exists()
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("value, error", [("drop", ValueError), ("", ValueError), (None, TypeError), (1, TypeError)])
def test_on_loss_is_checked(value, error, tmp_path):
    for book in (tabulon.Book(), opened(template_with_chart())):
        if not book.sheets:
            book.add_sheet("S")
        with pytest.raises(error, match="on_loss"):
            book.to_xlsx(tmp_path / "x.xlsx", on_loss=value)
    assert list(tmp_path.iterdir()) == []


def package_with_extras():
    """An openpyxl workbook given a calculation chain, a made-up part kept stored (with its
    relationship and content type), and a second sheet."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Main"
    ws["A1"] = 1
    ws["A2"] = "=A1*2"
    ws["B1"].font = openpyxl.styles.Font(italic=True)
    ws["B1"] = "styled"
    wb.create_sheet("Second")["A1"] = "two"
    src = io.BytesIO()
    wb.save(src)
    out = io.BytesIO()
    with zipfile.ZipFile(src) as zin, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zout:
        for info in zin.infolist():
            body = zin.read(info.filename)
            if info.filename == "[Content_Types].xml":
                body = body.replace(b"</Types>", b'<Override PartName="/xl/calcChain.xml" ContentType="application/'
                                    b'vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/>'
                                    b'<Override PartName="/custom/made-up.bin" ContentType="application/x-made-up"/></Types>')
            if info.filename == "xl/_rels/workbook.xml.rels":
                body = body.replace(b"</Relationships>", b'<Relationship Id="rIdC" Type="http://schemas.openxmlformats.'
                                    b'org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/>'
                                    b'<Relationship Id="rIdM" Type="urn:made-up" Target="../custom/made-up.bin"/>'
                                    b"</Relationships>")
            zout.writestr(info, body)
        zout.writestr("xl/calcChain.xml", '<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                                          '<c r="A2" i="1"/></calcChain>')
        zout.writestr("custom/made-up.bin", b"\x00made up\xff" * 50, compress_type=zipfile.ZIP_STORED)
    return out.getvalue()


def test_a_change_drops_the_calculation_chain_and_keeps_unknown_parts():
    data = package_with_extras()
    book = opened(data)
    result = saved(book)
    assert "xl/calcChain.xml" in raw_entries(result)  # nothing changed: nothing recalculates
    book.get_sheet_name("Main").cell(1, 1, "5")
    result = saved(book)
    entries = raw_entries(result)
    assert "xl/calcChain.xml" not in entries
    assert "calcChain" not in part(result, "[Content_Types].xml")
    assert "calcChain" not in part(result, "xl/_rels/workbook.xml.rels")
    assert 'fullCalcOnLoad="1"' in part(result, "xl/workbook.xml")
    assert entries["custom/made-up.bin"] == raw_entries(data)["custom/made-up.bin"]
    assert entries["custom/made-up.bin"][0] == zipfile.ZIP_STORED
    assert "made-up" in part(result, "xl/_rels/workbook.xml.rels")
    wb = openpyxl.load_workbook(io.BytesIO(result))
    assert wb["Main"]["A1"].value == 5 and wb["Main"]["A2"].value == "=A1*2"
    assert wb["Main"]["B1"].font.i


def cell_formats(data):
    xml = part(data, "xl/styles.xml")
    return re.search(r"<cellXfs[^>]*>(.*)</cellXfs>", xml, re.S).group(1)


def test_formats_keep_their_indices_and_new_ones_are_appended():
    data = package_with_extras()
    book = opened(data)
    sheet = book.get_sheet_name("Main")
    sheet.cell(3, 1, "new").style = "loud"
    result = saved(book, styles={"loud": {"bold": True, "font_color": "#FF0000"}})
    before, after = cell_formats(data), cell_formats(result)
    assert after.startswith(before) and len(after) > len(before)
    wb = openpyxl.load_workbook(io.BytesIO(result))
    assert wb["Main"]["A3"].font.b and wb["Main"]["A3"].font.color.rgb == "FFFF0000"
    assert wb["Main"]["B1"].font.i  # the file's own format, by its index
    # A style id the book does not know is refused, naming it.
    sheet.cell(4, 1, "x").style = "missing"
    with pytest.raises(ValueError, match="'missing'"):
        saved(book, styles={"loud": {"bold": True}})


def test_sheets_added_renamed_and_their_names():
    data = package_with_extras()
    book = opened(data)
    book.get_sheet_name("Second").name = "Renamed"
    added = book.add_sheet("Added")
    added.cell(1, 1, "new sheet")
    result = saved(book)
    wb = openpyxl.load_workbook(io.BytesIO(result))
    assert wb.sheetnames == ["Main", "Renamed", "Added"]
    assert wb["Added"]["A1"].value == "new sheet"
    assert wb["Renamed"]["A1"].value == "two"
    # The renamed sheet's part is the original one.
    assert raw_entries(result)["xl/worksheets/sheet2.xml"] == raw_entries(data)["xl/worksheets/sheet2.xml"]
    calamine = CalamineWorkbook.from_filelike(io.BytesIO(result))
    assert calamine.sheet_names == ["Main", "Renamed", "Added"]


def test_a_macro_workbook_keeps_its_project():
    out = io.BytesIO()
    wb = xlsxwriter.Workbook(out, {"in_memory": True})
    wb.add_worksheet("S").write("A1", 1)
    project = b"\xd0\xcf\x11\xe0" + b"made-up project" * 64
    wb.add_vba_project(io.BytesIO(project), is_stream=True)
    wb.close()
    data = out.getvalue()
    book = opened(data)
    book.get_sheet_name("S").cell(1, 1, "2")
    result = saved(book)
    assert raw_entries(result)["xl/vbaProject.bin"] == raw_entries(data)["xl/vbaProject.bin"]
    assert "macroEnabled" in part(result, "[Content_Types].xml")
    assert "vbaProject" in part(result, "xl/_rels/workbook.xml.rels")
