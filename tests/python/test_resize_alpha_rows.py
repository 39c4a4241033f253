"""Resizes of "RGBA" and "LA" pictures whose rows are wholly opaque, opaque but
for a pixel, wholly transparent or of random alpha, from Python, against a plain
two-pass model of the 8-bit resize (22-bit fixed-point weights, colour
premultiplied by alpha before the sums and divided back after). A row taken as
opaque when one of its pixels is not, or a row premultiplied wrongly, changes
the bytes of the output rows that read it."""

import random

import pytest

from resize_model import BILINEAR, BOX, KERNELS, model
CHANNELS = {"LA": 2, "RGBA": 4}


def picture(rng, w, h, ch):
    """Random colour; each row opaque, opaque but for one pixel (ends included),
    transparent, or of random alpha."""
    out = bytearray()
    for y in range(h):
        kind = y % 4
        row = bytearray(rng.randrange(256) for _ in range(w * ch))
        for x in range(w):
            row[x * ch + ch - 1] = {0: 255, 1: 255, 2: 0}.get(kind, rng.randrange(256))
        if kind == 1:
            spot = rng.choice((0, w - 1, rng.randrange(w)))
            row[spot * ch + ch - 1] = rng.randrange(255)
        out += row
    return bytes(out)


@pytest.mark.parametrize("mode", sorted(CHANNELS))
@pytest.mark.parametrize("src,dst,resample", [
    ((38, 22), (19, 11), BILINEAR),   # exact halving, both passes fused
    ((44, 21), (11, 5), BILINEAR),    # quarter
    ((13, 9), (29, 20), BILINEAR),    # enlargement
    ((61, 12), (20, 4), BOX),         # shrink by three
    ((203, 9), (9, 3), BOX),          # wide windows
])
def test_alpha_rows_match_the_two_pass_model(core, mode, src, dst, resample):
    ch = CHANNELS[mode]
    rng = random.Random(f"{mode}/{src}/{dst}")
    data = picture(rng, *src, ch)
    got = core.Image.frombytes(mode, src, data).resize(dst, resample)
    assert got.mode == mode and got.size == dst
    assert got.tobytes_unpacked() == model(data, *src, ch, *dst, True, *KERNELS[resample])
