"""Worksheet sources as a spreadsheet reader hands them over (plain dicts or attribute
objects), and small helpers that turn them into readable snapshots for the tests."""

from types import SimpleNamespace

from tabulon.readable import Finder


def cell_dict(row, column, value, data_type="s", formula=None):
    return {"row": row, "column": column, "value": value, "formula": formula, "data_type": data_type}


def cell_obj(row, column, value, data_type="s", formula=None):
    return SimpleNamespace(row=row, column=column, value=value, formula=formula, data_type=data_type)


def sheet_dict(name, cells=(), merge_cells=None, sheet_state="visible"):
    return {"name": name, "sheet_state": sheet_state, "merge_cells": merge_cells, "cells": list(cells)}


def sheet_obj(name, cells=(), merge_cells=None, sheet_state="visible"):
    return SimpleNamespace(name=name, sheet_state=sheet_state, merge_cells=merge_cells, cells=list(cells))


def text_cells(entries, data_type="n"):
    """Cell dicts from (row, column, text) triples. The default data type "n" makes the
    snapshot parse texts exactly as a writable sheet does."""
    return [cell_dict(r, c, text, data_type) for r, c, text in entries]


def readable_sheet(cells=(), name="Sheet1", merge_cells=None):
    return Finder([sheet_dict(name, cells, merge_cells)]).sheets[0]


def one_cell(value, data_type="s", formula=None, row=1, column=1):
    """The ReadableCell built from a single cell source."""
    return readable_sheet([cell_dict(row, column, value, data_type, formula)]).cells[0]


def kind(cell):
    """The value kind as told by the predicates: exactly one of them, or 'text'."""
    kinds = [name for name in ("empty", "bool", "integer", "numeric", "datetime")
             if getattr(cell, "is_value_" + name)]
    assert len(kinds) <= 1, kinds
    return kinds[0] if kinds else "text"


def coords(result):
    """(row, column) of a found cell, a list of them for a list result, None for None."""
    if result is None:
        return None
    if isinstance(result, list):
        return [(c.row, c.column) for c in result]
    return (result.row, result.column)
