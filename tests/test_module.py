"""Module initialisation: registration order, __all__, docstrings, classes, constants,
the readable submodule, repeated initialisation, subinterpreters and the GIL declaration."""

import importlib
import importlib.metadata
import importlib.util
import inspect
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import textwrap
from pathlib import Path

import pytest

import stubs
import tabulon
from tabulon import _tabulon

# The version is written once: the project() line of CMakeLists.txt.
VERSION = re.search(r"project\(tabulon VERSION ([0-9.]+)",
                    (Path(__file__).resolve().parent.parent / "CMakeLists.txt").read_text()).group(1)

MAIN_ALL = [
    "__version__", "Service", "Book", "Sheet", "Cell", "Comment", "version",
    "column_number_to_letter", "get_letter_coordinate", "DEFAULT_ROW_HEIGHT",
    "DEFAULT_COLUMN_WIDTH", "readable",
]
READABLE_CLASSES = ["Finder", "ReadableSheet", "ReadableCell"]
# The fixed order of the search functions: the stub's __all__.
READABLE_FUNCTIONS = [name for name in stubs.all_names("tabulon.readable") if name not in READABLE_CLASSES]

VERSION_DOC = ("Returns the version of the underlying brindle library.\n\nReturns\n-------\n"
               "version : str\n  The version of the underlying brindle library.\n")

MAIN_CLASSES = ["Service", "Book", "Sheet", "Cell", "Comment"]
CLASSES = [(_tabulon, name) for name in MAIN_CLASSES] + [(_tabulon.readable, name) for name in READABLE_CLASSES]
WITHOUT_CONSTRUCTOR = [(_tabulon, "Sheet"), (_tabulon, "Cell"), (_tabulon, "Comment"),
                       (_tabulon.readable, "ReadableSheet"), (_tabulon.readable, "ReadableCell")]


def test_main_module_registers_its_names_in_order():
    assert _tabulon.__all__ == MAIN_ALL
    for name in MAIN_ALL:
        assert hasattr(_tabulon, name)
    assert _tabulon.__name__ == "tabulon._tabulon"
    assert _tabulon.__doc__ == ""


def test_readable_registers_classes_then_search_functions_in_the_fixed_order():
    names = _tabulon.readable.__all__
    assert names[:3] == READABLE_CLASSES
    # Search functions join as they are implemented, always in the fixed order.
    assert names[3:] == READABLE_FUNCTIONS[:len(names) - 3]
    for name in names:
        assert hasattr(_tabulon.readable, name)
    for name in names[3:]:
        assert getattr(_tabulon.readable, name).__module__ == "readable"


def test_package_reexports_the_module():
    assert tabulon.__all__ == MAIN_ALL
    for name in MAIN_ALL:
        assert getattr(tabulon, name) is getattr(_tabulon, name)
    from tabulon import Book, column_number_to_letter  # noqa: F401
    from tabulon.readable import Finder
    assert Finder is _tabulon.readable.Finder


def test_readable_is_a_module_path_in_sys_modules():
    readable = sys.modules["tabulon.readable"]
    assert readable is _tabulon.readable is tabulon.readable
    assert readable.__name__ == "readable"
    assert importlib.import_module("tabulon.readable") is readable


def test_version():
    assert _tabulon.__version__ == VERSION
    assert importlib.metadata.version("tabulon") == VERSION
    first, second = _tabulon.version(), _tabulon.version()
    assert first == second == VERSION
    assert first is not second
    assert _tabulon.version.__text_signature__ == "()"
    assert _tabulon.version.__doc__ == VERSION_DOC
    assert _tabulon.version.__module__ == "tabulon._tabulon"
    with pytest.raises(TypeError, match=r"^version\(\) takes 0 positional arguments but 1 was given$"):
        _tabulon.version(1)
    with pytest.raises(TypeError, match="unexpected keyword argument 'x'"):
        _tabulon.version(x=1)


def test_constants_are_floats():
    assert type(_tabulon.DEFAULT_ROW_HEIGHT) is float and _tabulon.DEFAULT_ROW_HEIGHT == 20.0
    assert type(_tabulon.DEFAULT_COLUMN_WIDTH) is float and _tabulon.DEFAULT_COLUMN_WIDTH == 22.5


@pytest.mark.parametrize(("function", "signature", "doc"), [
    ("column_number_to_letter", "(col)", "Преобразование номера колонки в букву."),
    ("get_letter_coordinate", "(row, col)", "Преобразование номера колонки в координату."),
])
def test_function_docstrings(function, signature, doc):
    f = getattr(_tabulon, function)
    assert f.__text_signature__ == signature
    assert f.__doc__ == doc
    assert f.__module__ == "tabulon._tabulon"
    assert str(inspect.signature(f)) == signature


@pytest.mark.parametrize(("module", "name"), CLASSES)
def test_classes_are_heap_types_with_their_final_names(module, name):
    cls = getattr(module, name)
    expected_module = "tabulon" if module is _tabulon else "tabulon.readable"
    assert isinstance(cls, type)
    assert cls.__name__ == cls.__qualname__ == name
    assert cls.__module__ == expected_module
    assert cls.__flags__ & (1 << 9)  # Py_TPFLAGS_HEAPTYPE


@pytest.mark.parametrize(("module", "name", "signature"), [
    (_tabulon, "Service", "(conn_db)"),
    (_tabulon, "Book", "()"),
    (_tabulon.readable, "Finder", "(sheets)"),
])
def test_constructor_text_signatures(module, name, signature):
    assert getattr(module, name).__text_signature__ == signature


@pytest.mark.parametrize(("module", "name"), WITHOUT_CONSTRUCTOR)
def test_classes_without_constructor_cannot_be_instantiated(module, name):
    cls = getattr(module, name)
    assert cls.__text_signature__ is None
    with pytest.raises(TypeError, match=rf"^cannot create '{cls.__module__}\.{name}' instances$"):
        cls()
    with pytest.raises(TypeError):
        cls.__new__(cls)


@pytest.mark.parametrize(("module", "name"), [c for c in CLASSES if c[1] != "Service"])
def test_only_service_is_subclassable(module, name):
    with pytest.raises(TypeError, match="is not an acceptable base type"):
        type("Sub", (getattr(module, name),), {})


def test_service_is_subclassable():
    class Report(_tabulon.Service):
        pass

    assert issubclass(Report, tabulon.Service)


def test_panic_exception_is_a_base_exception_outside_all():
    panic = _tabulon.PanicException
    assert issubclass(panic, BaseException) and not issubclass(panic, Exception)
    assert panic.__module__ == "tabulon" and panic.__name__ == "PanicException"
    assert tabulon.PanicException is panic
    assert "PanicException" not in _tabulon.__all__


def test_second_initialisation_returns_the_same_module():
    import _imp

    _tabulon.set_by_test = marker = object()
    try:
        found = importlib.util.find_spec("tabulon._tabulon")
        assert _imp.create_dynamic(found) is _tabulon

        saved = sys.modules.pop("tabulon._tabulon")
        try:
            again = importlib.import_module("tabulon._tabulon")
        finally:
            sys.modules["tabulon._tabulon"] = saved
        assert again is _tabulon
        assert again.set_by_test is marker
        assert again.__all__ == MAIN_ALL
        assert sys.modules["tabulon.readable"] is _tabulon.readable
    finally:
        del _tabulon.set_by_test


@pytest.mark.parametrize("config", ["legacy", "isolated"])
def test_subinterpreter_import_fails(tmp_path, config):
    interpreters = pytest.importorskip("_interpreters")
    result = tmp_path / "result.txt"
    script = textwrap.dedent(f"""
        import sys
        sys.path[:] = {sys.path!r}
        try:
            import tabulon._tabulon
            outcome = "imported"
        except ImportError as error:
            outcome = "ImportError: " + str(error)
        with open({str(result)!r}, "w") as f:
            f.write(outcome)
    """)
    interp = interpreters.create(config)
    try:
        interpreters.run_string(interp, script)
    finally:
        interpreters.destroy(interp)
    outcome = result.read_text()
    assert outcome.startswith("ImportError: ")
    assert "subinterpreters" in outcome
    assert _tabulon.version() == VERSION  # the main interpreter is unaffected


@pytest.mark.skipif(not sysconfig.get_config_var("Py_GIL_DISABLED"), reason="free-threaded build only")
@pytest.mark.parametrize(("python_gil", "enabled_after"), [(None, True), ("0", False)])
def test_import_declares_that_the_module_uses_the_gil(python_gil, enabled_after):
    env = {k: v for k, v in os.environ.items() if k != "PYTHON_GIL"}
    if python_gil is not None:
        env["PYTHON_GIL"] = python_gil
    code = ("import sys; before = sys._is_gil_enabled(); import tabulon; "
            "print(before, sys._is_gil_enabled(), tabulon.get_letter_coordinate(3, 2))")
    out = subprocess.run([sys.executable, "-W", "ignore::RuntimeWarning", "-c", code], env=env,
                         capture_output=True, text=True, check=True, cwd=os.path.dirname(__file__))
    assert out.stdout.split() == ["False", str(enabled_after), "B3"]


EMBED = r"""
#include <Python.h>
int main(void) {
    for (int round = 0; round < 2; ++round) {
        Py_Initialize();
        if (PyRun_SimpleString("import tabulon; print(tabulon.version(), tabulon.get_letter_coordinate(3, 2))") != 0)
            return 1;
        if (Py_FinalizeEx() < 0) return 2;
    }
    return 0;
}
"""


def test_runtime_finalised_and_initialised_again_imports_afresh(tmp_path):
    """An embedding application that restarts the runtime gets a working module again."""
    cc = shutil.which("cc") or shutil.which("gcc")
    config = sysconfig.get_config_vars()
    libdir, version = config.get("LIBDIR"), config.get("LDVERSION")
    if not cc or not libdir or not any(Path(libdir, f"libpython{version}{ext}").exists() for ext in (".so", ".a")):
        pytest.skip("needs a C compiler and libpython")
    program = tmp_path / "embed"
    (tmp_path / "embed.c").write_text(EMBED)
    command = [cc, str(tmp_path / "embed.c"), f"-I{config['INCLUDEPY']}", f"-L{libdir}", f"-lpython{version}",
               *config.get("LIBS", "").split(), *config.get("SYSLIBS", "").split(),
               *config.get("LINKFORSHARED", "").split(), f"-Wl,-rpath,{libdir}", "-o", str(program)]
    subprocess.run(command, check=True, capture_output=True)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(tabulon.__file__)))
    out = subprocess.run([str(program)], env=env, capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == [f"{VERSION} B3"] * 2
