"""Book and Service: sheets, lookups, copies, exports, hooks, connection ownership."""

import gc
import json
import weakref

import pytest

import tabulon
from tabulon import Book, Service, Sheet

SMALL_REPORT = (
    '{"sheets":[{"name":"Report","sheet_state":"visible","merge_cells":[[1,1,1,2]],"cells":['
    '{"row":1,"column":1,"value":"Total","data_type":"s"},'
    '{"row":1,"column":2,"value":12.5,"formula":"=B2*5","data_type":"f","style_id":"3"}],'
    '"row_dimensions":{"rows":{"1":{"row_num":1,"height":30.0,"hidden":false}},"default_height":20.0},'
    '"column_dimensions":{"default_width":22.5},'
    '"comments":[{"row":1,"column":1,"author":"Ann","text":"Check"}]}]}'
)

EMPTY_SHEET = ('{"name":"S","sheet_state":"visible","cells":[],"row_dimensions":{"default_height":20.0},'
               '"column_dimensions":{"default_width":22.5},"comments":[]}')


class Report(Service):
    pass


# Book and Service expose the same operations under different names.
API = {
    "book": dict(make=Book, add="add_sheet", copy="copy_sheet", index="get_sheet_index",
                 name="get_sheet_name", sheets="sheets"),
    "service": dict(make=lambda: Service(None), add="_add_sheet", copy="_copy_sheet",
                    index="_get_sheet_index", name="_get_sheet_name", sheets="_sheets"),
    "subclass": dict(make=lambda: Report(object()), add="_add_sheet", copy="_copy_sheet",
                     index="_get_sheet_index", name="_get_sheet_name", sheets="_sheets"),
}


@pytest.fixture(params=API.keys())
def api(request):
    names = API[request.param]
    owner = names["make"]()

    class Ops:
        obj = owner
        add = getattr(owner, names["add"])
        copy = getattr(owner, names["copy"])
        index = getattr(owner, names["index"])
        name = getattr(owner, names["name"])
        sheets = property(lambda self: getattr(owner, names["sheets"]))

    return Ops()


def build_small_report(add_sheet):
    sheet = add_sheet("Report")
    sheet.cell(1, 1, "Total")
    amount = sheet.cell(1, 2)
    amount.set_value_number(12.5)
    amount.formula = "=B2*5"
    amount.style = "3"
    sheet.add_merge_cells(1, 1, 1, 2)
    sheet.set_height_row(1, 30.0)
    sheet.add_comment(1, 1, "Check", "Ann")
    return sheet


def test_small_report_exports_exact_text(api):
    build_small_report(api.add)
    assert api.obj.to_json() == SMALL_REPORT
    assert api.obj.to_dict() == json.loads(SMALL_REPORT)


def test_small_report_built_from_parsed_text():
    book = Book()
    sheet = book.add_sheet("Report")
    sheet.cell(1, 2, "12.5").formula = "=B2*5"
    sheet.cell(1, 2).style = "3"
    sheet.cell(1, 1, "Total")
    sheet.add_merge_cells(1, 1, 1, 2)
    sheet.set_height_row(1, 30)
    sheet.add_comment(1, 1, "Check", "Ann")
    assert book.to_json() == SMALL_REPORT


def test_empty_owner(api):
    assert api.obj.to_json() == '{"sheets":[]}'
    assert api.obj.to_dict() == {"sheets": []}
    assert api.sheets == []
    assert api.index(0) is None and api.name("") is None


def test_new_sheet_export(api):
    s = api.add("S")
    assert isinstance(s, Sheet)
    assert api.obj.to_json() == '{"sheets":[' + EMPTY_SHEET + "]}"


def test_sheets_and_lookups(api):
    a1 = api.add("A")
    api.add("A")
    api.add("")
    assert [s.name for s in api.sheets] == ["A", "A", ""]
    a1.cell(1, 1, "first")
    assert api.name("A").get_value_cell(1, 1) == "first"
    assert api.name("").name == ""
    assert api.name("a") is None and api.name(" A") is None
    assert api.index(2).name == ""
    for idx in (-1, 3, 2147483647, -2147483648):
        assert api.index(idx) is None
    assert api.index(idx=0).get_value_cell(1, 1) == "first"


def test_renamed_sheet_is_found_under_its_new_name_only(api):
    api.add("Old").name = "New"
    assert api.name("Old") is None
    assert api.name("New").name == "New"


def test_handles_are_new_objects_on_every_call(api):
    s = api.add("S")
    t = api.sheets[0]
    assert s is not t and s != t and api.index(0) is not api.index(0)
    s.cell(1, 1, "through s")
    assert t.get_value_cell(1, 1) == "through s"
    assert "through s" in api.obj.to_json()


def test_sheet_list_is_a_snapshot(api):
    api.add("A")
    listed = api.sheets
    api.add("B")
    assert [s.name for s in listed] == ["A"]
    assert len(api.sheets) == 2


def test_copy_sheet(api):
    a = build_small_report(api.add)
    a.set_hidden_column(4, True)
    api.add("B")
    copy = api.copy(a)
    assert copy.name == "Sheet 3" and api.index(2).name == "Sheet 3"
    doc = api.obj.to_dict()["sheets"]
    source, copied = doc[0], doc[2]
    assert {**copied, "name": "Report"} == source
    # the copy is independent of its source
    copy.cell(1, 1).value = "changed"
    copy.cell(9, 9, "new")
    copy.comments[0].text = "changed"
    assert a.get_value_cell(1, 1) == "Total" and len(a.cells) == 2
    assert a.comments[0].text == "Check"


def test_copy_names_ignore_existing_names(api):
    api.add("Sheet 2")
    s = api.add("x")
    assert api.copy(sheet=s).name == "Sheet 3"
    assert api.copy(s).name == "Sheet 4"
    assert api.copy(api.index(3)).name == "Sheet 5"


def test_copy_sheet_of_another_book(api):
    other = Book()
    foreign = other.add_sheet("Foreign")
    foreign.cell(2, 2, "v")
    api.add("Mine")
    copy = api.copy(foreign)
    assert (copy.name, copy.get_value_cell(2, 2)) == ("Sheet 2", "v")
    assert len(other.sheets) == 1 and len(api.sheets) == 2


@pytest.mark.parametrize("call, exc, param", [
    (lambda a: a.add(5), TypeError, "name"),
    (lambda a: a.add(None), TypeError, "name"),
    (lambda a: a.add("x\ud800"), UnicodeEncodeError, None),
    (lambda a: a.copy("Sheet"), TypeError, "sheet"),
    (lambda a: a.copy(a.index(0).cell(1, 1)), TypeError, "sheet"),
    (lambda a: a.copy(None), TypeError, "sheet"),
    (lambda a: a.index("0"), TypeError, "idx"),
    (lambda a: a.index(0.0), TypeError, "idx"),
    (lambda a: a.index(2147483648), OverflowError, "idx"),
    (lambda a: a.index(-2147483649), OverflowError, "idx"),
    (lambda a: a.name(b"S"), TypeError, "name"),
    (lambda a: a.add(), TypeError, None),
    (lambda a: a.add("a", "b"), TypeError, None),
    (lambda a: a.index(idx=0, other=1), TypeError, None),
])
def test_bad_arguments_change_nothing(api, call, exc, param):
    api.add("S").cell(1, 1, "v")
    before = api.obj.to_json()
    with pytest.raises(exc) as info:
        call(api)
    if exc is TypeError and param:
        assert str(info.value).startswith(f"argument '{param}': ")
    elif exc is OverflowError:
        assert param in str(info.value)
    assert api.obj.to_json() == before


def test_export_keeps_non_ascii_text_unescaped():
    book = Book()
    sheet = book.add_sheet("Отчёт")
    sheet.cell(1, 1, "Привет 🎉")
    sheet.add_comment(1, 1, "ü\x01", "Zoë")
    text = book.to_json()
    assert text.startswith('{"sheets":[{"name":"Отчёт",')
    assert '"value":"Привет 🎉"' in text and '"text":"ü\\u0001"' in text
    assert book.to_dict()["sheets"][0]["comments"][0]["author"] == "Zoë"


@pytest.mark.parametrize("special", [None, "é", "ÿ", "Ā", "€", "\uffff", "🎉", "\U0010ffff"])
@pytest.mark.parametrize("rows", [3, 5000])  # 5000 x 10 cells are formatted in parallel pieces
def test_export_text_is_the_narrowest_str_holding_it(special, rows):
    book = Book()
    sheet = book.add_sheet("S")
    table = [[f"t{r}-{c}\t" for c in range(10)] for r in range(rows)]
    if special:
        table[rows // 2][3] = f"a{special}b"
        sheet.add_comment(1, 1, special, "me")
    sheet.write_rows(table)
    text = book.to_json()
    # A str of a wider kind than its characters need compares unequal to the same text.
    assert text == text.encode("utf-8").decode("utf-8")
    data = json.loads(text)
    cells = data["sheets"][0]["cells"]
    assert len(cells) == rows * 10 and cells[-1]["value"] == table[-1][-1]
    if special:
        assert cells[(rows // 2) * 10 + 3]["value"] == f"a{special}b"


def test_export_of_several_large_sheets_joins_their_texts():
    def sheet_text(name, rows):
        book = Book()
        fill(book.add_sheet(name), rows)
        return book.to_json()[len('{"sheets":['):-len("]}")]

    def fill(sheet, rows):
        sheet.write_rows([[f"{name_of(sheet)}{r}", r, r / 3, "é" if r % 7 else None] for r in range(rows)])
        sheet.add_comment(1, 1, "c", "a")
        sheet.set_height_row(2, 30.0)

    def name_of(sheet):
        return sheet.name

    sizes = {"A": 12000, "B": 5, "C": 9000}
    book = Book()
    for name, rows in sizes.items():
        fill(book.add_sheet(name), rows)
    parts = [sheet_text(name, rows) for name, rows in sizes.items()]
    assert book.to_json() == '{"sheets":[' + ",".join(parts) + "]}"


def test_to_dict_keeps_dimension_keys_as_strings():
    book = Book()
    book.add_sheet("S").set_height_row(3, 15)
    assert list(book.to_dict()["sheets"][0]["row_dimensions"]["rows"]) == ["3"]


class Boom(Exception):
    pass


def test_to_dict_goes_through_json_loads(monkeypatch, api):
    api.add("S")
    seen = []

    def loads(text):
        seen.append(text)
        api.add("added from loads")  # every lock is released: no deadlock
        return "parsed"

    monkeypatch.setattr(json, "loads", loads)
    assert api.obj.to_dict() == "parsed"
    assert seen == ['{"sheets":[' + EMPTY_SHEET + "]}"]
    assert len(api.sheets) == 2

    def failing(text):
        raise Boom("from loads")

    monkeypatch.setattr(json, "loads", failing)
    with pytest.raises(Boom, match="from loads"):
        api.obj.to_dict()


def test_book_repr_and_class_rules():
    book = Book()
    assert repr(book) == "Book, sheets: 0"
    book.add_sheet("a")
    book.add_sheet("b")
    assert repr(book) == "Book, sheets: 2"
    with pytest.raises(TypeError):
        Book(1)
    with pytest.raises(TypeError):
        type("Sub", (Book,), {})
    with pytest.raises(AttributeError):
        book.anything = 1
    assert Book.__module__ == Service.__module__ == "tabulon"
    assert tabulon.Book is Book


def test_service_connection_is_kept_as_is():
    conn = object()
    assert Service(conn)._conn_db is conn
    assert Service(None)._conn_db is None
    assert Service(conn_db=conn)._conn_db is conn
    with pytest.raises(AttributeError):
        Service(conn)._conn_db = 1
    with pytest.raises(AttributeError):
        Service(conn).anything = 1  # the base class has no instance dictionary


@pytest.mark.parametrize("args, kwargs", [((), {}), ((1, 2), {}), ((), {"conn": 1}), ((1,), {"conn_db": 1})])
def test_service_constructor_arguments(args, kwargs):
    with pytest.raises(TypeError):
        Service(*args, **kwargs)
    with pytest.raises(TypeError):
        Report(*args, **kwargs)


def test_service_repr():
    assert repr(Service(None)) == "Service, sheets: 0"
    r = Report(None)
    r._add_sheet("x")
    assert repr(r) == "Report, sheets: 1"

    class Inner(Service):
        pass

    assert repr(Inner(None)) == "test_service_repr.<locals>.Inner, sheets: 0"


def test_base_hooks_raise_not_implemented():
    for svc in (Service(None), Report(None)):
        with pytest.raises(NotImplementedError, match=r"^Method 'summary_0' is not implemented$"):
            svc.summary_0([])
        with pytest.raises(NotImplementedError, match=r"^Method 'summary_0' is not implemented$"):
            svc.summary_0([1, "x"], month=3, anything=None)
        with pytest.raises(NotImplementedError, match=r"^Method 'summary_0' is not implemented$"):
            svc.summary_0(type("L", (list,), {})())
        with pytest.raises(NotImplementedError, match=r"^Method 'fmt_0' is not implemented$"):
            svc._fmt_0()
        with pytest.raises(NotImplementedError, match=r"^Method 'fmt_0' is not implemented$"):
            svc._fmt_0(sheet=1, value="x")


@pytest.mark.parametrize("call, param", [
    (lambda s: s.summary_0(()), "sheets"),
    (lambda s: s.summary_0(None), "sheets"),
    (lambda s: s.summary_0(sheets=[]), None),
    (lambda s: s.summary_0(), None),
    (lambda s: s.summary_0([], []), None),
    (lambda s: s._fmt_0(1), None),
    (lambda s: s._fmt_0([], x=1), None),
])
def test_hook_argument_errors(call, param):
    with pytest.raises(TypeError) as info:
        call(Report(None))
    if param:
        assert str(info.value).startswith(f"argument '{param}': ")


def test_subclass_hooks_and_state():
    class Monthly(Service):
        def __new__(cls, conn_db, month):
            self = super().__new__(cls, conn_db)
            self.month = month
            return self

        def __init__(self, conn_db, month):
            pass

        def summary_0(self, sheets, /, **kwargs):
            return [s.name for s in sheets], kwargs

        def _fmt_0(self, **kwargs):
            return self.month, kwargs

    m = Monthly("conn", 5)
    m._add_sheet("Jan")
    assert m.summary_0(m._sheets, total=True) == (["Jan"], {"total": True})
    assert m._fmt_0(a=1) == (5, {"a": 1})
    assert (m._conn_db, m.month) == ("conn", 5)
    assert isinstance(m, Service)

    class NeedsNew(Service):
        def __init__(self, conn_db, extra):
            pass

    with pytest.raises(TypeError):
        NeedsNew(None, 1)


def test_service_books_are_separate():
    a, b = Service(None), Report(None)
    a._add_sheet("A")
    assert b._sheets == [] and b.to_json() == '{"sheets":[]}'


def test_cycle_through_the_connection_is_collected():
    class Conn:
        pass

    for cls in (Service, Report):
        conn = Conn()
        svc = cls(conn)
        conn.service = svc
        probe = weakref.ref(conn)
        assert conn in gc.get_referents(svc)
        del conn, svc
        gc.collect()
        assert probe() is None, cls


def test_service_releases_its_connection():
    class Conn:
        pass

    conn = Conn()
    probe = weakref.ref(conn)
    svc = Service(conn)
    del conn
    assert probe() is not None
    del svc
    gc.collect()
    assert probe() is None


BOOK_SIGNATURES = {
    "add_sheet": "($self, name)", "copy_sheet": "($self, sheet)", "get_sheet_index": "($self, idx)",
    "get_sheet_name": "($self, name)", "to_json": "($self)", "to_dict": "($self)",
}
SERVICE_SIGNATURES = {
    "summary_0": "($self, sheets, /, **kwargs)", "_fmt_0": "($self, **kwargs)",
    "_add_sheet": "($self, name)", "_copy_sheet": "($self, sheet)", "_get_sheet_index": "($self, idx)",
    "_get_sheet_name": "($self, name)", "to_json": "($self)", "to_dict": "($self)",
}


@pytest.mark.parametrize("cls, method, signature",
                         [(Book, m, s) for m, s in BOOK_SIGNATURES.items()]
                         + [(Service, m, s) for m, s in SERVICE_SIGNATURES.items()])
def test_text_signatures(cls, method, signature):
    assert getattr(cls, method).__text_signature__ == signature
    assert getattr(cls, method).__doc__ is None


def test_constructor_signatures_and_properties():
    assert Book.__text_signature__ == "()"
    assert Service.__text_signature__ == "(conn_db)"
    assert Book.sheets.__doc__ is None
    assert Service._sheets.__doc__ is None and Service._conn_db.__doc__ is None
