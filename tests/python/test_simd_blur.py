"""The vector backend's box and Gaussian blurs against the CPU backend: each call
run CPU-only and with "simd" active gives the same mode, size, palette and bytes
(or the same error); the telemetry says the vector path ran."""

import random

import pytest

from simd_differential import cpu_and_simd as differential, random_image, WIDTHS

EIGHT_BIT = ["1", "L", "P", "LA", "PA", "RGB", "RGBA", "RGBa", "RGBX", "CMYK"]
OTHER = ["I", "F", "I;16", "I;16B"]
HEIGHTS = [1, 3, 17]
RADII = [0, 0.5, 1, 1.375, 2, 5, 50, (1, 3), (0, 2), (2.5, 0), (50, 0.5)]
BYTE_LAYOUT = ["L", "LA", "RGB", "RGBA", "RGBa", "RGBX"]


pytestmark = pytest.mark.usefixtures("needs_simd")


def make(core, mode, size, seed=0):
    if mode not in ("I", "F"):
        return random_image(core, mode, size, seed)
    w, h = size
    rng = random.Random(f"{mode}/{size}/{seed}")
    return core.Image.frombytes("L", size, rng.randbytes(w * h)).convert(mode)


def ran_vector(record):
    assert record["actual_backend"] == "simd", record
    assert [r["path"] for r in record["operation_telemetry"]] == ["vector"], record


@pytest.mark.usefixtures("vector_level")
@pytest.mark.parametrize("mode", EIGHT_BIT + OTHER)
def test_radii_every_width(core, mode):
    for w in WIDTHS:
        for h in HEIGHTS:
            im = make(core, mode, (w, h), w + h)
            for radius in RADII:
                for blur in (im.box_blur, im.gaussian_blur):
                    (kind, *_), record = differential(core, lambda: blur(radius))
                    # Other modes may raise; the same error on both backends.
                    if mode in BYTE_LAYOUT:
                        assert kind == "ok"
                    if mode in BYTE_LAYOUT and radius not in (0, (0, 0)) and w * h > 1:
                        ran_vector(record)


@pytest.mark.usefixtures("vector_level")
@pytest.mark.parametrize("mode", ["L", "RGB", "RGBA"])
def test_pool_sized_and_huge_radii(core, mode):
    im = make(core, mode, (640, 420), 4)
    for radius in (1, 5, 50, (3, 40)):
        differential(core, lambda: im.box_blur(radius))
        differential(core, lambda: im.gaussian_blur(radius))
    small = make(core, mode, (9, 7), 5)
    for radius in (1e6, 3e9, 2.0**31, (0.25, 1e7)):
        differential(core, lambda: small.box_blur(radius))
        differential(core, lambda: small.gaussian_blur(radius))


@pytest.mark.usefixtures("vector_level")
@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA"])
def test_radii_around_the_16_bit_sums(core, mode):
    """Windows of up to 127 samples are summed in 16 bits, longer ones in 32; wide
    rows and tall windows take the passes one direction at a time instead of in
    one sweep; the same bytes either way."""
    for size in ((1000, 3), (2000, 5), (33, 131), (7, 1), (1, 9)):
        im = make(core, mode, size, 7)
        for radius in (3, 17, 62.5, 63, 63.9, 64, 65.5, (63.9, 64), (64, 2), (2, 64), (64, 1), (64, 0.5)):
            for blur in (im.box_blur, im.gaussian_blur):
                (kind, *_), record = differential(core, lambda: blur(radius))
                assert kind == "ok"
                if size[0] * size[1] > 1:
                    ran_vector(record)


@pytest.mark.usefixtures("vector_level")
def test_known_row(core):
    im = core.Image.frombytes("L", (5, 1), bytes([0, 0, 255, 0, 0]))
    (_, _, _, _, data), record = differential(core, lambda: im.box_blur((1, 0)))
    assert list(data) == [0, 85, 85, 85, 0]
    ran_vector(record)
