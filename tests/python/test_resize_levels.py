"""8-bit resizes at each instruction level: the kernels picked at run time (byte
shuffles and 16-bit multiply-adds on processors with AVX2, the wider clones with
AVX-512, the baseline loops) give the same bytes at "baseline", "x86-64-v3" and
the processor's own level, through Image.resize on the CPU and "simd" backends.
Enlargements by 2, 3 and 3/2 and shrinks by 2, 3/2, 3 and 4 of every filter and
8-bit mode, widths 1 to 67 (rows shorter than a vector block and every tail after
one), regions of the source; the bilinear, box and Lanczos ones also against the
two-pass model."""

import random

import pytest

from resize_model import BILINEAR, BOX, KERNELS, LANCZOS, model

CHANNELS = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "RGBa": 4}
ALPHA = {"LA", "RGBA"}
RATIOS = [(2, 1), (3, 1), (3, 2), (1, 2), (2, 3), (1, 3), (1, 4)]
# Lanczos, Bilinear, Bicubic, Box, Hamming.
FILTERS = [1, 2, 3, 4, 5]
LEVELS = ("baseline", "x86-64-v3", "x86-64-v4")


def make(core, mode, size, seed):
    """Random pixels with runs of 0 and 255 (transparent and opaque pixels beside
    others in the alpha modes, sums at both ends of the byte range)."""
    w, h = size
    rng = random.Random(f"{mode}/{size}/{seed}")
    data = bytes(rng.choice((0, 255, rng.randrange(256))) for _ in range(w * h * CHANNELS[mode]))
    return core.Image.frombytes(mode, size, data), data


def scaled(v, ratio):
    return max(1, v * ratio[0] // ratio[1])


def at_each_level(core, fn):
    """fn() with the run-time selected kernels capped to each level in turn."""
    got = {}
    try:
        for level in LEVELS:
            core._cap_cpu_level_for_tests(level)
            got[level] = fn()
    finally:
        core._cap_cpu_level_for_tests("x86-64-v4")
    return got


def same_at_each_level(core, fn):
    got = at_each_level(core, fn)
    assert got["x86-64-v3"] == got["baseline"]
    assert got["x86-64-v4"] == got["baseline"]
    return got["baseline"]


@pytest.mark.parametrize("mode", sorted(CHANNELS))
def test_every_width_filter_and_ratio_gives_the_same_bytes_at_each_level(core, mode):
    # A filter and a ratio per axis that change with the width: across the widths
    # every filter meets every ratio (5 and 7 have no common factor).
    for w in range(1, 68):
        f = FILTERS[w % 5]
        across, down = RATIOS[w % 7], RATIOS[(w // 5) % 7]
        h = 7 + (w % 4) * 4
        im, _ = make(core, mode, (w, h), w)
        dst = (scaled(w, across), scaled(h, down))
        same_at_each_level(core, lambda: im.resize(dst, f).tobytes_unpacked())


@pytest.mark.parametrize("mode", sorted(CHANNELS))
def test_wide_rows_of_each_ratio_match_at_each_level_and_the_model(core, backend_state, mode):
    backends = ["cpu"] + (["simd"] if "simd" in core.available_backends() else [])
    # Rows long enough for several cycles of repeating windows and 32-byte blocks:
    # the shapes of the speed rows (halvings, quarters by Lanczos, enlargements by
    # 2 by bilinear and bicubic windows) and others.
    for size, ratio, f in [((211, 9), (2, 1), BILINEAR), ((211, 9), (2, 1), 3), ((130, 12), (2, 1), LANCZOS),
                           ((97, 10), (3, 1), 5), ((160, 12), (3, 2), 3), ((202, 30), (1, 2), BILINEAR),
                           ((203, 31), (1, 2), 3), ((200, 41), (1, 4), LANCZOS), ((150, 45), (2, 3), BOX),
                           ((150, 50), (1, 3), LANCZOS)]:
        im, data = make(core, mode, size, 1)
        dst = (scaled(size[0], ratio), scaled(size[1], ratio))
        got = {}
        for backend in backends:
            (core.enable_backend if backend == "simd" else core.disable_backend)("simd")
            got[backend] = same_at_each_level(core, lambda: im.resize(dst, f).tobytes_unpacked())
        assert got.get("simd", got["cpu"]) == got["cpu"]
        if f in KERNELS:
            kernel, support = KERNELS[f]
            assert got["cpu"] == model(data, *size, CHANNELS[mode], *dst, mode in ALPHA, kernel, support), (size, f)


@pytest.mark.parametrize("mode", sorted(CHANNELS))
def test_regions_give_the_same_bytes_at_each_level(core, mode):
    # Regions whose windows start inside the row, are cut at its edges or reach past them.
    im, _ = make(core, mode, (96, 26), 2)
    for dst, box, f in [((160, 40), (10, 3, 90, 23), 3), ((161, 21), (1, 1, 81, 22), BILINEAR),
                        ((40, 10), (6, 2, 86, 22), BILINEAR), ((120, 30), (-3, -1, 77, 19), LANCZOS),
                        ((33, 9), (2, 0, 68, 18), 5)]:
        same_at_each_level(core, lambda: im.resize(dst, f, box).tobytes_unpacked())
