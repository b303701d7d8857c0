"""The documentation site's material: every public name of the stubs carries the one-line
description the API reference shows."""

import ast

import pytest

import stubs


def undocumented(module_name):
    """Qualified names of the stub's public classes, functions, methods, properties and
    constants that have no docstring."""
    body = stubs.tree(module_name).body
    public = set(stubs.all_names(module_name))
    missing = []
    for index, node in enumerate(body):
        if isinstance(node, ast.ClassDef) and not node.name.startswith("_"):
            if ast.get_docstring(node) is None:
                missing.append(node.name)
            for item in node.body:
                # A class's underscore methods are public here: Service's API for subclasses.
                if isinstance(item, ast.FunctionDef) and "setter" not in stubs.decorators(item):
                    if ast.get_docstring(item) is None:
                        missing.append(f"{node.name}.{item.name}")
        elif isinstance(node, ast.FunctionDef) and not node.name.startswith("_"):
            if ast.get_docstring(node) is None:
                missing.append(node.name)
        elif isinstance(node, ast.AnnAssign) and node.target.id in public:
            following = body[index + 1] if index + 1 < len(body) else None
            if not (isinstance(following, ast.Expr) and isinstance(following.value, ast.Constant)
                    and isinstance(following.value.value, str)):
                missing.append(node.target.id)
    return missing


@pytest.mark.parametrize("module_name", sorted(stubs.STUB_FILES))
def test_every_public_name_of_the_stubs_has_a_docstring(module_name):
    assert undocumented(module_name) == [], (
        "the API reference is generated from the stubs: give these a one-line docstring")
