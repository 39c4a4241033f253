"""Nearest-neighbour rotate and the nearest affine, perspective, quad and mesh
transforms of the vector backend at each of its three kernel levels (its own
512-bit rows, capped to x86-64-v3, the baseline 128-bit rows) against the CPU
backend: the same bytes, "simd" named as the backend that ran, and the same
block and tail counts at every level."""

import random

import pytest

from simd_block_counts import transform_counts
from simd_differential import cpu_and_simd as differential, random_image

NEAREST = 0
AFFINE, PERSPECTIVE, QUAD, MESH = 0, 2, 3, 4
# Pixels of one to four bytes (and "1", one byte a pixel unpacked).
MODES = ["1", "L", "P", "LA", "PA", "RGB", "RGBA", "RGBX", "CMYK", "I", "F"]
WIDTHS = [1, 7, 8, 15, 16, 17, 33, 1000]
LEVELS = ["x86-64-v4", "x86-64-v3", "baseline"]

pytestmark = pytest.mark.usefixtures("needs_simd")


def fill_for(mode):
    if mode in ("1", "L", "P", "I", "F"):
        return 200
    return (10, 40) if mode in ("LA", "PA") else (10, 20, 30, 40)[: len(mode)]


def heights(w):
    return (1, 3, 17) if w < 1000 else (3, 131)


@pytest.mark.parametrize("mode", MODES)
def test_rotate_nearest_every_width(core, vector_level, mode):
    rng = random.Random(mode + vector_level)
    for w in WIDTHS:
        for h in heights(w):
            im = random_image(core, mode, (w, h), w * 3 + h)
            for angle in (30, -120, 7.25, 359.9, 45):
                expand = rng.random() < 0.5
                center = (rng.uniform(-5, w + 5), rng.uniform(-5, h + 5)) if rng.random() < 0.3 else None
                translate = (rng.uniform(-9, 9), rng.uniform(-9, 9)) if rng.random() < 0.3 else None
                fill = fill_for(mode) if rng.random() < 0.5 else None
                (kind, *_), record = differential(
                    core, lambda: im.rotate(angle, NEAREST, expand, center, translate, fill))
                assert kind == "ok"
                assert record["actual_backend"] == "simd", (mode, w, h, angle)


def maps(rng, src, out):
    """An affine zoom, turn and mirror; perspectives mild and crossing the
    horizon inside the result (denominators through zero); a quad; a mesh of
    overlapping elements."""
    sw, sh = src
    ow, oh = out
    yield AFFINE, (rng.uniform(0.1, 2.5), rng.uniform(-0.5, 0.5), rng.uniform(-20, sw),
                   rng.uniform(-0.5, 0.5), rng.uniform(0.1, 2.5), rng.uniform(-20, sh))
    yield AFFINE, (-0.7, 0.1, sw + 2.0, 0.05, 0.9, -1.0)
    yield PERSPECTIVE, (rng.uniform(0.5, 1.5), rng.uniform(-0.3, 0.3), rng.uniform(-3, 3), rng.uniform(-0.3, 0.3),
                        rng.uniform(0.5, 1.5), rng.uniform(-3, 3), rng.uniform(-0.02, 0.02), rng.uniform(-0.02, 0.02))
    # 1 + a6 * u crosses zero near u = ow / 2.
    yield PERSPECTIVE, (1.0, 0.1, 0.0, 0.0, 1.0, 0.0, -2.0 / max(ow, 1), 0.0)
    yield QUAD, tuple(rng.uniform(-2, (sw if i % 2 == 0 else sh) + 2) for i in range(8))
    yield MESH, [((0, 0, max(ow // 2, 1), oh), tuple(rng.uniform(-2, (sw if i % 2 == 0 else sh) + 2) for i in range(8))),
                 ((ow // 3, 0, ow, oh), tuple(rng.uniform(-2, (sw if i % 2 == 0 else sh) + 2) for i in range(8)))]


@pytest.mark.parametrize("mode", MODES)
def test_transform_nearest_every_width(core, vector_level, mode):
    rng = random.Random(mode + vector_level)
    im = random_image(core, mode, (203, 47), 5)
    for ow in WIDTHS:
        for oh in heights(ow):
            for method, data in maps(rng, im.size, (ow, oh)):
                fill = fill_for(mode) if rng.random() < 0.5 else None
                (kind, *_), record = differential(
                    core, lambda: im.transform((ow, oh), method, data, NEAREST, fillcolor=fill))
                assert kind == "ok"
                assert record["actual_backend"] == "simd", (mode, ow, oh, method, data)


def test_huge_coefficients_and_horizons(core, vector_level):
    """Positions that overflow to infinities or NaN (a NaN position takes the
    first source pixel, as the CPU converts it), denominators of exactly +0 and
    -0, a source too small for a 4-byte word load."""
    for mode, size in (("RGB", (9, 7)), ("L", (3, 1)), ("LA", (1, 1)), ("RGBA", (5, 2))):
        im = random_image(core, mode, size, 3)
        for data in ((1e300, 0, 0, 0, 1e300, 0), (0, 0, -1e308, 0, 0, 1e308), (1e308, 1e308, 0, -1e308, 3e307, 0)):
            (kind, *_), record = differential(core, lambda: im.transform((23, 4), AFFINE, data, NEAREST))
            assert kind == "ok" and record["actual_backend"] == "simd", (mode, data)
        for data in ((1, 0, 0, 0, 1, 0, -0.5, 0), (1, 0, 0, 0, 1, 0, 0, -2.0), (1, 0, 0, 0, 1, 0, 1e308, 1e308),
                     (2, 0.5, 1, 0.2, 1, 0, -0.25, 0.125), (0, 0, 0, 0, 0, 0, 0, 0)):
            (kind, *_), record = differential(core, lambda: im.transform((23, 4), PERSPECTIVE, data, NEAREST))
            assert kind == "ok" and record["actual_backend"] == "simd", (mode, data)
        # Corners so far apart that the quad's terms overflow to opposite
        # infinities: NaN positions.
        for data in ((0, 0, -1e308, 1e308, 1e308, 1e308, 1e308, -1e308), (1e308, 0, 0, -1e308, -1e308, 0, 0, 1e308)):
            (kind, *_), record = differential(core, lambda: im.transform((23, 4), QUAD, data, NEAREST))
            assert kind == "ok" and record["actual_backend"] == "simd", (mode, data)
        for angle in (30, 1e-3, 1e9, -359.99):
            for translate in (None, (2**31, -(2**31)), (1e15, 3.5)):
                (kind, *_), record = differential(
                    core, lambda: im.rotate(angle, NEAREST, True, translate=translate, fillcolor=fill_for(mode)))
                assert kind == "ok" and record["actual_backend"] == "simd", (mode, angle, translate)


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA"])
def test_pool_sized_results(core, vector_level, mode):
    """Results split across threads in bands: groups of pixels running past a
    band's last row must be written once, by the band they start in."""
    im = random_image(core, mode, (701, 401), 9)
    for build in (lambda: im.rotate(30, NEAREST, True),
                  lambda: im.rotate(-117.5, NEAREST, False, fillcolor=fill_for(mode)),
                  lambda: im.transform((733, 401), AFFINE, (0.9, 0.2, -60.0, -0.15, 1.05, 40.0), NEAREST),
                  lambda: im.transform((701, 409), PERSPECTIVE, (0.9, 0.1, 5, -0.05, 1.1, 3, 0.0004, -0.0003),
                                       NEAREST)):
        (kind, *_), record = differential(core, build)
        assert kind == "ok" and record["actual_backend"] == "simd"


def counts(core, build, key):
    core.set_pipeline_telemetry(True)
    core.enable_backend("simd")
    try:
        build().load()
        record = core.take_pipeline_telemetry()
    finally:
        core.disable_backend("simd")
        core.set_pipeline_telemetry(False)
    ops = [r for r in record["operation_telemetry"] if r["operation"] == key]
    assert record["actual_backend"] == "simd" and ops, record
    return ops[0]["path"], ops[0]["vector_block_count"], ops[0]["scalar_tail_count"]


PIXEL = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4}

# Nearest rotations: groups of floor(16 / pixel) pixels in row-major order
# across rows, the image's last pixels that leave no whole group one by one.
ROTATIONS = [
    ("RGB", (7, 1), lambda im: im.rotate(30, NEAREST)),
    ("L", (7, 6), lambda im: im.rotate(30, NEAREST, True)),
    ("L", (3, 3), lambda im: im.rotate(30, NEAREST)),
    ("RGBA", (7, 6), lambda im: im.rotate(-60, NEAREST, True)),
    ("LA", (9, 5), lambda im: im.rotate(45, NEAREST, False, fillcolor=(1, 2))),
    ("RGB", (1000, 3), lambda im: im.rotate(7.25, NEAREST, True)),
]


@pytest.mark.parametrize("mode,size,build", ROTATIONS)
def test_rotate_counts_at_every_level(core, mode, size, build):
    im = random_image(core, mode, size, 2)
    out = build(im)
    k = 16 // PIXEL[mode]
    total = out.size[0] * out.size[1]
    try:
        for level in LEVELS:
            core._cap_cpu_level_for_tests(level)
            assert counts(core, lambda: build(im), "Rotate") == ("vector", total // k, total % k), level
    finally:
        core._cap_cpu_level_for_tests("x86-64-v4")


# (mode, result size, method, data): affine rows in blocks of 16 // bytes
# pixels, perspective and quad rows in blocks of 8, the last block of a row
# partial, whatever width the level's rows store at a time.
TRANSFORMS = [
    ("RGB", (10, 3), AFFINE, (1, 0.2, 0, 0.1, 1, 0)),
    ("RGB", (11, 2), PERSPECTIVE, (1, 0.1, 0, 0, 1, 0, -0.2, 0)),
    ("L", (33, 3), QUAD, (0, 0, 1, 5, 7, 6, 6, 0)),
    ("RGBA", (9, 2), AFFINE, (0.5, 0, 1, 0, 0.5, 1)),
    ("LA", (15, 1), PERSPECTIVE, (1, 0, 0, 0, 1, 0, 0.01, 0.01)),
]


@pytest.mark.parametrize("mode,size,method,data", TRANSFORMS)
def test_transform_counts_at_every_level(core, mode, size, method, data):
    im = random_image(core, mode, (7, 6), 2)
    kind = "affine nearest" if method == AFFINE else "projective nearest"
    try:
        for level in LEVELS:
            core._cap_cpu_level_for_tests(level)
            got = counts(core, lambda: im.transform(size, method, data, NEAREST), "Transform")
            assert got == ("vector", *transform_counts(kind, mode, size)), level
    finally:
        core._cap_cpu_level_for_tests("x86-64-v4")
