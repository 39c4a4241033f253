"""The vector backend's colour operations against the CPU backend: conversions
between the 8-bit modes, brightness, contrast, colour saturation, autocontrast,
grayscale, colorize and palette remapping give the same mode, size and bytes
with "simd" active, on every mode (the ones the vector kernels refuse fall back
to the CPU with the reason recorded)."""

import random

import pytest

from simd_block_counts import convert_blocks
from test_simd_point import GUARD, differential, make_image

MODES = ["1", "L", "P", "LA", "PA", "RGB", "RGBA", "CMYK", "I", "F"]
WIDTHS = [1, 7, 8, 15, 16, 17, 33, 1000]
TARGETS = ["L", "LA", "RGB", "RGBA", "CMYK", "YCbCr", "HSV", "I", "F", "P", "1"]


def ran_or_fell_back(record, key, paths=("vector", "native-copy")):
    """The SIMD run either made the operation or names why it did not."""
    assert record is not None
    if record["actual_backend"] == "simd":
        assert [r["operation"] for r in record["operation_telemetry"]] == [key]
        assert record["operation_telemetry"][0]["path"] in paths
        return True
    assert record["fallback_reason"] == GUARD + key, record
    return False


@pytest.mark.usefixtures("vector_level")
@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("width", WIDTHS)
def test_conversions_match_the_cpu(core, backend_state, mode, width):
    im = make_image(core, mode, width, height=3 if width == 1000 else 5)
    for target in TARGETS:
        if target == mode:
            continue  # the front end returns a copy without a pipeline
        record = differential(core, lambda: im.convert(target))
        if record is not None:
            ran_or_fell_back(record, "Convert")


# Conversions into a word a pixel map pixel runs that pass row ends, 65,536
# pixels a run: an image of a few runs and a part, at every level.
@pytest.mark.usefixtures("vector_level")
@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA"])
def test_word_conversions_of_several_pixel_runs(core, backend_state, mode):
    im = make_image(core, mode, 301, 3 * 65536 // 301 + 2)
    for target in ("CMYK", "I", "F"):
        record = differential(core, lambda: im.convert(target))
        assert ran_or_fell_back(record, "Convert"), (mode, target)
        assert record["operation_telemetry"][0]["vector_block_count"] == convert_blocks(mode, im.size, target)


# The conversions the vector kernels make run there, not on the CPU.
@pytest.mark.parametrize("mode, target", [("RGB", "L"), ("RGBA", "RGB"), ("RGB", "RGBA"), ("L", "RGB"), ("RGB", "HSV"),
                                          ("RGB", "YCbCr"), ("RGB", "CMYK"), ("LA", "RGBA"), ("RGBA", "LA")])
def test_common_conversions_run_on_vectors(core, backend_state, mode, target):
    im = make_image(core, mode, 37, 3)
    record = differential(core, lambda: im.convert(target))
    assert ran_or_fell_back(record, "Convert"), (mode, target)
    assert record["operation_telemetry"][0]["vector_block_count"] == convert_blocks(mode, (37, 3), target)


@pytest.mark.usefixtures("cpu_level")
def test_hsv_runs_on_vectors_with_the_cpu_bytes(core, backend_state):
    for mode in ("RGB", "RGBA", "L", "LA"):
        for width in WIDTHS:
            im = make_image(core, mode, width, 3 if width == 1000 else 5, seed=width)
            record = differential(core, lambda: im.convert("HSV"))
            assert ran_or_fell_back(record, "Convert"), (mode, width)
    im = core.Image.frombytes("RGB", (2, 1), bytes([10, 20, 30, 200, 200, 0]))
    core.enable_backend("simd")
    try:
        assert im.convert("HSV").tobytes_unpacked() == bytes([148, 170, 30, 42, 255, 200])
    finally:
        core.disable_backend("simd")


@pytest.mark.usefixtures("cpu_level")
def test_ycbcr_and_cmyk_pixels(core, backend_state):
    im = core.Image.frombytes("RGB", (2, 1), bytes([255, 0, 0, 10, 20, 30]))
    core.enable_backend("simd")
    try:
        assert im.convert("YCbCr").tobytes_unpacked() == bytes([76, 84, 255, 18, 134, 122])
        grey = core.Image.frombytes("L", (1, 1), bytes([200]))
        assert grey.convert("CMYK").tobytes_unpacked() == bytes([0, 0, 0, 55])
    finally:
        core.disable_backend("simd")


TONE = [
    ("Brightness", lambda core, im: im.enhance_brightness(0.57)),
    ("Brightness", lambda core, im: im.enhance_brightness(1.0)),
    ("Brightness", lambda core, im: im.enhance_brightness(2.5)),
    ("ColorSaturation", lambda core, im: im.enhance_color(0.3)),
    ("ColorSaturation", lambda core, im: im.enhance_color(2.2)),
    ("Contrast", lambda core, im: im.enhance_contrast(0.5)),
    ("Contrast", lambda core, im: im.enhance_contrast(1.7)),
    ("Autocontrast", lambda core, im: core.ops_autocontrast(im, 0, None)),
    ("Autocontrast", lambda core, im: core.ops_autocontrast(im, 5, None)),
    ("Equalize", lambda core, im: core.ops_equalize(im, None)),
    ("Grayscale", lambda core, im: core.ops_grayscale(im)),
    ("Colorize", lambda core, im: core.ops_colorize(im, (10, 200, 30), (250, 5, 128), None, 20, 100, 230)),
    ("Colorize", lambda core, im: core.ops_colorize(im, (0, 0, 0), (255, 255, 255), (128, 0, 255), 0, 127, 255)),
]


@pytest.mark.usefixtures("cpu_level")
@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("width", WIDTHS)
def test_tone_operations_match_the_cpu(core, backend_state, mode, width):
    im = make_image(core, mode, width, height=3 if width == 1000 else 5, seed=2)
    for key, op in TONE:
        record = differential(core, lambda: op(core, im))
        if record is not None:
            ran_or_fell_back(record, key)


def test_brightness_example_and_copy_path(core, backend_state):
    im = core.Image.frombytes("L", (17, 1), bytes([100] * 17))
    record = differential(core, lambda: im.enhance_brightness(0.57))
    assert ran_or_fell_back(record, "Brightness")
    core.enable_backend("simd")
    try:
        assert im.enhance_brightness(0.57).tobytes_unpacked() == bytes([56] * 17)
    finally:
        core.disable_backend("simd")
    record = differential(core, lambda: im.enhance_brightness(1.0))
    assert record["operation_telemetry"][0]["path"] == "native-copy"


def test_refused_layouts_fall_back(core, backend_state):
    rgba = make_image(core, "RGBA", 9, 3)
    rgb_a = core.Image.frombytes("RGBa", (9, 3), rgba.tobytes_unpacked())
    record = differential(core, lambda: core.ops_grayscale(rgb_a))
    if record is not None:
        assert record["actual_backend"] == "cpu"
    p = make_image(core, "P", 9, 3)
    record = differential(core, lambda: p.enhance_brightness(0.5))
    if record is not None:
        assert record["actual_backend"] == "cpu"


@pytest.mark.usefixtures("cpu_level")
@pytest.mark.parametrize("seed", range(4))
def test_chained_colour_operations(core, backend_state, seed):
    rng = random.Random(seed)
    im = make_image(core, "RGB", rng.randrange(1, 60), rng.randrange(1, 9) | 1, seed=seed)

    def chain():
        x = im.convert("RGBA").enhance_brightness(rng_f)
        x = x.convert("L")
        x = core.ops_autocontrast(x, 1, None)
        return core.ops_colorize(x, (5, 10, 15), (240, 230, 220), None, 0, 127, 255).convert("YCbCr")

    rng_f = rng.choice([0.3, 0.9, 1.6])
    record = differential(core, chain)
    assert record is not None


@pytest.mark.parametrize("mode", ["P", "L"])
@pytest.mark.parametrize("width", WIDTHS)
def test_remap_palette_matches_the_cpu(core, backend_state, mode, width):
    im = make_image(core, mode, width, height=3 if width == 1000 else 5, seed=3)
    for order in ([2, 0, 2], list(range(255, -1, -1)), [], [7] * 9):
        record = differential(core, lambda: im.remap_palette(order, None))
        if record is not None and mode == "L":
            assert ran_or_fell_back(record, "RemapPalette")


@pytest.mark.parametrize("mode", ["I;16", "I;16B", "I;16L"])
@pytest.mark.parametrize("width", WIDTHS)
def test_sixteen_bit_grey_conversions_match_the_cpu(core, backend_state, mode, width):
    rng = random.Random(f"{mode}/{width}")
    height = 3 if width == 1000 else 5
    # Mostly small values, so the clip to 255 and the values below it both show.
    data = b"".join(rng.choice([rng.randrange(256), rng.randrange(65536)]).to_bytes(2, "little")
                    for _ in range(width * height))
    im = core.Image.frombytes(mode, (width, height), data)
    for target in ("L", "LA", "RGB", "RGBA", "CMYK"):
        record = differential(core, lambda: im.convert(target))
        if record is not None:
            ran_or_fell_back(record, "Convert")


class Outside:
    """An outside image object carrying a native image, as the Python layer does."""

    def __init__(self, image):
        self._native_image = image


@pytest.mark.parametrize("mode", ["L", "RGB"])
@pytest.mark.parametrize("width", [1, 17, 1000])
def test_masked_autocontrast_matches_the_cpu(core, backend_state, mode, width):
    im = make_image(core, mode, width, height=3, seed=4)
    rng = random.Random(width)
    for mask_mode in ("L", "1"):
        bits = 8 if mask_mode == "L" else 1
        data = bytes(rng.choice([0, 0, 255, 17]) for _ in range(((width * bits + 7) // 8) * 3))
        mask = Outside(core.Image.frombytes(mask_mode, (width, 3), data))
        record = differential(core, lambda: core.ops_autocontrast(im, 3, mask))
        assert ran_or_fell_back(record, "Autocontrast")


# Equalize of grey and RGB runs on vectors, on spread, flat and two-level images
# (the last two keep the identity table), and its histogram follows the pixels.
@pytest.mark.usefixtures("cpu_level")
@pytest.mark.parametrize("mode", ["L", "RGB"])
@pytest.mark.parametrize("width", WIDTHS)
def test_equalize_runs_on_vectors(core, backend_state, mode, width):
    height = 3 if width == 1000 else 5
    bands = 1 if mode == "L" else 3
    rng = random.Random(width)
    images = [
        make_image(core, mode, width, height, seed=7),
        core.Image.frombytes(mode, (width, height), bytes([90] * (width * height * bands))),
        core.Image.frombytes(mode, (width, height), bytes(rng.choice([3, 250]) for _ in range(width * height * bands))),
        core.Image.frombytes(mode, (width, height), bytes(rng.randrange(40, 60) for _ in range(width * height * bands))),
    ]
    for im in images:
        record = differential(core, lambda: core.ops_equalize(im, None))
        assert ran_or_fell_back(record, "Equalize")


@pytest.mark.parametrize("mode", ["L", "RGB"])
@pytest.mark.parametrize("width", [1, 17, 1000])
def test_masked_equalize_matches_the_cpu(core, backend_state, mode, width):
    im = make_image(core, mode, width, height=3, seed=5)
    rng = random.Random(width)
    data = bytes(rng.choice([0, 0, 255, 17]) for _ in range(width * 3))
    mask = Outside(core.Image.frombytes("L", (width, 3), data))
    record = differential(core, lambda: core.ops_equalize(im, mask))
    # A masked histogram stays on the CPU: the batch falls back naming the key.
    assert not ran_or_fell_back(record, "Equalize")


@pytest.mark.parametrize("mode", ["RGB", "RGBA", "CMYK"])
@pytest.mark.parametrize("size", [2, 17])
def test_color3dlut_matches_the_cpu(core, backend_state, mode, size):
    rng = random.Random(f"{mode}/{size}")
    for channels, target in ((3, None), (4, "RGBA"), (3, "CMYK")):
        table = [rng.choice([rng.uniform(-0.2, 1.2), 10.0, -10.0]) for _ in range(size ** 3 * channels)]
        for width in (1, 8, 17, 33):
            im = make_image(core, mode, width, height=3, seed=5)
            record = differential(core, lambda: im.color3dlut((size, size, size), table, channels, target))
            if record is not None and width * 3 >= 8 and mode in ("RGB", "RGBA") and target is None:
                assert ran_or_fell_back(record, "Color3DLut"), (mode, channels, target, width)
