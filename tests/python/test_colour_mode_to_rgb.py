""""HSV" and "YCbCr" images converted to RGB (and the targets built on it) from
Python, against models of the documented per-pixel formulas: every pair of the
last two bytes, the first byte varying with them."""

import math
import struct

import pytest


def f32(x):
    """x rounded to a 32-bit float."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def hsv_model(h, s, v):
    if s == 0:
        return (v, v, v)
    hh = f32(f32(h * 6.0) / 255.0)
    ss = f32(s / 255.0)
    fl = math.floor(hh)
    f = f32(hh - fl)

    def rnd(x):  # round half away from zero; every value here is >= 0
        return min(255, int(math.floor(x + 0.5)))

    p = rnd(f32(f32(1.0 - ss) * v))
    q = rnd(f32(f32(1.0 - f32(ss * f)) * v))
    t = rnd(f32(f32(1.0 - f32(ss * f32(1.0 - f))) * v))
    return [(v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q)][int(fl) % 6]


def ycc_table(c):
    return [int(math.trunc((i - 128) * c * 64.0 + 0.5)) for i in range(256)]


R_CR, G_CB, G_CR, B_CB = (ycc_table(c) for c in (1.402, -0.34414, -0.71414, 1.772))


def ycbcr_model(y, cb, cr):
    def clamp(x):
        return max(0, min(255, x))

    return (clamp(y + (R_CR[cr] >> 6)), clamp(y + ((G_CB[cb] + G_CR[cr]) >> 6)), clamp(y + (B_CB[cb] >> 6)))


def all_pairs():
    # 256 x 256 pixels: (first, a, b) with every (a, b) and a first byte that
    # runs through all values and both ends along the rows.
    out = bytearray()
    for a in range(256):
        for b in range(256):
            first = (a * 7 + b * 13) % 256 if (a + b) % 5 else (0 if b % 2 else 255)
            out += bytes((first, a, b))
    return bytes(out)


@pytest.mark.parametrize("mode,model", [("HSV", lambda x: hsv_model(*x)), ("YCbCr", lambda x: ycbcr_model(*x))])
def test_every_pair_matches_the_formula(core, mode, model):
    data = all_pairs()
    # For "HSV" every (H, S) pair, V varying; for "YCbCr" every (Cb, Cr), Y varying.
    if mode == "HSV":
        data = bytes(v for i in range(0, len(data), 3) for v in (data[i + 1], data[i + 2], data[i]))
    im = core.Image.frombytes(mode, (256, 256), data)
    want = bytes(v for i in range(0, len(data), 3) for v in model(data[i : i + 3]))
    assert im.convert("RGB").tobytes_unpacked() == want
    # "RGBA" is the RGB result with opaque alpha.
    rgba = im.convert("RGBA").tobytes_unpacked()
    assert rgba[3::4] == b"\xff" * (256 * 256)
    assert bytes(v for i in range(0, len(rgba), 4) for v in rgba[i : i + 3]) == want
    # The source is left as it was.
    assert im.tobytes_unpacked() == data
