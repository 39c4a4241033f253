"""RGB and RGBA images converted to "HSV" and "YCbCr" from Python, against
models of the per-pixel formulas: every (G, B) pair with the red byte varying
along the rows, which takes in every hue whose position is a whole number and the
tables' ends."""

import math
import struct

import pytest


def f32(x):
    """x rounded to a 32-bit float (a double-precision quotient, sum or
    difference of two floats rounds to the same float as the float operation)."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def hsv_model(r, g, b):
    maxc, minc = max(r, g, b), min(r, g, b)
    if maxc == minc:
        return (0, 0, maxc)
    rng = float(maxc - minc)
    gc = f32((maxc - g) / rng)
    bc = f32((maxc - b) / rng)
    if r == maxc:
        h = f32(bc - gc)
    else:
        rc = f32((maxc - r) / rng)
        h = f32((rc + 2.0) - bc) if g == maxc else f32((gc + 4.0) - rc)
    x = h / 6.0 + 1.0
    frac = f32(x - math.trunc(x))
    s = f32(rng / maxc)
    return (int(frac * 255.0), int(s * 255.0), maxc)


YCC_COEFFS = (0.299, 0.587, 0.114, -0.16874, -0.33126, 0.5, -0.41869, -0.08131)
T = [[int(math.trunc((v * c) * 64.0 + 0.5)) for v in range(256)] for c in YCC_COEFFS]


def ycbcr_model(r, g, b):
    y = (T[0][r] + T[1][g] + T[2][b]) >> 6
    cb = ((T[3][r] + T[4][g] + T[5][b]) >> 6) + 128
    cr = ((T[5][r] + T[6][g] + T[7][b]) >> 6) + 128
    return (y & 255, cb & 255, cr & 255)


def all_pairs():
    out = bytearray()
    for g in range(256):
        for b in range(256):
            r = (g * 7 + b * 13) % 256 if (g + b) % 5 else (0 if b % 2 else 255)
            out += bytes((r, g, b))
    return bytes(out)


@pytest.mark.parametrize("mode,model", [("HSV", hsv_model), ("YCbCr", ycbcr_model)])
def test_every_pair_matches_the_formula(core, mode, model):
    data = all_pairs()
    want = bytes(v for i in range(0, len(data), 3) for v in model(*data[i : i + 3]))
    im = core.Image.frombytes("RGB", (256, 256), data)
    assert im.convert(mode).tobytes_unpacked() == want
    # An RGBA source converts its colour bytes the same way, whatever its alpha.
    rgba = bytes(v for i in range(0, len(data), 3) for v in (*data[i : i + 3], i % 251))
    assert core.Image.frombytes("RGBA", (256, 256), rgba).convert(mode).tobytes_unpacked() == want
    assert im.tobytes_unpacked() == data


def test_model_on_known_colours():
    # Pure hues, a whole hue the float steps round down (255, 6, 0: exactly 1),
    # a half hue (255, 255, 0: 42.5) and grey.
    assert hsv_model(255, 0, 0) == (0, 255, 255)
    assert hsv_model(0, 255, 0) == (85, 255, 255)
    assert hsv_model(0, 0, 255) == (170, 255, 255)
    assert hsv_model(255, 6, 0) == (0, 255, 255)
    assert hsv_model(255, 255, 0) == (42, 255, 255)
    assert hsv_model(77, 77, 77) == (0, 0, 77)
    assert ycbcr_model(255, 255, 255) == (255, 128, 128)
    assert ycbcr_model(0, 0, 0) == (0, 128, 128)
