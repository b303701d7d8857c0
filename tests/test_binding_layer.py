"""The binding layer on its own: argument binding, converters, claims, the entry guard,
GC support, list traversal and lock release, driven through a small probe extension
(tests/native/layer_probe.cpp) built here for the running interpreter."""

import gc
import importlib
import shutil
import subprocess
import sys
import sysconfig
import threading
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
SOURCE = ROOT / "tests" / "native"


def tool(name):
    local = Path(sys.executable).parent / name
    return str(local) if local.exists() else shutil.which(name)


@pytest.fixture(scope="session")
def probe():
    cmake, ninja = tool("cmake"), tool("ninja")
    if not cmake or not ninja or not (ROOT / "bindings" / "py").is_dir():
        pytest.skip("needs cmake, ninja and the source tree")
    build = ROOT / "build" / f"layer-probe-{sysconfig.get_config_var('SOABI')}"
    configure = [cmake, "-S", str(SOURCE), "-B", str(build), "-G", "Ninja", f"-DCMAKE_MAKE_PROGRAM={ninja}",
                 f"-DPython_EXECUTABLE={sys.executable}"]
    for command in (configure, [cmake, "--build", str(build), "-j2"]):
        done = subprocess.run(command, capture_output=True, text=True)
        assert done.returncode == 0, done.stdout + done.stderr
    sys.path.insert(0, str(build))
    try:
        return importlib.import_module("_tabulon_layer_probe")
    finally:
        sys.path.remove(str(build))


@pytest.fixture
def p(probe):
    return probe.Probe([], 5)


def test_signatures_come_from_the_docstrings(probe, p):
    assert probe.Probe.__text_signature__ == "(held, number=None)"
    assert probe.Probe.convert.__text_signature__ == "($self, u32, u16, i32, f64, flag, text)"
    assert probe.Probe.convert.__doc__ is None
    assert probe.pair.__text_signature__ == "(a, b=None)"


@pytest.mark.parametrize(("call", "message"), [
    (lambda m, p: m.Probe(), "Probe() missing 1 required positional argument: 'held'"),
    (lambda m, p: m.Probe(1, 2, 3), "Probe() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda m, p: m.Probe(1, held=2), "Probe() got multiple values for argument 'held'"),
    (lambda m, p: m.Probe(1, x=2), "Probe() got an unexpected keyword argument 'x'"),
    (lambda m, p: p.convert(1, 2),
     "Probe.convert() missing 4 required positional arguments: 'i32', 'f64', 'flag', and 'text'"),
    (lambda m, p: p.read(1), "Probe.read() takes 0 positional arguments but 1 was given"),
    (lambda m, p: p.hook([], 1), "Probe.hook() takes 1 positional argument but 2 were given"),
    # A positional-only parameter given by keyword lands in **kwargs, so it is missing.
    (lambda m, p: p.hook(sheets=[]), "Probe.hook() missing 1 required positional argument: 'sheets'"),
    (lambda m, p: m.pair(b=1), "pair() missing 1 required positional argument: 'a'"),
    (lambda m, p: m.pair(**{1: 2}), None),
])
def test_argument_binding_errors(probe, p, call, message):
    with pytest.raises(TypeError) as caught:
        call(probe, p)
    if message is not None:
        assert str(caught.value) == message


def test_defaults_optionals_and_kwargs(probe, p):
    assert p.optional() == (None, None)
    assert p.optional(None, "x") == (None, "x")
    assert p.optional(b="y", a=3) == (3, "y")
    assert p.hook([1], a=1, sheets=2) == ([1], {"a": 1, "sheets": 2})
    assert p.hook([]) == ([], None)
    assert probe.pair(1) == (1, None)


def test_converters_accept(p):
    np = pytest.importorskip("numpy")

    class Index:
        def __index__(self):
            return 7

    class Real:
        def __float__(self):
            return 2.5

    assert p.convert(4294967295, 65535, -2147483648, 1.5, True, "x") == (4294967295, 65535, -2147483648, 1.5, True, "x")
    assert p.convert(Index(), True, Index(), Index(), False, "é") == (7, 1, 7, 7.0, False, "é")
    assert p.convert(0, 0, 0, Real(), np.True_, "") == (0, 0, 0, 2.5, True, "")
    assert p.convert(0, 0, 0, 2 ** 53 + 1, np.bool_(False), "") == (0, 0, 0, 2.0 ** 53, False, "")

    class StrSub(str):
        pass

    assert p.convert(0, 0, 0, 0, True, StrSub("s"))[5] == "s"


U32 = "an unsigned 32-bit integer (0 to 4294967295)"
I32 = "a signed 32-bit integer (-2147483648 to 2147483647)"


@pytest.mark.parametrize(("args", "error", "message"), [
    ((-1, 0, 0, 0, True, ""), OverflowError, f"argument 'u32': -1 is out of range for {U32}"),
    ((0, 0, 2 ** 31, 0, True, ""), OverflowError, f"argument 'i32': 2147483648 is out of range for {I32}"),
    ((0, 0, -2 ** 31 - 1, 0, True, ""), OverflowError, f"argument 'i32': -2147483649 is out of range for {I32}"),
    ((0, 0, 0, 0, 1, ""), TypeError, "argument 'flag': expected bool, got int"),
    ((0, 0, 0, 0, None, ""), TypeError, "argument 'flag': expected bool, got NoneType"),
    ((0, 0, 0, "1.5", True, ""), TypeError, "argument 'f64': must be real number, not str"),
    ((0, 0, 0, 0, True, b"x"), TypeError, "argument 'text': expected str, got bytes"),
    ((0, 0, 0, 0, True, None), TypeError, "argument 'text': expected str, got NoneType"),
    ((0.0, 0, 0, 0, True, ""), TypeError, "argument 'u32': 'float' object cannot be interpreted as an integer"),
    ((0, 0, 0, 10 ** 400, True, ""), OverflowError, "int too large to convert to float"),
])
def test_converter_errors_name_the_parameter(p, args, error, message):
    with pytest.raises(error) as caught:
        p.convert(*args)
    assert str(caught.value) == message


def test_lone_surrogates_raise_unicode_encode_error(p):
    with pytest.raises(UnicodeEncodeError):
        p.convert(0, 0, 0, 0, True, "a\udc80")


def test_numpy_bool_lookalikes_are_refused(p):
    class bool_:  # noqa: N801 - the name alone is not enough, the module must be numpy
        pass

    with pytest.raises(TypeError, match="argument 'flag': expected bool"):
        p.convert(0, 0, 0, 0, bool_(), "")


def test_list_arguments(p):
    assert p.columns((1, 2, 2)) == [1, 2, 2]
    assert p.columns([]) == []
    assert p.columns(range(3)) == [0, 1, 2]
    for bad, message in [("abc", "expected a sequence other than str, got str"), ({1}, "expected a sequence, got set"),
                         (iter([1]), "expected a sequence, got list_iterator"), ([1, "a"], "'str' object cannot")]:
        with pytest.raises(TypeError, match=f"^argument 'cols': {message}"):
            p.columns(bad)
    with pytest.raises(OverflowError, match="^argument 'cols': 70000 is out of range"):
        p.columns([1, 70000])


def test_list_traversal_survives_the_list_shrinking(p):
    items = []

    class Clearing:
        def __str__(self):
            items.clear()
            return "c"

    items.extend([1, Clearing(), 3, 4])
    assert p.walk(items) == ["1", "c"]
    assert p.walk([1, 2, 3], 2) == ["1", "2"]
    with pytest.raises(TypeError, match="^argument 'items': expected list, got tuple"):
        p.walk((1,))


def test_claims(p):
    class ReadsDuringConversion:
        def __index__(self):
            return p.read()

    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        p.edit(ReadsDuringConversion())
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        p.call(lambda: p.edit(1))
    assert p.call(lambda: p.call(p.read)) == 5  # shared claims nest
    assert p.number == 5  # the failed edits changed nothing, and every claim was released
    p.edit(6)
    assert p.read() == 6


def test_properties(p):
    p.number = 7
    assert p.number == 7
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del p.number
    with pytest.raises(OverflowError, match="^argument 'val': -1 is out of range"):
        p.number = -1
    with pytest.raises(TypeError, match="^argument 'val': "):
        p.number = "1"
    assert p.number == 7
    assert repr(p) == "Probe, number: 7"


@pytest.mark.parametrize(("kind", "error", "message"), [
    ("python", ValueError, "probe error"),
    ("memory", MemoryError, ""),
    ("panic", BaseException, "probe fault"),
    ("unknown", BaseException, "unknown internal error"),
    ("silent", SystemError, "error return without exception set"),
])
def test_entry_guard_maps_cpp_exceptions(probe, p, kind, error, message):
    with pytest.raises(error) as caught:
        p.fail(kind)
    assert str(caught.value) == message
    if error is BaseException:
        assert type(caught.value) is probe.PanicException
        assert not isinstance(caught.value, Exception)
    assert p.read() == 5  # the claim was released on the way out


def test_self_is_checked(probe):
    with pytest.raises(TypeError):
        probe.Probe.read(5)


def test_gc_collects_cycles_through_the_payload(probe):
    collected = []

    class Marker:
        def __del__(self):
            collected.append(True)

    held = [Marker()]
    q = probe.Probe(held)
    held.append(q)
    del q, held
    gc.collect()
    assert collected == [True]


def test_python_subclass_instances(probe):
    class Sub(probe.Probe):
        pass

    s = Sub(None, 3)
    s.me = s
    assert type(s) is Sub and s.read() == 3
    del s
    gc.collect()


def test_interpreter_lock_is_released_inside_the_scope(p):
    assert p.without_lock(100) == (5050, False)


def test_concurrent_claims_and_calls(p):
    errors = []

    def work():
        try:
            for i in range(2000):
                # Without the GIL, claims of other threads conflict: an error, never a crash.
                try:
                    p.read()
                except RuntimeError as error:
                    assert str(error) == "Already mutably borrowed"
                try:
                    p.edit(i)
                except RuntimeError as error:
                    assert str(error) == "Already borrowed"
        except BaseException as error:  # pragma: no cover - reported below
            errors.append(error)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    p.edit(1)  # no claim left behind
    assert p.read() == 1
