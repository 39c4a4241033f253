"""Images with a side of 0 (0x0, 0x5, 5x0) through every operation the binding
offers, with and without other operations still pending before it: the result
is an empty image of the mode the same operation gives a 1x1 image and of the
operation's size, or the operation's refusal of a zero side; and the outcome is
the same CPU-only, with "simd" at every instruction level and with "gpu"."""

import json
import textwrap

import pytest

from empty_image_cases import (CASES, EMPTY_REFUSALS, MODES, PENDING, SIZES, ZERO_SIDE_PREFIX, blank, case_outcomes,
                               outcome)
from gpu_child import run_kind

LEVELS = ["x86-64-v4", "x86-64-v3", "baseline"]
RULES = {name: rule for name, _, rule in CASES}


def one_pixel(mode):
    return {name: outcome(lambda: apply(blank(mode, (1, 1)))) for name, apply, _ in CASES}


@pytest.mark.parametrize("mode", MODES)
def test_empty_results_follow_the_one_pixel_mode_and_the_size_rule(core, mode):
    small = one_pixel(mode)
    for (name, size, pending), got in case_outcomes(mode).items():
        where = (name, mode, size, pending)
        ref = small[name]
        if got[0] == "ok":
            _, out_mode, out_size, _, data = got
            if ref[0] == "ok":
                assert out_mode == ref[1], where
            if RULES[name] is not None:
                assert out_size == tuple(RULES[name](size)), where
            if 0 in out_size:
                assert data == b"", where
        elif ref[0] == "ok":
            # Refused only because a side is 0.
            assert got[1:] in EMPTY_REFUSALS or (got[1] == "ValueError" and got[2].startswith(ZERO_SIDE_PREFIX)), \
                (where, got)
        else:
            # Refused for the mode or the arguments, as a 1x1 image is, or for the zero side.
            assert got == ref or got[1:] in EMPTY_REFUSALS or got[2].startswith(ZERO_SIDE_PREFIX), (where, got, ref)


@pytest.mark.parametrize("mode", MODES)
def test_pending_operations_do_not_change_the_outcome(core, mode):
    got = case_outcomes(mode)
    for (name, size, pending), result in got.items():
        assert result == got[(name, size, "none")], (name, mode, size, pending)


# Outcomes the CPU gives and the faster backends once gave otherwise: blending two
# empty grey images kept no grey mode, and a quarter turn of a 0x0 image without
# expand (a square, so taken for a transpose) gave an empty image instead of the
# rotate kernel's refusal of the zero-sized canvas.
PINNED = [
    ("L", (5, 0), lambda core, x: core.image_blend(x, blank("L", (5, 0)), 0.5), ("ok", "L", (5, 0))),
    ("L", (0, 0), lambda core, x: core.image_blend(core.chops_constant(blank("RGBA", (0, 0)), 7), x, 0.5),
     ("ok", "L", (0, 0))),
    ("LA", (0, 3), lambda core, x: core.image_blend(x, x, 0.5), ("ok", "LA", (0, 3))),
    ("RGB", (4, 0), lambda core, x: core.image_blend(x, x, 0.5), ("ok", "RGB", (4, 0))),
    ("CMYK", (0, 2), lambda core, x: core.image_blend(x, x, 0.5), ("ok", "CMYK", (0, 2))),
    ("L", (0, 0), lambda core, x: x.rotate(90, 0, False),
     ("error", "ValueError", "image dimensions cannot be zero: 0×0")),
    ("RGB", (0, 0), lambda core, x: core.chops_invert(x).rotate(270, 0, False),
     ("error", "ValueError", "image dimensions cannot be zero: 0×0")),
    ("L", (0, 0), lambda core, x: x.rotate(90, 0, True), ("ok", "L", (0, 0))),
    ("YCbCr", (0, 0), lambda core, x: x.enhance_brightness(1.7).box_blur(1).rotate(45, 0, False),
     ("error", "ValueError", "image dimensions cannot be zero: 0×0")),
    ("F", (0, 0), lambda core, x: x.rotate(45, 0, False).rotate(45, 0, False),
     ("error", "ValueError", "image dimensions cannot be zero: 0×0")),
    ("L", (0, 0), lambda core, x: core.chops_offset(x, 1, 0).rotate(45, 0, False),
     ("error", "ValueError", "image dimensions cannot be zero: 0×0")),
]


@pytest.mark.parametrize("mode,size,build,expected", PINNED)
def test_pinned_empty_outcomes_on_the_cpu(core, mode, size, build, expected):
    got = outcome(lambda: build(core, blank(mode, size)))
    assert got[:len(expected)] == expected


def test_the_vector_backend_gives_the_cpu_outcome_at_every_level(core, needs_simd):
    cpu = {m: case_outcomes(m) for m in MODES}
    pinned = [outcome(lambda: build(core, blank(m, s))) for m, s, build, _ in PINNED]
    try:
        for level in LEVELS:
            core._cap_cpu_level_for_tests(level)
            core.enable_backend("simd")
            try:
                for m in MODES:
                    got = case_outcomes(m)
                    wrong = [k for k in got if got[k] != cpu[m][k]]
                    assert not wrong, (level, m, wrong[:5])
                again = [outcome(lambda: build(core, blank(m, s))) for m, s, build, _ in PINNED]
                assert again == pinned, level
            finally:
                core.disable_backend("simd")
    finally:
        core._cap_cpu_level_for_tests("x86-64-v4")


# Runs the whole table and the pinned cases CPU-only, then with "gpu" enabled, in
# a fresh interpreter; prints the cases whose outcome differs.
GPU_CHILD = textwrap.dedent(
    """
    import json
    import sys

    import vellum._core as core
    from empty_image_cases import MODES, case_outcomes

    import test_empty_images as t

    def pinned():
        return [t.outcome(lambda: build(core, t.blank(m, s))) for m, s, build, _ in t.PINNED]

    cpu = {m: case_outcomes(m) for m in MODES}
    cpu_pinned = pinned()
    enabled = core.enable_backend(sys.argv[1])
    wrong = []
    for m in MODES:
        got = case_outcomes(m)
        wrong += [[m, *map(str, k), repr(got[k][:3]), repr(cpu[m][k][:3])] for k in got if got[k] != cpu[m][k]]
    wrong += [["pinned", str(i)] for i, (a, b) in enumerate(zip(pinned(), cpu_pinned)) if a != b]
    print(json.dumps({"enabled": enabled, "wrong": wrong}))
    """
)


def test_the_gpu_backend_gives_the_cpu_outcome(core):
    if "gpu" not in core.available_backends():
        pytest.skip("no GPU backend in this build")
    out = run_kind(GPU_CHILD, "gpu", timeout=600)
    assert out["enabled"] is True
    assert out["wrong"] == [], json.dumps(out["wrong"][:10])
