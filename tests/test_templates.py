"""Templates made by real clients (openpyxl, xlsxwriter, LibreOffice, a macro workbook, a
package with parts no reader knows) opened with Book.from_xlsx, edited and saved: what no
call touched stays byte for byte, what changed is regenerated consistently, and other
clients read the result as they read the original."""

from __future__ import annotations

import io
import re
import warnings
import xml.etree.ElementTree as ET

import pytest

from tabulon import Book
from tabulon.readable import Finder

import libreoffice
import template_fixtures as tf

openpyxl = pytest.importorskip("openpyxl")

NS = f"{{{tf.MAIN}}}"

# How each template is made: a builder taking the folder and the fixture of the others.
BUILDERS = {
    "openpyxl": lambda folder, made: tf.openpyxl_template(folder / "openpyxl.xlsx"),
    "xlsxwriter": lambda folder, made: tf.xlsxwriter_template(folder / "xlsxwriter.xlsx"),
    "libreoffice": lambda folder, made: tf.libreoffice_template(made("xlsxwriter"), folder / "libreoffice"),
    "xlsm": lambda folder, made: tf.xlsm_template(folder / "macros.xlsm"),
    "unknown_parts": lambda folder, made: tf.with_unknown_parts(made("openpyxl"), folder / "unknown.xlsx"),
    "calc_chain": lambda folder, made: tf.with_calc_chain(made("openpyxl"), folder / "chain.xlsx"),
}

# The numbers each round trip writes: sheet name, {(row, col): value}.
EDITS = {
    "openpyxl": ("Report", {(3, 2): 999.25, (4, 3): -1.5}),
    "xlsxwriter": ("Data", {(2, 2): 1010.0, (3, 3): 7.0}),
    "libreoffice": ("Data", {(2, 2): 1010.0, (3, 3): 7.0}),
    "xlsm": ("Macros", {(1, 2): 5.0}),
    "unknown_parts": ("Report", {(3, 2): 999.25, (4, 3): -1.5}),
    "calc_chain": ("Report", {(3, 2): 999.25, (4, 3): -1.5}),
}
ROUND_TRIPS = ["openpyxl", "xlsxwriter", "libreoffice", "xlsm", "unknown_parts"]


@pytest.fixture(scope="session")
def made(tmp_path_factory):
    """made(kind) -> the path of that template, built once per session."""
    folder = tmp_path_factory.mktemp("templates")
    cache = {}

    def build(kind):
        if kind not in cache:
            cache[kind] = BUILDERS[kind](folder, build)
        return cache[kind]
    return build


def edited(source, target, kind, **save):
    """Opens `source`, writes the numbers of EDITS[kind], saves to `target`."""
    name, numbers = EDITS[kind]
    book = Book.from_xlsx(source)
    sheet = book.get_sheet_name(name)
    for (row, col), number in numbers.items():
        sheet.cell(row, col).set_value_number(number)
    book.to_xlsx(target, **save)
    return target


def result_path(tmp_path, source, stem="result"):
    return tmp_path / (stem + source.suffix)


def load_quietly(path, **options):
    """openpyxl's workbook and the warnings it gave while loading."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        wb = openpyxl.load_workbook(path, **options)
    return wb, sorted({str(w.message) for w in caught if not issubclass(w.category, ResourceWarning)})


def load_result(source, result, **options):
    """openpyxl's workbook of `result`, which must load without a warning that the
    original `source` did not give (openpyxl warns of extensions it drops, in both)."""
    wb, problems = load_quietly(result, **options)
    assert set(problems) <= set(load_quietly(source, **options)[1]), problems
    return wb


def calcpr(package):
    found = ET.fromstring(tf.part_text(package, "xl/workbook.xml")).find(f"{NS}calcPr")
    return {} if found is None else dict(found.attrib)


# ---------------------------------------------------------------------------------------
# What is kept


@pytest.mark.parametrize("kind", ROUND_TRIPS)
def test_an_edit_rewrites_only_its_sheet_and_the_workbook_part(made, tmp_path, kind):
    source = made(kind)
    result = edited(source, result_path(tmp_path, source), kind)
    part = tf.sheet_parts(source)[EDITS[kind][0]]
    diff = tf.compare_packages(source, result)
    assert part in diff.changed
    assert diff.not_raw_same() - {part, "xl/workbook.xml"} == set(), diff
    assert calcpr(result).get("fullCalcOnLoad") in ("1", "true")
    # the regenerated sheet keeps its relationships, each still reaching a part
    kept = tf.relationships_of(source, part)
    assert tf.relationships_of(result, part) == kept
    assert all(target in tf.entries(result) for _, target in kept.values())


@pytest.mark.parametrize("kind", ROUND_TRIPS + ["calc_chain"])
def test_saving_without_an_edit_copies_every_entry(made, tmp_path, kind):
    source = made(kind)
    result = result_path(tmp_path, source)
    Book.from_xlsx(source).to_xlsx(result)
    diff = tf.compare_packages(source, result)
    assert diff.not_raw_same() == set(), diff


def test_an_edit_drops_the_calculation_chain(made, tmp_path):
    source = made("calc_chain")
    result = edited(source, result_path(tmp_path, source), "calc_chain")
    diff = tf.compare_packages(source, result)
    assert diff.removed == {"xl/calcChain.xml"}
    assert diff.added == set()
    assert diff.not_raw_same() - diff.removed <= {"xl/worksheets/sheet1.xml", "xl/workbook.xml",
                                                  "[Content_Types].xml", "xl/_rels/workbook.xml.rels"}
    assert "xl/calcChain.xml" not in tf.content_types(result)[1]
    assert all(kind != "calcChain" for kind, _ in tf.relationships_of(result, "xl/workbook.xml").values())
    assert calcpr(result).get("fullCalcOnLoad") in ("1", "true")
    load_result(source, result)


def test_a_macro_workbook_keeps_its_project_when_the_workbook_changes(made, tmp_path):
    source = made("xlsm")
    book = Book.from_xlsx(source)
    book.get_sheet_name("Macros").name = "Buttons"
    book.add_sheet("Added").cell(1, 1, "new")
    result = result_path(tmp_path, source)
    book.to_xlsx(result)
    diff = tf.compare_packages(source, result)
    assert {"xl/vbaProject.bin", "xl/worksheets/sheet1.xml", "xl/drawings/vmlDrawing1.vml"} <= diff.raw_same
    defaults, overrides = tf.content_types(result)
    assert overrides["xl/workbook.xml"] == tf.CT_MACRO_WORKBOOK
    assert tf.CT_VBA_PROJECT in (defaults.get("bin"), overrides.get("xl/vbaProject.bin"))
    assert ("vbaProject", "xl/vbaProject.bin") in tf.relationships_of(result, "xl/workbook.xml").values()
    assert load_result(source, result).sheetnames == ["Buttons", "Added"]


@pytest.mark.parametrize("change", ["cells", "rename", "added sheet"])
def test_parts_no_reader_knows_are_kept_with_their_relationships(made, tmp_path, change):
    source = made("unknown_parts")
    book = Book.from_xlsx(source)
    if change == "cells":
        book.get_sheet_name("Report").cell(5, 2).set_value_number(1.0)
    elif change == "rename":
        book.get_sheet_name("Report").name = "Renamed"
    else:
        book.add_sheet("Added").cell(1, 1, "x")
    result = result_path(tmp_path, source)
    book.to_xlsx(result)
    diff = tf.compare_packages(source, result)
    assert {"xl/extras/notes.xml", "xl/extras/sheetnotes.xml"} <= diff.raw_same
    assert tf.entries(result)["xl/extras/notes.xml"].compress_type == 0  # stored stays stored
    assert tf.relationships_of(result, "xl/workbook.xml")["rIdNotes"] == ("notes", "xl/extras/notes.xml")
    assert tf.relationships_of(result, "xl/worksheets/sheet1.xml")["rIdNotes"] == ("notes", "xl/extras/sheetnotes.xml")
    overrides = tf.content_types(result)[1]
    assert overrides["xl/extras/notes.xml"] == overrides["xl/extras/sheetnotes.xml"] == tf.CT_NOTES
    load_result(source, result)


# ---------------------------------------------------------------------------------------
# Other clients read the result as they read the original


def openpyxl_view(ws):
    """What openpyxl sees of a worksheet: per cell its value and format, and the sheet's
    layout and objects."""
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is None and not c.has_style:
                continue
            cells[c.coordinate] = (c.value, c.number_format, c.font, c.fill, c.border, c.alignment)
    return {
        "cells": cells,
        "merged": sorted(str(r) for r in ws.merged_cells.ranges),
        "conditional": sorted((str(cf.sqref), [(r.type, r.operator, r.formula) for r in cf.rules])
                              for cf in ws.conditional_formatting),
        "validation": sorted((str(dv.sqref), dv.type, dv.formula1) for dv in ws.data_validations.dataValidation),
        "comments": sorted((c.coordinate, c.comment.text, c.comment.author) for row in ws.iter_rows() for c in row
                           if c.comment),
        "links": sorted((c.coordinate, c.hyperlink.target) for row in ws.iter_rows() for c in row if c.hyperlink),
        "panes": ws.freeze_panes,
        "filter": ws.auto_filter.ref,
        "tables": sorted((t.displayName, t.ref) for t in ws.tables.values()),
        "heights": {k: (d.height, d.hidden) for k, d in ws.row_dimensions.items() if d.height or d.hidden},
        "widths": {k: (d.width, d.hidden) for k, d in ws.column_dimensions.items() if d.customWidth or d.hidden},
        "state": ws.sheet_state,
    }


@pytest.mark.xfail(strict=True, reason="a regenerated cell's format differs from its original (font)")
@pytest.mark.parametrize("kind", ROUND_TRIPS)
def test_openpyxl_reads_the_result_as_the_original(made, tmp_path, kind):
    source = made(kind)
    result = edited(source, result_path(tmp_path, source), kind)
    before, after = load_quietly(source)[0], load_result(source, result)
    assert after.sheetnames == before.sheetnames
    assert [ws.title for ws in after.chartsheets] == [ws.title for ws in before.chartsheets]
    assert {n: d.attr_text for n, d in after.defined_names.items()} == \
        {n: d.attr_text for n, d in before.defined_names.items()}
    name, numbers = EDITS[kind]
    for ws in before.worksheets:
        expected, got = openpyxl_view(ws), openpyxl_view(after[ws.title])
        if ws.title == name:
            for (row, col), number in numbers.items():
                coordinate = ws.cell(row, col).coordinate
                assert got["cells"][coordinate][0] == number
                assert got["cells"][coordinate][1:] == expected["cells"][coordinate][1:]
                del got["cells"][coordinate], expected["cells"][coordinate]
        assert got == expected, ws.title


def calamine_sheets(path):
    calamine = pytest.importorskip("python_calamine")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        workbook = calamine.CalamineWorkbook.from_path(str(path))
        return {name: workbook.get_sheet_by_name(name).to_python(skip_empty_area=False)
                for name in workbook.sheet_names}


@pytest.mark.parametrize("kind", ROUND_TRIPS)
def test_calamine_reads_the_result(made, tmp_path, kind):
    source = made(kind)
    result = edited(source, result_path(tmp_path, source), kind)
    before, after = calamine_sheets(source), calamine_sheets(result)
    assert list(after) == list(before)
    name, numbers = EDITS[kind]
    for (row, col), number in numbers.items():
        assert after[name][row - 1][col - 1] == number
        before[name][row - 1][col - 1] = number
    assert after == before  # formulas keep their cached results


def readable_view(finder):
    view = {"names": finder.defined_names, "sheets": {}}
    for s in finder.sheets:
        view["sheets"][s.name] = {
            "state": s.sheet_state,
            "cells": {(c.row, c.column): (c.value, c.formula, c.style, c.data_type) for c in s.cells},
            "merges": s.merge_cells, "comments": s.comments, "links": s.hyperlinks, "images": s.images,
            "conditional": s.conditional_formats, "validation": s.data_validations, "tables": s.tables,
            "panes": (s.freeze_panes, s.split_panes), "filter": s.autofilter,
        }
    return view


@pytest.mark.parametrize("kind", ROUND_TRIPS)
def test_untouched_cells_keep_values_formats_and_objects(made, tmp_path, kind):
    source = made(kind)
    result = edited(source, result_path(tmp_path, source), kind)
    original, saved = Finder.from_xlsx(source), Finder.from_xlsx(result)
    before, after = readable_view(original), readable_view(saved)
    name, numbers = EDITS[kind]
    for (row, col), number in numbers.items():
        old, new = before["sheets"][name]["cells"].pop((row, col)), after["sheets"][name]["cells"].pop((row, col))
        assert float(new[0]) == number and new[2:] == (old[2], "n")
    assert after == before
    assert saved.styles == original.styles


@pytest.mark.parametrize("kind", ROUND_TRIPS)
def test_the_opened_book_holds_what_the_file_holds(made, kind):
    source = made(kind)
    book, finder = Book.from_xlsx(source), Finder.from_xlsx(source)
    assert book.styles == finder.styles
    assert book.defined_names == finder.defined_names
    assert [s.name for s in book.sheets] == [s.name for s in finder.sheets]
    for sheet, readable in zip(book.sheets, finder.sheets):
        assert {(c.row, c.column): (c.value, c.formula, c.style, c.data_type) for c in sheet.cells} == \
            {(c.row, c.column): (c.value, c.formula, c.style, c.data_type) for c in readable.cells}
        assert (sheet.merge_cells, sheet.hyperlinks, sheet.conditional_formats, sheet.data_validations,
                sheet.tables, sheet.freeze_panes, sheet.autofilter) == \
            (readable.merge_cells, readable.hyperlinks, readable.conditional_formats, readable.data_validations,
             readable.tables, readable.freeze_panes, readable.autofilter)
        assert [(c.row, c.column, c.text, c.author) for c in sheet.comments] == \
            [(c["row"], c["col"], c["text"], c["author"]) for c in readable.comments]


def test_libreoffice_converts_the_results_and_recalculates(made, tmp_path):
    libreoffice.soffice()
    results = {kind: edited(made(kind), result_path(tmp_path, made(kind), kind), kind)
               for kind in ("openpyxl", "xlsxwriter", "xlsm", "unknown_parts")}
    out = tmp_path / "converted"
    finished = libreoffice.convert(results.values(), "xlsx", out)
    assert finished.returncode == 0, finished.stderr
    values = {}
    for kind, path in results.items():
        converted = out / (path.stem + ".xlsx")
        assert converted.exists(), (kind, finished.stdout, finished.stderr)
        values[kind] = load_quietly(converted, data_only=True)[0]
    for kind, wb in values.items():
        name, numbers = EDITS[kind]
        for (row, col), number in numbers.items():
            assert wb[name].cell(row, col).value == number, kind
    # totals without a cached result follow the edited inputs (LibreOffice keeps the
    # cached results of the others unless set to recalculate on load)
    assert values["openpyxl"]["Report"]["E3"].value == pytest.approx(999.25 + 110.5 + 120.5)
    assert values["openpyxl"]["Report"]["E4"].value == pytest.approx(200.5 - 1.5 + 220.5)
    assert values["openpyxl"]["Notes"]["B1"].value == pytest.approx(0.19)


# ---------------------------------------------------------------------------------------
# Every editing call marks its sheet; renames, copies and added sheets


def style_of(book, name, letter):
    return book.get_sheet_name(name).find_cell_by_letter(letter).style


SHEET_EDITS = {
    # name: (edit of the opened book's "Report", what openpyxl then sees on it)
    "value through a handle from cells": (
        lambda book, s: setattr(next(c for c in s.cells if c.value == "North"), "value", "Nord"),
        lambda ws: ws["A3"].value == "Nord"),
    "formula through a handle": (
        lambda book, s: setattr(s.find_cell_by_letter("E3"), "formula", "=B3*2"),
        lambda ws: ws["E3"].value == "=B3*2"),
    "style through a handle": (
        lambda book, s: setattr(s.find_cell_by_letter("A4"), "style", style_of(book, "Report", "A2")),
        lambda ws: ws["A4"].font.b and ws["A4"].fill == ws["A2"].fill),
    "number through cell()": (
        lambda book, s: s.cell(20, 1).set_value_integer(7),
        lambda ws: ws["A20"].value == 7),
    "rows written": (
        lambda book, s: s.write_rows([["x", 1]], start_row=15),
        lambda ws: (ws["A15"].value, ws["B15"].value) == ("x", 1)),
    "row height": (lambda book, s: s.set_height_row(5, 40), lambda ws: ws.row_dimensions[5].height == 40),
    "column width": (lambda book, s: s.set_width_column(2, 30), lambda ws: ws.column_dimensions["B"].width == 30),
    "hidden row": (lambda book, s: s.set_hidden_row(6, True), lambda ws: ws.row_dimensions[6].hidden),
    "merge": (lambda book, s: s.add_merge_cells(10, 10, 1, 3),
              lambda ws: "A10:C10" in [str(r) for r in ws.merged_cells.ranges]),
    "comment": (lambda book, s: s.add_comment(8, 2, "Check", "Eve"), lambda ws: "Check" in ws["B8"].comment.text),
    "deleted row": (lambda book, s: s.delete_rows(3, 1), lambda ws: ws["A3"].value == "South"),
    "deleted column": (lambda book, s: s.delete_cols(2, 1), lambda ws: ws["B3"].value == 110.5),
    "hyperlink": (lambda book, s: s.add_hyperlink(14, 1, "https://example.org/x"),
                  lambda ws: ws["A14"].hyperlink.target == "https://example.org/x"),
    "frozen panes": (lambda book, s: s.set_freeze_panes(4, 1), lambda ws: ws.freeze_panes == "A4"),
    "conditional format": (
        lambda book, s: s.add_conditional_format(3, 8, 5, 5, {"type": "cell", "criteria": "<", "value": 0}),
        lambda ws: any(str(cf.sqref) == "E3:E8" and len(cf.rules) == 2 for cf in ws.conditional_formatting)),
    "validation": (
        lambda book, s: s.add_data_validation(3, 8, 2, 2, {"validate": "decimal", "criteria": ">=", "value": 0}),
        lambda ws: any(dv.type == "decimal" for dv in ws.data_validations.dataValidation)),
    "autofit": (lambda book, s: s.autofit(), lambda ws: ws.column_dimensions["A"].width != 18),
}


KNOWN_FAULTS = {"style through a handle": "a file style id given to another cell is written as a partial format"}


@pytest.mark.parametrize("name", [pytest.param(n, marks=pytest.mark.xfail(strict=True, reason=KNOWN_FAULTS[n]))
                                  if n in KNOWN_FAULTS else n for n in SHEET_EDITS])
def test_every_editing_call_marks_its_sheet(made, tmp_path, name):
    edit, seen = SHEET_EDITS[name]
    source = made("openpyxl")
    book = Book.from_xlsx(source)
    edit(book, book.get_sheet_name("Report"))
    result = result_path(tmp_path, source)
    book.to_xlsx(result)
    diff = tf.compare_packages(source, result)
    assert "xl/worksheets/sheet1.xml" in diff.changed
    assert {"xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml"} <= diff.raw_same
    wb = load_result(source, result)
    assert seen(wb["Report"])


def child_tags(package):
    return [child.tag for child in ET.fromstring(tf.part_text(package, "xl/workbook.xml"))]


@pytest.mark.parametrize("kind, old, new", [("openpyxl", "Notes", "Memo"), ("libreoffice", "Summary", "Totals")])
def test_a_rename_rewrites_the_workbook_part_only(made, tmp_path, kind, old, new):
    source = made(kind)
    book = Book.from_xlsx(source)
    book.get_sheet_name(old).name = new
    result = result_path(tmp_path, source)
    book.to_xlsx(result)
    diff = tf.compare_packages(source, result)
    assert diff.not_raw_same() <= {"xl/workbook.xml", "docProps/app.xml"}, diff
    assert child_tags(result) == child_tags(source)  # unmodelled elements kept, in order
    wb = load_result(source, result)
    before = load_quietly(source)[0]
    assert wb.sheetnames == [new if n == old else n for n in before.sheetnames]
    # defined names and formulas that name the sheet are not rewritten
    assert {n: d.attr_text for n, d in wb.defined_names.items()} == \
        {n: d.attr_text for n, d in before.defined_names.items()}


@pytest.mark.xfail(strict=True, reason="a copied sheet's cells lose font details of the file's formats")
def test_copied_and_added_sheets_are_new_parts_beside_the_kept_ones(made, tmp_path):
    source = made("xlsxwriter")
    book = Book.from_xlsx(source)
    copy = book.copy_sheet(book.get_sheet_name("Data"))
    added = book.add_sheet("Added")
    added.write_rows([["label", 2.5], ["other", 3]])
    result = result_path(tmp_path, source)
    book.to_xlsx(result)
    diff = tf.compare_packages(source, result)
    untouched = set(tf.entries(source)) - {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "[Content_Types].xml",
                                           "docProps/app.xml", "xl/sharedStrings.xml", "xl/styles.xml"}
    assert untouched <= diff.raw_same
    wb = load_result(source, result)
    before = load_quietly(source)[0]
    assert [n for n in wb.sheetnames if n in before.sheetnames] == before.sheetnames
    assert {copy.name, "Added"} <= set(wb.sheetnames)
    data, copied = wb["Data"], wb[copy.name]
    for row in data.iter_rows():
        for c in row:
            twin = copied[c.coordinate]
            assert (twin.value, twin.number_format, twin.font, twin.fill) == \
                (c.value, c.number_format, c.font, c.fill), c.coordinate
    assert [[c.value for c in row] for row in wb["Added"].iter_rows()] == [["label", 2.5], ["other", 3]]
    names = tf.sheet_parts(result)
    assert names["Data"] == tf.sheet_parts(source)["Data"]
    assert len(set(names.values())) == len(names)
    overrides = tf.content_types(result)[1]
    assert all(overrides.get(part, "").endswith("sheet+xml") for part in names.values())


# ---------------------------------------------------------------------------------------
# Formats


def styles_children(package, section):
    found = ET.fromstring(tf.part_text(package, "xl/styles.xml")).find(f"{NS}{section}")
    return [] if found is None else [ET.tostring(child) for child in found]


@pytest.mark.xfail(strict=True, reason="a file style id given to another cell is written as a new, partial format")
def test_file_formats_keep_their_indices_and_new_ones_are_appended(made, tmp_path):
    source = made("openpyxl")
    book = Book.from_xlsx(source)
    sheet = book.get_sheet_name("Report")
    sheet.find_cell_by_letter("A4").style = style_of(book, "Report", "A2")
    sheet.find_cell_by_letter("B5").style = "flag"
    sheet.add_conditional_format(3, 8, 5, 5, {"type": "cell", "criteria": "<", "value": 0, "style": "flag"})
    result = result_path(tmp_path, source)
    book.to_xlsx(result, {"flag": {"bold": True, "font_color": "#FF0000"}})
    for section in ("cellXfs", "dxfs", "fonts", "fills", "borders"):
        old, new = styles_children(source, section), styles_children(result, section)
        assert new[:len(old)] == old, section
    wb = load_result(source, result)
    ws = wb["Report"]
    assert (ws["A4"].font, ws["A4"].fill) == (ws["A2"].font, ws["A2"].fill)
    assert ws["B5"].font.b and ws["B5"].font.color.rgb.endswith("FF0000")
    assert ws["B5"].number_format == "General"
    saved = Finder.from_xlsx(result)
    original = Finder.from_xlsx(source)
    assert {k: v for k, v in saved.styles.items() if k in original.styles} == original.styles


# ---------------------------------------------------------------------------------------
# on_loss


def image_band_deleted(book):
    # the image of the template sits at H20; its rows go
    book.get_sheet_name("Data").delete_rows(19, 4)


def far_rows_deleted(book):
    # nothing is anchored below row 25
    book.get_sheet_name("Data").delete_rows(40, 2)


def test_on_loss_raise_refuses_a_drawing_anchored_in_a_deleted_band(made, tmp_path):
    source = made("xlsxwriter")
    book = Book.from_xlsx(source)
    image_band_deleted(book)
    target = tmp_path / "refused.xlsx"
    with pytest.raises(ValueError, match=r"drawings/drawing1\.xml"):
        book.to_xlsx(target, on_loss="raise")
    assert not target.exists()
    assert list(tmp_path.iterdir()) == []
    target.write_bytes(b"before")
    with pytest.raises(ValueError):
        book.to_xlsx(target, on_loss="raise")
    assert target.read_bytes() == b"before"
    sink = io.BytesIO()
    with pytest.raises(ValueError):
        book.to_xlsx(sink, on_loss="raise")
    assert sink.getvalue() == b""


def test_on_loss_keep_writes_the_drawing_unchanged(made, tmp_path):
    source = made("xlsxwriter")
    book = Book.from_xlsx(source)
    image_band_deleted(book)
    result = tmp_path / "kept.xlsx"
    book.to_xlsx(result)  # "keep" is the default
    diff = tf.compare_packages(source, result)
    assert {"xl/drawings/drawing1.xml", "xl/media/image1.png", "xl/charts/chart1.xml"} <= diff.raw_same
    load_result(source, result)


def test_on_loss_raise_writes_when_nothing_is_lost(made, tmp_path):
    source = made("xlsxwriter")
    book = Book.from_xlsx(source)
    far_rows_deleted(book)
    result = tmp_path / "written.xlsx"
    book.to_xlsx(result, on_loss="raise")
    assert "xl/drawings/drawing1.xml" in tf.compare_packages(source, result).raw_same


@pytest.mark.parametrize("value, error", [("bogus", ValueError), ("KEEP", ValueError), (1, TypeError),
                                          (None, TypeError)])
@pytest.mark.parametrize("opened", [False, True])
def test_on_loss_is_checked(made, tmp_path, value, error, opened):
    book = Book.from_xlsx(made("openpyxl")) if opened else Book()
    if not opened:
        book.add_sheet("S").cell(1, 1, "x")
    target = tmp_path / "never.xlsx"
    with pytest.raises(error, match="on_loss"):
        book.to_xlsx(target, on_loss=value)
    assert not target.exists()


def test_a_new_book_writes_as_before_with_on_loss(tmp_path):
    book = Book()
    book.add_sheet("S").cell(1, 1, "x")
    plain, checked = tmp_path / "plain.xlsx", tmp_path / "checked.xlsx"
    book.to_xlsx(plain)
    book.to_xlsx(checked, on_loss="raise")
    assert plain.read_bytes() == checked.read_bytes()
    assert Book().styles == {}


def test_a_new_sheet_may_not_take_the_name_of_a_kept_chart_sheet(made, tmp_path):
    book = Book.from_xlsx(made("xlsxwriter"))
    target = tmp_path / "clash.xlsx"
    with pytest.raises(ValueError, match="(?i)trend"):
        book.add_sheet("trend")  # names compare without case
        book.to_xlsx(target)
    assert not target.exists()


@pytest.mark.parametrize("data", [b"", b"PK\x03\x04 not a zip", b"not a workbook at all"])
def test_opening_refuses_what_finder_refuses(data):
    with pytest.raises(ValueError) as expected:
        Finder.from_xlsx(data)
    with pytest.raises(type(expected.value)):
        Book.from_xlsx(data)
