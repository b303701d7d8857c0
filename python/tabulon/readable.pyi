"""Read-only snapshots of worksheets read on the Python side, and searches over them."""

import os
from collections.abc import Mapping, Sequence
from datetime import datetime
from typing import Any, Literal, Protocol, Self, SupportsIndex, TypeAlias, final

_Value: TypeAlias = str | bool | int | float | datetime | None

class _BinaryReader(Protocol):
    def read(self) -> bytes: ...

__all__ = [
    "Finder",
    "ReadableSheet",
    "ReadableCell",
    "find_cell_by_coords",
    "find_value_by_coords",
    "find_cell_by_regex",
    "find_cell_by_str",
    "find_cell_by_letter",
    "find_cells_by_regex",
    "find_cells_by_str",
    "find_cells_for_rows_by_regex",
    "find_cells_for_cols_by_regex",
    "find_cells_multi_regex",
    "find_cells_between_regex",
    "find_cells_range_rows",
    "find_cells_range_cols",
    "find_values_by_col_rows",
    "find_values_by_row_cols",
]

@final
class Finder:
    """Snapshots of worksheet sources, picked by position, name, name list or pattern.

    Each source is a dict (fields read by key) or any object (fields read as attributes)
    with ``name``, ``sheet_state``, ``merge_cells`` and ``cells``; each cell source has
    ``row``, ``column``, ``value``, ``formula`` and ``data_type``.
    """

    def __reduce_ex__(self, protocol: SupportsIndex, /) -> tuple[Any, ...]:
        """Pickle support: the object in tabulon's compact stored form (large blocks out of band from protocol 5)."""
    def __deepcopy__(self, memo: dict[int, Any], /) -> Self:
        """A copy sharing nothing with this object (through the stored form)."""
    def __new__(cls, sheets: list[Any]) -> Finder:
        """Snapshots of the sheet sources in `sheets`, copied natively (dicts or objects with the source fields)."""
    @classmethod
    def from_xlsx(
        cls,
        file: str | os.PathLike[str] | os.PathLike[bytes] | bytes | bytearray | memoryview | _BinaryReader,
        sheets: Sequence[str] | None = None,
    ) -> Finder:
        """Reads an .xlsx file natively, with the interpreter lock released: one snapshot
        per worksheet in workbook order (or the named ones, still in workbook order).
        Raises ValueError for a file that is not a valid .xlsx workbook, KeyError for a
        name the workbook lacks, FileNotFoundError for a missing path."""
    @property
    def sheets(self) -> list[ReadableSheet]:
        """The snapshots in order (a new list)."""
    @property
    def styles(self) -> dict[str, dict[str, Any]]:
        """For a workbook read by from_xlsx: each style id its cells use ("xf<N>") and each
        differential format ("dxf<N>") with the properties it sets beyond the workbook's
        default format, in the vocabulary of ``Book.to_xlsx(styles=...)``. Empty otherwise."""
    @property
    def defined_names(self) -> list[dict[str, Any]]:
        """The file's defined names as `{"name", "refers_to", "sheet", "hidden"}` dicts (none for sources)."""
    def get_sheet_index(self, idx: int) -> ReadableSheet | None:
        """The snapshot at position `idx` (0-based), or None."""
    def get_sheets_without_names(self, name_list: Sequence[str]) -> list[ReadableSheet]:
        """The snapshots whose names are not in `name_list`, in order."""
    def get_sheets_with_names(self, name_list: Sequence[str]) -> list[ReadableSheet]:
        """The snapshots whose names are in `name_list`, in order."""
    def find_sheet_by_name(self, name: str) -> ReadableSheet | None:
        """The snapshot named `name` (exact match), or None."""
    def find_sheet_by_regex(self, pattern: str) -> ReadableSheet | None:
        """The first snapshot whose name the Perl-style `pattern` finds, or None."""

@final
class ReadableSheet:
    """A read-only sheet snapshot; obtained from a Finder only."""

    def __reduce_ex__(self, protocol: SupportsIndex, /) -> tuple[Any, ...]:
        """Pickle support: the object in tabulon's compact stored form (large blocks out of band from protocol 5)."""
    def __deepcopy__(self, memo: dict[int, Any], /) -> Self:
        """A copy sharing nothing with this object (through the stored form)."""
    @property
    def name(self) -> str:
        """The sheet's name."""
    @property
    def max_row(self) -> int:
        """The largest row that holds a cell (0 for an empty sheet)."""
    @property
    def max_column(self) -> int:
        """The largest column that holds a cell (0 for an empty sheet)."""
    @property
    def cells(self) -> list[ReadableCell]:
        """Every cell in row, then column order (a new list)."""
    @property
    def merge_cells(self) -> list[tuple[int, int, int, int]]:
        """The merged ranges as `(start_row, end_row, start_col, end_col)`."""
    @property
    def sheet_state(self) -> str:
        """``"visible"``, ``"hidden"`` or ``"veryHidden"``."""
    @property
    def default_row_height(self) -> float:
        """The height of rows without one of their own, in points."""
    @property
    def default_column_width(self) -> float:
        """The width of columns without one of their own, in characters."""
    @property
    def freeze_panes(self) -> tuple[int, int] | None:
        """The first cell that scrolls, `(row, col)`, or None."""
    @property
    def split_panes(self) -> tuple[float, float] | None:
        """The split `(y, x)` in points, or None."""
    @property
    def autofilter(self) -> str | None:
        """The autofilter's range as `"A1:D20"`, or None."""
    @property
    def hyperlinks(self) -> list[dict[str, Any]]:
        """The hyperlinks as `{"row", "col", "target", "tooltip"}` dicts."""
    @property
    def images(self) -> list[dict[str, Any]]:
        """The images as `{"row", "col", "x_offset", "y_offset", "width", "height", "format", "data", "description"}`."""
    @property
    def conditional_formats(self) -> list[dict[str, Any]]:
        """The conditional formats' rule dicts, each with its `"range"`."""
    @property
    def data_validations(self) -> list[dict[str, Any]]:
        """The data validations' rule dicts, each with its `"range"`."""
    @property
    def tables(self) -> list[dict[str, Any]]:
        """The tables as dicts of `Sheet.add_table`'s keywords, each with its `"range"`."""
    @property
    def comments(self) -> list[dict[str, Any]]:
        """The comments as `{"row", "col", "text", "author"}` dicts."""
    def get_value_cell(self, row: int, col: int) -> str:
        """The value text of the cell at (`row`, `col`); an empty text when there is no cell."""
    def get_height_by_row(self, row_num: int) -> float:
        """Row `row_num`'s height in points (the sheet's default unless the file sets one)."""
    def get_hidden_by_row(self, row_num: int) -> bool:
        """Whether row `row_num` is hidden."""
    def get_width_by_column(self, col_num: int) -> float:
        """Column `col_num`'s width in characters (the sheet's default unless the file sets one)."""
    def get_hidden_by_column(self, col_num: int) -> bool:
        """Whether column `col_num` is hidden."""
    def get_cells_by_range(
        self,
        start_row: int | None = None,
        end_row: int | None = None,
        start_col: int | None = None,
        end_col: int | None = None,
    ) -> list[ReadableCell]:
        """The cells within the bounds (None: open on that side), in row, then column order."""
    def get_values_by_range(
        self,
        start_row: int | None = None,
        end_row: int | None = None,
        start_col: int | None = None,
        end_col: int | None = None,
    ) -> list[list[_Value]]:
        """The values within the bounds as rows of typed values (None for no cell), from the start
        bounds to the last row and column holding a cell; the counterpart of `write_rows`."""
    def to_arrow(
        self,
        header_row: int | None = 1,
        *,
        columns: Sequence[str | int] | None = None,
        dtypes: Mapping[str | int, str] | None = None,
        skip_rows: int = 0,
        n_rows: int | None = None,
    ) -> _ArrowTable:
        """The sheet's table as typed columns for `pyarrow.table`, `polars.DataFrame` and other
        readers of the Arrow PyCapsule interface, built natively without the interpreter lock."""
    def find_cell_by_regex(self, regex: str) -> ReadableCell | None:
        """The first cell whose value text contains `regex` as a literal substring, or None."""
    def find_cell_by_str(self, value: str) -> ReadableCell | None:
        """The first cell whose value text contains ``value`` (like find_cell_by_regex)."""
    def find_cell_by_coords(self, row: int, col: int) -> ReadableCell | None:
        """The cell at (`row`, `col`), or None."""
    def find_cell_by_letter(self, letter: str) -> ReadableCell | None:
        """The cell at the A1 reference `letter` (any case, `$` allowed), or None."""
    def find_cells_by_regex(self, regex: str) -> list[ReadableCell]:
        """Every cell whose value text contains `regex` as a literal substring."""
    def find_cells_by_str(self, value: str) -> list[ReadableCell]:
        """Every cell whose value text, trimmed, equals `value` trimmed."""
    def find_cells_for_rows_by_regex(self, regex: str, col_stop: int) -> list[ReadableCell]:
        """The cells containing `regex` among those in columns 1 to `col_stop`."""
    def find_cells_for_cols_by_regex(self, regex: str, row_stop: int) -> list[ReadableCell]:
        """The cells containing `regex` among those in rows 1 to `row_stop`."""
    def find_cells_multi_regex(self, before_regex: str, after_regex: str) -> list[ReadableCell]:
        """The marker cells: each cell containing `before_regex` that opens a band, and the next containing `after_regex` that closes it."""
    def find_cells_between_regex(self, before_regex: str, after_regex: str) -> list[ReadableCell]:
        """Every cell in the rows from the first `before_regex` marker to the `after_regex` marker after it."""
    def find_cells_range_rows(self, start_row: int, end_row: int) -> list[ReadableCell]:
        """Every cell in rows `start_row` to `end_row` (inclusive)."""
    def find_cells_range_cols(self, start_col: int, end_col: int) -> list[ReadableCell]:
        """Every cell in columns `start_col` to `end_col` (inclusive)."""
    def find_values_by_col_rows(self, col: int, rows: Sequence[int]) -> list[str]:
        """The value texts of the cells in column `col` whose row is in `rows`, in sheet order."""
    def find_values_by_row_cols(self, row: int, cols: Sequence[int]) -> list[str]:
        """The value texts of the cells in row `row` whose column is in `cols`, in sheet order."""
    def find_value_by_coords(self, row: int, col: int) -> str | None:
        """The value text of the cell at (`row`, `col`), or None when there is no cell."""

@final
class ReadableCell:
    """A read-only cell of a snapshot."""

    def __reduce_ex__(self, protocol: SupportsIndex, /) -> tuple[Any, ...]:
        """Pickle support: the object in tabulon's compact stored form (large blocks out of band from protocol 5)."""
    def __deepcopy__(self, memo: dict[int, Any], /) -> Self:
        """A copy sharing nothing with this object (through the stored form)."""
    @property
    def row(self) -> int:
        """The cell's row (1-based)."""
    @property
    def column(self) -> int:
        """The cell's column (1-based)."""
    @property
    def letter(self) -> str:
        """The cell's A1 reference, e.g. `"B3"`."""
    @property
    def value(self) -> str:
        """The value as text."""
    @property
    def formula(self) -> str | None:
        """The formula text (with its leading `=`), or None."""
    @property
    def style(self) -> str | None:
        """The cell's style id, or None."""
    @property
    def data_type(self) -> str:
        """The type code: `"s"` text, `"n"` number, `"b"` boolean, `"d"` date-time, `"e"` error, `"f"` formula, `""` empty."""
    @property
    def is_formula(self) -> bool:
        """Whether the cell has a formula."""
    @property
    def is_value_bool(self) -> bool:
        """Whether the value is a boolean."""
    @property
    def is_value_numeric(self) -> bool:
        """Whether the value is a float number."""
    @property
    def is_value_integer(self) -> bool:
        """Whether the value is an integer."""
    @property
    def is_value_datetime(self) -> bool:
        """Whether the value is a date-time."""
    @property
    def is_value_empty(self) -> bool:
        """Whether the cell has no value."""

def find_cell_by_coords(row: int, col: int, cells: Sequence[ReadableCell]) -> ReadableCell | None:
    """The first cell of `cells` at (`row`, `col`), or None."""
def find_value_by_coords(row: int, col: int, cells: Sequence[ReadableCell]) -> str | None:
    """The value text of the first cell of `cells` at (`row`, `col`), or None."""
def find_cell_by_regex(regex: str, cells: Sequence[ReadableCell]) -> ReadableCell | None:
    """The first cell of `cells` whose value text contains `regex` as a literal substring, or None."""
def find_cell_by_str(value: str, cells: Sequence[ReadableCell]) -> ReadableCell | None:
    """The first cell whose value text, trimmed, equals ``value`` trimmed."""
def find_cell_by_letter(letter: str, cells: Sequence[ReadableCell]) -> ReadableCell | None:
    """The first cell of `cells` at the A1 reference `letter`, or None."""
def find_cells_by_regex(regex: str, cells: Sequence[ReadableCell]) -> list[ReadableCell]:
    """The cells of `cells` whose value text contains `regex` as a literal substring."""
def find_cells_by_str(value: str, cells: Sequence[ReadableCell]) -> list[ReadableCell]:
    """The cells of `cells` whose value text, trimmed, equals `value` trimmed."""
def find_cells_for_rows_by_regex(regex: str, col_stop: int, cells: Sequence[ReadableCell]) -> list[ReadableCell]:
    """The cells of `cells` containing `regex` among those in columns 1 to `col_stop`."""
def find_cells_for_cols_by_regex(regex: str, row_stop: int, cells: Sequence[ReadableCell]) -> list[ReadableCell]:
    """The cells of `cells` containing `regex` among those in rows 1 to `row_stop`."""
def find_cells_multi_regex(before_regex: str, after_regex: str, cells: Sequence[ReadableCell]) -> list[ReadableCell]:
    """The marker cells of `cells`: each opening `before_regex` cell and the `after_regex` cell that closes it."""
def find_cells_between_regex(before_regex: str, after_regex: str, cells: Sequence[ReadableCell]) -> list[ReadableCell]:
    """The cells of `cells` in the rows from the first `before_regex` marker to the `after_regex` marker after it."""
def find_cells_range_rows(start_row: int, end_row: int, cells: Sequence[ReadableCell]) -> list[ReadableCell]:
    """The cells of `cells` in rows `start_row` to `end_row` (inclusive)."""
def find_cells_range_cols(start_col: int, end_col: int, cells: Sequence[ReadableCell]) -> list[ReadableCell]:
    """The cells of `cells` in columns `start_col` to `end_col` (inclusive)."""
def find_values_by_col_rows(col: int, rows: Sequence[int], cells: Sequence[ReadableCell]) -> list[str]:
    """The value texts of the cells of `cells` in column `col` whose row is in `rows`."""
def find_values_by_row_cols(row: int, cols: Sequence[int], cells: Sequence[ReadableCell]) -> list[str]:
    """The value texts of the cells of `cells` in row `row` whose column is in `cols`."""

# Private: the native search behind ``tabulon grep`` (not in __all__).
def _grep_file(
    file: str | os.PathLike[str] | os.PathLike[bytes] | bytes | bytearray | memoryview | _BinaryReader | None,
    pattern: str,
    fixed: bool = False,
    ignore_case: bool = False,
    whole: bool = False,
    formulas: bool = False,
    sheet: str | None = None,
    report: Literal["cells", "count", "any"] = "cells",
) -> list[tuple[str, str, str, str | None]] | int | bool | None: ...

@final
class _ArrowTable:
    """Typed columns read from a sheet; exported through the Arrow PyCapsule interface."""

    def __arrow_c_schema__(self) -> object: ...
    def __arrow_c_stream__(self, requested_schema: object | None = None) -> object: ...
