"""RGB -> "YCbCr" and RGB -> "HSV" on the vector backend at every kernel level
(its own 512-bit rows, the CPU backend's wider rows, its own 128-bit kernels):
the CPU backend's bytes for 3- and 4-byte sources, every row length that ends a
64-pixel group differently, odd heights, and the known pixels."""

import random

import pytest

from simd_block_counts import convert_blocks
from simd_differential import cpu_and_simd

SOURCES = ["RGB", "RGBA", "RGBX", "RGBa"]
WIDTHS = [1, 7, 8, 15, 16, 17, 33, 63, 64, 65, 127, 129, 1000]


def image(core, mode, width, height, seed):
    rng = random.Random(f"{mode}{width}{height}{seed}")
    data = bytes(rng.randrange(256) for _ in range(4 * width * height if mode != "RGB" else 3 * width * height))
    return core.Image.frombytes(mode, (width, height), data)


@pytest.mark.usefixtures("vector_level")
@pytest.mark.parametrize("target", ["YCbCr", "HSV"])
@pytest.mark.parametrize("mode", SOURCES)
def test_colour_spaces_match_the_cpu_on_vectors(core, backend_state, needs_simd, mode, target):
    for width in WIDTHS:
        height = 3 if width == 1000 else 5
        im = image(core, mode, width, height, seed=width)
        _, record = cpu_and_simd(core, lambda: im.convert(target))
        assert record["actual_backend"] == "simd", record
        [op] = record["operation_telemetry"]
        assert op["operation"] == "Convert" and op["path"] == "vector"
        assert op["vector_block_count"] == convert_blocks(mode, (width, height), target)


# Every colour once: 4096 x 4096 would be slow here, so all 2^24 colours are left
# to the C++ tests; these rows hold every value of each channel against the others
# at the extremes, where the hue and table forms have their edges.
@pytest.mark.usefixtures("vector_level")
@pytest.mark.parametrize("target", ["YCbCr", "HSV"])
def test_channel_extremes_match_the_cpu(core, backend_state, needs_simd, target):
    rows = []
    for fixed in (0, 1, 127, 128, 254, 255):
        for v in range(256):
            rows += [v, fixed, 255 - fixed, fixed, v, 0, 255, fixed, v]
    width = len(rows) // 3 // 6
    im = core.Image.frombytes("RGB", (width, 6), bytes(rows))
    _, record = cpu_and_simd(core, lambda: im.convert(target))
    assert record["operation_telemetry"][0]["path"] == "vector"


@pytest.mark.usefixtures("vector_level")
@pytest.mark.parametrize("target, pixels, want", [
    ("YCbCr", [255, 0, 0, 10, 20, 30], [76, 84, 255, 18, 134, 122]),
    ("HSV", [10, 20, 30, 200, 200, 0], [148, 170, 30, 42, 255, 200]),
    ("HSV", [0, 0, 0, 90, 90, 90], [0, 0, 0, 0, 0, 90]),
])
def test_known_pixels_on_vectors(core, backend_state, needs_simd, target, pixels, want):
    im = core.Image.frombytes("RGB", (len(pixels) // 3, 1), bytes(pixels))
    core.enable_backend("simd")
    try:
        assert list(im.convert(target).tobytes_unpacked()) == want
    finally:
        core.disable_backend("simd")
