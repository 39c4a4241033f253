"""Resizes of "RGBA" and "LA" pictures whose rows are wholly opaque, opaque but
for a pixel, wholly transparent or of random alpha, from Python, against a plain
two-pass model of the 8-bit resize (22-bit fixed-point weights, colour
premultiplied by alpha before the sums and divided back after). A row taken as
opaque when one of its pixels is not, or a row premultiplied wrongly, changes
the bytes of the output rows that read it."""

import math
import random

import pytest

BILINEAR, BOX = 2, 4
CHANNELS = {"LA": 2, "RGBA": 4}


def fixed(w):
    """w x 2^22 rounded half away from zero."""
    return int(math.copysign(math.floor(abs(w) * 4194304.0 + 0.5), w))


def triangle(x):
    a = abs(x)
    return 1.0 - a if a < 1.0 else 0.0


def box(x):
    return 1.0 if -0.5 < x <= 0.5 else 0.0


KERNELS = {BILINEAR: (triangle, 1.0), BOX: (box, 0.5)}


def taps(i, size, out, kernel, support):
    """(first source index, fixed-point weights) of output position i."""
    scale = size / out
    reach = max(scale, 1.0)
    centre = scale * (i + 0.5)
    top = min(int(math.trunc(reach * support + centre + 0.5)), size)
    bottom = max(int(math.trunc(centre - reach * support + 0.5)), 0)
    ws = [kernel(((x + 0.5) - centre) * (1.0 / reach)) for x in range(bottom, top)]
    total = sum(ws)
    return bottom, [fixed(w / total) for w in ws]


def clip(s):
    return min(max((s + (1 << 21)) >> 22, 0), 255)


def model(data, w, h, ch, ow, oh, kernel, support):
    px = list(data)
    for p in range(w * h):
        a = px[p * ch + ch - 1]
        for c in range(ch - 1):
            px[p * ch + c] = (px[p * ch + c] * a + 127) // 255
    cols = [taps(x, w, ow, kernel, support) for x in range(ow)]
    mid = [0] * (ow * h * ch)
    for y in range(h):
        for x, (first, ws) in enumerate(cols):
            for c in range(ch):
                s = sum(wt * px[((y * w) + first + k) * ch + c] for k, wt in enumerate(ws))
                mid[(y * ow + x) * ch + c] = clip(s)
    out = bytearray(ow * oh * ch)
    for y in range(oh):
        first, ws = taps(y, h, oh, kernel, support)
        for i in range(ow * ch):
            out[y * ow * ch + i] = clip(sum(wt * mid[(first + k) * ow * ch + i] for k, wt in enumerate(ws)))
    for p in range(ow * oh):
        a = out[p * ch + ch - 1]
        if a:
            for c in range(ch - 1):
                out[p * ch + c] = min(255, math.trunc(out[p * ch + c] * 255.0 / a))
    return bytes(out)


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
    assert got.tobytes_unpacked() == model(data, *src, ch, *dst, *KERNELS[resample])
