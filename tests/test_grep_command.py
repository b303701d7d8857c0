"""`tabulon grep`: patterns, options, output forms and exit statuses over a folder of small
workbooks, in process through the command's function and end to end through
`python -m tabulon grep` and the console script."""

import io
import json
import os
import pathlib
import subprocess
import sys

import pytest

import tabulon
from tabulon import cli
from tabulon.readable import _grep_file


def write_book(path, sheets):
    book = tabulon.Book()
    for name, cells in sheets.items():
        sheet = book.add_sheet(name)
        for (row, col), value in cells.items():
            if isinstance(value, tuple):
                value, formula = value
                sheet.cell(row, col, value).formula = formula
            else:
                sheet.cell(row, col, value)
    book.to_xlsx(str(path))


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    root = tmp_path_factory.mktemp("grep")
    write_book(root / "a.xlsx", {
        "Sales": {(1, 1): "Total", (1, 2): "123.5", (2, 1): "total due", (2, 2): ("123.5", "=SUM(B1:B1)"),
                  (3, 1): "Line\nbreak", (4, 3): "Straße"},
        "Q1 data": {(1, 1): "Totals", (2, 1): "x"},
    })
    write_book(root / "b.xlsm", {"It's": {(5, 2): "TOTAL"}})
    (root / "sub").mkdir()
    write_book(root / "sub" / "c.xlsx", {"Other": {(1, 1): "nothing here", (1, 2): "42"}})
    (root / "notes.txt").write_text("Total in a text file\n")
    (root / "~$a.xlsx").write_bytes(b"owner file of an open workbook")
    (root / "broken.bin").write_bytes(b"Total, but not a workbook")
    return root


def run_in_process(args, stdin=""):
    stdout, stderr = io.StringIO(), io.StringIO()
    saved = sys.stdin
    sys.stdin = io.StringIO(stdin)
    try:
        status = cli.grep(args, stdout, stderr)
    finally:
        sys.stdin = saved
    return status, stdout.getvalue(), stderr.getvalue()


A_SALES = ["a.xlsx:Sales!A1: Total", "a.xlsx:Sales!A2: total due"]

# (arguments, expected standard output lines, exit status, text expected on standard error)
CASES = [
    (["Total", "a.xlsx"], ["a.xlsx:Sales!A1: Total", "a.xlsx:'Q1 data'!A1: Totals"], 0, ""),
    (["-i", "^total$", "a.xlsx", "b.xlsm"], ["a.xlsx:Sales!A1: Total", "b.xlsm:'It''s'!B5: TOTAL"], 0, ""),
    (["-i", "total", "a.xlsx"], [*A_SALES, "a.xlsx:'Q1 data'!A1: Totals"], 0, ""),
    (["-w", "Total", "a.xlsx"], ["a.xlsx:Sales!A1: Total"], 0, ""),
    (["-w", "-i", "TOTAL DUE", "a.xlsx"], ["a.xlsx:Sales!A2: total due"], 0, ""),
    (["-F", "123.5", "a.xlsx"], ["a.xlsx:Sales!B1: 123.5", "a.xlsx:Sales!B2: 123.5"], 0, ""),
    (["123.5$", "a.xlsx"], ["a.xlsx:Sales!B1: 123.5", "a.xlsx:Sales!B2: 123.5"], 0, ""),
    (["-F", "1.3", "a.xlsx"], [], 1, ""),                    # '.' is literal with -F
    (["1.3", "a.xlsx"], ["a.xlsx:Sales!B1: 123.5", "a.xlsx:Sales!B2: 123.5"], 0, ""),
    (["-F", "-i", "STRASSE", "a.xlsx"], [], 1, ""),
    (["-i", "straße", "a.xlsx"], ["a.xlsx:Sales!C4: Straße"], 0, ""),
    (["(?<=Line\\n)br", "a.xlsx"], ["a.xlsx:Sales!A3: Line\\nbreak"], 0, ""),  # look-behind; newline shown escaped
    (["SUM", "a.xlsx"], [], 1, ""),
    (["--formulas", "SUM\\(B1", "a.xlsx"], ["a.xlsx:Sales!B2: =SUM(B1:B1)"], 0, ""),
    (["--formulas", "^=SUM", "a.xlsx"], ["a.xlsx:Sales!B2: =SUM(B1:B1)"], 0, ""),
    (["--sheet", "^Q\\d", "Total", "a.xlsx"], ["a.xlsx:'Q1 data'!A1: Totals"], 0, ""),
    (["--sheet", "nomatch", "Total", "a.xlsx"], [], 1, ""),
    (["-l", "-i", "total", "a.xlsx", "b.xlsm", "sub/c.xlsx"], ["a.xlsx", "b.xlsm"], 0, ""),
    (["-c", "-i", "total", "a.xlsx", "b.xlsm", "sub/c.xlsx"], ["a.xlsx:3", "b.xlsm:1", "sub/c.xlsx:0"], 0, ""),
    (["-r", "-l", "-i", "total"], ["a.xlsx", "b.xlsm"], 0, ""),   # no PATH: the current folder
    (["-r", "-c", "here", "."], ["./a.xlsx:0", "./b.xlsm:0", "./sub/c.xlsx:1"], 0, ""),
    (["-r", "-l", "here", "sub"], ["sub/c.xlsx"], 0, ""),
    (["-l", "here", "-"], ["sub/c.xlsx"], 0, ""),                      # paths from standard input
    (["-q", "Total", "a.xlsx"], [], 0, ""),
    (["-q", "nowhere", "a.xlsx"], [], 1, ""),
    (["nowhere", "a.xlsx", "b.xlsm"], [], 1, ""),
    # Unreadable files: reported with the reason, the search goes on, status 2.
    (["Total", "missing.xlsx", "a.xlsx"], A_SALES[:1] + ["a.xlsx:'Q1 data'!A1: Totals"], 2,
     "tabulon grep: missing.xlsx: No such file or directory"),
    (["Total", "broken.bin", "a.xlsx"], A_SALES[:1] + ["a.xlsx:'Q1 data'!A1: Totals"], 2,
     "tabulon grep: broken.bin: not a valid .xlsx file"),
    (["Total", "notes.txt"], [], 2, "tabulon grep: notes.txt: not a valid .xlsx file"),
    (["Total", "sub"], [], 2, "tabulon grep: sub: Is a directory"),
    (["-q", "Total", "missing.xlsx", "a.xlsx"], [], 0, "missing.xlsx"),   # -q: a match wins, as in grep
    # Usage errors.
    (["(unclosed", "a.xlsx"], [], 2, "tabulon grep: PATTERN: missing closing parenthesis"),
    (["--sheet", "[", "x", "a.xlsx"], [], 2, "tabulon grep: --sheet: missing terminating ]"),
    (["Total"], [], 2, "no PATH given"),
    (["-j", "0", "Total", "a.xlsx"], [], 2, "must be at least 1"),
    (["-l", "-c", "Total", "a.xlsx"], [], 2, "not allowed with argument"),
]


@pytest.mark.parametrize(("args", "lines", "status", "error"), CASES, ids=[" ".join(c[0]) for c in CASES])
def test_grep_cases(folder, monkeypatch, args, lines, status, error):
    monkeypatch.chdir(folder)
    stdin = "\n".join(["a.xlsx", "", "sub/c.xlsx"]) + "\n"
    got_status, out, err = run_in_process(args, stdin)
    assert (got_status, out.splitlines()) == (status, lines), err
    assert error in err
    if not error:
        assert err == ""


def test_json_output(folder, monkeypatch):
    monkeypatch.chdir(folder)
    status, out, _ = run_in_process(["--json", "--formulas", "-F", "123.5", "a.xlsx"])
    assert status == 0
    assert [json.loads(line) for line in out.splitlines()] == [
        {"path": "a.xlsx", "sheet": "Sales", "cell": "B1", "value": "123.5", "formula": None},
        {"path": "a.xlsx", "sheet": "Sales", "cell": "B2", "value": "123.5", "formula": "=SUM(B1:B1)"},
    ]
    status, out, _ = run_in_process(["--json", "-c", "Line\nbreak|Straße", "a.xlsx"])
    assert [json.loads(line) for line in out.splitlines()] == [{"path": "a.xlsx", "count": 2}]
    status, out, _ = run_in_process(["--json", "-l", "TOTAL", "a.xlsx", "b.xlsm"])
    assert [json.loads(line) for line in out.splitlines()] == [{"path": "b.xlsm"}]


def test_many_files_keep_their_order_with_any_jobs(tmp_path, monkeypatch):
    for i in range(40):
        write_book(tmp_path / f"f{i:02}.xlsx", {"S": {(i + 1, 1): f"needle {i}", (1, 2): "hay"}})
    monkeypatch.chdir(tmp_path)
    expected = [f"f{i:02}.xlsx:S!A{i + 1}: needle {i}" for i in range(40)]
    for jobs in ("1", "3", "16"):
        status, out, err = run_in_process(["-r", "-j", jobs, "needle"])
        assert (status, out.splitlines(), err) == (0, expected, "")


def test_grep_file_function(folder):
    path = folder / "a.xlsx"
    assert _grep_file(path, "Total") == [("Sales", "A1", "Total", None), ("Q1 data", "A1", "Totals", None)]
    assert _grep_file(path.read_bytes(), "total", ignore_case=True, report="count") == 3
    assert _grep_file(str(path), "SUM", formulas=True, report="any") is True
    assert _grep_file(None, "ok", sheet="fine") is None       # patterns checked, no file
    with pytest.raises(ValueError, match="argument 'pattern'"):
        _grep_file(None, "(")
    with pytest.raises(ValueError, match="argument 'report'"):
        _grep_file(path, "x", report="lines")
    with pytest.raises(FileNotFoundError):
        _grep_file(folder / "missing.xlsx", "x")
    with pytest.raises(ValueError, match="not a valid .xlsx file"):
        _grep_file(b"PK\x03\x04 truncated", "x")
    with pytest.raises(TypeError, match="argument 'fixed'"):
        _grep_file(path, "x", fixed=1)
    assert "_grep_file" not in tabulon.readable.__all__


def without_gil_warning(stderr):
    """Standard error less the warning a free-threaded interpreter gives when the module
    enables the interpreter lock on import."""
    return "".join(line for line in stderr.splitlines(keepends=True)
                   if "The global interpreter lock (GIL) has been enabled" not in line)


def run_module(args, cwd, stdin=None):
    done = subprocess.run([sys.executable, "-m", "tabulon", *args], cwd=cwd, input=stdin, capture_output=True,
                          text=True, timeout=120)
    done.stderr = without_gil_warning(done.stderr)
    return done


def test_module_entry_point(folder):
    done = run_module(["grep", "-r", "-i", "total"], folder)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["a.xlsx:Sales!A1: Total", "a.xlsx:Sales!A2: total due",
                                        "a.xlsx:'Q1 data'!A1: Totals", "b.xlsm:'It''s'!B5: TOTAL"]
    assert done.stderr == ""                     # no progress line: standard error is not a terminal
    done = run_module(["grep", "here", "-", "missing.xlsx"], folder, stdin="sub/c.xlsx\n")
    assert (done.returncode, done.stdout) == (2, "sub/c.xlsx:Other!A1: nothing here\n")
    assert done.stderr == "tabulon grep: missing.xlsx: No such file or directory\n"
    assert "Traceback" not in done.stderr
    assert run_module(["grep", "nowhere", "a.xlsx"], folder).returncode == 1
    assert run_module(["grep"], folder).returncode == 2
    assert run_module(["frobnicate"], folder).returncode == 2
    assert "PATTERN" in run_module(["grep", "--help"], folder).stdout


def test_console_script(folder):
    script = pathlib.Path(sys.executable).parent / "tabulon"
    if not script.exists():
        pytest.skip("the console script is not installed next to this interpreter")
    done = subprocess.run([str(script), "grep", "-l", "here", "-r"], cwd=folder, capture_output=True, text=True,
                          timeout=120)
    assert (done.returncode, done.stdout, without_gil_warning(done.stderr)) == (0, "sub/c.xlsx\n", "")


def test_progress_line_on_a_terminal(folder, monkeypatch):
    class Terminal(io.StringIO):
        def isatty(self):
            return True

    monkeypatch.chdir(folder)
    monkeypatch.setattr(cli, "_PROGRESS_AFTER", 0.0)
    monkeypatch.setattr(cli, "_PROGRESS_EVERY", 0.0)
    stdout, stderr = io.StringIO(), Terminal()
    assert cli.grep(["-j", "1", "Total", "a.xlsx", "b.xlsm", "sub/c.xlsx"], stdout, stderr) == 0
    err = stderr.getvalue()
    assert "\rtabulon grep: 1/3 files, 1 with matches" in err
    assert err.endswith("\r\x1b[K")               # the line is cleared at the end
    assert stdout.getvalue().splitlines() == ["a.xlsx:Sales!A1: Total", "a.xlsx:'Q1 data'!A1: Totals"]


def test_paths_from_standard_input_may_be_folders_and_undecodable(folder, tmp_path):
    odd = tmp_path / os.fsdecode(b"caf\xe9.xlsx")
    write_book(odd, {"S": {(1, 1): "here too"}})
    listing = os.fsencode(str(odd)) + b"\n" + os.fsencode(str(folder / "sub")) + b"\r\n\n"
    done = subprocess.run([sys.executable, "-m", "tabulon", "grep", "-r", "here", "-"], input=listing,
                          capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.decode().splitlines()
    assert lines == [f"{tmp_path}/caf\\xe9.xlsx:S!A1: here too", f"{folder}/sub/c.xlsx:Other!A1: nothing here"]
