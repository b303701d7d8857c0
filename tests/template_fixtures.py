"""Template workbooks as real clients write them, built at test time: openpyxl (formats and
every report object), xlsxwriter (a chart, a chart sheet, an image, sparklines, page
setup), LibreOffice (a conversion of the xlsxwriter file), a macro workbook, and packages
edited with zipfile (a part no reader knows, with its relationships; a calculation
chain). Also the comparison of two packages entry by entry: the raw compressed bytes as
they lie in the archive, and the inflated bytes."""

from __future__ import annotations

import dataclasses
import io
import struct
import zipfile
import zlib
from pathlib import Path

import libreoffice

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
CT_MACRO_WORKBOOK = "application/vnd.ms-excel.sheet.macroEnabled.main+xml"
CT_VBA_PROJECT = "application/vnd.ms-office.vbaProject"
CT_NOTES = "application/vnd.tabulon-test.notes+xml"
REL_NOTES = "http://example.com/relationships/notes"
REL_CALC_CHAIN = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain"
CT_CALC_CHAIN = "application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"

# Cells of the main sheet of the openpyxl template: a title merged over A1:E1, a header
# row, then one row per region with three quarters and a formula total.
REGIONS = ["North", "South", "East", "West", "Centre", "Islands"]


def png(width: int = 24, height: int = 12) -> bytes:
    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\x00" + bytes((x * 5 + y * 3) % 256 for x in range(width * 3)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


# ---------------------------------------------------------------------------------------
# Builders (each writes `path` and returns it)


def openpyxl_template(path: Path) -> Path:
    """Sheets "Report", "Notes" and the hidden "Lookup": fonts, fills, borders, number formats, a merge, row
    heights and column widths, conditional formats, a list validation, comments, a
    hyperlink, frozen panes, an autofilter, a defined name, and a table on "Notes"."""
    import openpyxl
    from openpyxl.comments import Comment
    from openpyxl.formatting.rule import CellIsRule, ColorScaleRule
    from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
    from openpyxl.workbook.defined_name import DefinedName
    from openpyxl.worksheet.datavalidation import DataValidation
    from openpyxl.worksheet.table import Table, TableStyleInfo

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Report"
    ws["A1"] = "Quarterly report"
    ws["A1"].font = Font(bold=True, size=16, color="1F4E79")
    ws["A1"].alignment = Alignment(horizontal="center")
    ws.merge_cells("A1:E1")
    thin = Side(style="thin", color="808080")
    header_fill = PatternFill("solid", fgColor="D9E1F2")
    for col, text in enumerate(["Region", "Q1", "Q2", "Q3", "Total"], 1):
        cell = ws.cell(2, col, text)
        cell.font = Font(bold=True)
        cell.fill = header_fill
        cell.border = Border(bottom=thin)
    for i, region in enumerate(REGIONS):
        row = 3 + i
        ws.cell(row, 1, region)
        for q in range(3):
            cell = ws.cell(row, 2 + q, 100 * (i + 1) + 10 * q + 0.5)
            cell.number_format = "#,##0.00"
        total = ws.cell(row, 5, f"=SUM(B{row}:D{row})")
        total.number_format = "#,##0.00"
        total.font = Font(italic=True)
    last = 2 + len(REGIONS)
    ws.cell(last + 1, 1, "Updated")
    ws.cell(last + 1, 2, "2024-03-05")
    ws.row_dimensions[1].height = 28
    ws.column_dimensions["A"].width = 18
    ws.column_dimensions["F"].hidden = True
    ws.conditional_formatting.add(f"B3:D{last}", CellIsRule(operator="greaterThan", formula=["400"],
                                                            font=Font(bold=True, color="9C0006"),
                                                            fill=PatternFill(bgColor="FFC7CE", fill_type="solid")))
    ws.conditional_formatting.add(f"E3:E{last}", ColorScaleRule(start_type="min", start_color="F8696B",
                                                                end_type="max", end_color="63BE7B"))
    validation = DataValidation(type="list", formula1='"North,South,East,West,Centre,Islands"', allow_blank=True)
    validation.add(f"A3:A{last}")
    ws.add_data_validation(validation)
    ws["A3"].comment = Comment("Largest region", "Ann")
    ws["E2"].comment = Comment("Sum of the quarters", "Bob")
    ws["A12"] = "Company site"
    ws["A12"].hyperlink = "https://example.com/reports"
    ws.freeze_panes = "B3"
    ws.auto_filter.ref = f"A2:E{last}"

    notes = wb.create_sheet("Notes")
    notes["A1"] = "Rate"
    notes["B1"] = 0.19
    notes["B1"].number_format = "0.0%"
    notes.append(["Key", "Value"])
    for i in range(4):
        notes.append([f"k{i}", i * 1.5])
    table = Table(displayName="Pairs", ref="A2:B6")
    table.tableStyleInfo = TableStyleInfo(name="TableStyleMedium9", showRowStripes=True)
    notes.add_table(table)
    wb.defined_names["Rate"] = DefinedName("Rate", attr_text="Notes!$B$1")
    hidden = wb.create_sheet("Lookup")
    hidden.sheet_state = "hidden"
    hidden["A1"] = "code"
    hidden["B1"] = 42
    wb.save(path)
    return path


def xlsxwriter_template(path: Path) -> Path:
    """Sheets "Data" (numbers, a chart, an image, sparklines, page setup, a print area and
    print titles) and "Summary", then a chart sheet "Trend" after them."""
    import xlsxwriter

    wb = xlsxwriter.Workbook(str(path))
    bold = wb.add_format({"bold": True, "bg_color": "#FFF2CC", "border": 1})
    money = wb.add_format({"num_format": "#,##0.00", "font_color": "#1F4E79"})
    data = wb.add_worksheet("Data")
    data.write_row(0, 0, ["Month", "A", "B", "C", "D", "Trend"], bold)
    for r in range(1, 13):
        data.write(r, 0, f"M{r}")
        data.write_row(r, 1, [r * 10 + c * 3.25 for c in range(4)], money)
        data.add_sparkline(r, 5, {"range": f"Data!B{r + 1}:E{r + 1}", "markers": True})
    data.write_formula(13, 1, "=SUM(B2:B13)", money, 1119.0)
    chart = wb.add_chart({"type": "line"})
    chart.add_series({"name": "A", "categories": "=Data!$A$2:$A$13", "values": "=Data!$B$2:$B$13"})
    chart.set_title({"name": "Monthly A"})
    data.insert_chart("H2", chart)
    data.insert_image("H20", "logo.png", {"image_data": io.BytesIO(png()), "x_scale": 2, "y_scale": 2})
    data.set_landscape()
    data.set_paper(9)
    data.set_margins(left=0.5, right=0.5)
    data.set_header("&CQuarterly data")
    data.set_footer("&CPage &P of &N")
    data.print_area("A1:F14")
    data.repeat_rows(0)
    data.set_column(0, 0, 12)
    summary = wb.add_worksheet("Summary")
    summary.write("A1", "Total A")
    summary.write_formula("B1", "=Data!B14", money, 1119.0)
    summary.write("A2", "Note")
    summary.write("B2", "kept as written")
    trend = wb.add_chartsheet("Trend")
    bar = wb.add_chart({"type": "column"})
    bar.add_series({"values": "=Data!$C$2:$C$13"})
    trend.set_chart(bar)
    wb.close()
    return path


def libreoffice_template(source: Path, outdir: Path) -> Path:
    """`source` converted to .xlsx by LibreOffice (headless): a package as it writes
    them. Skips the test where soffice is missing."""
    outdir.mkdir(parents=True, exist_ok=True)
    result = libreoffice.convert([source], "xlsx", outdir)
    target = outdir / (source.stem + ".xlsx")
    if result.returncode != 0 or not target.exists():
        raise RuntimeError(f"LibreOffice did not convert {source.name}: {result.stdout} {result.stderr}")
    return target


def fake_vba_project() -> bytes:
    """Bytes standing in for a VBA project: a compound-file signature and filler; no
    reader of ours looks inside, so only their identity matters."""
    return b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + bytes(range(256)) * 8


def xlsm_template(path: Path) -> Path:
    """A macro workbook (path should end in .xlsm) with a VBA project and a button."""
    import xlsxwriter

    wb = xlsxwriter.Workbook(str(path))
    ws = wb.add_worksheet("Macros")
    ws.write_row(0, 0, ["Input", 3, 4])
    ws.write_formula(1, 0, "=B1*C1", None, 12)
    ws.insert_button(3, 1, {"macro": "say_hello", "caption": "Press me", "width": 80, "height": 30})
    wb.add_vba_project(io.BytesIO(fake_vba_project()), is_stream=True)
    wb.set_vba_name("ThisWorkbook")
    wb.close()
    return path


def add_parts(source: Path, target: Path, parts: dict[str, bytes], *, edit=None, stored=()) -> Path:
    """`source` rewritten to `target` with `parts` added (names in `stored` without
    compression) and `edit(name, data) -> data` applied to every existing entry."""
    with zipfile.ZipFile(source) as zin, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zout:
        for info in zin.infolist():
            data = zin.read(info)
            if edit is not None:
                data = edit(info.filename, data)
            zout.writestr(info.filename, data, compress_type=info.compress_type)
        for name, data in parts.items():
            zout.writestr(name, data, compress_type=zipfile.ZIP_STORED if name in stored else zipfile.ZIP_DEFLATED)
    return target


def _add_relationship(rels: bytes, rid: str, kind: str, target: str) -> bytes:
    text = rels.decode()
    return text.replace("</Relationships>",
                        f'<Relationship Id="{rid}" Type="{kind}" Target="{target}"/></Relationships>').encode()


def _add_override(types: bytes, part: str, content_type: str) -> bytes:
    return types.decode().replace("</Types>",
                                  f'<Override PartName="{part}" ContentType="{content_type}"/></Types>').encode()


WORKBOOK_NOTES = b'<?xml version="1.0" encoding="UTF-8"?><notes xmlns="urn:tabulon-test">book level</notes>'
SHEET_NOTES = b'<?xml version="1.0" encoding="UTF-8"?><notes xmlns="urn:tabulon-test">sheet level</notes>'


def with_unknown_parts(source: Path, target: Path) -> Path:
    """`source` (the openpyxl template) plus two parts no reader knows: one related from
    the workbook (stored, not deflated) and one from the first worksheet, each with its
    content type; their relationship ids are "rIdNotes"."""
    def edit(name, data):
        if name == "xl/_rels/workbook.xml.rels":
            return _add_relationship(data, "rIdNotes", REL_NOTES, "extras/notes.xml")
        if name == "xl/worksheets/_rels/sheet1.xml.rels":
            return _add_relationship(data, "rIdNotes", REL_NOTES, "../extras/sheetnotes.xml")
        if name == "[Content_Types].xml":
            data = _add_override(data, "/xl/extras/notes.xml", CT_NOTES)
            return _add_override(data, "/xl/extras/sheetnotes.xml", CT_NOTES)
        return data
    with zipfile.ZipFile(source) as z:
        assert "xl/worksheets/_rels/sheet1.xml.rels" in z.namelist()
    return add_parts(source, target, {"xl/extras/notes.xml": WORKBOOK_NOTES, "xl/extras/sheetnotes.xml": SHEET_NOTES},
                     edit=edit, stored={"xl/extras/notes.xml"})


def with_calc_chain(source: Path, target: Path) -> Path:
    """`source` (the openpyxl template) with the calculation chain a spreadsheet keeps of
    the formula cells of its first sheet."""
    from openpyxl import load_workbook

    ws = load_workbook(source).worksheets[0]
    cells = "".join(f'<c r="{c.coordinate}" i="1"/>' for row in ws.iter_rows() for c in row
                    if isinstance(c.value, str) and c.value.startswith("="))
    chain = ('<?xml version="1.0" encoding="UTF-8"?><calcChain xmlns='
             f'"http://schemas.openxmlformats.org/spreadsheetml/2006/main">{cells}</calcChain>').encode()

    def edit(name, data):
        if name == "xl/_rels/workbook.xml.rels":
            return _add_relationship(data, "rIdChain", REL_CALC_CHAIN, "calcChain.xml")
        if name == "[Content_Types].xml":
            return _add_override(data, "/xl/calcChain.xml", CT_CALC_CHAIN)
        return data
    return add_parts(source, target, {"xl/calcChain.xml": chain}, edit=edit)


# ---------------------------------------------------------------------------------------
# Looking inside packages


@dataclasses.dataclass(frozen=True)
class Entry:
    name: str
    compress_type: int
    raw: bytes       # the compressed bytes as stored in the archive
    data: bytes      # inflated


def entries(package) -> dict[str, Entry]:
    """Every entry of a package (a path or bytes), by name."""
    blob = Path(package).read_bytes() if not isinstance(package, bytes | bytearray) else bytes(package)
    found = {}
    with zipfile.ZipFile(io.BytesIO(blob)) as z:
        for info in z.infolist():
            at = info.header_offset
            signature, = struct.unpack_from("<I", blob, at)
            assert signature == 0x04034B50, f"no local header for {info.filename}"
            name_length, extra_length = struct.unpack_from("<HH", blob, at + 26)
            start = at + 30 + name_length + extra_length
            found[info.filename] = Entry(info.filename, info.compress_type, blob[start:start + info.compress_size],
                                         z.read(info))
    return found


@dataclasses.dataclass
class PackageDiff:
    raw_same: set[str]           # identical compressed bytes and method
    inflated_same: set[str]      # recompressed, same content
    changed: set[str]
    removed: set[str]
    added: set[str]

    def not_raw_same(self) -> set[str]:
        return self.inflated_same | self.changed | self.removed | self.added


def compare_packages(before, after) -> PackageDiff:
    a, b = entries(before), entries(after)
    diff = PackageDiff(set(), set(), set(), set(a) - set(b), set(b) - set(a))
    for name in set(a) & set(b):
        if (a[name].compress_type, a[name].raw) == (b[name].compress_type, b[name].raw):
            diff.raw_same.add(name)
        elif a[name].data == b[name].data:
            diff.inflated_same.add(name)
        else:
            diff.changed.add(name)
    return diff


def part_text(package, name: str) -> str:
    return entries(package)[name].data.decode("utf-8")


def _relationship_targets(package, rels_name: str, base: str) -> dict[str, tuple[str, str]]:
    """Relationship id -> (type, part name) of a relationships part; `base` is the folder
    its relative targets start from."""
    import posixpath
    import xml.etree.ElementTree as ET

    found = {}
    for rel in ET.fromstring(part_text(package, rels_name)):
        target = rel.get("Target")
        if rel.get("TargetMode") == "External":
            continue
        name = target.lstrip("/") if target.startswith("/") else posixpath.normpath(posixpath.join(base, target))
        found[rel.get("Id")] = (rel.get("Type").rsplit("/", 1)[-1], name)
    return found


def sheet_parts(package) -> dict[str, str]:
    """Sheet name -> its part (worksheets and chart sheets) in workbook order."""
    import xml.etree.ElementTree as ET

    rid = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"
    targets = _relationship_targets(package, "xl/_rels/workbook.xml.rels", "xl")
    workbook = ET.fromstring(part_text(package, "xl/workbook.xml"))
    return {sheet.get("name"): targets[sheet.get(rid)][1] for sheet in workbook.iter(f"{{{MAIN}}}sheet")}


def relationships_of(package, part: str) -> dict[str, tuple[str, str]]:
    """Relationship id -> (type, target part) of `part`, from its .rels part (empty
    when it has none)."""
    folder, _, leaf = part.rpartition("/")
    rels = f"{folder}/_rels/{leaf}.rels"
    return _relationship_targets(package, rels, folder) if rels in entries(package) else {}


def content_types(package) -> tuple[dict[str, str], dict[str, str]]:
    """(defaults by extension, overrides by part name without the leading '/')."""
    import xml.etree.ElementTree as ET

    root = ET.fromstring(part_text(package, "[Content_Types].xml"))
    ns = "{http://schemas.openxmlformats.org/package/2006/content-types}"
    defaults = {e.get("Extension").lower(): e.get("ContentType") for e in root.iter(f"{ns}Default")}
    overrides = {e.get("PartName").lstrip("/"): e.get("ContentType") for e in root.iter(f"{ns}Override")}
    return defaults, overrides

