"""The pages name methods and module functions with their parameters, as in
`resize(size, resample, box_coords)`: each parameter a page names must be one
the callable takes, so that a reader who passes it by keyword is not refused."""

import glob
import os
import re

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PAGES = [os.path.join(ROOT, "README.md")] + sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))
# `name(a, b)` or `image.name(a, b)` / `_core.name(...)` / `Image.name(...)`;
# another qualifier (`VlmFont.load(path)`) names another class.
CALL = re.compile(r"`(?:(image|Image|_core)\.)?(?<![\w.])(\w+)\(([^`()]*)\)`")
IDENT = re.compile(r"[A-Za-z_]\w*")


def parameters(signature):
    inner = signature.strip()[1:-1]
    names = []
    for part in inner.split(","):
        name = part.strip().split("=")[0].strip().lstrip("*")
        if name and name not in ("$self", "/"):
            names.append(name)
    return names


def named_calls(core):
    image = core.Image.new("L", (1, 1))
    for page in PAGES:
        with open(page, encoding="utf-8") as f:
            text = f.read()
        for m in CALL.finditer(text):
            listed = [p.strip() for p in m.group(3).split(",") if p.strip()]
            # Only parameter lists: calls with values (`set_pipeline_telemetry(True)`) are examples.
            if not listed or not all(IDENT.fullmatch(p) or p in ("...", "\u2026") for p in listed):
                continue
            # Values, not names: `set_pipeline_telemetry(True)`, `transpose(ROTATE_90)`.
            if any(p in ("True", "False", "None") or p.isupper() for p in listed):
                continue
            target = getattr(image, m.group(2), None) or getattr(core, m.group(2), None)
            signature = getattr(target, "__text_signature__", None)
            if signature:
                yield os.path.relpath(page, ROOT), m.group(0), listed, parameters(signature)


def test_pages_name_only_parameters_the_callables_take(core):
    wrong = [(page, call, accepted) for page, call, listed, accepted in named_calls(core)
             if any(p not in accepted for p in listed if IDENT.fullmatch(p))]
    assert not wrong, wrong


def test_the_check_sees_the_geometry_methods(core):
    calls = {call for _, call, _, _ in named_calls(core)}
    assert "`resize(size, resample, box_coords)`" in calls
