"""The .pyi stubs read with ast: the one list of what the modules offer, in order, and the
parameters of each callable. Tests take names, order and signatures from here, so adding a
callable means adding it to the stubs only."""

import ast
import inspect
from pathlib import Path

STUB_FILES = {"tabulon": "__init__.pyi", "tabulon.readable": "readable.pyi", "tabulon.sources": "sources.pyi"}
STUB_DIR = Path(__file__).resolve().parents[1] / "python" / "tabulon"


def tree(module_name):
    return ast.parse((STUB_DIR / STUB_FILES[module_name]).read_text())


def decorators(node):
    return {d.id if isinstance(d, ast.Name) else d.attr for d in node.decorator_list
            if isinstance(d, (ast.Name, ast.Attribute))}


def all_names(module_name):
    """The stub's __all__, in order."""
    for node in tree(module_name).body:
        if isinstance(node, ast.Assign) and any(getattr(t, "id", None) == "__all__" for t in node.targets):
            return ast.literal_eval(node.value)
    raise LookupError(f"no __all__ in the stub of {module_name}")


def functions(module_name):
    """Module-level function nodes, in stub order."""
    return [node for node in tree(module_name).body if isinstance(node, ast.FunctionDef)]


def classes(module_name):
    return [node for node in tree(module_name).body if isinstance(node, ast.ClassDef)]


def methods(module_name, class_name):
    """Method nodes of a class (properties and their setters left out), in stub order."""
    for node in classes(module_name):
        if node.name == class_name:
            return [item for item in node.body if isinstance(item, ast.FunctionDef)
                    and not decorators(item) & {"property", "setter"}]
    raise LookupError(f"no class {class_name} in the stub of {module_name}")


def parameters(node, drop_first=False):
    """[(name, kind, default or inspect.Parameter.empty)] of a stub function, in order."""
    args = node.args
    assert not args.vararg, "the stubs use no *args"
    positional = args.posonlyargs + args.args
    defaults = [inspect.Parameter.empty] * (len(positional) - len(args.defaults)) + [
        ast.literal_eval(d) for d in args.defaults]
    params = []
    for index, (arg, default) in enumerate(zip(positional, defaults)):
        kind = (inspect.Parameter.POSITIONAL_ONLY if index < len(args.posonlyargs)
                else inspect.Parameter.POSITIONAL_OR_KEYWORD)
        params.append((arg.arg, kind, default))
    for arg, default in zip(args.kwonlyargs, args.kw_defaults):
        params.append((arg.arg, inspect.Parameter.KEYWORD_ONLY,
                       inspect.Parameter.empty if default is None else ast.literal_eval(default)))
    if args.kwarg:
        params.append((args.kwarg.arg, inspect.Parameter.VAR_KEYWORD, inspect.Parameter.empty))
    return params[1:] if drop_first else params


def text_signature(params, first=None):
    """The text signature CPython reads for these parameters: "($self, a, b=None, /, *, c=None, **kw)"."""
    parts = [first] if first else []
    starred = False
    positional_only = sum(1 for _, kind, _ in params if kind is inspect.Parameter.POSITIONAL_ONLY)
    for index, (name, kind, default) in enumerate(params):
        if kind is inspect.Parameter.KEYWORD_ONLY and not starred:
            parts.append("*")
            starred = True
        if kind is inspect.Parameter.VAR_KEYWORD:
            parts.append(f"**{name}")
        else:
            parts.append(name if default is inspect.Parameter.empty else f"{name}={default!r}")
        if positional_only and index == positional_only - 1:
            parts.append("/")
    return "(" + ", ".join(parts) + ")"


def parameter_text(node, drop_first=False):
    """The parameters as a text signature spells them, without parentheses: "regex, col_stop"."""
    return text_signature(parameters(node, drop_first))[1:-1]
