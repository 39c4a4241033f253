"""A plain two-pass model of the 8-bit resize for the resize tests: 22-bit
fixed-point weights, the horizontal sums rounded to bytes before the vertical
ones, colour premultiplied by alpha before the sums and divided back after."""

import math

LANCZOS, BILINEAR, BOX = 1, 2, 4
PI = 3.141592653589793


def fixed(w):
    """w x 2^22 rounded half away from zero."""
    return int(math.copysign(math.floor(abs(w) * 4194304.0 + 0.5), w))


def triangle(x):
    a = abs(x)
    return 1.0 - a if a < 1.0 else 0.0


def box(x):
    return 1.0 if -0.5 < x <= 0.5 else 0.0


def lanczos3(x):
    """sinc(x) sinc(x / 3) on (-3, 3), in the library's order of operations."""
    a = abs(x)
    if a >= 3.0:
        return 0.0
    if a < 1e-10:
        return 1.0
    t1 = x * PI
    u = x / 3.0
    t2 = u * PI
    return (math.sin(t1) / t1) * (math.sin(t2) / t2)


KERNELS = {BILINEAR: (triangle, 1.0), BOX: (box, 0.5), LANCZOS: (lanczos3, 3.0)}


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


def model(data, w, h, ch, ow, oh, alpha, kernel=triangle, support=1.0):
    """The resized bytes; `alpha`: the last channel is straight alpha."""
    px = list(data)
    if alpha:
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
    if alpha:
        for p in range(ow * oh):
            a = out[p * ch + ch - 1]
            if a:
                for c in range(ch - 1):
                    out[p * ch + c] = min(255, math.trunc(out[p * ch + c] * 255.0 / a))
    return bytes(out)
