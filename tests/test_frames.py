"""Frames in and out through the Arrow PyCapsule interface: ReadableSheet.to_arrow and
Sheet.write_frame, checked with pyarrow, polars and pandas (each skipped where it has no
wheel, as polars on the free-threaded build)."""

import ctypes
import gc
import io
from datetime import date, datetime, timedelta, timezone
from decimal import Decimal

import pytest

import tabulon
from tabulon.readable import Finder, _ArrowTable

pa = pytest.importorskip("pyarrow")


def file_sheet(book, index=0):
    out = io.BytesIO()
    book.to_xlsx(out)
    return Finder.from_xlsx(out.getvalue()).sheets[index]


def sheet_of(rows, start_row=1, start_col=1):
    book = tabulon.Book()
    book.add_sheet("S").write_rows(rows, start_row=start_row, start_col=start_col)
    return file_sheet(book)


def round_trip(frame, **read):
    book = tabulon.Book()
    book.add_sheet("S").write_frame(frame)
    return pa.table(file_sheet(book).to_arrow(**read))


# --- reading: inference, names, options ---------------------------------------------------

D1, D2 = datetime(2024, 3, 5, 14, 7, 30, 250000), datetime(1999, 12, 31)

# (cells below the header, Arrow type, values read)
INFERENCE = [
    pytest.param([1, None, -3], pa.int64(), [1, None, -3], id="integers"),
    pytest.param([1, 5_000_000_000, 2**53], pa.int64(), [1, 5_000_000_000, 2**53], id="wide integers"),
    pytest.param([1, 2.5], pa.float64(), [1.0, 2.5], id="integers and fractions"),
    pytest.param([2.0**60, 1], pa.float64(), [2.0**60, 1.0], id="whole beyond 2**53"),
    pytest.param([True, None, False], pa.bool_(), [True, None, False], id="booleans"),
    pytest.param([D1, D2], pa.timestamp("ms"), [D1, D2], id="date-times"),
    pytest.param(["a", None, "b"], pa.string(), ["a", None, "b"], id="texts"),
    pytest.param(["a", 1, 2.5, True], pa.string(), ["a", "1", "2.5", "true"], id="mixed as value texts"),
    pytest.param([1, True], pa.string(), ["1", "true"], id="numbers and booleans"),
    pytest.param([D2, 1], pa.string(), ["1999-12-31 00:00:00", "1"], id="date-times and numbers"),
    pytest.param([None, None], pa.null(), [None, None], id="no cell"),
]


@pytest.mark.parametrize(("cells", "arrow_type", "values"), INFERENCE)
def test_column_types_are_inferred_from_the_cells(cells, arrow_type, values):
    rows = [["h", "last"]] + [[c, "x"] for c in cells]
    table = pa.table(sheet_of(rows).to_arrow())
    assert table.schema.field("h").type == arrow_type
    assert table.column("h").to_pylist() == values
    assert table.num_rows == len(cells)


@pytest.mark.parametrize(("header", "kwargs", "names"), [
    (["a", "a", None, "a_1", "B"], {}, ["a", "a_1", "C", "a_1_1", "B"]),
    (["x", "", "y"], {}, ["x", "B", "y"]),
    (["x", "y", "z"], {"header_row": None}, ["A", "B", "C"]),
])
def test_header_names_are_unique_and_empty_ones_take_the_letter(header, kwargs, names):
    table = pa.table(sheet_of([header, [1] * len(header)]).to_arrow(**kwargs))
    assert table.column_names == names
    assert table.num_rows == (2 if kwargs.get("header_row", 1) is None else 1)


def test_header_row_skip_rows_and_n_rows_pick_the_data():
    rows = [["title"], [], ["n", "t"], ["unit", "unit"], [1, "a"], [2, "b"], [], [4, "d"], []]
    sheet = sheet_of(rows)
    assert pa.table(sheet.to_arrow(3, skip_rows=1)).to_pydict() == {"n": [1, 2, None, 4], "t": ["a", "b", None, "d"]}
    assert pa.table(sheet.to_arrow(3, skip_rows=1, n_rows=2)).to_pydict() == {"n": [1, 2], "t": ["a", "b"]}
    assert pa.table(sheet.to_arrow(3, n_rows=0)).num_rows == 0
    assert pa.table(sheet.to_arrow(3, skip_rows=100)).num_rows == 0


def test_columns_are_picked_by_name_letter_or_number_in_the_order_given():
    sheet = sheet_of([["id", "name", "B"], [1, "a", 2.5]], start_col=2)
    table = pa.table(sheet.to_arrow(columns=["name", 2, "D", "F"]))
    # "B" is a header, so it names that column rather than the letter; F lies beyond the data
    assert table.column_names == ["name", "id", "B", "F"]
    assert table.to_pylist() == [{"name": "a", "id": 1, "B": 2.5, "F": None}]


def test_dtypes_override_inference_by_name_or_letter():
    sheet = sheet_of([["n", "m", "t"], [1, 2, D2], [3, None, D1]])
    table = pa.table(sheet.to_arrow(dtypes={"n": "float64", "B": "string", "t": "string"}))
    assert table.schema.types == [pa.float64(), pa.string(), pa.string()]
    assert table.to_pydict() == {"n": [1.0, 3.0], "m": ["2", None],
                                 "t": ["1999-12-31 00:00:00", "2024-03-05 14:07:30.250"]}
    sheet = sheet_of([["n", "x"], [5_000_000_000, 2.0], [True, 3]])
    assert pa.table(sheet.to_arrow(dtypes={"x": "int64"})).column("x").type == pa.int64()


@pytest.mark.parametrize(("kwargs", "error", "message"), [
    ({"dtypes": {"n": "int64"}}, ValueError, r"column 'n': cell A3 holds 'x', which is not int64"),
    ({"dtypes": {"n": "bool"}}, ValueError, r"cell A2 holds '1', which is not bool"),
    ({"dtypes": {"n": "decimal"}}, ValueError, "argument 'dtypes': unknown type 'decimal'"),
    ({"dtypes": {"nope": "int64"}}, ValueError, "argument 'dtypes': no column named 'nope'"),
    ({"dtypes": {"n": 1}}, TypeError, "argument 'dtypes'"),
    ({"dtypes": [("n", "int64")]}, TypeError, "argument 'dtypes': expected a dict"),
    ({"dtypes": {"B": "int64"}, "columns": ["n"]}, ValueError, "not among the columns read"),
    ({"columns": ["n", "A"]}, ValueError, "argument 'columns': column A is selected twice"),
    ({"columns": "n"}, TypeError, "argument 'columns'"),
    ({"columns": [0]}, ValueError, "argument 'columns': column numbers start at 1"),
    ({"columns": [1.5]}, TypeError, "argument 'columns'"),
    ({"header_row": -1}, OverflowError, "header_row"),
    ({"n_rows": "2"}, TypeError, "n_rows"),
])
def test_bad_reading_options_are_refused(kwargs, error, message):
    sheet = sheet_of([["n", "m"], [1, 2], ["x", 3]])
    with pytest.raises(error, match=message):
        sheet.to_arrow(**kwargs)


def test_options_after_header_row_are_keyword_only():
    sheet = sheet_of([["n"], [1]])
    with pytest.raises(TypeError, match="takes from 0 to 1 positional arguments but 2 were given"):
        sheet.to_arrow(1, ["n"])


# --- the PyCapsule interface -------------------------------------------------------------

def capsule_pointer(capsule, name):
    get = ctypes.pythonapi.PyCapsule_GetPointer
    get.restype, get.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    return get(capsule, name)


def release_of(capsule, name, slot):
    """The release callback of the structure in the capsule (null once it was moved out)."""
    return ctypes.cast(capsule_pointer(capsule, name), ctypes.POINTER(ctypes.c_void_p))[slot]


def test_capsules_carry_the_interface_names_and_are_moved_out_once():
    table = sheet_of([["n", "t"], [1, "a"]]).to_arrow()
    assert isinstance(table, _ArrowTable) and repr(table) == "_ArrowTable (1 rows, 2 columns)"
    schema_capsule = table.__arrow_c_schema__()
    stream_capsule = table.__arrow_c_stream__()
    assert release_of(schema_capsule, b"arrow_schema", 7) and release_of(stream_capsule, b"arrow_array_stream", 3)
    assert pa.schema(table).names == ["n", "t"]

    reader = pa.RecordBatchReader._import_from_c_capsule(stream_capsule)
    assert release_of(stream_capsule, b"arrow_array_stream", 3) is None  # moved: the capsule no longer owns it
    with pytest.raises(Exception):
        pa.RecordBatchReader._import_from_c_capsule(stream_capsule)
    assert reader.read_all().to_pydict() == {"n": [1], "t": ["a"]}
    # A stream gives its batches once: read again, it is at its end.
    assert reader.read_next_batch is not None
    with pytest.raises(StopIteration):
        reader.read_next_batch()
    del schema_capsule  # never consumed: its destructor releases it


def test_exports_share_the_columns_and_outlive_the_object():
    table = sheet_of([["t"]] + [[f"text {i}"] for i in range(5000)]).to_arrow()
    first, second = pa.table(table), pa.table(table)
    del table
    gc.collect()
    assert first.equals(second)
    assert first.column("t")[4999].as_py() == "text 4999"


def test_a_requested_schema_is_accepted_and_the_types_kept():
    table = sheet_of([["n"], [1]]).to_arrow()
    requested = pa.schema([("n", pa.float64())]).__arrow_c_schema__()
    reader = pa.RecordBatchReader._import_from_c_capsule(table.__arrow_c_stream__(requested))
    assert reader.schema.field("n").type == pa.int64()


# --- writing -------------------------------------------------------------------------------

def test_types_map_as_write_rows_maps_python_values():
    frame = pa.table({
        "i32": pa.array([2**31 - 1, None], pa.int32()),
        "i64": pa.array([2**40, -5], pa.int64()),
        "u64": pa.array([2**64 - 1, 7], pa.uint64()),
        "f": pa.array([0.5, float("inf")], pa.float32()),
        "b": [True, False],
        "s": ["123", "TRUE"],
        "ts": pa.array([datetime(2024, 1, 2, 3, 4, 5, 6000), None], pa.timestamp("us")),
        "tz": pa.array([datetime(2024, 1, 2, 12, tzinfo=timezone(timedelta(hours=2))), None],
                       pa.timestamp("s", tz="+02:00")),
        "d": pa.array([date(2020, 2, 29), date(1900, 3, 1)], pa.date32()),
        "dur": pa.array([timedelta(hours=6), None], pa.duration("s")),
        "dec": pa.array([Decimal("12.50"), Decimal("-0.01")], pa.decimal128(6, 2)),
        "cat": pa.array(["x", "y"]).dictionary_encode(),
        "none": pa.nulls(2),
    })
    book = tabulon.Book()
    sheet = book.add_sheet("S")
    sheet.write_frame(frame)
    assert sheet.get_values_by_range(start_row=2) == [
        [2**31 - 1, 2.0**40, 2.0**64, 0.5, True, "123", datetime(2024, 1, 2, 3, 4, 5, 6000),
         datetime(2024, 1, 2, 10), datetime(2020, 2, 29), 0.25, 12.5, "x"],
        [None, -5, 7, float("inf"), False, "TRUE", None, None, datetime(1900, 3, 1), None, -0.01, "y"],
    ]
    assert sheet.get_values_by_range(end_row=1) == [frame.column_names]


def test_offsets_and_every_string_layout_are_read():
    texts = ["short", None, "a text longer than twelve bytes", "", "ü" * 20, "x"]
    frame = pa.table({
        "utf8": pa.array(texts, pa.string()),
        "large": pa.array(texts, pa.large_string()),
        "view": pa.array(texts, pa.string_view()),
        "dict": pa.array(texts).dictionary_encode(),
        "bits": pa.array([True, None, False, True, False, True]),
        "n": pa.array([1, 2, None, 4, 5, 6], pa.int16()),
    })
    for offset, length in [(0, 6), (1, 4), (5, 1)]:
        part = frame.slice(offset, length)
        sheet = tabulon.Book().add_sheet("S")
        sheet.write_frame(part, header=False)
        rows = [list(row.values()) for row in part.to_pylist()]
        assert sheet.get_values_by_range() == rows
        assert len(sheet.cells) == sum(v is not None for row in rows for v in row)


@pytest.mark.parametrize(("column", "message"), [
    (pa.array([b"x"], pa.binary()), "type 'z' has no cell equivalent \\(binary data\\)"),
    (pa.array([[1]]), "type '\\+l' has no cell equivalent \\(nested values\\)"),
    (pa.array([{"a": 1}]), "nested values"),
    (pa.array([Decimal("1")], pa.decimal256(40, 2)), "decimals wider than 128 bits"),
    (pa.array([pa.MonthDayNano((1, 2, 3))], pa.month_day_nano_interval()), "calendar intervals"),
])
def test_types_without_a_cell_equivalent_are_refused_and_nothing_is_written(column, message):
    book = tabulon.Book()
    sheet = book.add_sheet("S")
    sheet.cell(1, 1, "kept")
    with pytest.raises(TypeError, match=f"argument 'frame': column 'bad': .*{message}"):
        sheet.write_frame(pa.table({"good": [1], "bad": column}))
    assert sheet.get_values_by_range() == [["kept"]]


def test_a_timestamp_whose_year_cannot_be_held_is_refused_and_nothing_is_written():
    sheet = tabulon.Book().add_sheet("S")
    sheet.cell(1, 1, "kept")
    far = pa.array([0, 2**62], pa.timestamp("s"))  # the second lies some 10^11 years out
    with pytest.raises(ValueError, match="argument 'frame': column 'when': cell B3 would hold a date-time whose year"):
        sheet.write_frame(pa.table({"n": [1, 2], "when": far}))
    assert sheet.get_values_by_range() == [["kept"]]


def test_placement_header_and_positions_past_the_limits():
    book = tabulon.Book()
    sheet = book.add_sheet("S")
    sheet.write_frame(pa.table({"a": [1, 2], "b": ["x", None]}), 3, 2, header=False)
    assert sheet.get_values_by_range() == [[None] * 3, [None] * 3, [None, 1, "x"], [None, 2, None]]
    for args, kwargs in [((1, 65535), {}), ((2**32 - 2,), {}), ((1, 65535), {"header": False})]:
        with pytest.raises(OverflowError, match="argument 'frame'"):
            sheet.write_frame(pa.table({"a": [1, 2], "b": [3, 4]}), *args, **kwargs)
    assert len(sheet.cells) == 3


def test_only_arrow_sources_are_taken():
    sheet = tabulon.Book().add_sheet("S")
    with pytest.raises(TypeError, match="argument 'frame': expected an object with __arrow_c_stream__"):
        sheet.write_frame([[1, 2]])

    class ArrayOnly:  # a record batch offered through __arrow_c_array__ alone
        def __init__(self, batch):
            self.batch = batch

        def __arrow_c_array__(self, requested_schema=None):
            return self.batch.__arrow_c_array__()

    sheet.write_frame(ArrayOnly(pa.record_batch({"a": [1, 2]})), header=False)
    sheet.write_frame(ArrayOnly(pa.array(["p", "q"])), 1, 2, header=False)
    assert sheet.get_values_by_range() == [[1, "p"], [2, "q"]]

    class Broken:
        def __arrow_c_stream__(self, requested_schema=None):
            return "not a capsule"

    with pytest.raises(TypeError, match="PyCapsule named 'arrow_array_stream'"):
        sheet.write_frame(Broken())


def test_a_stream_that_fails_midway_writes_nothing():
    def batches():
        yield pa.record_batch({"a": [1]})
        raise RuntimeError("source failed")

    reader = pa.RecordBatchReader.from_batches(pa.schema([("a", pa.int64())]), batches())
    sheet = tabulon.Book().add_sheet("S")
    with pytest.raises(ValueError, match="argument 'frame': the frame's stream failed"):
        sheet.write_frame(reader)
    assert sheet.cells == []


# --- round trips --------------------------------------------------------------------------

def typed_columns(rows):
    return {
        "int": pa.array([i * 1_000_003 - 50 if i % 7 else None for i in range(rows)], pa.int64()),
        "float": pa.array([i / 8 + 0.1 if i % 5 else None for i in range(rows)], pa.float64()),
        "bool": pa.array([bool(i % 3) if i % 4 else None for i in range(rows)]),
        "when": pa.array([datetime(2000, 1, 1) + timedelta(minutes=17 * i, milliseconds=i) if i % 6 else None
                          for i in range(rows)], pa.timestamp("ms")),
        "text": pa.array([f"row {i} é" if i % 9 else None for i in range(rows)]),
        "digits": pa.array([str(i) for i in range(rows)]),
        "empty text": pa.array(["" if i % 2 else "x" for i in range(rows)]),
    }


def test_pyarrow_round_trip():
    frame = pa.table(typed_columns(300))
    assert round_trip(frame).equals(frame)


def test_wide_and_empty_frames_round_trip():
    wide = pa.table({f"c{i}": [i, i + 1] for i in range(400)})
    assert round_trip(wide).equals(wide)
    empty = pa.table({"a": pa.array([], pa.int64()), "b": pa.array([], pa.string())})
    back = round_trip(empty)
    assert back.column_names == ["a", "b"] and back.num_rows == 0


def test_polars_round_trip():
    pl = pytest.importorskip("polars")
    frame = pl.DataFrame(typed_columns(200))
    frame = frame.with_columns(pl.col("text").cast(pl.Categorical).alias("category"))
    book = tabulon.Book()
    book.add_sheet("S").write_frame(frame)
    back = pl.DataFrame(file_sheet(book).to_arrow())
    assert back.equals(frame.with_columns(pl.col("category").cast(pl.String)))
    assert back.schema["when"] == pl.Datetime("ms")


def test_pandas_round_trip_and_index():
    pd = pytest.importorskip("pandas")
    frame = pd.DataFrame(typed_columns(100)).astype({"int": "Int64", "bool": "boolean", "when": "datetime64[ms]"})
    book = tabulon.Book()
    book.add_sheet("S").write_frame(frame)
    back = pa.table(file_sheet(book).to_arrow()).to_pandas(types_mapper=pd.ArrowDtype)
    expected = pa.Table.from_pandas(frame, preserve_index=False).to_pandas(types_mapper=pd.ArrowDtype)
    pd.testing.assert_frame_equal(back, expected, check_dtype=False)

    indexed = pd.DataFrame({"v": [1.5, 2.5]}, index=pd.Index(["a", "b"], name="key"))
    for keep, header in [(True, ["key", "v"]), (False, ["v"])]:
        sheet = tabulon.Book().add_sheet("S")
        sheet.write_frame(pa.Table.from_pandas(indexed), index=keep)
        assert sheet.get_values_by_range(end_row=1) == [header]
        assert sheet.get_values_by_range(start_row=2)[0][-1] == 1.5
