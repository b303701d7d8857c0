"""The cookbook examples of the documentation site: each runs with the current API and writes
a workbook that an independent reader opens, and each has its page and its picture."""

import re
import subprocess
import sys
from pathlib import Path

import pytest

from tabulon.readable import Finder

COOKBOOK = Path(__file__).resolve().parents[1] / "docs" / "cookbook"
EXAMPLES = sorted(path.stem for path in COOKBOOK.glob("*.py"))


@pytest.mark.parametrize("name", EXAMPLES)
def test_example_writes_a_workbook(name, tmp_path):
    target = tmp_path / f"{name}.xlsx"
    run = subprocess.run([sys.executable, str(COOKBOOK / f"{name}.py"), str(target)], cwd=tmp_path,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    sheets = Finder.from_xlsx(target).sheets
    assert sheets and all(sheet.cells for sheet in sheets)
    openpyxl = pytest.importorskip("openpyxl")
    workbook = openpyxl.load_workbook(target)
    assert [ws.title for ws in workbook.worksheets] == [sheet.name for sheet in sheets]


@pytest.mark.parametrize("name", EXAMPLES)
def test_example_has_its_page_and_picture(name):
    page = (COOKBOOK / f"{name}.md").read_text(encoding="utf-8")
    assert f"(images/{name}.png)" in page and f'--8<-- "{name}.py"' in page
    picture = (COOKBOOK / "images" / f"{name}.png").read_bytes()
    assert picture.startswith(b"\x89PNG\r\n\x1a\n")
    assert len(picture) < 200_000, "pictures stay small: render at the script's resolution"
    mkdocs = (COOKBOOK.parents[1] / "mkdocs.yml").read_text(encoding="utf-8")
    assert re.search(rf"^\s*- cookbook/{name}\.md$", mkdocs, re.M), "the page is in the site's nav"
