"""Sampled and filtered operations on images without pixels (a zero width or
height), at every vector level: the vector backend must give the CPU backend's
outcome (here a result made only of the fill, or an empty image, or the same
error) and never read the source."""

import pytest

from simd_differential import BYTES, cpu_and_simd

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


# A bilinear affine map of a source without pixels: admission looks only at the
# layout, the output size and the coefficients, so the batch goes to the vector
# kernel, which declines it (it samples the source's edge pixels, and there are
# none); the dispatcher then runs the whole batch again on the CPU.
EMPTY_SIZES = {"zero height": (71, 0), "zero width": (0, 5)}
# A fill per mode; in the modes with alpha a colour above its alpha (saturates).
FILLS = {"L": 77, "LA": (77, 128), "RGB": (10, 20, 30), "RGBA": (200, 20, 30, 100), "CMYK": (10, 20, 30, 40)}
RUNTIME_BOUNDARY = "exact host semantic control: SIMD runtime capability boundary"
KERNEL_REFUSAL = "SIMD Transform is unsupported for the validated image layout/parameters"


def filtered_fill(mode, fill):
    """The pixel a filtered map gives where it samples nothing: the fill's bytes,
    in the modes with alpha its colour taken back from premultiplied alpha like
    every sampled pixel (min(255, c * 255 // a), kept where a is 0)."""
    values = list(fill) if isinstance(fill, tuple) else [fill]
    if mode in ("LA", "RGBA") and values[-1]:
        a = values[-1]
        values = [min(255, c * 255 // a) for c in values[:-1]] + [a]
    return bytes(values)


@pytest.mark.parametrize("size", list(EMPTY_SIZES.values()), ids=list(EMPTY_SIZES))
@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "CMYK"])
def test_bilinear_affine_of_an_empty_source_runs_again_on_the_cpu(core, vector_level, mode, size):
    """The reported case: the result is the CPU's, the fill everywhere (zeros
    without a fill), made by the CPU after the vector kernel declined."""
    im = core.Image.new(mode, size, 0)
    pixel_bytes = BYTES.get(mode, 4)
    for fill, pixel in ((None, bytes(pixel_bytes)), (FILLS[mode], filtered_fill(mode, FILLS[mode]))):
        (kind, out_mode, out_size, _, data), record = cpu_and_simd(
            core, lambda: im.transform((78, 2), 0, AFFINE, 2, 0, fill))
        assert (kind, out_mode, out_size) == ("ok", mode, (78, 2))
        assert len(pixel) == pixel_bytes and data == pixel * (78 * 2), (fill, data[:8])
        assert (record["actual_backend"], record["fallback_reason"]) == ("cpu", RUNTIME_BOUNDARY), record
        assert [(r["operation"], r["path"], r["vector_block_count"]) for r in record["operation_telemetry"]] == [
            ("Transform", "cpu", 0)], record


@pytest.mark.parametrize("size", list(EMPTY_SIZES.values()), ids=list(EMPTY_SIZES))
def test_bilinear_affine_of_an_empty_source_locked_to_simd_raises(core, vector_level, size):
    """With the CPU off, a pipeline locked to "simd" passes admission and fails
    when the kernel declines, with the kernel's refusal."""
    core.enable_backend("simd")
    core.disable_backend("cpu")
    locked = core.Image.new("RGBA", size, 0).transform((78, 2), 0, AFFINE, 2).lock_active_backend()
    with pytest.raises(NotImplementedError) as refused:
        locked.tobytes_unpacked()
    assert str(refused.value) == KERNEL_REFUSAL
