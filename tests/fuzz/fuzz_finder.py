"""Finder construction from fuzzed sheet sources (dicts and attribute objects with fields
of any type), then lookups and searches on whatever was built. Every outcome must be a
built Finder or one of the documented exceptions; anything else (an internal fault, a
crash, a sanitizer report) is a finding.

Run through scripts/fuzz.sh (a clang-built module with ASan+UBSan and coverage):
    python tests/fuzz/fuzz_finder.py [libFuzzer options] CORPUS_DIR"""

import sys
from types import SimpleNamespace

import atheris

with atheris.instrument_imports():
    pass

from tabulon.readable import Finder  # noqa: E402

EXPECTED = (TypeError, ValueError, KeyError, AttributeError, OverflowError, UnicodeEncodeError, IndexError)
FIELDS = ("name", "sheet_state", "merge_cells", "cells")
CELL_FIELDS = ("row", "column", "value", "formula", "data_type")


class Claimed:
    """A sequence whose length is only a claim."""

    def __init__(self, items, length):
        self.items, self.length = items, length

    def __len__(self):
        return self.length

    def __getitem__(self, index):
        return self.items[index]


def scalar(fdp):
    kind = fdp.ConsumeIntInRange(0, 9)
    if kind == 0:
        return None
    if kind == 1:
        return fdp.ConsumeIntInRange(-3, 70000)
    if kind == 2:
        return fdp.ConsumeInt(9)
    if kind == 3:
        return fdp.ConsumeUnicode(12)
    if kind == 4:
        return fdp.ConsumeFloat()
    if kind == 5:
        return fdp.ConsumeBytes(4)
    if kind == 6:
        return fdp.ConsumeBool()
    if kind == 7:
        return [fdp.ConsumeIntInRange(0, 9) for _ in range(fdp.ConsumeIntInRange(0, 5))]
    if kind == 8:
        return "s" if fdp.ConsumeBool() else "n"
    return fdp.ConsumeIntInRange(1, 50)


def cell(fdp):
    values = {}
    for field in CELL_FIELDS:
        if fdp.ConsumeIntInRange(0, 15):  # mostly present
            values[field] = fdp.ConsumeIntInRange(1, 40) if field in ("row", "column") and fdp.ConsumeBool() \
                else scalar(fdp)
    return values if fdp.ConsumeIntInRange(0, 3) else SimpleNamespace(**values)


def merge_cells(fdp):
    kind = fdp.ConsumeIntInRange(0, 3)
    if kind == 0:
        return None
    items = [tuple(fdp.ConsumeIntInRange(-1, 70000) for _ in range(fdp.ConsumeIntInRange(3, 5)))
             for _ in range(fdp.ConsumeIntInRange(0, 4))]
    if kind == 1:
        return items
    if kind == 2:
        return Claimed(items, fdp.ConsumeIntInRange(0, 2**62))
    return scalar(fdp)


def sheet(fdp):
    values = {}
    for field in FIELDS:
        if not fdp.ConsumeIntInRange(0, 15):
            continue  # a missing field
        if field == "cells":
            values[field] = [cell(fdp) for _ in range(fdp.ConsumeIntInRange(0, 12))] \
                if fdp.ConsumeIntInRange(0, 7) else scalar(fdp)
        elif field == "merge_cells":
            values[field] = merge_cells(fdp)
        else:
            values[field] = fdp.ConsumeUnicode(16) if fdp.ConsumeIntInRange(0, 5) else scalar(fdp)
    return values if fdp.ConsumeIntInRange(0, 3) else SimpleNamespace(**values)


def test_one_input(data):
    fdp = atheris.FuzzedDataProvider(data)
    sources = [sheet(fdp) for _ in range(fdp.ConsumeIntInRange(0, 4))]
    try:
        finder = Finder(sources)
    except EXPECTED:
        return
    assert len(finder.sheets) == len(sources)
    pattern = fdp.ConsumeUnicode(12)
    try:
        finder.find_sheet_by_regex(pattern)
    except (RuntimeError, UnicodeEncodeError):
        pass
    for readable in finder.sheets:
        needle = fdp.ConsumeUnicode(4)
        try:
            found = readable.find_cells_by_regex(needle)
        except UnicodeEncodeError:
            continue
        keys = [(c.row, c.column) for c in found]
        assert keys == sorted(keys), keys
        assert all(needle in c.value for c in found)
        readable.find_cells_between_regex("a", "b") if needle else None
        for c in readable.cells:
            assert readable.find_cell_by_coords(c.row, c.column) is not None


def main():
    atheris.Setup(sys.argv, test_one_input)
    atheris.Fuzz()


if __name__ == "__main__":
    main()
