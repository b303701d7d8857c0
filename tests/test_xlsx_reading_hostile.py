"""Finder.from_xlsx on hostile and broken files: each is refused with a ValueError that
names the problem (and the part), quickly and without large allocations; and the
interpreter lock is released while a large file is read."""

import resource
import struct
import sys
import threading
import time
import zlib

import pytest

from tabulon.readable import Finder

import xlsx_files as xf

GOOD_SHEET = xf.worksheet('<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>')


def good_parts():
    return xf.package([("S", None, GOOD_SHEET)])


def with_sheet(xml):
    return xf.zip_bytes(xf.package([("S", None, xml)]))


def deflated(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def declared_bomb(declared):
    """A valid small archive whose sheet entry claims `declared` expanded bytes."""
    data = bytearray(xf.zip_bytes(good_parts()))
    at = data.find(b"PK\x01\x02")
    while at != -1:
        name_length = struct.unpack_from("<H", data, at + 28)[0]
        if data[at + 46:at + 46 + name_length].endswith(b"sheet1.xml"):
            struct.pack_into("<I", data, at + 24, declared)
        at = data.find(b"PK\x01\x02", at + 4)
    return bytes(data)


def expanding_sheet(size):
    """A sheet part of `size` bytes of blanks inside its root element: it compresses
    about a thousandfold."""
    return xf.worksheet("<sheetData>" + " " * size + "</sheetData>")


def xlsb():
    parts = {"_rels/.rels": xf.relationships([("rId1", "officeDocument", "xl/workbook.bin")]),
             "xl/workbook.bin": b"\x83\x01\x00"}
    return xf.zip_bytes(parts)


def missing_workbook():
    parts = good_parts()
    del parts["xl/workbook.xml"]
    return xf.zip_bytes(parts)


def invalid_utf8():
    parts = good_parts()
    sheet = GOOD_SHEET.replace('<c r="A1"><v>1</v>', '<c r="A1" t="inlineStr"><is><t>#</t></is>')
    parts["xl/worksheets/sheet1.xml"] = sheet.encode().replace(b"#", b"\xff")
    return xf.zip_bytes(parts)


HOSTILE = {
    "not a zip": (b"hello, this is not a workbook" * 10, "not a zip archive"),
    "empty": (b"", "not a zip archive"),
    "OLE container": (b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + bytes(4096), "OLE container"),
    "xlsb": (xlsb(), r"\.xlsb"),
    "truncated": (xf.zip_bytes(good_parts())[:-40], "zip"),
    "missing workbook": (missing_workbook(), "'xl/workbook.xml' is missing"),
    "missing sheet part": (xf.zip_bytes(xf.package([("S", None, None)])), "'xl/worksheets/sheet1.xml' is missing"),
    "malformed XML": (with_sheet("<worksheet><sheetData></worksheet>"), "malformed XML in part 'xl/worksheets/sheet1.xml'"),
    "unclosed": (with_sheet("<worksheet><sheetData>"), "malformed XML.*ends inside an element"),
    "DTD": (with_sheet('<?xml version="1.0"?><!DOCTYPE worksheet [<!ENTITY a "aaaaaaaa">]>' + GOOD_SHEET),
            "DTD"),
    "entity declaration": (with_sheet('<!ENTITY a "x">' + GOOD_SHEET), "entity"),
    "unknown entity": (with_sheet(GOOD_SHEET.replace("<v>1</v>", "<v>&lol;</v>")), "entity"),
    "deep nesting": (with_sheet("<a>" * 100_000 + "</a>" * 100_000), "nest too deeply"),
    "bad shared string": (with_sheet(GOOD_SHEET.replace('<c r="A1">', '<c r="A1" t="s">')), "shared string"),
    "bad cell reference": (with_sheet(GOOD_SHEET.replace('r="A1"', 'r="1A"')), "cell reference"),
    "huge declared size": (declared_bomb(0xFFFF0000), "size limit"),
    "lying declared size": (declared_bomb(10), "declared size"),
    "zip bomb": (xf.zip_bytes(xf.package([("S", None, expanding_sheet(300 << 20))])), "1000-fold"),
    "invalid UTF-8": (invalid_utf8(), "UTF-8"),
    "UTF-16": (with_sheet('<?xml version="1.0" encoding="UTF-16"?>' + GOOD_SHEET), "encoding"),
}


def test_a_good_file_reads():
    assert Finder.from_xlsx(xf.zip_bytes(good_parts())).sheets[0].get_value_cell(1, 1) == "1"


@pytest.mark.parametrize("name", list(HOSTILE))
def test_hostile_files_are_refused(name):
    data, message = HOSTILE[name]
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    start = time.perf_counter()
    with pytest.raises(ValueError, match=message) as raised:
        Finder.from_xlsx(data)
    assert time.perf_counter() - start < 5
    assert str(raised.value).startswith("not a valid .xlsx file: ")
    # ru_maxrss is in KiB: no refusal may cost hundreds of megabytes.
    assert resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before < 200 * 1024


def test_a_corrupted_entry_fails_its_checksum():
    data = xf.zip_bytes(good_parts())
    index = data.find(b"xl/worksheets/sheet1.xml") + len("xl/worksheets/sheet1.xml")
    damaged = data[:index + 5] + bytes([data[index + 5] ^ 0x01]) + data[index + 6:]
    with pytest.raises(ValueError, match="sheet1.xml"):
        Finder.from_xlsx(damaged)


def test_truncations_never_crash():
    data = xf.zip_bytes(xf.package([("S", None, GOOD_SHEET)], strings=["a", "b"]))
    for cut in range(0, len(data), 7):
        try:
            Finder.from_xlsx(data[:cut])
        except ValueError:
            pass


@pytest.fixture(scope="module")
def large_file():
    rows = "".join(f'<row r="{r}">' + "".join(f'<c r="{col}{r}" t="inlineStr"><is><t>text {r}</t></is></c>'
                                              for col in "ABCDEFGH") + "</row>" for r in range(1, 40_001))
    return xf.zip_bytes(xf.package([("S", None, xf.worksheet(f"<sheetData>{rows}</sheetData>"))]))


def test_the_interpreter_lock_is_released_while_reading(large_file):
    if not getattr(sys, "_is_gil_enabled", lambda: True)():
        pytest.skip("no interpreter lock to release")
    count = 0
    stop = False

    def counter():
        nonlocal count
        while not stop:
            count += 1
            time.sleep(0)

    old = sys.getswitchinterval()
    sys.setswitchinterval(100.0)
    thread = threading.Thread(target=counter, daemon=True)
    thread.start()
    try:
        advanced = False
        for _ in range(10):
            before = count
            Finder.from_xlsx(large_file)
            if count != before:
                advanced = True
                break
    finally:
        stop = True
        sys.setswitchinterval(old)
        thread.join()
    assert advanced


def test_threads_read_at_once(large_file):
    results = []

    def read():
        finder = Finder.from_xlsx(large_file)
        results.append((len(finder.sheets[0].cells), finder.sheets[0].get_value_cell(40_000, 8)))

    threads = [threading.Thread(target=read) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [(320_000, "text 40000")] * 4


def test_parts_together_may_not_expand_beyond_the_total_limit():
    # Five sheets each claiming 1000 MiB: each within the per-part cap, 4.9 GiB together.
    data = bytearray(xf.zip_bytes(xf.package([(f"S{i}", None, GOOD_SHEET) for i in range(5)])))
    at = data.find(b"PK\x01\x02")
    while at != -1:
        name_length = struct.unpack_from("<H", data, at + 28)[0]
        if b"/worksheets/" in data[at + 46:at + 46 + name_length]:
            struct.pack_into("<I", data, at + 24, 1000 << 20)
        at = data.find(b"PK\x01\x02", at + 4)
    with pytest.raises(ValueError, match="4 GiB together"):
        Finder.from_xlsx(bytes(data))
