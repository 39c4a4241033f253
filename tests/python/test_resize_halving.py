"""Bilinear halvings from Python against a plain two-pass model of the 8-bit
resize: 22-bit fixed-point weights, the horizontal sums rounded to bytes before
the vertical ones, colour premultiplied by alpha in the modes that have it.
Exact halvings of one axis or both, near-halvings, and heights halved in more
than one chunk of rows."""

import math
import random

import pytest

BILINEAR = 2
CHANNELS = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "RGBX": 4, "CMYK": 4}
ALPHA = {"LA", "RGBA"}


def fixed(w):
    """w x 2^22 rounded half away from zero."""
    return int(math.copysign(math.floor(abs(w) * 4194304.0 + 0.5), w))


def taps(i, size, out):
    """(first source index, fixed-point weights) of output position i."""
    scale = size / out
    reach = max(scale, 1.0)
    centre = scale * (i + 0.5)
    top = min(int(math.trunc(reach + centre + 0.5)), size)
    bottom = max(int(math.trunc(centre - reach + 0.5)), 0)
    ws = [max(0.0, 1.0 - abs(((x + 0.5) - centre) / reach)) for x in range(bottom, top)]
    total = sum(ws)
    return bottom, [fixed(w / total) for w in ws]


def clip(s):
    return min(max((s + (1 << 21)) >> 22, 0), 255)


def model(data, w, h, ch, ow, oh, alpha):
    px = list(data)
    if alpha:
        for p in range(w * h):
            a = px[p * ch + ch - 1]
            for c in range(ch - 1):
                px[p * ch + c] = (px[p * ch + c] * a + 127) // 255
    cols = [taps(x, w, ow) for x in range(ow)]
    mid = [0] * (ow * h * ch)
    for y in range(h):
        for x, (first, ws) in enumerate(cols):
            for c in range(ch):
                s = sum(wt * px[((y * w) + first + k) * ch + c] for k, wt in enumerate(ws))
                mid[(y * ow + x) * ch + c] = clip(s)
    out = bytearray(ow * oh * ch)
    for y in range(oh):
        first, ws = taps(y, h, oh)
        for i in range(ow * ch):
            out[y * ow * ch + i] = clip(sum(wt * mid[(first + k) * ow * ch + i] for k, wt in enumerate(ws)))
    if alpha:
        for p in range(ow * oh):
            a = out[p * ch + ch - 1]
            if a:
                for c in range(ch - 1):
                    out[p * ch + c] = min(255, math.trunc(out[p * ch + c] * 255.0 / a))
    return bytes(out)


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
