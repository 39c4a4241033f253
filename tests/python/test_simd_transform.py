"""The vector backend's transform against the CPU backend: affine, extent,
perspective, quad and mesh maps with random coefficients, each call run CPU-only
and with "simd" active, must give the same mode, size, palette and bytes (or the
same error); the telemetry says where the vector path ran."""

import random

import pytest

from simd_differential import cpu_and_simd as differential, random_image, MODES, WIDTHS

BYTES = {"1": 1, "L": 1, "P": 1, "LA": 2, "PA": 2, "RGB": 3, "I;16": 2, "I;16B": 2}
AFFINE, EXTENT, PERSPECTIVE, QUAD, MESH = 0, 1, 2, 3, 4
NEAREST, BILINEAR, BICUBIC = 0, 2, 3
SIXTEEN = ("I;16", "I;16B")


pytestmark = pytest.mark.usefixtures("needs_simd")


def data_for(rng, method, src, out):
    sw, sh = src
    ow, oh = out
    if method == AFFINE:
        return (rng.uniform(-1.5, 1.5), rng.uniform(-1.5, 1.5), rng.uniform(-sw, sw),
                rng.uniform(-1.5, 1.5), rng.uniform(-1.5, 1.5), rng.uniform(-sh, sh))
    if method == EXTENT:
        return (rng.uniform(-3, sw), rng.uniform(-3, sh), rng.uniform(0, sw + 3), rng.uniform(0, sh + 3))
    if method == PERSPECTIVE:
        return (rng.uniform(0.5, 1.5), rng.uniform(-0.3, 0.3), rng.uniform(-3, 3), rng.uniform(-0.3, 0.3),
                rng.uniform(0.5, 1.5), rng.uniform(-3, 3), rng.uniform(-0.02, 0.02), rng.uniform(-0.02, 0.02))
    if method == QUAD:
        return tuple(rng.uniform(-2, (sw if i % 2 == 0 else sh) + 2) for i in range(8))
    boxes = []
    for _ in range(rng.randrange(1, 4)):
        x0, y0 = rng.randrange(-3, ow), rng.randrange(-3, oh)
        box = (x0, y0, x0 + rng.randrange(1, ow + 4), y0 + rng.randrange(1, oh + 4))
        boxes.append((box, tuple(rng.uniform(-2, (sw if i % 2 == 0 else sh) + 2) for i in range(8))))
    return boxes


def on_vectors(mode, method, resample):
    """Where admission sends the call to the vector backend: nearest sampling of
    every copy layout for each map; bilinear only for the affine map of the
    8-bit layouts that straight interpolation serves; the "I;16" family only
    through its affine path (any filter)."""
    if mode in SIXTEEN:
        return method == AFFINE
    if resample == NEAREST:
        return True
    return method == AFFINE and resample == BILINEAR and mode in ("L", "LA", "RGB", "RGBA", "CMYK")


@pytest.mark.parametrize("mode", MODES)
def test_random_maps_every_width(core, mode):
    rng = random.Random(mode)
    for ow in WIDTHS:
        for oh in (1, 3, 17) if ow < 1000 else (3,):
            src = (rng.randrange(1, 40), rng.randrange(1, 30))
            im = random_image(core, mode, src, ow + oh)
            for method in (AFFINE, EXTENT, PERSPECTIVE, QUAD, MESH):
                for resample in (NEAREST, BILINEAR, BICUBIC):
                    data = data_for(rng, method, src, (ow, oh))
                    fill = rng.choice([None, 200 if BYTES.get(mode, 4) == 1 or mode in ("I", "F") or mode in SIXTEEN
                                       else (10, 20, 30, 40)[:len(mode)] if mode not in ("LA", "PA") else (9, 99)])
                    (kind, *_), record = differential(
                        core, lambda: im.transform((ow, oh), method, data, resample, fillcolor=fill))
                    assert kind == "ok", (mode, method, resample, _)
                    if method != EXTENT and on_vectors(mode, method, resample):
                        assert record["actual_backend"] == "simd", (mode, method, resample)


@pytest.mark.parametrize("mode", ["L", "RGB", "RGBA", "LA", "I;16"])
def test_pool_sized_results(core, mode):
    """Results of 262,144 pixels or more are split over the pool; the split must
    not change a byte."""
    im = random_image(core, mode, (301, 207), 4)
    rng = random.Random(7)
    for method in (AFFINE, PERSPECTIVE, QUAD):
        for resample in (NEAREST, BILINEAR):
            data = data_for(rng, method, (301, 207), (611, 433))
            _, record = differential(core, lambda: im.transform((611, 433), method, data, resample))
            if on_vectors(mode, method, resample):
                assert record["actual_backend"] == "simd"


def test_mesh_later_element_wins(core):
    """Two mesh elements over the same output pixels: the second one's samples
    are the result there; pixels it maps outside the source keep the first
    one's samples when a fill is given, and become zero without one."""
    src = core.Image.frombytes("L", (4, 1), bytes([10, 20, 30, 40]))
    first = ((0, 0, 4, 1), (0, 0, 0, 1, 1, 1, 1, 0))   # every pixel samples source x = 0 .. 0.875: 10
    second = ((0, 0, 4, 1), (2, 0, 2, 1, 6, 1, 6, 0))  # x = 2.5, 3.5, 4.5, 5.5: 30, 40, outside, outside
    (_, _, _, _, data), record = differential(core, lambda: src.transform((4, 1), MESH, [first, second], NEAREST,
                                                                          fillcolor=7))
    assert list(data) == [30, 40, 10, 10]
    assert record["actual_backend"] == "simd"
    (_, _, _, _, data), _ = differential(core, lambda: src.transform((4, 1), MESH, [first, second], NEAREST))
    assert list(data) == [30, 40, 0, 0]


# (mode, fill colour, resample, the fill pixel of an unmapped result pixel)
FILLS = [
    ("RGBA", (0, 0, 0, 0), NEAREST, (0, 0, 0, 0)),
    ("RGBA", (100, 50, 20, 128), BILINEAR, (199, 99, 39, 128)),
    ("LA", (10, 40), NEAREST, (10, 40)),
    ("RGB", (1, 2, 3), BILINEAR, (1, 2, 3)),
    ("I;16", 300, BILINEAR, (44, 1)),
]


@pytest.mark.parametrize("mode,fill,resample,want", FILLS)
def test_fill_of_unmapped_pixels(core, mode, fill, resample, want):
    im = core.Image.new(mode, (5, 5), 0)
    (kind, _, size, _, data), record = differential(
        core, lambda: im.transform((8, 8), AFFINE, (1, 0, 50, 0, 1, 50), resample, fillcolor=fill))
    assert kind == "ok" and record["actual_backend"] == "simd"
    n = len(data) // 64
    assert tuple(data[:n]) == want


def test_sixteen_bit_affine_ignores_the_filter(core):
    im = random_image(core, "I;16", (9, 7), 2)
    data = (0.8, 0.3, 1.2, -0.25, 1.1, 0.4)
    outs = []
    for resample in (NEAREST, BILINEAR, BICUBIC):
        (kind, mode, _, _, raw), record = differential(core, lambda: im.transform((11, 8), AFFINE, data, resample))
        assert (kind, mode, record["actual_backend"]) == ("ok", "I;16", "simd")
        outs.append(raw)
    assert outs[0] == outs[1] == outs[2]


def test_huge_and_degenerate_coefficients(core):
    im = random_image(core, "RGB", (9, 7), 3)
    for data in ((1e300, 0, 0, 0, 1e300, 0), (0, 0, -1e308, 0, 0, 1e308), (1, 0, 2**31, 0, 1, -(2**31)),
                 (0, 0, 0, 0, 0, 0)):
        for resample in (NEAREST, BILINEAR):
            differential(core, lambda: im.transform((5, 4), AFFINE, data, resample))
    for data in ((1, 0, 0, 0, 1, 0, -0.5, 0), (1, 0, 0, 0, 1, 0, 1e308, 1e308), (0, 0, 0, 0, 0, 0, 0, 0)):
        differential(core, lambda: im.transform((5, 4), PERSPECTIVE, data, NEAREST))
    differential(core, lambda: im.transform((5, 4), MESH, [((-2**40, 0, 2**40, 3), (0,) * 8)], NEAREST))
