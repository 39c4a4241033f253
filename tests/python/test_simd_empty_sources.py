"""Sampled and filtered operations on images without pixels (a zero width or
height), at every vector level: the vector backend must give the CPU backend's
outcome (here a result made only of the fill, or an empty image, or the same
error) and never read the source."""

import pytest

from simd_differential import cpu_and_simd

pytestmark = pytest.mark.usefixtures("needs_simd")

MODES = ["1", "L", "P", "LA", "RGB", "RGBA", "CMYK", "I", "F", "I;16"]
SIZES = [(71, 0), (0, 5), (3, 0), (1, 0), (0, 0)]
AFFINE = (-0.9, -0.8, 8.9, -0.5, -0.9, 2.2)
QUAD = (0, 0, 0, 5, 5, 5, 5, 0)

OPERATIONS = {
    "affine nearest": lambda core, im: im.transform((78, 1), 0, AFFINE, 0),
    "affine bilinear": lambda core, im: im.transform((78, 1), 0, AFFINE, 2),
    "affine bilinear, pool-sized": lambda core, im: im.transform((700, 400), 0, (1, 0.1, 0, 0.2, 1, 0), 2),
    "affine bilinear with a fill": lambda core, im: im.transform((9, 2), 0, (1, 0, 0, 0, 1, 0), 2, 0, fill(im)),
    "affine bicubic": lambda core, im: im.transform((9, 3), 0, AFFINE, 3),
    "perspective": lambda core, im: im.transform((20, 3), 2, (1, 0, 0, 0, 1, 0, 0.001, 0.002), 0),
    "perspective bilinear": lambda core, im: im.transform((20, 3), 2, (1, 0, 0, 0, 1, 0, 0.001, 0.002), 2),
    "quad": lambda core, im: im.transform((20, 3), 3, QUAD, 0),
    "quad bilinear": lambda core, im: im.transform((20, 3), 3, QUAD, 2),
    "mesh": lambda core, im: im.transform((20, 3), 4, [((0, 0, 10, 3), QUAD)], 0),
    "rotate nearest": lambda core, im: im.rotate(30, 0),
    "rotate bilinear": lambda core, im: im.rotate(30, 2),
    "rotate bilinear expanded": lambda core, im: im.rotate(30, 2, True),
    "rotate bilinear with a fill": lambda core, im: im.rotate(30, 2, False, None, None, fill(im)),
    "rotate around a centre": lambda core, im: im.rotate(45, 2, False, (3, 3)),
    "quarter turn": lambda core, im: im.rotate(90, 0),
    "resize bilinear": lambda core, im: im.resize((7, 5), 2),
    "resize lanczos": lambda core, im: im.resize((7, 5), 1),
    "resize box of an empty region": lambda core, im: im.resize((7, 5), 4, (0, 0, 0, 0)),
    "reduce": lambda core, im: im.reduce((3, 1), None),
    "scale": lambda core, im: core.ops_scale(im, 1.5, 2),
    "pad": lambda core, im: core.ops_pad(im, (5, 5), 2, None, (0.5, 0.5)),
    "fit": lambda core, im: core.ops_fit(im, (5, 5), 2, 0.0, (0.5, 0.5)),
    "median": lambda core, im: im.median_filter(3),
    "gaussian blur": lambda core, im: im.gaussian_blur(1.5),
    "3x3 kernel": lambda core, im: im.kernel_filter([1, 2, 1, 0, 1, 0, -1, 2, 1], None, 0, (3, 3)),
    "sharpness": lambda core, im: im.enhance_sharpness(1.5),
    "spread": lambda core, im: im.effect_spread(3),
    "offset": lambda core, im: core.chops_offset(im, 2, 1),
    "expand": lambda core, im: core.ops_expand(im, 2, 0),
}


def fill(im):
    """A fill with alpha below 255 where the mode has alpha (its colour then goes
    through the straight-alpha rule of filtered sampling), else none."""
    return (10, 20, 30, 128) if im.mode in ("RGBA", "LA") else None


@pytest.mark.parametrize("name", sorted(OPERATIONS))
def test_empty_sources_match_the_cpu(core, vector_level, name):
    build = OPERATIONS[name]
    for mode in MODES:
        for size in SIZES:
            cpu_and_simd(core, lambda: build(core, core.Image.new(mode, size, 0)))


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "CMYK"])
def test_bilinear_affine_of_an_empty_source_is_the_fill(core, vector_level, mode):
    """The reported case: a bilinear affine map of an empty source on the vector
    backend is the fill everywhere (zeros without a fill), made on vectors."""
    im = core.Image.new(mode, (71, 0), 0)
    (kind, out_mode, size, _, data), record = cpu_and_simd(core, lambda: im.transform((78, 1), 0, AFFINE, 2))
    assert (kind, out_mode, size) == ("ok", mode, (78, 1))
    assert data == bytes(len(data))
    assert record["actual_backend"] == "simd", record
    (op,) = [r for r in record["operation_telemetry"] if r["operation"] == "Transform"]
    assert (op["path"], op["vector_block_count"]) == ("vector", (len(data) + 15) // 16)
