"""Every callable the .pyi stubs declare has the signature the stubs give it at run time:
inspect.signature agrees on the parameters (names, kinds, defaults), and a callable of the
extension module carries the text signature those parameters spell."""

import importlib
import inspect

import pytest

import stubs


def stub_callables():
    """(module name, class name or None, function node) for each stubbed callable that is
    not a property; protocol classes private to the stubs are left out."""
    for module_name in stubs.STUB_FILES:
        module = importlib.import_module(module_name)
        for node in stubs.functions(module_name):
            yield module_name, None, node
        for cls in stubs.classes(module_name):
            if hasattr(module, cls.name):  # else a typing helper of the stubs (a Protocol)
                for node in stubs.methods(module_name, cls.name):
                    yield module_name, cls.name, node


CASES = [pytest.param(m, c, n, id=f"{m}.{c + '.' if c else ''}{n.name}") for m, c, n in stub_callables()]


@pytest.mark.parametrize(("module_name", "class_name", "node"), CASES)
def test_runtime_signature_matches_the_stub(module_name, class_name, node):
    module = importlib.import_module(module_name)
    owner = getattr(module, class_name) if class_name else module
    is_new = node.name == "__new__"
    is_class_method = "classmethod" in stubs.decorators(node)
    target = owner if is_new else getattr(owner, node.name)
    params = stubs.parameters(node, drop_first=class_name is not None)
    if class_name is not None:
        assert (node.args.posonlyargs + node.args.args)[0].arg in ("self", "cls"), node.name

    got = [(p.name, p.kind, p.default) for p in inspect.signature(target).parameters.values()]
    if class_name is not None and not is_new and not is_class_method and got and got[0][0] == "self":
        got = got[1:]
    assert got == params

    if inspect.isfunction(target):
        return  # defined in Python: no text signature
    if is_new or class_name is None:
        first = None
    else:
        first = "$type" if is_class_method else "$self"
    assert target.__text_signature__ == stubs.text_signature(params, first)
