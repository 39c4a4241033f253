"""Exact Lanczos shrinks from Python against the plain two-pass model of the 8-bit
resize: factors 2 to 8, one to four channels, widths whose runs of equal windows
leave tails of many lengths after the vector blocks, and heights whose middle rows
have whole (symmetric) windows, so that both passes sum mirrored pairs of taps."""

import random

import pytest

from resize_model import KERNELS, LANCZOS, model

CHANNELS = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4}
ALPHA = {"LA", "RGBA"}


@pytest.mark.parametrize("mode", sorted(CHANNELS))
@pytest.mark.parametrize("factor,out", [(2, (23, 9)), (3, (17, 9)), (4, (25, 9)), (4, (9, 10)), (5, (13, 9)),
                                        (8, (11, 8))])
def test_exact_lanczos_shrinks_match_the_two_pass_model(core, mode, factor, out):
    ch = CHANNELS[mode]
    ow, oh = out
    src = (ow * factor, oh * factor + 1)  # the height one pixel off the exact factor
    rng = random.Random(f"{mode}/{factor}/{out}")
    # Bytes at both ends of the range among random ones (sums that clip both ways).
    data = bytes(rng.choice((0, 255, rng.randrange(256))) for _ in range(src[0] * src[1] * ch))
    im = core.Image.frombytes(mode, src, data)
    got = im.resize(out, LANCZOS)
    assert got.mode == mode and got.size == out
    assert got.tobytes_unpacked() == model(data, *src, ch, *out, mode in ALPHA, *KERNELS[LANCZOS])
