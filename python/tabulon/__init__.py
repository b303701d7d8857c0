"""Fast in-memory spreadsheet workbooks for report code: build, export as JSON, search.

The engine is the native module ``tabulon._tabulon``; this package re-exports its names,
and ``tabulon.readable`` is its submodule of read-only snapshots and searches.
"""

from . import _tabulon
from ._tabulon import *  # noqa: F401,F403  (the names of _tabulon.__all__)
from ._tabulon import PanicException, __version__, readable  # noqa: F401

__all__ = list(_tabulon.__all__)
