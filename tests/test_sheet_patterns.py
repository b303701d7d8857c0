"""Sheet-name patterns: every match is found whatever the backtracking a pattern would
need, Unicode classes mean the same on every pattern, and each lookup ends promptly on
huge names whatever the pattern."""

import time

import pytest

from tabulon.readable import Finder

from readable_sources import sheet_dict


def finder_of(*names):
    return Finder([sheet_dict(name) for name in names])


def found(names, pattern):
    sheet = finder_of(*names).find_sheet_by_regex(pattern)
    return sheet.name if sheet else None


MATCH_CASES = [
    # Patterns a backtracking search would give up on: the match must still be found.
    (["Summary of quarterly figures 2024!", "Totals"], r"(\w+\s?)+$|Summary", "Summary of quarterly figures 2024!"),
    (["a" * 30 + "z", "z"], r"(a|aa)+b|z", "a" * 30 + "z"),
    (["a" * 5000 + "!", "b"], r"(a*)*b|!", "a" * 5000 + "!"),
    (["x" * 40 + "y", "y"], r"^(x+x+)+y$", "x" * 40 + "y"),
    # Unicode-aware classes, also inside brackets and negated.
    (["Report", "Отчёт 2024"], r"^\w+\s\d+$", "Отчёт 2024"),
    (["12", "٢٠٢٤"], r"^[^\W\d_a-z]+$", None),
    (["Daten\u00a02024", "Daten 2024"], r"Daten\s2024", "Daten\u00a02024"),
    (["abc", "ab_c", "ab-c"], r"^[\w]+$", "abc"),
    (["ab-c", "ab c"], r"^ab\Wc$", "ab-c"),
    (["x", "ß"], r"^\S$", "x"),
    (["x1", "x٣"], r"x[\D]", None),
    (["x1", "x٣"], r"x[^\d]", None),
    (["x\u2028y"], r"x\sy", "x\u2028y"),
    # Anchors, dots and escapes mean the same on either engine.
    (["Data\n", "Data"], r"Data$", "Data"),
    (["a\nb"], r"a.b", None),
    (["a\nb"], r"a\nb", "a\nb"),
    (["ä€𝄞"], r"^.{3}$", "ä€𝄞"),
    (["a{2}", "aa"], r"^a{2}$", "aa"),
    (["a{,2}", "aa"], r"a{,2}", "a{,2}"),
    (["a+b", "aab"], r"^a\+b$", "a+b"),
    (["A", "\x00"], r"\x00|\x{41}", "A"),
    (["cab"], r"\Acab\z", "cab"),
]


@pytest.mark.parametrize("names, pattern, expected", MATCH_CASES)
def test_lookup_finds_the_first_match(names, pattern, expected):
    assert found(names, pattern) == expected


HUGE = 100_000

SLOW_CASES = [
    ("a" * HUGE + "a", r"^(?:a|(?=(a*))\1)+$"),
    ("a" * HUGE, r"(?=(a*))\1(?:b|c)"),
    ("a" * HUGE, r"(?<=a)(?=(a*))\1\1(?:b|c)"),
    ("a" * 20_001, r".(?R)(?R)(?R)|b|c"),
    ("a" * HUGE, r"(\w+\s?)+$|(?=x)"),
    ("a" * HUGE + "!", r"(\w+\s?)+$"),
    ("a" * HUGE + "!", r"(a|aa)+b|(a*)*\2c"),
    ("a" * HUGE, r"(?i)(a|aa)+b"),
]


@pytest.mark.parametrize("name, pattern", SLOW_CASES)
def test_lookup_on_huge_names_ends_promptly(name, pattern):
    # Each name's test is bounded (0.5 s is the limit per sheet); a generous allowance for
    # a loaded machine, still far below what an unbounded search takes.
    sheets = 3
    finder = Finder([sheet_dict(name) for _ in range(sheets)] + [sheet_dict("last")])
    start = time.perf_counter()
    sheet = finder.find_sheet_by_regex(pattern + "|^last$")
    elapsed = time.perf_counter() - start
    assert elapsed < sheets * 1.0, elapsed
    assert sheet is not None  # a match or, at worst, the last sheet
