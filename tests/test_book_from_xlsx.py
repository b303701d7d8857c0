"""Book.from_xlsx: a file opened as a writable book holds what the file holds (compared
with what was written and with Finder.from_xlsx of the same bytes), exports it as JSON,
takes edits like any book, and refuses what is not a workbook."""

import datetime
import io
import pathlib
import threading

import pytest

from tabulon import Book
from tabulon.readable import Finder

openpyxl = pytest.importorskip("openpyxl")

STYLES = {"bold": {"bold": True}, "money": {"num_format": "#,##0.00", "bg_color": "#FFEECC"},
          "date": {"num_format": "yyyy-mm-dd"}, "bad": {"font_color": "#9C0006", "bg_color": "#FFC7CE"}}

PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c4944415408d763f8cfc0000003"
    "0101001865dd5b0000000049454e44ae426082")

CELL_FIELDS = ("row", "column", "value", "formula", "data_type", "style", "is_formula", "is_value_bool",
               "is_value_numeric", "is_value_integer", "is_value_datetime", "is_value_empty")
OBJECT_FIELDS = ("merge_cells", "freeze_panes", "split_panes", "autofilter", "hyperlinks", "images",
                 "conditional_formats", "data_validations", "tables")


def written(book, styles=None):
    out = io.BytesIO()
    book.to_xlsx(out, styles)
    return out.getvalue()


def report_book():
    """A book with a value of every kind, formulas, styles (a styled blank cell too), merges,
    dimensions, comments, every kind of object and defined names."""
    book = Book()
    data = book.add_sheet("Data")
    data.write_rows([["Region", "Sales", "Share", "Open", "When"],
                     ["North", 10, 0.5, True, datetime.datetime(2024, 3, 1, 12, 30)],
                     ["South", 20, 0.25, False, datetime.datetime(1999, 12, 31)],
                     ["West", 5, 1e-7, None, "2024-02-29 00:00:00"]])
    data.cell(5, 2, "35").formula = "=SUM(B2:B4)"
    for col in range(1, 6):
        data.cell(1, col).style = "bold"
    data.cell(2, 2).style = "money"
    data.cell(2, 5).style = "date"
    data.cell(7, 7).style = "money"  # a format only
    data.cell(6, 1, "a long text that does not fit inline " * 3)
    data.add_merge_cells(8, 9, 1, 3)
    data.set_height_row(1, 30)
    data.set_hidden_row(4, True)
    data.set_width_column(1, 40.5)
    data.set_hidden_column(4, True)
    data.add_comment(2, 1, "Checked", "Ann")
    data.set_freeze_panes(2, 1)
    data.set_autofilter(1, 4, 1, 5)
    data.add_hyperlink(3, 1, "https://example.com/south", tooltip="South")
    data.add_image(10, 2, PNG, description="dot")
    data.add_conditional_format(2, 4, 2, 2, {"type": "cell", "criteria": ">", "value": 8, "style": "bad"})
    data.add_data_validation(2, 4, 4, 4, {"validate": "list", "source": ["yes", "no"]})
    notes = book.add_sheet("Notes & more")
    notes.write_rows([["Item", "Qty"], ["a", 1], ["b", 2]])
    notes.add_table(1, 3, 1, 2, name="Items")
    notes.set_split_panes(30, 20)
    book.add_sheet("Empty")
    book.define_name("Total", "Data!$B$5")
    book.define_name("Local", "'Notes & more'!$A$1:$B$3", sheet="Notes & more")
    return book


def facts(cell):
    return tuple(getattr(cell, name) for name in CELL_FIELDS)


def is_format_only(cell):
    return cell.is_value_empty and cell.formula is None and cell.style is not None


def assert_same_as_finder(book, data):
    finder = Finder.from_xlsx(data)
    assert [s.name for s in book.sheets] == [s.name for s in finder.sheets]
    assert book.defined_names == finder.defined_names
    assert book.styles == finder.styles
    for mine, theirs in zip(book.sheets, finder.sheets):
        # A cell that holds only a format is a cell of the book (it keeps the format), not of
        # the reader's listing.
        assert [facts(c) for c in mine.cells if not is_format_only(c)] == [facts(c) for c in theirs.cells], mine.name
        for name in OBJECT_FIELDS:
            assert getattr(mine, name) == getattr(theirs, name), (mine.name, name)
        assert [(c.row, c.column, c.text, c.author) for c in mine.comments] == \
               [(c["row"], c["col"], c["text"], c["author"]) for c in theirs.comments]
        for n in range(1, 12):
            assert mine.get_height_by_row(n) == theirs.get_height_by_row(n), (mine.name, n)
            assert mine.get_hidden_by_row(n) == theirs.get_hidden_by_row(n), (mine.name, n)
            assert mine.get_width_by_column(n) == theirs.get_width_by_column(n), (mine.name, n)
            assert mine.get_hidden_by_column(n) == theirs.get_hidden_by_column(n), (mine.name, n)


def test_an_opened_book_holds_what_was_written():
    original = report_book()
    data = written(original, STYLES)
    book = Book.from_xlsx(data)
    assert_same_as_finder(book, data)

    assert [s.name for s in book.sheets] == ["Data", "Notes & more", "Empty"]
    sheet, notes = book.sheets[0], book.sheets[1]
    # Values of every kind with their types, formulas with their cached result: as written.
    for mine, theirs in zip(book.sheets, original.sheets):
        assert [c[:5] + c[6:] for c in map(facts, mine.cells)] == [c[:5] + c[6:] for c in map(facts, theirs.cells)]
    assert [c.data_type for c in sheet.cells if c.row == 2] == ["s", "n", "n", "b", "d"]
    total = sheet.find_cell_by_letter("B5")
    assert (total.formula, total.value, total.is_formula) == ("=SUM(B2:B4)", "35", True)
    # Style ids name the file's cell formats; the dict of each is in Book.styles.
    ids = {(c.row, c.column): c.style for c in sheet.cells if c.style}
    assert ids[(1, 1)] == ids[(1, 5)] != ids[(2, 2)]
    assert ids[(7, 7)] == ids[(2, 2)] and sheet.find_cell_by_letter("G7").is_value_empty
    assert all(style.startswith("xf") for style in ids.values())
    assert book.styles[ids[(1, 1)]]["bold"] is True
    assert book.styles[ids[(2, 2)]]["num_format"] == "#,##0.00"
    # Layout and objects.
    assert sheet.merge_cells == [(8, 9, 1, 3)]
    assert (sheet.get_height_by_row(1), sheet.get_hidden_by_row(4)) == (30, True)
    assert (sheet.get_width_by_column(1), sheet.get_hidden_by_column(4)) == (40.5, True)
    assert [(c.row, c.column, c.text, c.author) for c in sheet.comments] == [(2, 1, "Checked", "Ann")]
    assert sheet.freeze_panes == (2, 1) and sheet.autofilter == "A1:E4"
    assert [h["target"] for h in sheet.hyperlinks] == ["https://example.com/south"]
    assert [(i["row"], i["col"], i["data"]) for i in sheet.images] == [(10, 2, PNG)]
    assert sheet.conditional_formats[0]["style"].startswith("dxf")
    assert sheet.data_validations[0]["source"] == ["yes", "no"]
    assert notes.tables[0]["name"] == "Items" and notes.split_panes == (30, 20)
    assert {n["name"]: n["sheet"] for n in book.defined_names} == {"Total": None, "Local": "Notes & more"}


def test_sheet_states_and_sheets_that_are_not_worksheets():
    wb = openpyxl.Workbook()
    wb.active.title = "Shown"
    wb.active["A1"] = 1
    wb.create_chartsheet("Chart")
    wb.create_sheet("Hidden").sheet_state = "hidden"
    wb.create_sheet("Deep").sheet_state = "veryHidden"
    out = io.BytesIO()
    wb.save(out)
    book = Book.from_xlsx(out.getvalue())
    assert [(s["name"], s["sheet_state"]) for s in book.to_dict()["sheets"]] == [
        ("Shown", "visible"), ("Hidden", "hidden"), ("Deep", "veryHidden")]
    assert_same_as_finder(book, out.getvalue())


def test_to_json_of_an_opened_book_is_that_of_its_cells():
    original = report_book()
    data = written(original, STYLES)
    book = Book.from_xlsx(data)
    opened = book.to_dict()
    # The JSON of a book built by hand with the same cells and layout.
    expected = original.to_dict()
    styles = {(c.row, c.column): c.style for c in book.sheets[0].cells}
    for sheet_dict in expected["sheets"]:
        for cell in sheet_dict.get("cells", []):
            if sheet_dict["name"] == "Data":
                cell["style"] = styles.get((cell["row"], cell["column"]))
    for mine, theirs in zip(opened["sheets"], expected["sheets"]):
        assert mine["name"] == theirs["name"]
        assert [(c["row"], c["column"], c["value"], c["data_type"]) for c in mine["cells"]] == \
               [(c["row"], c["column"], c["value"], c["data_type"]) for c in theirs["cells"]]
    assert book.to_json() == Book.from_xlsx(data).to_json()  # the same file gives the same text


def test_an_opened_book_takes_edits_like_any_book():
    book = Book.from_xlsx(written(report_book(), STYLES))
    sheet = book.sheets[0]
    sheet.cell(2, 2).value = "99"
    sheet.cell(2, 2).style = "bold"
    sheet.append(["East", 7])
    sheet.delete_rows(3, 1)
    copy = book.copy_sheet(sheet)
    book.add_sheet("New").cell(1, 1, "fresh")
    assert sheet.get_value_cell(2, 2) == "99" and sheet.cell(2, 2).style == "bold"
    assert sheet.get_value_cell(3, 1) == "West"
    assert [c.value for c in sheet.cells if c.row == sheet.max_row][:2] == ["East", "7"]
    assert copy.get_value_cell(2, 2) == "99"
    assert [s.name for s in book.sheets][-1] == "New"
    # A book made by Book() has no file formats.
    assert Book().styles == {}
    # What the file defines stays as it was opened.
    assert book.styles == Book.from_xlsx(written(report_book(), STYLES)).styles


def test_file_forms(tmp_path):
    data = written(report_book(), STYLES)
    path = tmp_path / "report.xlsx"
    path.write_bytes(data)
    expected = Book.from_xlsx(data).to_json()
    for file in (str(path), path, bytearray(data), memoryview(data), io.BytesIO(data)):
        assert Book.from_xlsx(file).to_json() == expected, type(file)
    with path.open("rb") as file:
        assert Book.from_xlsx(file).to_json() == expected


@pytest.mark.parametrize("file, error, text", [
    (b"not a zip file", ValueError, "not a valid .xlsx file"),
    (b"", ValueError, "not a valid .xlsx file"),
    (12, TypeError, "file"),
    (None, TypeError, "file"),
    (io.StringIO("text"), TypeError, "file"),
])
def test_refusals(file, error, text):
    with pytest.raises(error, match=text):
        Book.from_xlsx(file)


def test_missing_path_and_folder(tmp_path):
    with pytest.raises(FileNotFoundError):
        Book.from_xlsx(tmp_path / "missing.xlsx")
    with pytest.raises(IsADirectoryError):
        Book.from_xlsx(tmp_path)
    with pytest.raises(TypeError, match="file"):
        Book.from_xlsx(file=3)


def test_a_workbook_without_worksheets_is_an_empty_book():
    wb = openpyxl.Workbook()
    wb.create_chartsheet("Only")
    wb.remove(wb.active)
    out = io.BytesIO()
    wb.save(out)
    book = Book.from_xlsx(out.getvalue())
    assert book.sheets == [] and book.to_dict()["sheets"] == []


def test_opening_in_parallel_threads_gives_equal_books():
    data = written(report_book(), STYLES)
    expected = Book.from_xlsx(data).to_json()
    results = [None] * 4

    def work(i):
        results[i] = Book.from_xlsx(data).to_json()

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [expected] * 4
