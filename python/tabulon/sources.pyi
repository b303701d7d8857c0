from collections.abc import Iterable
from typing import Any

__all__ = ["openpyxl_sources"]

def openpyxl_sources(worksheets: Iterable[Any], value_worksheets: Iterable[Any] | None = None) -> list[dict[str, Any]]:
    """Sheet sources for `Finder` from openpyxl worksheets (formulas), with their cached results from a `data_only=True` load."""
