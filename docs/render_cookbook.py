"""Renders a picture of the workbook each cookbook example writes.

    .venv/cp313/bin/python docs/render_cookbook.py [NAME ...]   # default: every example

Each example in docs/cookbook/ runs with a temporary output path; LibreOffice converts the
workbook to PDF headlessly (`soffice --headless --convert-to pdf`), pdftoppm (poppler-utils)
turns its pages into images, and each page is trimmed to its content; the pages (one a sheet,
at most MAX_PAGES) are stacked into docs/cookbook/images/NAME.png. Gridlines and row and
column headings are switched on, and each sheet is fitted to one landscape page wide, in a
copy of the workbook before printing, so the picture looks like the spreadsheet on screen;
the example's own file is not changed.
"""

from __future__ import annotations

import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib
from pathlib import Path

import numpy as np

DOCS = Path(__file__).resolve().parent
COOKBOOK = DOCS / "cookbook"
IMAGES = COOKBOOK / "images"
RESOLUTION = 96  # pixels an inch: small pictures that stay readable
MAX_PAGES = 4
MARGIN = 6  # pixels of white around the trimmed content
PAGE_GAP = 14

# Worksheet elements in the schema's order from <printOptions> on: each inserted element goes
# before the first element that must follow it.
_PRINT_ELEMENTS = ("printOptions", "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks",
                   "customProperties", "cellWatches", "ignoredErrors", "smartTags", "drawing",
                   "legacyDrawing", "legacyDrawingHF", "picture", "oleObjects", "controls",
                   "webPublishItems", "tableParts", "extLst")


def _insert_before_followers(text: str, name: str, element: str) -> str:
    if re.search(r"<(?:\w+:)?%s[\s/>]" % name, text):
        return text  # the workbook has its own
    followers = _PRINT_ELEMENTS[_PRINT_ELEMENTS.index(name) + 1:]
    found = re.search(r"<(?:\w+:)?(?:%s)[\s/>]" % "|".join(followers), text)
    at = found.start() if found else text.rindex("</worksheet>")
    return text[:at] + element + text[at:]


def printable_sheet(text: str) -> str:
    """A worksheet part that prints with gridlines and headings, one page wide, landscape."""
    fit = '<pageSetUpPr fitToPage="1"/>'
    if re.search(r"<sheetPr[\s>/]", text):
        if "<pageSetUpPr" not in text:
            text = re.sub(r"<sheetPr([^>]*?)/>", r"<sheetPr\1>" + fit + "</sheetPr>", text, count=1)
            text = text.replace("</sheetPr>", fit + "</sheetPr>", 1) if fit not in text else text
    else:
        opening = re.search(r"<worksheet[^>]*>", text)
        text = text[:opening.end()] + "<sheetPr>" + fit + "</sheetPr>" + text[opening.end():]
    text = _insert_before_followers(text, "printOptions", '<printOptions gridLines="1" headings="1"/>')
    return _insert_before_followers(text, "pageSetup",
                                    '<pageSetup orientation="landscape" fitToWidth="1" fitToHeight="0"/>')


def with_gridlines(source: Path, target: Path) -> None:
    """Copies the workbook with every worksheet made printable as printable_sheet says."""
    with zipfile.ZipFile(source) as zin, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zout:
        for info in zin.infolist():
            data = zin.read(info)
            if re.fullmatch(r"xl/worksheets/sheet\d+\.xml", info.filename):
                data = printable_sheet(data.decode("utf-8")).encode("utf-8")
            zout.writestr(info, data)


def read_ppm(path: Path) -> np.ndarray:
    """An RGB image from a binary PPM file (what pdftoppm writes by default)."""
    data = path.read_bytes()
    fields = []
    pos = 0
    while len(fields) < 4:  # magic, width, height, maximum value
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P6" and fields[3] == b"255", "expected an 8-bit binary PPM"
    width, height = int(fields[1]), int(fields[2])
    return np.frombuffer(data, np.uint8, width * height * 3, pos + 1).reshape(height, width, 3)


def trimmed(image: np.ndarray) -> np.ndarray:
    """The image cut to the box of its non-white pixels, with a white margin."""
    ink = np.argwhere((image < 250).any(axis=2))
    if ink.size == 0:
        return image[:1, :1]
    (top, left), (bottom, right) = ink.min(axis=0), ink.max(axis=0) + 1
    top, left = max(top - MARGIN, 0), max(left - MARGIN, 0)
    return image[top:bottom + MARGIN, left:right + MARGIN]


def stacked(pages: list[np.ndarray]) -> np.ndarray:
    width = max(page.shape[1] for page in pages)
    rows = []
    for index, page in enumerate(pages):
        if index:
            rows.append(np.full((PAGE_GAP, width, 3), 255, np.uint8))
            rows.append(np.full((1, width, 3), 200, np.uint8))
            rows.append(np.full((PAGE_GAP, width, 3), 255, np.uint8))
        padded = np.full((page.shape[0], width, 3), 255, np.uint8)
        padded[:, :page.shape[1]] = page
        rows.append(padded)
    return np.concatenate(rows)


def write_png(image: np.ndarray, path: Path) -> None:
    """A PNG file: a palette image when the picture has at most 256 colours, else RGB."""
    height, width, _ = image.shape
    colours, indices = np.unique(image.reshape(-1, 3), axis=0, return_inverse=True)
    if len(colours) <= 256:
        header = struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)
        rows = indices.astype(np.uint8).reshape(height, width)
        extra = [(b"PLTE", colours.astype(np.uint8).tobytes())]
    else:
        header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
        rows = image.reshape(height, width * 3)
        extra = []
    raw = np.concatenate([np.zeros((height, 1), np.uint8), rows], axis=1).tobytes()

    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                     + b"".join(chunk(k, b) for k, b in extra)
                     + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def render(names: list[str]) -> None:
    soffice = shutil.which("soffice") or sys.exit("soffice not found: install libreoffice-calc-nogui")
    pdftoppm = shutil.which("pdftoppm") or sys.exit("pdftoppm not found: install poppler-utils")
    IMAGES.mkdir(exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        printable = []
        for name in names:
            written = work / f"{name}.written.xlsx"
            subprocess.run([sys.executable, str(COOKBOOK / f"{name}.py"), str(written)], check=True,
                           cwd=work)
            with_gridlines(written, work / f"{name}.xlsx")
            printable.append(str(work / f"{name}.xlsx"))
        # A private profile: a user's running LibreOffice does not block the conversion.
        subprocess.run([soffice, f"-env:UserInstallation=file://{work}/profile", "--headless",
                        "--convert-to", "pdf", "--outdir", str(work), *printable],
                       check=True, stdout=subprocess.DEVNULL)
        for name in names:
            subprocess.run([pdftoppm, "-r", str(RESOLUTION), "-l", str(MAX_PAGES),
                            str(work / f"{name}.pdf"), str(work / f"{name}.page")], check=True)
            pages = [trimmed(read_ppm(p)) for p in sorted(work.glob(f"{name}.page-*.ppm"))]
            target = IMAGES / f"{name}.png"
            write_png(stacked(pages), target)
            print(f"{target.relative_to(DOCS.parent)}: {target.stat().st_size // 1024} KiB")


def main() -> None:
    everything = sorted(p.stem for p in COOKBOOK.glob("*.py"))
    names = sys.argv[1:] or everything
    unknown = sorted(set(names) - set(everything))
    if unknown:
        sys.exit(f"no such example: {', '.join(unknown)}")
    render(names)


if __name__ == "__main__":
    main()
