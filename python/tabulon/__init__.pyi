"""Fast in-memory spreadsheet workbooks for report code: build, export as JSON, search."""

from datetime import datetime
import os
from collections.abc import Iterable, Mapping
from typing import Any, Final, Literal, Protocol, Self, SupportsFloat, SupportsIndex, TypeAlias, final

from typing_extensions import disjoint_base

from . import readable as readable

# An item of Sheet.write_rows / Sheet.append (NumPy's boolean scalar is accepted too).
_RowItem: TypeAlias = str | bool | int | float | datetime | None
_Value: TypeAlias = str | bool | int | float | datetime | None

class _ArrowStreamSource(Protocol):
    def __arrow_c_stream__(self, requested_schema: object | None = None) -> object: ...

class _ArrowArraySource(Protocol):
    def __arrow_c_array__(self, requested_schema: object | None = None) -> tuple[object, object]: ...

__all__ = [
    "__version__",
    "Service",
    "Book",
    "Sheet",
    "Cell",
    "Comment",
    "version",
    "column_number_to_letter",
    "get_letter_coordinate",
    "DEFAULT_ROW_HEIGHT",
    "DEFAULT_COLUMN_WIDTH",
    "readable",
]

__version__: Final[str]
"""The package version, e.g. `"0.7.2"`."""
DEFAULT_ROW_HEIGHT: Final[float]
"""The height in points of a row whose height was not set."""
DEFAULT_COLUMN_WIDTH: Final[float]
"""The width in character units of a column whose width was not set."""

class _BinaryWriter(Protocol):
    def write(self, data: bytes, /) -> Any: ...

class _BinaryReader(Protocol):
    def read(self) -> bytes: ...

# Format properties of one style id: bold, italic, underline, wrap (bool); font_name,
# num_format (str); font_size (number); font_color, bg_color, border_color ("#RRGGBB");
# align ("left" | "center" | "right"); valign ("top" | "center" | "bottom");
# border ("thin" | "medium" | "thick").
_StyleProperties = Mapping[str, Any]

class PanicException(BaseException):
    """Raised when the extension hits an internal fault it cannot report otherwise."""

@disjoint_base
class Service:
    """Base class of report generators.

    A subclass is constructed with a database connection object, which the service keeps
    (``_conn_db``) but never uses itself, and owns one book of its own, filled through the
    underscore methods and exported with ``to_json``/``to_dict``. Subclasses implement
    the hooks ``summary_0`` and ``_fmt_0``.
    """

    def __new__(cls, conn_db: Any) -> Self:
        """A service owning a new empty book; `conn_db` is kept as `_conn_db`."""
    @property
    def _conn_db(self) -> Any:
        """The database connection object the service was constructed with."""
    @property
    def _sheets(self) -> list[Sheet]:
        """The service's sheets in order (a new list of live handles)."""
    def summary_0(self, sheets: list[Any], /, **kwargs: Any) -> Any:
        """Hook for a subclass: builds the summary from `sheets`; here it raises NotImplementedError."""
    def _fmt_0(self, **kwargs: Any) -> Any:
        """Hook for a subclass: formats the report; here it raises NotImplementedError."""
    def _add_sheet(self, name: str) -> Sheet:
        """Appends an empty sheet named `name` to the service's book and returns it."""
    def _copy_sheet(self, sheet: Sheet) -> Sheet:
        """Appends a copy of `sheet` (of any book), named "Sheet N", and returns it."""
    def _get_sheet_index(self, idx: int) -> Sheet | None:
        """The sheet at position `idx` (0-based), or None."""
    def _get_sheet_name(self, name: str) -> Sheet | None:
        """The sheet named `name` (exact match), or None."""
    def to_json(self) -> str:
        """The service's book as compact JSON text (byte-exact, sheets in order)."""
    def to_dict(self) -> dict[str, Any]:
        """The service's book as Python data: what `json.loads(to_json())` gives."""
    def to_xlsx(
        self,
        file: str | os.PathLike[str] | os.PathLike[bytes] | bytes | _BinaryWriter,
        styles: Mapping[str, _StyleProperties] | None = None,
    ) -> None:
        """Writes the service's book as an .xlsx file to a path or a binary file object; `styles` maps style ids to formats."""

@final
class Book:
    """An ordered list of sheets, exported as compact JSON text or as Python data."""

    def __reduce_ex__(self, protocol: SupportsIndex, /) -> tuple[Any, ...]:
        """Pickle support: the object in tabulon's compact stored form (large blocks out of band from protocol 5)."""
    def __deepcopy__(self, memo: dict[int, Any], /) -> Self:
        """A copy sharing nothing with this object (through the stored form)."""
    def __new__(cls) -> Book:
        """A new book without sheets."""
    @classmethod
    def from_xlsx(
        cls,
        file: str | os.PathLike[str] | os.PathLike[bytes] | bytes | bytearray | memoryview | _BinaryReader,
    ) -> Book:
        """Opens an .xlsx file as a writable book, with the interpreter lock released: its
        worksheets in order with names, states, cells (values, formulas, style ids "xf<N>"),
        merges, dimensions, comments, objects and defined names. The book keeps the file, so
        that saving it again can keep what the book does not hold. Raises ValueError for a
        file that is not a valid .xlsx workbook, FileNotFoundError for a missing path."""
    @property
    def sheets(self) -> list[Sheet]:
        """The sheets in order (a new list of live handles)."""
    @property
    def styles(self) -> dict[str, dict[str, Any]]:
        """For a book opened by from_xlsx: each style id its cells use ("xf<N>") and each
        differential format ("dxf<N>") with the properties it sets, as ``Finder.styles``
        gives them. Empty for any other book."""
    def add_sheet(self, name: str) -> Sheet:
        """Appends an empty sheet named `name` and returns it."""
    def copy_sheet(self, sheet: Sheet) -> Sheet:
        """Appends a copy of `sheet` (of any book), named "Sheet N", and returns it."""
    def get_sheet_index(self, idx: int) -> Sheet | None:
        """The sheet at position `idx` (0-based), or None."""
    def get_sheet_name(self, name: str) -> Sheet | None:
        """The sheet named `name` (exact match), or None."""
    def to_json(self) -> str:
        """The book as compact JSON text (byte-exact, sheets in order)."""
    def to_dict(self) -> dict[str, Any]:
        """The book as Python data: what `json.loads(to_json())` gives."""
    def to_xlsx(
        self,
        file: str | os.PathLike[str] | os.PathLike[bytes] | bytes | _BinaryWriter,
        styles: Mapping[str, _StyleProperties] | None = None,
        *,
        on_loss: Literal["keep", "raise"] = "keep",
    ) -> None:
        """Writes the book as an .xlsx file to a path or a binary file object; `styles` maps style ids to formats.

        A book opened with `Book.from_xlsx` is saved into its file's package, keeping what
        the book does not model; `on_loss="raise"` refuses (ValueError naming the part)
        where a kept part can no longer be kept consistent with the book's edits."""
    def define_name(self, name: str, refers_to: str, sheet: str | None = None) -> None:
        """Defines a name for a formula or range, for the book or (with `sheet`) for one sheet."""
    @property
    def defined_names(self) -> list[dict[str, Any]]:
        """The defined names as `{"name", "refers_to", "sheet", "hidden"}` dicts."""

@final
class Sheet:
    """A writable worksheet of a Book or Service; every handle on it sees every edit."""

    def __reduce_ex__(self, protocol: SupportsIndex, /) -> tuple[Any, ...]:
        """Pickle support: the object in tabulon's compact stored form (large blocks out of band from protocol 5)."""
    def __deepcopy__(self, memo: dict[int, Any], /) -> Self:
        """A copy sharing nothing with this object (through the stored form)."""
    @property
    def name(self) -> str:
        """The sheet's name; assigning renames the sheet."""
    @name.setter
    def name(self, name: str) -> None: ...
    @property
    def max_row(self) -> int:
        """The largest row that holds a cell (0 for an empty sheet)."""
    @property
    def max_column(self) -> int:
        """The largest column that holds a cell (0 for an empty sheet)."""
    @property
    def cells(self) -> list[Cell]:
        """Every cell in row, then column order (a new list of live handles)."""
    @property
    def merge_cells(self) -> list[tuple[int, int, int, int]]:
        """The merged ranges as `(start_row, end_row, start_col, end_col)`, in the order added."""
    @property
    def comments(self) -> list[Comment]:
        """The comments in the order added (live handles)."""
    @property
    def freeze_panes(self) -> tuple[int, int] | None:
        """The first cell that scrolls, `(row, col)`, or None when nothing is frozen."""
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
        """The images as dicts of `add_image`'s keywords, with `width`, `height`, `format` and `data`."""
    @property
    def conditional_formats(self) -> list[dict[str, Any]]:
        """The conditional formats' rule dicts, each with its `"range"`."""
    @property
    def data_validations(self) -> list[dict[str, Any]]:
        """The data validations' rule dicts, each with its `"range"`."""
    @property
    def tables(self) -> list[dict[str, Any]]:
        """The tables as dicts of `add_table`'s keywords, each with its `"range"`."""
    def add_merge_cells(self, start_row: int, end_row: int, start_col: int, end_col: int) -> None:
        """Merges a range (1-based bounds; reversed bounds are normalised)."""
    def add_comment(self, row: int, col: int, text: str, author: str) -> None:
        """Adds a comment by `author` on the cell at (`row`, `col`)."""
    def cell(self, row: int, col: int, value: str | None = None) -> Cell:
        """The cell at (`row`, `col`), created when missing; a `value` text is parsed into a typed value."""
    def get_value_cell(self, row: int, col: int) -> str:
        """The value text of the cell at (`row`, `col`); an empty text when there is no cell."""
    def write_rows(
        self, rows: Iterable[Iterable[_RowItem]], start_row: SupportsIndex = 1, start_col: SupportsIndex = 1
    ) -> None:
        """Writes rows of Python values from (`start_row`, `start_col`) on, all or nothing."""
    def append(self, values: Iterable[_RowItem]) -> None:
        """Writes one row of Python values below the last row (`max_row` + 1)."""
    def write_frame(
        self,
        frame: _ArrowStreamSource | _ArrowArraySource,
        start_row: SupportsIndex = 1,
        start_col: SupportsIndex = 1,
        *,
        header: bool = True,
        index: bool = False,
    ) -> None:
        """Writes the columns of any Arrow stream or array (a pyarrow, polars or pandas frame)
        from (`start_row`, `start_col`) on, the column names first when `header`; all or nothing."""
    def delete_cols(self, idx: int, amount: int) -> None:
        """Deletes `amount` columns from column `idx` on, moving the cells to their right, and the report objects, left."""
    def delete_rows(self, idx: int, amount: int) -> None:
        """Deletes `amount` rows from row `idx` on, moving the cells below them, and the report objects, up."""
    def set_height_row(self, row_num: int, val: SupportsFloat | SupportsIndex) -> None:
        """Sets row `row_num`'s height in points."""
    def set_hidden_row(self, row_num: int, val: bool) -> None:
        """Hides or shows row `row_num`."""
    def set_width_column(self, col_num: int, val: SupportsFloat | SupportsIndex) -> None:
        """Sets column `col_num`'s width in character units."""
    def set_hidden_column(self, col_num: int, val: bool) -> None:
        """Hides or shows column `col_num`."""
    def autofit(self, min_width: SupportsFloat | SupportsIndex = 0, max_width: SupportsFloat | SupportsIndex = 255) -> None:
        """Sets each column's width to fit the widest value its cells show (number formats,
        font sizes and wrapping of the styles given to to_xlsx applied when writing), within
        [min_width, max_width]; a width set afterwards is kept."""
    def get_height_by_row(self, row_num: int) -> float:
        """Row `row_num`'s height in points (the sheet's default unless set)."""
    def get_hidden_by_row(self, row_num: int) -> bool:
        """Whether row `row_num` is hidden."""
    def get_width_by_column(self, col_num: int) -> float:
        """Column `col_num`'s width in character units (the sheet's default unless set)."""
    def get_hidden_by_column(self, col_num: int) -> bool:
        """Whether column `col_num` is hidden."""
    def get_cells_by_range(
        self,
        start_row: int | None = None,
        end_row: int | None = None,
        start_col: int | None = None,
        end_col: int | None = None,
    ) -> list[Cell]:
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
    def find_cell_by_regex(self, regex: str) -> Cell | None:
        """The first cell whose value text contains `regex` as a literal substring, or None."""
    def find_cell_by_str(self, value: str) -> Cell | None:
        """The first cell whose value text contains `value` (as find_cell_by_regex), or None."""
    def find_cell_by_letter(self, letter: str) -> Cell | None:
        """The cell at the A1 reference `letter` (any case, `$` allowed), or None."""
    def find_cells_by_regex(self, regex: str) -> list[Cell]:
        """Every cell whose value text contains `regex` as a literal substring."""
    def find_cells_by_str(self, value: str) -> list[Cell]:
        """Every cell whose value text, trimmed, equals `value` trimmed."""
    def find_cells_for_rows_by_regex(self, regex: str, col_stop: int) -> list[Cell]:
        """The cells containing `regex` among those in columns 1 to `col_stop`."""
    def find_cells_for_cols_by_regex(self, regex: str, row_stop: int) -> list[Cell]:
        """The cells containing `regex` among those in rows 1 to `row_stop`."""
    def find_cells_multi_regex(self, before_regex: str, after_regex: str) -> list[Cell]:
        """The marker cells: each cell containing `before_regex` that opens a band, and the next containing `after_regex` that closes it."""
    def find_cells_between_regex(self, before_regex: str, after_regex: str) -> list[Cell]:
        """Every cell in the rows from the first `before_regex` marker to the `after_regex` marker after it."""
    def find_cells_range_rows(self, start_row: int, end_row: int) -> list[Cell]:
        """Every cell in rows `start_row` to `end_row` (inclusive)."""
    def find_cells_range_cols(self, start_col: int, end_col: int) -> list[Cell]:
        """Every cell in columns `start_col` to `end_col` (inclusive)."""
    def find_value_by_coords(self, row: int, col: int) -> str | None:
        """The value text of the cell at (`row`, `col`), or None when there is no cell."""
    def set_freeze_panes(self, row: int, col: int) -> None:
        """Freezes the rows above `row` and the columns left of `col`; `(1, 1)` unfreezes."""
    def set_split_panes(self, y: SupportsFloat | SupportsIndex, x: SupportsFloat | SupportsIndex) -> None:
        """Splits the view: the top pane `y` points high, the left pane `x` points wide (0: no split that way)."""
    def set_autofilter(self, start_row: int, end_row: int, start_col: int, end_col: int) -> None:
        """Puts an autofilter on the range."""
    def add_hyperlink(
        self, row: int, col: int, target: str, text: str | None = None, tooltip: str | None = None
    ) -> None:
        """Links the cell to a URL or to a place in the book (`"#Sheet!A1"`); `text` becomes the cell's value."""
    def add_image(
        self,
        row: int,
        col: int,
        image: bytes | bytearray | memoryview | str | os.PathLike[str] | os.PathLike[bytes],
        *,
        x_offset: int = 0,
        y_offset: int = 0,
        x_scale: float = 1.0,
        y_scale: float = 1.0,
        description: str | None = None,
    ) -> None:
        """Places a PNG, JPEG or GIF image (bytes or a path) at the cell."""
    def add_conditional_format(
        self, start_row: int, end_row: int, start_col: int, end_col: int, rule: dict[str, Any]
    ) -> None:
        """Adds a conditional format rule to the range."""
    def add_data_validation(
        self, start_row: int, end_row: int, start_col: int, end_col: int, rule: dict[str, Any]
    ) -> None:
        """Adds a data validation rule to the range."""
    def add_table(
        self,
        start_row: int,
        end_row: int,
        start_col: int,
        end_col: int,
        *,
        name: str | None = None,
        style: str | None = "TableStyleMedium9",
        header_row: bool = True,
        totals_row: bool = False,
        columns: list[dict[str, Any] | None] | None = None,
        autofilter: bool = True,
        banded_rows: bool = True,
        banded_columns: bool = False,
    ) -> None:
        """Makes the range a table; headers default to the first row's texts."""

@final
class Cell:
    """One cell of a writable sheet; changes through it are part of the sheet."""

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
        """The value as text; assigning parses the text into a typed value and drops the formula."""
    @value.setter
    def value(self, value: str) -> None: ...
    @property
    def formula(self) -> str | None:
        """The formula text (with its leading `=`), or None; the value stays as its cached result."""
    @formula.setter
    def formula(self, value: str) -> None: ...
    @property
    def style(self) -> str | None:
        """The style id that `to_xlsx(styles=...)` resolves to a format, or None."""
    @style.setter
    def style(self, value: str) -> None: ...
    @property
    def data_type(self) -> str:
        """The type code: `"s"` text, `"n"` number, `"b"` boolean, `"d"` date-time, `"f"` formula, `""` empty."""
    @property
    def hidden_value(self) -> str | None:
        """A text kept with the cell for report code (in the JSON export, not in .xlsx files), or None."""
    @hidden_value.setter
    def hidden_value(self, value: str) -> None: ...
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
    def set_value_number(self, value: SupportsFloat | SupportsIndex) -> None:
        """Sets a float value."""
    def set_value_integer(self, value: SupportsIndex) -> None:
        """Sets an integer value."""
    def set_value_bool(self, value: bool) -> None:
        """Sets a boolean value."""
    def set_value_datetime(self, value: datetime) -> None:
        """Sets a date-time value from a naive `datetime`."""

@final
class Comment:
    """A comment of a writable sheet, at a fixed position."""

    @property
    def author(self) -> str:
        """The comment's author."""
    @author.setter
    def author(self, val: str) -> None: ...
    @property
    def text(self) -> str:
        """The comment's text."""
    @text.setter
    def text(self, val: str) -> None: ...
    @property
    def coordinate(self) -> tuple[int, int]:
        """The commented cell as `(row, column)`."""
    @property
    def row(self) -> int:
        """The commented cell's row."""
    @property
    def column(self) -> int:
        """The commented cell's column."""

def version() -> str:
    """The version of the library, e.g. `"0.7.2"`."""

def column_number_to_letter(col: int) -> str:
    """The letters of column number `col` (1-based): 28 gives `"AB"`."""

def get_letter_coordinate(row: int, col: int) -> str:
    """The A1 reference of (`row`, `col`): (10, 28) gives `"AB10"`."""
