"""The vector backend's sharpness enhancement against the CPU backend: each call
run CPU-only and with "simd" active gives the same mode, size, palette and bytes
(or the same error); the telemetry says the vector path ran."""

import pytest

from simd_differential import cpu_and_simd as differential, random_image, WIDTHS

ADMITTED = ["L", "LA", "RGB", "RGBA", "CMYK"]
OTHER = ["1", "P", "PA", "RGBa", "RGBX", "I", "F", "I;16", "I;16B"]
HEIGHTS = [1, 3, 4, 7, 17]
FACTORS = [0.0, 0.3, 0.5, 1.0, 1.1, 2.2, -3.0, 1e308, -1e308, 5e-324]


pytestmark = pytest.mark.usefixtures("needs_simd")


@pytest.mark.parametrize("mode", ADMITTED + OTHER)
def test_every_width_and_factor(core, mode):
    for w in WIDTHS:
        for h in HEIGHTS:
            im = random_image(core, mode, (w, h), w + h)
            for factor in FACTORS:
                (kind, *_), record = differential(core, lambda: im.enhance_sharpness(factor))
                if kind == "ok" and mode in ADMITTED and w >= 3 and h >= 3:
                    assert record["actual_backend"] == "simd", record
                    ops = [r for r in record["operation_telemetry"] if r["operation"] == "Sharpness"]
                    assert ops[0]["path"] == "vector"
                    row = w * {"L": 1, "LA": 2, "RGB": 3}.get(mode, 4)
                    assert (ops[0]["vector_block_count"], ops[0]["scalar_tail_count"]) == (
                        -(-row // 16) * h, row % 16 * h)


def test_pool_sized_images(core):
    for mode in ("L", "RGBA"):
        im = random_image(core, mode, (700, 400), 1)
        differential(core, lambda: im.enhance_sharpness(1.7))


# Known 3 x 3 grey images: (samples, factor, expected). The border bytes go
# through v (1 - f) + v f in f64, which gives 2 for 3 at f = 0.3; the centre's
# smoothing of a lone 255 is 255 * 5 / 13 + 0.5, truncated to 98.
KNOWN = [
    ([3] * 9, 0.3, [2] * 9),
    ([0, 0, 0, 0, 255, 0, 0, 0, 0], 0.0, [0, 0, 0, 0, 98, 0, 0, 0, 0]),
    ([0, 0, 0, 0, 255, 0, 0, 0, 0], 2.0, [0, 0, 0, 0, 255, 0, 0, 0, 0]),
    ([10, 20, 30, 40, 50, 60, 70, 80, 90], 1.0, [10, 20, 30, 40, 50, 60, 70, 80, 90]),
]


@pytest.mark.parametrize("samples,factor,expected", KNOWN)
def test_known_images(core, samples, factor, expected):
    im = core.Image.frombytes("L", (3, 3), bytes(samples))
    (_, _, _, _, out), _ = differential(core, lambda: im.enhance_sharpness(factor))
    assert list(out) == expected


def test_alpha_kept(core):
    """RGBA and LA keep their alpha bytes whatever the factor; CMYK's fourth
    band is sharpened like the others."""
    im = core.Image.frombytes("RGBA", (4, 4), bytes([200, 10, 90, 7] * 15 + [0, 255, 0, 99]))
    (_, _, _, _, out), _ = differential(core, lambda: im.enhance_sharpness(0.0))
    assert out[3::4] == bytes([7] * 15 + [99])
    cmyk = core.Image.frombytes("CMYK", (3, 3), bytes([0, 0, 0, 0] * 4 + [0, 0, 0, 255] + [0, 0, 0, 0] * 4))
    (_, _, _, _, out), _ = differential(core, lambda: cmyk.enhance_sharpness(0.0))
    assert out[4 * 4 + 3] == 98
