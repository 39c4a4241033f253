"""The vector backend's rotate and affine transform walk their results in
tiles. The 8-bit bilinear path settles each range of a result row at once:
wholly outside the source (the fill), wholly interior (no inside tests, clamps
or edge loads) or neither (pixel by pixel); the nearest path walks the groups
of a row-major walk tile by tile. Maps that run long rows through the interior
and across every edge, in every layout these paths sample, must give the CPU
backend's bytes."""

import random

import pytest

from simd_differential import cpu_and_simd as differential, random_image

AFFINE = 0
BILINEAR = 2
# The layouts of the 8-bit bilinear path: straight, premultiplied, "PA"'s own rule.
MODES = ["L", "LA", "PA", "RGB", "RGBA", "RGBX", "CMYK"]
WIDTHS = [1, 7, 8, 15, 16, 17, 33, 1000]
FILLS = {1: 77, 2: (77, 130), 3: (77, 130, 250), 4: (77, 130, 250, 9)}
CHANNELS = {"L": 1, "LA": 2, "PA": 2, "RGB": 3, "RGBA": 4, "RGBX": 4, "CMYK": 4}

pytestmark = pytest.mark.usefixtures("needs_simd")


def vector_op(record, name):
    ops = [r for r in record["operation_telemetry"] if r["operation"] == name]
    assert record["actual_backend"] == "simd" and ops, record
    return ops[0]


@pytest.mark.parametrize("mode", MODES)
def test_turns_through_the_interior(core, mode):
    """Small and large turns, kept and expanded, about the centre and a moved
    one: rows enter the source, cross it and leave it at any column."""
    rng = random.Random(mode)
    for w in WIDTHS:
        h = rng.choice([3, 17, 41]) if w < 1000 else 5
        im = random_image(core, mode, (w, h), w + h)
        for angle in (0.5, 3.0, 30.0, -17.25, 45.0, 200.0):
            for expand in (False, True):
                center = None if angle > 40 else (rng.uniform(0, w), rng.uniform(0, h))
                fill = FILLS[CHANNELS[mode]] if angle != 3.0 else None
                (kind, *_), record = differential(
                    core, lambda: im.rotate(angle, BILINEAR, expand, center=center, fillcolor=fill))
                assert kind == "ok", (mode, w, angle)
                assert vector_op(record, "Rotate")["path"] == "vector"


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "CMYK"])
def test_zooming_affine_maps_through_the_interior(core, mode):
    """Enlarging maps (many result pixels per source pixel, so long interior
    rows) shifted past every edge, and a result larger than the pool's
    threshold."""
    rng = random.Random(mode)
    for w in WIDTHS:
        h = rng.choice([3, 9, 33]) if w < 1000 else 5
        im = random_image(core, mode, (w, h), 2 * w + h)
        for scale in (0.13, 0.5, 0.97):
            data = (scale, rng.uniform(-0.02, 0.02), rng.uniform(-2, 1),
                    rng.uniform(-0.02, 0.02), scale * rng.uniform(0.8, 1.2), rng.uniform(-2, 1))
            ow = min(int((w + 3) / scale) + 1, 1200)
            oh = min(int((h + 3) / data[4]) + 1, 31)
            fill = FILLS[CHANNELS[mode]] if scale != 0.5 else None
            (kind, *_), record = differential(
                core, lambda: im.transform((ow, oh), AFFINE, data, BILINEAR, fillcolor=fill))
            assert kind == "ok", (mode, w, scale)
            assert vector_op(record, "Transform")["path"] == "vector"
    big = random_image(core, mode, (300, 200), 5)
    data = (0.45, 0.01, -1.5, -0.01, 0.47, -0.5)
    (kind, *_), record = differential(core, lambda: big.transform((701, 433), AFFINE, data, BILINEAR, fillcolor=None))
    assert kind == "ok"
    assert vector_op(record, "Transform")["path"] == "vector"


NEAREST = 0
NEAREST_MODES = ["1", "L", "P", "LA", "PA", "RGB", "RGBA", "RGBX", "CMYK", "I", "F", "I;16"]


@pytest.mark.parametrize("mode", NEAREST_MODES)
def test_nearest_turns_walked_in_tiles(core, mode):
    """The nearest turn walks its result in tiles over the groups of a row-major
    walk (groups running across row ends): results taller and wider than one
    tile, every width, odd heights, a turn leaving the source on every side."""
    rng = random.Random(mode)
    for w in WIDTHS:
        h = 67 if w < 1000 else 35
        im = random_image(core, mode, (w, h), w)
        for angle in (30.0, -117.0, 2.5):
            expand = rng.random() < 0.5
            (kind, *_), record = differential(core, lambda: im.rotate(angle, NEAREST, expand))
            assert kind == "ok", (mode, w, angle)
            assert vector_op(record, "Rotate")["path"] == "vector"
