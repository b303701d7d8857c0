"""Column letters and A1 texts from Python, their argument errors, and the upper-casing
table that A1 parsing relies on."""

import sys
from pathlib import Path

import pytest

from tabulon import column_number_to_letter, get_letter_coordinate

UPPER_TABLE = Path(__file__).resolve().parents[1] / "core" / "tests" / "data" / "ascii_upper_mappings.txt"


def model_letters(n):
    letters = ""
    while n > 0:
        n, rest = divmod(n - 1, 26)
        letters = chr(65 + rest) + letters
    return letters


@pytest.mark.parametrize(("col", "letters"), [
    (0, ""), (1, "A"), (26, "Z"), (27, "AA"), (28, "AB"), (52, "AZ"), (53, "BA"), (702, "ZZ"),
    (703, "AAA"), (16384, "XFD"), (18278, "ZZZ"), (65535, "CRXO"),
])
def test_column_letters(col, letters):
    assert column_number_to_letter(col) == letters


def test_every_column_matches_the_model():
    assert all(column_number_to_letter(n) == model_letters(n) for n in range(65536))


@pytest.mark.parametrize(("row", "col", "text"), [
    (1, 1, "A1"), (10, 28, "AB10"), (5, 0, "5"), (0, 1, "A0"), (0, 0, "0"),
    (4294967295, 65535, "CRXO4294967295"),
])
def test_a1_texts(row, col, text):
    assert get_letter_coordinate(row, col) == text
    assert get_letter_coordinate(col=col, row=row) == text


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def test_integer_like_arguments():
    assert column_number_to_letter(True) == "A"
    assert column_number_to_letter(Index(28)) == "AB"
    assert get_letter_coordinate(Index(3), col=Index(2)) == "B3"


U16 = "an unsigned 16-bit integer \\(0 to 65535\\)"
U32 = "an unsigned 32-bit integer \\(0 to 4294967295\\)"


@pytest.mark.parametrize(("call", "error", "message"), [
    (lambda: column_number_to_letter(65536), OverflowError, f"^argument 'col': 65536 is out of range for {U16}$"),
    (lambda: column_number_to_letter(-1), OverflowError, f"^argument 'col': -1 is out of range for {U16}$"),
    (lambda: column_number_to_letter(2 ** 100), OverflowError, f"^argument 'col': .* out of range for {U16}$"),
    (lambda: column_number_to_letter(Index(-5)), OverflowError, "^argument 'col': -5 is out of range"),
    (lambda: column_number_to_letter(1.0), TypeError, "^argument 'col': 'float' object cannot be interpreted"),
    (lambda: column_number_to_letter("1"), TypeError, "^argument 'col': "),
    (lambda: column_number_to_letter(None), TypeError, "^argument 'col': "),
    (lambda: get_letter_coordinate(4294967296, 1), OverflowError, f"^argument 'row': 4294967296 is out of range for {U32}$"),
    (lambda: get_letter_coordinate(-1, 1), OverflowError, "^argument 'row': "),
    (lambda: get_letter_coordinate(1, 65536), OverflowError, "^argument 'col': "),
    (lambda: get_letter_coordinate(1, 2.5), TypeError, "^argument 'col': "),
    # row is converted before col: with both bad, the error names row.
    (lambda: get_letter_coordinate("x", "y"), TypeError, "^argument 'row': "),
    (lambda: get_letter_coordinate(-1, 1.5), OverflowError, "^argument 'row': "),
    (lambda: get_letter_coordinate(1.5, -1), TypeError, "^argument 'row': "),
])
def test_conversion_errors(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_index_errors_other_than_type_errors_pass_unchanged():
    class Broken:
        def __index__(self):
            raise ValueError("broken index")

    with pytest.raises(ValueError, match="^broken index$"):
        column_number_to_letter(Broken())


# The argument errors read exactly like those of a Python function with the same signature.
def py_column_number_to_letter(col):
    pass


def py_get_letter_coordinate(row, col):
    pass


py_column_number_to_letter.__qualname__ = "column_number_to_letter"
py_get_letter_coordinate.__qualname__ = "get_letter_coordinate"


@pytest.mark.parametrize(("native", "python"), [
    (column_number_to_letter, py_column_number_to_letter),
    (get_letter_coordinate, py_get_letter_coordinate),
])
@pytest.mark.parametrize(("args", "kwargs"), [
    ((), {}), ((1,), {}), ((1, 2, 3), {}), ((1, 2, 3, 4), {}), ((1,), {"row": 1}), ((1,), {"col": 2}),
    ((), {"col": 1, "x": 2}), ((1, 2), {"x": 3}), ((), {"row": 1}), ((1, 2, 3), {"col": 1}),
])
def test_argument_errors_use_cpython_wording(native, python, args, kwargs):
    try:
        python(*args, **kwargs)
    except TypeError as error:
        expected = str(error)
    else:
        return  # a valid call for this signature
    with pytest.raises(TypeError) as caught:
        native(*args, **kwargs)
    assert str(caught.value) == expected


def expected_ascii_mappings():
    """Every code point other than a-z whose full upper case is made of ASCII letters only."""
    found = {}
    for cp in range(sys.maxunicode + 1):
        c = chr(cp)
        upper = c.upper()
        if upper != c and upper.isascii() and upper.isalpha() and not "a" <= c <= "z":
            found[cp] = upper
    return found


def test_upper_casing_table_matches_str_upper():
    # The C++ table is checked against this file by the core tests; this keeps the file
    # equal to what Python's str.upper() says over every code point.
    listed = {}
    for line in UPPER_TABLE.read_text(encoding="ascii").splitlines():
        if line and not line.startswith("#"):
            code, upper = line.split()
            listed[int(code, 16)] = upper
    assert listed == expected_ascii_mappings()
