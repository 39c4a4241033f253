"""The vector backend's filtered resize of "F" and "I" images (one 32-bit number
per pixel) against the CPU backend: the same mode, size and bytes, or the same
error, for every filter, and the telemetry shows it ran on vectors."""

import math
import random
import struct

import pytest

from simd_block_counts import integer_resize_counts
from simd_differential import cpu_and_simd as differential, equal_or_both_nan, ran_on_vectors

FILTERS = range(1, 6)  # Lanczos, Bilinear, Bicubic, Box, Hamming (the Python numbers)
PACK = {"F": "<f", "I": "<i"}


pytestmark = pytest.mark.usefixtures("needs_simd")


def numbers(core, mode, size, values):
    return core.Image.frombytes(mode, size, b"".join(struct.pack(PACK[mode], v) for v in values))


def noisy(core, mode, size, seed=0):
    rng = random.Random(f"{mode}/{size}/{seed}")
    n = size[0] * size[1]
    if mode == "F":
        return numbers(core, mode, size, [rng.uniform(-2, 300) for _ in range(n)])
    return numbers(core, mode, size, [rng.randrange(-70000, 70000) for _ in range(n)])


@pytest.mark.parametrize("mode", ["F", "I"])
@pytest.mark.parametrize("width", [1, 7, 8, 15, 16, 17, 33, 1000])
def test_widths_around_the_blocks(core, mode, width):
    im = noisy(core, mode, (width, 5), width)
    for f in FILTERS:
        for size in ((max(1, width // 3), 3), (width + 9, 7), (width, 9), (max(1, width - 1), 5)):
            (kind, out_mode, out_size, *_), record = differential(core, lambda: im.resize(size, f))
            assert (kind, out_mode, out_size) == ("ok", mode, size)
            if size != (width, 5):
                ran_on_vectors(record)


@pytest.mark.parametrize("mode", ["F", "I"])
def test_random_size_pairs(core, mode):
    rng = random.Random(mode)
    for _ in range(25):
        src = (rng.randrange(1, 41), rng.randrange(1, 41))
        dst = (rng.randrange(1, 41), rng.randrange(1, 41))
        im = noisy(core, mode, src, rng.randrange(99))
        for f in FILTERS:
            _, record = differential(core, lambda: im.resize(dst, f))
            if dst != src:
                ran_on_vectors(record)


# Shrinks by six and more give windows of 16 taps and over, where the "F" sums
# switch from separately rounded products to fused ones after each whole 16.
@pytest.mark.parametrize("mode", ["F", "I"])
@pytest.mark.parametrize("src,dst", [((200, 3), (7, 3)), ((3, 200), (3, 9)), ((97, 61), (5, 4)),
                                     ((150, 150), (11, 13))])
def test_wide_windows(core, mode, src, dst):
    im = noisy(core, mode, src, 3)
    for f in FILTERS:
        _, record = differential(core, lambda: im.resize(dst, f))
        ran_on_vectors(record)


def test_tall_narrow_floats_run_the_vertical_pass_first(core):
    # 3 x 400 shrinking in height and width: the CPU weighs rows first there, which
    # rounds differently from rows-after-columns.
    im = noisy(core, "F", (3, 400), 1)
    for f in FILTERS:
        for size in ((2, 50), (5, 399), (1, 7)):
            _, record = differential(core, lambda: im.resize(size, f))
            ran_on_vectors(record)


SPECIAL_F = [0.0, -0.0, 1e-45, -1e-45, 3.4028235e38, -3.4028235e38, math.inf, -math.inf, math.nan, 1.5, -2.25]
SPECIAL_I = [0, 1, -1, 2**31 - 1, -(2**31), 2**30, -(2**30) - 7, 123456789, -5]


@pytest.mark.parametrize("mode,pool", [("F", SPECIAL_F), ("I", SPECIAL_I)])
def test_extreme_values(core, mode, pool):
    # Infinities and NaN spread through the windows; "I" sums past 32 bits
    # saturate, and halves round away from zero.
    rng = random.Random(mode)
    im = numbers(core, mode, (19, 11), [rng.choice(pool) for _ in range(19 * 11)])
    for f in FILTERS:
        for size in ((7, 5), (40, 23), (19, 4), (3, 11)):
            _, record = differential(core, lambda: im.resize(size, f))
            ran_on_vectors(record)


def test_integer_rounding_half_away_from_zero(core):
    # Two samples averaged by a 2:1 Box shrink: odd sums land exactly on a half.
    im = numbers(core, "I", (4, 1), [1, 2, -1, -2])
    (_, _, _, _, data), record = differential(core, lambda: im.resize((2, 1), 4))
    assert struct.unpack("<2i", data) == (2, -2)
    ran_on_vectors(record)
    # Bicubic overshoot past both ends of the 32-bit range saturates.
    edge = numbers(core, "I", (4, 1), [-(2**31), 2**31 - 1, 2**31 - 1, -(2**31)])
    (_, _, _, _, data), _ = differential(core, lambda: edge.resize((13, 1), 3))
    assert {-(2**31), 2**31 - 1} <= set(struct.unpack("<13i", data))


@pytest.mark.parametrize("value,uniform", [(2.5, True), (-0.0, False), (math.inf, False), (0.0, True)])
def test_uniform_floats(core, value, uniform):
    # A uniform finite image repeats its value without resampling; -0.0 and
    # infinities go through the passes (their sums are not the value).
    im = numbers(core, "F", (9, 7), [value] * 63)
    (_, _, _, _, data), record = differential(core, lambda: im.resize((4, 13), 3))
    ran_on_vectors(record)
    if uniform:
        assert data == struct.pack("<f", value) * 52


def test_block_counts(core):
    # Rows of both passes in blocks of eight words, the last one partial.
    im = noisy(core, "I", (30, 9), 2)
    _, record = differential(core, lambda: im.resize((13, 5), 2))
    op = ran_on_vectors(record)
    assert (op["vector_block_count"], op["scalar_tail_count"]) == integer_resize_counts((30, 9), (13, 5))


@pytest.mark.parametrize("mode", ["F", "I"])
def test_scale_contain_and_cover(core, mode):
    im = noisy(core, mode, (37, 23), 4)
    for f in FILTERS:
        (_, _, size, *_), record = differential(core, lambda: core.ops_scale(im, 0.5, f))
        assert size == (18, 12)  # 18.5 and 11.5 round half to even
        ran_on_vectors(record, "Scale")
        (_, _, size, *_), record = differential(core, lambda: core.ops_contain(im, (20, 20), f))
        assert size == (20, 12)
        ran_on_vectors(record, "Contain")
        (_, _, size, *_), record = differential(core, lambda: core.ops_cover(im, (20, 20), f))
        assert size == (32, 20)
        ran_on_vectors(record, "Cover")


def test_an_intermediate_past_the_pixel_limit_is_the_cpu_error(core):
    # 1 x 300000 to 1000 x 2 "I": the horizontal pass's intermediate (1000 x
    # 300000) exceeds the pixel limit; both backends refuse with the same error.
    im = numbers(core, "I", (1, 300000), [7] * 300000)
    (kind, name, text), _ = differential(core, lambda: im.resize((1000, 2), 1))
    assert (kind, name) == ("error", "ValueError") and "exceeds MAX_PIXELS" in text


@pytest.mark.parametrize("src_size,target", [((64, 1), (4, 1)), ((1, 64), (1, 4))])
def test_rounded_and_fused_products(core, src_size, target):
    # +V and -V under the two equal middle weights of the first window of a 16:1
    # Bilinear shrink (24 taps from the edge). Along rows the CPU rounds the
    # products of the first 16 taps before adding them, so they cancel to +0.0;
    # down columns every tap is fused, so the second leaves the rounding error of
    # the first product.
    V = 1e30
    values = [0.0] * 64
    values[7], values[8] = V, -V
    im = numbers(core, "F", src_size, values)
    (_, _, _, _, data), record = differential(core, lambda: im.resize(target, 2))
    ran_on_vectors(record)
    first = struct.unpack("<f", data[:4])[0]
    if src_size[0] == 64:
        assert data[:4] == struct.pack("<f", 0.0)
    else:
        assert first != 0.0 and abs(first) < 1e16


@pytest.mark.parametrize("mode", ["F", "I"])
def test_reduce_every_factor_pair(core, mode):
    # Whole boxes sum 2 x 2 groups in the sample type first; boxes cut by the
    # right and bottom edges sum sample by sample.
    im = noisy(core, mode, (23, 17), 11)
    for fx in range(1, 8):
        for fy in range(1, 6):
            (kind, _, size, *_), record = differential(core, lambda: im.reduce((fx, fy), None))
            assert (kind, size) == ("ok", (-(-23 // fx), -(-17 // fy)))
            op = record["operation_telemetry"][0]
            assert record["actual_backend"] == "simd"
            assert op["path"] == ("vector" if (fx, fy) != (1, 1) else "native-copy")


@pytest.mark.parametrize("mode,pool", [("F", SPECIAL_F + [16777216.0, 1.0]), ("I", SPECIAL_I)])
def test_reduce_of_extreme_values(core, mode, pool):
    # f32 group sums round (2^24 + 1 is lost) and overflow to infinity; i32 group
    # sums wrap before they are averaged.
    rng = random.Random(f"reduce/{mode}")
    im = numbers(core, mode, (37, 21), [rng.choice(pool) for _ in range(37 * 21)])
    for factors in ((2, 2), (3, 5), (4, 1), (1, 3), (8, 8), (37, 21)):
        _, record = differential(core, lambda: im.reduce(factors, None), equal_or_both_nan)
        ran_on_vectors(record, "Reduce")


def test_reduce_sums_groups_in_the_sample_type(core):
    # Four i32 samples of 2^30 wrap to 0 in their 2 x 2 group: the box averages 0.
    im = numbers(core, "I", (2, 2), [2**30] * 4)
    (_, _, _, _, data), record = differential(core, lambda: im.reduce((2, 2), None))
    assert struct.unpack("<i", data) == (0,)
    ran_on_vectors(record, "Reduce")
    # 2^24 + 1 + 1 - 2^24 in f32 pairs loses both ones.
    f = numbers(core, "F", (2, 2), [16777216.0, 1.0, 1.0, -16777216.0])
    (_, _, _, _, data), _ = differential(core, lambda: f.reduce((2, 2), None))
    assert struct.unpack("<f", data) == (0.0,)
