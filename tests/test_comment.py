"""Comment handles: fields, setters, errors and liveness."""

import gc

import pytest

from tabulon import Book, Comment


@pytest.fixture
def book():
    return Book()


@pytest.fixture
def sheet(book):
    s = book.add_sheet("S")
    s.add_comment(4, 1, "check totals", "auditor")
    return s


@pytest.fixture
def comment(sheet):
    return sheet.comments[0]


def fields(comment):
    return (comment.author, comment.text, comment.coordinate, comment.row, comment.column)


def test_fields(comment):
    assert fields(comment) == ("auditor", "check totals", (4, 1), 4, 1)
    assert type(comment.coordinate) is tuple


def test_setters_are_live_across_handles_and_export(book, sheet, comment):
    other = sheet.comments[0]
    assert other is not comment and other != comment
    comment.author = "lead"
    comment.text = "done"
    assert (other.author, other.text) == ("lead", "done")
    assert book.to_dict()["sheets"][0]["comments"] == [
        {"row": 4, "column": 1, "author": "lead", "text": "done"}]


def test_setters_accept_any_text(comment):
    comment.author = ""
    comment.text = "многострочный\n\"текст\" 🎉"
    assert (comment.author, comment.text) == ("", "многострочный\n\"текст\" 🎉")


@pytest.mark.parametrize("prop", ["author", "text"])
@pytest.mark.parametrize("bad, exc, match", [
    (5, TypeError, r"^argument 'val': "),
    (None, TypeError, r"^argument 'val': "),
    (["x"], TypeError, r"^argument 'val': "),
    ("x\udfffy", UnicodeEncodeError, None),
])
def test_setters_refuse_non_text(book, comment, prop, bad, exc, match):
    before, exported = fields(comment), book.to_json()
    with pytest.raises(exc, match=match):
        setattr(comment, prop, bad)
    assert fields(comment) == before
    assert book.to_json() == exported


@pytest.mark.parametrize("prop", ["author", "text"])
def test_deleting_a_property_raises(comment, prop):
    with pytest.raises(AttributeError):
        delattr(comment, prop)


@pytest.mark.parametrize("prop", ["coordinate", "row", "column"])
def test_position_is_read_only(comment, prop):
    with pytest.raises(AttributeError):
        setattr(comment, prop, getattr(comment, prop))


def test_position_does_not_follow_deletions(sheet, comment):
    sheet.delete_rows(1, 2)
    sheet.delete_cols(1, 1)
    assert comment.coordinate == (4, 1)


def test_comments_keep_order_and_repeat_positions(sheet):
    sheet.add_comment(4, 1, "second", "b")
    sheet.add_comment(0, 0, "third", "c")
    assert [(c.text, c.coordinate) for c in sheet.comments] == [
        ("check totals", (4, 1)), ("second", (4, 1)), ("third", (0, 0))]


def test_comment_outlives_its_book(book, sheet):
    c = sheet.comments[0]
    del book, sheet
    gc.collect()
    c.text = "still here"
    assert fields(c) == ("auditor", "still here", (4, 1), 4, 1)


def test_default_repr_and_no_construction(comment):
    assert repr(comment).startswith("<tabulon.Comment object at 0x")
    with pytest.raises(TypeError):
        Comment()
    with pytest.raises(TypeError):
        type("Sub", (Comment,), {})


def test_properties_have_no_docstring():
    for name in ("author", "text", "coordinate", "row", "column"):
        assert getattr(Comment, name).__doc__ is None
