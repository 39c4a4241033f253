"""Bilinear halvings from Python against a plain two-pass model of the 8-bit
resize: 22-bit fixed-point weights, the horizontal sums rounded to bytes before
the vertical ones, colour premultiplied by alpha in the modes that have it.
Exact halvings of one axis or both, near-halvings, and heights halved in more
than one chunk of rows."""

import random

import pytest

from resize_model import BILINEAR, model

CHANNELS = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "RGBX": 4, "CMYK": 4}
ALPHA = {"LA", "RGBA"}


@pytest.mark.parametrize("mode", sorted(CHANNELS))
@pytest.mark.parametrize("src,dst", [((30, 22), (15, 11)), ((12, 140), (6, 70)), ((31, 20), (15, 10)),
                                     ((30, 21), (15, 10)), ((9, 40), (20, 20)), ((2, 2), (1, 1)),
                                     ((40, 1), (20, 1))])
def test_bilinear_halvings_match_the_two_pass_model(core, mode, src, dst):
    ch = CHANNELS[mode]
    rng = random.Random(f"{mode}/{src}")
    # Alpha 0 and 255 next to random values, and bytes at both ends of the range.
    data = bytes(rng.choice((0, 255, rng.randrange(256))) for _ in range(src[0] * src[1] * ch))
    im = core.Image.frombytes(mode, src, data)
    got = im.resize(dst, BILINEAR)
    assert got.mode == mode and got.size == dst
    assert got.tobytes_unpacked() == model(data, *src, ch, *dst, mode in ALPHA)
