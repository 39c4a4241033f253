"""Box halvings of "F" and "I" images tall enough that the two passes stream
through blocks of lines, on the vector backend at its three kernel levels
("avx512" and "x86-64-v3" run the CPU backend's own float resize, "baseline" the
vector rows). Both backends must give the words of a halving computed here in
f64: each output sums half of each of its two samples across, then half of each
of its two intermediate words down, from +0, each pass rounded to the mode's
word (f32, or "I" half away from zero). A source over 100 times taller than
wide runs the rows first."""

import random
import struct

import numpy as np
import pytest

from simd_block_counts import float_resize_counts, integer_resize_counts
from simd_differential import cpu_and_simd, ran_on_vectors

pytestmark = pytest.mark.usefixtures("needs_simd", "vector_level")

BOX = 4
# Output widths (their intermediate lines of 1 to 500 words, some a whole number
# of 64-byte cache lines, most not) and an output height of 145 rows.
OUT_WIDTHS = [1, 7, 8, 15, 16, 17, 33, 61, 500]
OUT_H = 145


def halve(words, integer, tall):
    """Pairs of columns, then pairs of rows (the other way round when `tall`),
    as the resize sums them."""
    def pass_(a, b):
        s = (a * 0.5 + 0.0) + b * 0.5
        if integer:
            return np.where(s < 0, np.trunc(s - 0.5), np.trunc(s + 0.5))
        return s.astype(np.float32).astype(np.float64)
    if tall:
        down = pass_(words[0::2, :], words[1::2, :])
        return pass_(down[:, 0::2], down[:, 1::2])
    across = pass_(words[:, 0::2], words[:, 1::2])
    return pass_(across[0::2, :], across[1::2, :])


def make(core, mode, w, h, seed):
    rng = random.Random(f"{mode}/{w}/{h}/{seed}")
    if mode == "F":
        # Nonzero values of widely different sizes: the sums round in f64 and f32.
        vals = [rng.choice((1, -1)) * rng.uniform(0.5, 2.0) * 2.0 ** rng.randrange(-30, 40) for _ in range(w * h)]
        data = struct.pack(f"<{w * h}f", *vals)
    else:
        vals = [rng.choice((rng.randrange(-(2 ** 31), 2 ** 31), rng.randrange(-9, 10))) for _ in range(w * h)]
        data = struct.pack(f"<{w * h}i", *vals)
    return core.Image.frombytes(mode, (w, h), data)


@pytest.mark.parametrize("mode", ["F", "I"])
@pytest.mark.parametrize("out_w", OUT_WIDTHS)
def test_streamed_box_halvings_give_the_f64_pair_sums(core, mode, out_w):
    w, h = 2 * out_w, 2 * OUT_H
    im = make(core, mode, w, h, out_w)
    (kind, out_mode, size, _, data), record = cpu_and_simd(core, lambda: im.resize((out_w, OUT_H), BOX))
    assert (kind, out_mode, size) == ("ok", mode, (out_w, OUT_H))
    src = np.frombuffer(im.tobytes_unpacked(), dtype="<f4" if mode == "F" else "<i4").reshape(h, w)
    tall = mode == "F" and h > 100 * w
    want = halve(src.astype(np.float64), mode == "I", tall)
    got = np.frombuffer(data, dtype="<f4" if mode == "F" else "<i4").reshape(OUT_H, out_w)
    assert np.array_equal(got.astype(np.float64), want)
    op = ran_on_vectors(record, "Resize")
    # The passes the resize defines, whichever kernels ran.
    counts = (float_resize_counts if mode == "F" else integer_resize_counts)((w, h), (out_w, OUT_H))
    assert (op["vector_block_count"], op["scalar_tail_count"]) == counts
