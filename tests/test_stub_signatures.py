"""Every callable the .pyi stubs declare has the signature the stubs give it at run time:
inspect.signature agrees on the parameters (names, kinds, defaults), and a callable of the
extension module carries the text signature those parameters spell."""

import ast
import importlib
import inspect
from pathlib import Path

import pytest


STUBS = {"tabulon": "__init__.pyi", "tabulon.readable": "readable.pyi", "tabulon.sources": "sources.pyi"}
STUBS_DIR = Path(__file__).resolve().parents[1] / "python" / "tabulon"


def decorators(node):
    return {d.id if isinstance(d, ast.Name) else d.attr for d in node.decorator_list
            if isinstance(d, (ast.Name, ast.Attribute))}


def stub_callables():
    """(module name, class name or None, function node) for each stubbed callable that is
    not a property; protocol classes private to the stubs are left out."""
    for module_name, stub in STUBS.items():
        tree = ast.parse((STUBS_DIR / stub).read_text())
        for node in tree.body:
            if isinstance(node, ast.FunctionDef):
                yield module_name, None, node
            elif isinstance(node, ast.ClassDef):
                module = importlib.import_module(module_name)
                if not hasattr(module, node.name):
                    continue  # a typing helper of the stubs (a Protocol)
                for item in node.body:
                    if isinstance(item, ast.FunctionDef) and not decorators(item) & {"property", "setter"}:
                        yield module_name, node.name, item


def stub_parameters(node):
    """[(name, kind, default or empty)] of a stub function, its self/cls dropped for a
    method, in order; and the text-signature spelling of the same."""
    args = node.args
    positional = args.posonlyargs + args.args
    defaults = [inspect.Parameter.empty] * (len(positional) - len(args.defaults)) + [
        ast.literal_eval(d) for d in args.defaults]
    params = []
    for index, (arg, default) in enumerate(zip(positional, defaults)):
        kind = (inspect.Parameter.POSITIONAL_ONLY if index < len(args.posonlyargs)
                else inspect.Parameter.POSITIONAL_OR_KEYWORD)
        params.append((arg.arg, kind, default))
    assert not args.vararg and not args.kwonlyargs, "the stubs use neither *args nor keyword-only parameters"
    if args.kwarg:
        params.append((args.kwarg.arg, inspect.Parameter.VAR_KEYWORD, inspect.Parameter.empty))
    return params


def text_signature(params, first):
    """The text signature CPython reads: "($self, a, b=None, /, **kwargs)"."""
    parts = [first] if first else []
    positional_only = sum(1 for _, kind, _ in params if kind is inspect.Parameter.POSITIONAL_ONLY)
    for index, (name, kind, default) in enumerate(params):
        if kind is inspect.Parameter.VAR_KEYWORD:
            parts.append(f"**{name}")
        else:
            parts.append(name if default is inspect.Parameter.empty else f"{name}={default!r}")
        if positional_only and index == positional_only - 1:
            parts.append("/")
    return "(" + ", ".join(parts) + ")"


CASES = [pytest.param(m, c, n, id=f"{m}.{c + '.' if c else ''}{n.name}") for m, c, n in stub_callables()]


@pytest.mark.parametrize(("module_name", "class_name", "node"), CASES)
def test_runtime_signature_matches_the_stub(module_name, class_name, node):
    module = importlib.import_module(module_name)
    owner = getattr(module, class_name) if class_name else module
    is_new = node.name == "__new__"
    target = owner if is_new else getattr(owner, node.name)
    params = stub_parameters(node)
    is_method = class_name is not None
    if is_method:
        assert params[0][0] in ("self", "cls"), node.name
        params = params[1:]

    runtime = inspect.signature(target)
    got = [(p.name, p.kind, p.default) for p in runtime.parameters.values()]
    if is_method and not is_new and "classmethod" not in decorators(node) and got and got[0][0] == "self":
        got = got[1:]
    assert got == params

    if inspect.isfunction(target):
        return  # defined in Python: no text signature
    if is_new:
        first = None
    elif "classmethod" in decorators(node):
        first = "$type"
    elif is_method:
        first = "$self"
    else:
        first = None
    assert target.__text_signature__ == text_signature(params, first)
