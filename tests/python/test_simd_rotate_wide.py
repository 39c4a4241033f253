"""The 8-bit bilinear rotate and affine transform of the vector backend at each
of its three kernel levels (its own 512-bit rows, capped to x86-64-v3, the
baseline 128-bit rows) against the CPU backend: the same bytes, with "simd"
named as the backend that ran. Sources wide enough for long runs of interior
pixels, zooms whose results lie wholly inside the source, and every edge."""

import random

import pytest

from simd_differential import cpu_and_simd as differential, random_image

BILINEAR = 2
AFFINE = 0
ROTATE_MODES = ["L", "LA", "PA", "RGB", "RGBA", "RGBX", "CMYK"]
AFFINE_MODES = ["L", "LA", "RGB", "RGBA", "CMYK"]
WIDTHS = [1, 7, 8, 15, 16, 17, 33, 1000]

pytestmark = pytest.mark.usefixtures("needs_simd")


def fill_for(mode):
    if mode == "L":
        return 200
    return (10, 40) if mode in ("LA", "PA") else (10, 20, 30, 40)[: len(mode)]


@pytest.mark.parametrize("mode", ROTATE_MODES)
def test_rotate_bilinear_every_width(core, vector_level, mode):
    rng = random.Random(mode + vector_level)
    for w in WIDTHS:
        for h in (1, 3, 17) if w < 1000 else (3, 131):
            im = random_image(core, mode, (w, h), w * 7 + h)
            for angle in (30, -120, 7.25, 359.9):
                expand = rng.random() < 0.5
                center = (rng.uniform(0, w), rng.uniform(0, h)) if rng.random() < 0.3 else None
                translate = (rng.randrange(-9, 10), rng.randrange(-9, 10)) if rng.random() < 0.3 else None
                fill = fill_for(mode) if rng.random() < 0.5 else None
                (kind, *_), record = differential(
                    core, lambda: im.rotate(angle, BILINEAR, expand, center, translate, fill))
                assert kind == "ok"
                assert record["actual_backend"] == "simd", (mode, w, h, angle)


def affine_maps(rng, src, out):
    """Zooms in wholly inside the source (long interior runs from the first
    pixel), zooms out and turns that cross every edge, a mirror."""
    sw, sh = src
    ow, oh = out
    zx, zy = (sw - 3) / (ow + 1) * rng.uniform(0.5, 1.0), (sh - 3) / (oh + 1) * rng.uniform(0.5, 1.0)
    yield (zx, rng.uniform(-0.01, 0.01), 1.5, rng.uniform(-0.01, 0.01), zy, 1.25)
    yield (rng.uniform(0.8, 2.5), rng.uniform(-0.4, 0.4), rng.uniform(-20, 5),
           rng.uniform(-0.4, 0.4), rng.uniform(0.8, 2.5), rng.uniform(-20, 5))
    yield (-0.7, 0.1, sw + 2.0, 0.05, 0.9, -1.0)


@pytest.mark.parametrize("mode", AFFINE_MODES)
def test_affine_bilinear_every_width(core, vector_level, mode):
    rng = random.Random(mode + vector_level)
    im = random_image(core, mode, (203, 47), 5)
    for ow in WIDTHS:
        for oh in (1, 3, 17) if ow < 1000 else (3, 45):
            for data in affine_maps(rng, im.size, (ow, oh)):
                fill = fill_for(mode) if rng.random() < 0.5 else None
                (kind, *_), record = differential(
                    core, lambda: im.transform((ow, oh), AFFINE, data, BILINEAR, fillcolor=fill))
                assert kind == "ok"
                assert record["actual_backend"] == "simd", (mode, ow, oh, data)


@pytest.mark.parametrize("mode", ["L", "RGB", "RGBA"])
def test_pool_sized_turn_and_affine(core, vector_level, mode):
    """Results over the pool's threshold, split across threads in bands."""
    im = random_image(core, mode, (701, 401), 9)
    for build in (lambda: im.rotate(30, BILINEAR),
                  lambda: im.transform((701, 401), AFFINE, (0.9, 0.2, -60.0, -0.15, 1.05, 40.0), BILINEAR)):
        (kind, *_), record = differential(core, build)
        assert kind == "ok" and record["actual_backend"] == "simd"
