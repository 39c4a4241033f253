"""Every operation the vector backend ends in a 256-entry byte table per band
(point tables, brightness, contrast, autocontrast, equalize, palette remapping,
and colorize's grey to three bands) against the CPU backend at each kernel
level: the 512-bit rows with byte permutes, the CPU's wider rows and the 128-bit
kernels. Widths put row ends on every kind of partial 64-byte register, and
three-band rows on each of the three band phases a register can start on."""

import random

import pytest

from simd_differential import cpu_and_simd, random_image

GUARD = "exact host semantic control: SIMD image-layout guard for "
MODES = ["1", "L", "P", "LA", "PA", "RGB", "RGBA", "CMYK", "I", "F"]
WIDTHS = [1, 7, 8, 15, 16, 17, 21, 22, 33, 43, 64, 65, 1000]
BANDS = {"1": 1, "L": 1, "P": 1, "I": 1, "F": 1, "LA": 2, "PA": 2, "RGB": 3}


def tables(rng, bands, same):
    one = [rng.randrange(256) for _ in range(256)]
    return one * bands if same else [rng.randrange(256) for _ in range(256 * bands)]


OPS = [
    ("Eval", lambda core, im, rng: im.point(tables(rng, BANDS.get(im.mode, 4), False))),
    ("Eval", lambda core, im, rng: im.point(tables(rng, BANDS.get(im.mode, 4), True))),
    ("Brightness", lambda core, im, rng: im.enhance_brightness(0.57)),
    ("Brightness", lambda core, im, rng: im.enhance_brightness(2.5)),
    ("Contrast", lambda core, im, rng: im.enhance_contrast(1.7)),
    ("Autocontrast", lambda core, im, rng: core.ops_autocontrast(im, 2, None)),
    ("Equalize", lambda core, im, rng: core.ops_equalize(im, None)),
    ("RemapPalette", lambda core, im, rng: im.remap_palette([rng.randrange(256) for _ in range(200)], None)),
    ("Colorize", lambda core, im, rng: core.ops_colorize(im, (10, 200, 30), (250, 5, 128), (rng.randrange(256), 9, 99),
                                                         20, 100, 230)),
    # Equal and identity bands: grey to grey (all three the identity), and red
    # equal to blue with green constant.
    ("Colorize", lambda core, im, rng: core.ops_colorize(im, (0, 0, 0), (255, 255, 255), None, 0, 127, 255)),
    ("Colorize", lambda core, im, rng: core.ops_colorize(im, (9, 40, 9), (200, 40, 200), None, 0, 127, 255)),
]


@pytest.mark.usefixtures("needs_simd", "vector_level")
@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("width", WIDTHS)
def test_byte_tables_match_the_cpu(core, backend_state, mode, width):
    im = random_image(core, mode, (width, 3 if width == 1000 else 5), seed=width)
    ran = set()
    for i, (key, op) in enumerate(OPS):
        seed = f"{mode}/{width}/{i}"
        rng = random.Random(seed)

        def build():
            rng.seed(seed)  # the same tables on both runs
            return op(core, im, rng)

        cpu, record = cpu_and_simd(core, build)
        if record is None:
            assert cpu[0] == "error"  # the front end refused it on both backends
            continue
        if record["actual_backend"] == "simd":
            telemetry = record["operation_telemetry"]
            assert [r["operation"] for r in telemetry] == [key]
            assert telemetry[0]["path"] in ("vector", "native-copy")
            ran.add(key)
        else:
            assert record["fallback_reason"] == GUARD + key, (key, record)
    # Where the tables apply, the comparison is with the vector kernels, not the CPU twice.
    if mode in ("L", "LA", "RGB", "RGBA", "CMYK"):
        assert {"Eval", "Brightness"} <= ran, ran
    if mode in ("L", "RGB"):
        assert {"Autocontrast", "Equalize"} <= ran, ran
    if mode == "L":
        assert "Colorize" in ran


# A step after the first of a batch maps the backend's own intermediate in place.
@pytest.mark.usefixtures("needs_simd", "vector_level")
@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA"])
@pytest.mark.parametrize("width", [7, 22, 65, 1000])
def test_tables_in_place_after_a_first_step(core, backend_state, mode, width):
    im = random_image(core, mode, (width, 3), seed=1)
    rng = random.Random(width)
    table = tables(rng, BANDS.get(mode, 4), False)
    for step in (lambda x: x.point(table), lambda x: x.enhance_brightness(1.5)):
        cpu, record = cpu_and_simd(core, lambda: core.ops_mirror(step(core.ops_flip(im))))
        assert record["actual_backend"] == "simd"
        ops = record["operation_telemetry"]
        assert [r["operation"] for r in ops][1:] in (["Eval", "Mirror"], ["Brightness", "Mirror"])
        assert ops[1]["path"] == "vector"
        # The input, Flip's buffer and Mirror's: the table step added none.
        assert record["resource"]["host_buffer_count"] == 3


# Known bytes: a ramp of every value in every band through fixed tables, and the
# brightness example (0.57: 100 -> 56), at each level.
@pytest.mark.usefixtures("needs_simd", "vector_level")
@pytest.mark.parametrize("mode, bands", [("L", 1), ("LA", 2), ("RGB", 3), ("RGBA", 4)])
def test_known_bytes(core, backend_state, mode, bands):
    ramp = bytes(v for v in range(256) for _ in range(bands))
    im = core.Image.frombytes(mode, (256, 1), ramp)
    table = [(v * (3 + 2 * k) + 11 * k) % 256 for k in range(bands) for v in range(256)]
    want = bytes(table[256 * k + v] for v in range(256) for k in range(bands))
    bright = core.Image.frombytes(mode, (65, 1), bytes([100]) * (65 * bands))
    keep = bands in (2, 4)  # the alpha band is kept
    want_bright = bytes(100 if keep and k == bands - 1 else 56 for _ in range(65) for k in range(bands))
    core.enable_backend("simd")
    core.set_pipeline_telemetry(True)
    try:
        assert im.point(table).tobytes_unpacked() == want
        assert core.take_pipeline_telemetry()["actual_backend"] == "simd"
        assert bright.enhance_brightness(0.57).tobytes_unpacked() == want_bright
        assert core.take_pipeline_telemetry()["actual_backend"] == "simd"
    finally:
        core.disable_backend("simd")
        core.set_pipeline_telemetry(False)
