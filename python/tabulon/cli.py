"""The ``tabulon`` command: ``tabulon grep`` searches the cells of .xlsx and .xlsm files.

Each file is read and searched natively with the interpreter lock released
(``tabulon.readable._grep_file``); several files are searched at once on a thread pool,
and their results are printed in the order the files were listed. A file that cannot be
read is reported on standard error and the search goes on. Exit status as grep's: 0 when
a cell matched, 1 when none did, 2 when anything went wrong.
"""

from __future__ import annotations

import argparse
import collections
import concurrent.futures
import json
import os
import sys
import time
from collections.abc import Iterator, Sequence
from typing import TextIO

from ._tabulon import readable

_WORKBOOK_SUFFIXES = (".xlsx", ".xlsm")
_PROGRESS_AFTER = 1.0  # seconds before a progress line appears
_PROGRESS_EVERY = 0.2
_CONTROL_ESCAPES = {ord("\n"): "\\n", ord("\r"): "\\r", ord("\t"): "\\t"}
_CONTROL_ESCAPES.update({c: f"\\x{c:02x}" for c in [*range(0x20), 0x7F] if c not in _CONTROL_ESCAPES})


def _grep_parser(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("pattern", metavar="PATTERN",
                        help="a Perl-style regular expression, found anywhere in a cell's text")
    parser.add_argument("paths", metavar="PATH", nargs="*",
                        help="workbook files, folders with -r, or '-' to read paths from standard input, one a line")
    parser.add_argument("-r", "--recursive", action="store_true",
                        help="search the .xlsx and .xlsm files under folders (the current folder without PATH)")
    parser.add_argument("-F", "--fixed-strings", action="store_true", help="PATTERN is a literal text")
    parser.add_argument("-i", "--ignore-case", action="store_true", help="ignore case")
    parser.add_argument("-w", "--whole-cell", action="store_true",
                        help="PATTERN must match the whole cell text")
    parser.add_argument("--formulas", action="store_true",
                        help="search formula texts too (a cell with a formula shows its formula)")
    parser.add_argument("--sheet", metavar="PATTERN",
                        help="only worksheets whose name this Perl-style pattern finds")
    output = parser.add_mutually_exclusive_group()
    output.add_argument("-l", "--files-with-matches", action="store_true",
                        help="print only the paths of files with a match")
    output.add_argument("-c", "--count", action="store_true", help="print the number of matching cells per file")
    output.add_argument("-q", "--quiet", action="store_true", help="print nothing; the exit status tells")
    parser.add_argument("--json", action="store_true",
                        help="one JSON object a line: a match (path, sheet, cell, value, formula), or with "
                             "-l / -c a file (path, count)")
    parser.add_argument("-j", "--jobs", metavar="N", type=_positive_int, default=os.process_cpu_count() or 1,
                        help="files searched in parallel (default: the processors, %(default)s here)")


class _Parser(argparse.ArgumentParser):
    """Writes its help and usage errors to the run's own streams."""

    def __init__(self, stdout: TextIO, stderr: TextIO, **kwargs) -> None:
        super().__init__(**kwargs)
        self._streams = (stdout, stderr)

    def _print_message(self, message: str, file=None) -> None:
        if message:
            self._streams[file is None or file is sys.stderr].write(message)


def _positive_int(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1, not {value}")
    return value


def _display(path: str) -> str:
    # Paths undecodable in the file-system encoding carry surrogates; show their bytes.
    return path.encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace")


def _sheet_prefix(name: str) -> str:
    """The sheet part of a reference as formulas write it: quoted unless a plain name."""
    plain = name and not name[0].isdigit() and all(c.isalnum() or c in "_." for c in name)
    return name if plain else "'" + name.replace("'", "''") + "'"


def _reason(error: BaseException) -> str:
    if isinstance(error, OSError) and error.strerror:
        return error.strerror
    return str(error) or type(error).__name__


class _Run:
    """State of one grep run: its streams, options and whether anything matched or failed."""

    def __init__(self, options: argparse.Namespace, stdout: TextIO, stderr: TextIO) -> None:
        self.options = options
        self.stdout = stdout
        self.stderr = stderr
        self.matched = False
        self.failed = False
        self.progress_shown = False

    def error(self, path: str | None, reason: str) -> None:
        self.failed = True
        self.clear_progress()
        where = f"{_display(path)}: " if path is not None else ""
        self.stderr.write(f"tabulon grep: {where}{reason}\n")
        self.stderr.flush()

    def clear_progress(self) -> None:
        if self.progress_shown:
            self.stderr.write("\r\x1b[K")
            self.stderr.flush()
            self.progress_shown = False

    def progress(self, done: int, total: int, matched_files: int) -> None:
        self.stderr.write(f"\rtabulon grep: {done}/{total} files, {matched_files} with matches\x1b[K")
        self.stderr.flush()
        self.progress_shown = True

    # -- listing files ------------------------------------------------------------------

    def listed_paths(self) -> Iterator[str]:
        """The PATH arguments, with '-' replaced by the lines of standard input."""
        for path in self.options.paths:
            if path == "-":
                # Bytes where there are any, so names the locale cannot decode still open.
                stream = getattr(sys.stdin, "buffer", sys.stdin)
                for line in stream:
                    name = os.fsdecode(line).rstrip("\r\n")
                    if name:
                        yield name
            else:
                yield path

    def files(self) -> list[str]:
        files: list[str] = []
        if not self.options.paths:
            # -r without PATH: the current folder, its files named as grep names them.
            return [os.path.relpath(path) for path in self.workbooks_under(os.curdir)]
        for path in self.listed_paths():
            if os.path.isdir(path):
                if self.options.recursive:
                    files.extend(self.workbooks_under(path))
                else:
                    self.error(path, "Is a directory (search folders with -r)")
            else:
                files.append(path)  # any kind of file named explicitly is tried
        return files

    def workbooks_under(self, folder: str) -> Iterator[str]:
        def report(error: OSError) -> None:
            self.error(error.filename, _reason(error))

        for root, dirs, names in os.walk(folder, onerror=report):
            dirs.sort()
            for name in sorted(names):
                # "~$book.xlsx" is the lock file an open workbook leaves, not a workbook.
                if name.lower().endswith(_WORKBOOK_SUFFIXES) and not name.startswith("~$"):
                    yield os.path.join(root, name)

    # -- searching ------------------------------------------------------------------------

    def search(self, path: str):
        options = self.options
        if options.quiet or options.files_with_matches:
            report = "any"
        elif options.count:
            report = "count"
        else:
            report = "cells"
        try:
            return readable._grep_file(path, options.pattern, options.fixed_strings, options.ignore_case,
                                       options.whole_cell, options.formulas, options.sheet, report), None
        except (OSError, ValueError, MemoryError) as error:
            return None, error

    def emit(self, path: str, found) -> None:
        options = self.options
        if options.quiet:
            self.matched = self.matched or bool(found)
            return
        lines: list[str] = []
        shown = _display(path)
        if options.files_with_matches:
            if found:
                lines.append(json.dumps({"path": shown}, ensure_ascii=False) if options.json else shown)
        elif options.count:
            lines.append(json.dumps({"path": shown, "count": found}, ensure_ascii=False) if options.json
                         else f"{shown}:{found}")
        elif options.json:
            lines.extend(json.dumps({"path": shown, "sheet": sheet, "cell": cell, "value": value, "formula": formula},
                                    ensure_ascii=False) for sheet, cell, value, formula in found)
        else:
            for sheet, cell, value, formula in found:
                text = formula if options.formulas and formula is not None else value
                lines.append(f"{shown}:{_sheet_prefix(sheet)}!{cell}: {text.translate(_CONTROL_ESCAPES)}")
        self.matched = self.matched or bool(found)
        if lines:
            self.clear_progress()
            self.stdout.write("\n".join(lines) + "\n")

    def run(self) -> None:
        files = self.files()
        jobs = self.options.jobs
        show_progress = self.stderr.isatty() and not self.options.quiet
        started = time.monotonic()
        next_progress = started + _PROGRESS_AFTER
        matched_files = done = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            # A bounded window keeps output in listing order without holding every result.
            pending: collections.deque = collections.deque()
            listed = iter(files)
            while True:
                while len(pending) < jobs * 4:
                    path = next(listed, None)
                    if path is None:
                        break
                    pending.append((path, pool.submit(self.search, path)))
                if not pending:
                    break
                path, future = pending.popleft()
                found, error = future.result()
                done += 1
                if error is not None:
                    self.error(path, _reason(error))
                else:
                    self.emit(path, found)
                    matched_files += bool(found)
                if self.options.quiet and self.matched:
                    for _, rest in pending:
                        rest.cancel()
                    break
                if show_progress and time.monotonic() >= next_progress:
                    self.progress(done, len(files), matched_files)
                    next_progress = time.monotonic() + _PROGRESS_EVERY
        self.clear_progress()
        self.stdout.flush()


def grep(arguments: Sequence[str], stdout: TextIO | None = None, stderr: TextIO | None = None) -> int:
    """Run ``tabulon grep`` with these arguments; returns the exit status."""
    stdout = stdout if stdout is not None else sys.stdout
    stderr = stderr if stderr is not None else sys.stderr
    parser = _Parser(stdout, stderr, prog="tabulon grep", description="Search the cells of .xlsx and .xlsm files.")
    _grep_parser(parser)
    try:
        options = parser.parse_args(arguments)
    except SystemExit as exit:
        return exit.code if isinstance(exit.code, int) else 2
    run = _Run(options, stdout, stderr)
    try:
        readable._grep_file(None, options.pattern, options.fixed_strings, options.ignore_case, options.whole_cell,
                            options.formulas, options.sheet)
    except ValueError as error:
        run.error(None, str(error).replace("argument 'pattern'", "PATTERN").replace("argument 'sheet'", "--sheet"))
        return 2
    if not options.paths and not options.recursive:
        run.error(None, "no PATH given (name files, '-' for a list on standard input, or -r for the current folder)")
        return 2
    try:
        run.run()
    except KeyboardInterrupt:
        run.clear_progress()
        return 130
    if run.options.quiet and run.matched:
        return 0
    if run.failed:
        return 2
    return 0 if run.matched else 1


def main(argv: Sequence[str] | None = None) -> int:
    """The ``tabulon`` console script: ``tabulon grep [options] PATTERN [PATH ...]``."""
    arguments = list(sys.argv[1:] if argv is None else argv)
    if not arguments or arguments[0] in ("-h", "--help"):
        stream = sys.stdout if arguments else sys.stderr
        stream.write("usage: tabulon grep [options] PATTERN [PATH ...]\n"
                     "       tabulon grep --help   (the options)\n")
        return 0 if arguments else 2
    if arguments[0] != "grep":
        sys.stderr.write(f"tabulon: unknown command {arguments[0]!r} (the command is: grep)\n")
        return 2
    try:
        return grep(arguments[1:])
    except BrokenPipeError:
        # The reader went away (`| head`): stop quietly, as grep does.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 2
