"""Sheet sources for ``tabulon.readable.Finder`` from workbooks already loaded with openpyxl.

``Finder.from_xlsx`` reads a file itself; this module is for code that already holds
openpyxl workbooks. ``openpyxl_sources`` describes each worksheet as the source dict that
``Finder(sources)`` copies into a snapshot, typed the way ``from_xlsx`` types the file:

* formulas come from a normal load (``load_workbook(path)``), as "=" plus the formula
  text without the ``_xlfn.``/``_xlws.`` prefixes files store; their values are the
  cached results from a ``data_only=True`` load of the same file;
* numbers become ``data_type`` "n", booleans "b", error values "e", text "s", dates and
  times "d" (a time of day alone is placed on the day that serial 0 stands for:
  1899-12-31 in the 1900 date system, 1904-01-01 in the 1904 system);
* cells without a value or formula are left out; chart sheets are skipped.

For the same file, ``Finder(openpyxl_sources(...))`` and ``Finder.from_xlsx(path)`` build
equal snapshots, with two exceptions the source form cannot express: a date-time's
fraction of a second (the source text has none), and a formula whose cached result is a
text that reads as a number, boolean or date-time (``Finder`` parses source values of
formula cells).
"""

from __future__ import annotations

import datetime as _dt

__all__ = ["openpyxl_sources"]

_PREFIXES = ("_xlfn.", "_xlws.")


def _strip_prefixes(formula: str) -> str:
    # Only outside string literals: the text between double quotes is kept as it is.
    parts = formula.split('"')
    for i in range(0, len(parts), 2):
        for prefix in _PREFIXES:
            parts[i] = parts[i].replace(prefix, "")
    return '"'.join(parts)


def _date_text(value: _dt.datetime) -> str:
    return (f"{value.year:04d}-{value.month:02d}-{value.day:02d} "
            f"{value.hour:02d}:{value.minute:02d}:{value.second:02d}")


def _day_zero(date1904: bool) -> _dt.datetime:
    return _dt.datetime(1904, 1, 1) if date1904 else _dt.datetime(1899, 12, 31)


def _serial_to_datetime(serial: float, date1904: bool) -> _dt.datetime:
    day = int(serial // 1)
    ms = round((serial - day) * 86_400_000)
    if date1904:
        base = _dt.datetime(1904, 1, 1)
    elif day >= 60:
        base = _dt.datetime(1899, 12, 30)
    else:
        base = _dt.datetime(1899, 12, 31)
    return base + _dt.timedelta(days=day, milliseconds=ms)


def _typed(value, data_type: str, date1904: bool):
    """(value text, data_type) of an openpyxl cell value."""
    if isinstance(value, bool):
        return ("TRUE" if value else "FALSE"), "b"
    if isinstance(value, int):
        return str(value), "n"
    if isinstance(value, float):
        return repr(value), "n"
    if isinstance(value, _dt.datetime):
        return _date_text(value), "d"
    if isinstance(value, _dt.date):
        return _date_text(_dt.datetime(value.year, value.month, value.day)), "d"
    if isinstance(value, _dt.time):
        return _date_text(_dt.datetime.combine(_day_zero(date1904).date(), value)), "d"
    if isinstance(value, _dt.timedelta):
        return _date_text(_serial_to_datetime(value / _dt.timedelta(days=1), date1904)), "d"
    if isinstance(value, str):
        return value, ("e" if data_type == "e" else "s")
    return str(value), "s"


def _formula_text(value):
    """The formula of a normal-load cell value, or None."""
    if isinstance(value, str):
        return _strip_prefixes(value) if value.startswith("=") else None
    text = getattr(value, "text", None)  # array formulas carry their text
    if isinstance(text, str) and text:
        text = text if text.startswith("=") else "=" + text
        return _strip_prefixes(text)
    return None


def _cells(worksheet):
    cells = getattr(worksheet, "_cells", None)
    if isinstance(cells, dict):
        return [cells[key] for key in sorted(cells)]
    return [cell for row in worksheet.iter_rows() for cell in row]


def openpyxl_sources(worksheets, value_worksheets=None) -> list[dict]:
    """Sheet sources for ``Finder`` from openpyxl worksheets.

    ``worksheets``: worksheets of a normal openpyxl load (``wb.worksheets``), which give
    the formulas. ``value_worksheets``: the same worksheets, in the same order, from a
    ``data_only=True`` load of the same file, which give the formulas' cached results;
    ``None`` leaves formula cells without a value. Sheets that are not worksheets (chart
    sheets) are skipped. Returns one dict per worksheet with the keys ``name``,
    ``sheet_state``, ``merge_cells`` and ``cells``.
    """
    worksheets = list(worksheets)
    values = list(value_worksheets) if value_worksheets is not None else [None] * len(worksheets)
    if len(values) != len(worksheets):
        raise ValueError("value_worksheets must hold as many worksheets as worksheets")
    sources = []
    for sheet, value_sheet in zip(worksheets, values):
        if not hasattr(sheet, "merged_cells") or not hasattr(sheet, "iter_rows"):
            continue  # a chart sheet
        parent = getattr(sheet, "parent", None)
        date1904 = bool(getattr(parent, "epoch", None) == _dt.datetime(1904, 1, 1))
        value_cells = getattr(value_sheet, "_cells", None) if value_sheet is not None else None
        cells = []
        for cell in _cells(sheet):
            formula = _formula_text(cell.value) if cell.data_type == "f" else None
            if formula is None and cell.data_type == "f":
                continue  # a data table's formula: no cell value of its own here
            if formula is not None:
                if value_sheet is None:
                    cached = None
                elif isinstance(value_cells, dict):
                    found = value_cells.get((cell.row, cell.column))
                    cached = found.value if found is not None else None
                else:
                    cached = value_sheet.cell(cell.row, cell.column).value
                text, _ = _typed(cached, "", date1904) if cached is not None else (None, None)
                cells.append({"row": cell.row, "column": cell.column, "value": text,
                              "formula": formula, "data_type": "f"})
                continue
            if cell.value is None:
                continue
            text, data_type = _typed(cell.value, cell.data_type, date1904)
            cells.append({"row": cell.row, "column": cell.column, "value": text,
                          "formula": None, "data_type": data_type})
        merges = [(r.min_row, r.max_row, r.min_col, r.max_col) for r in sheet.merged_cells.ranges]
        sources.append({"name": sheet.title, "sheet_state": sheet.sheet_state,
                        "merge_cells": merges, "cells": cells})
    return sources
