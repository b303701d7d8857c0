"""Fast in-memory spreadsheet workbooks for report code: build, export as JSON, search."""

from typing import Final, final

from . import readable as readable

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
DEFAULT_ROW_HEIGHT: Final[float]
DEFAULT_COLUMN_WIDTH: Final[float]

class PanicException(BaseException):
    """Raised when the extension hits an internal fault it cannot report otherwise."""

class Service:
    """Base class of report generators."""

@final
class Book:
    """An ordered list of sheets, exported as JSON."""

@final
class Sheet:
    """A writable worksheet; obtained from a Book or a Service."""

@final
class Cell:
    """A cell of a writable sheet."""

@final
class Comment:
    """A cell comment of a writable sheet."""

def version() -> str:
    """Returns the version of the underlying brindle library."""

def column_number_to_letter(col: int) -> str:
    """Преобразование номера колонки в букву."""

def get_letter_coordinate(row: int, col: int) -> str:
    """Преобразование номера колонки в координату."""
