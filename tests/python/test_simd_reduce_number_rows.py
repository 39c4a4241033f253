"""Reduce of "F" and "I" on the vector backend at each kernel level (its 512-bit
rows, sixteen boxes a step; the 128-bit rows below that) against the CPU
backend: the same mode, size and bytes (NaN, infinities, signed zeros,
subnormals and the largest values included), and the telemetry of a vector run,
which counts the output in batches of eight pixels whichever rows ran."""

import math
import struct

import pytest

from simd_block_counts import reduce_counts
from simd_differential import cpu_and_simd, equal_or_both_nan, noisy_numbers, ran_on_vectors, thumbnailed

pytestmark = pytest.mark.usefixtures("needs_simd", "vector_level")

WIDTHS = [1, 7, 8, 15, 16, 17, 33, 1000]
# Two-wide and one-wide boxes take their own loads; the others gather. Odd
# heights leave an edge row of boxes, widths not divisible by fx an edge column.
FACTORS = [(2, 2), (2, 1), (1, 2), (2, 3), (3, 2), (3, 3), (4, 4), (2, 5), (7, 5), (5, 7)]
SPECIAL_F = [0.0, -0.0, 1e-45, -1e-45, 1e-39, 3.4028235e38, -3.4028235e38, math.inf, -math.inf, math.nan, 1.5]
SPECIAL_I = [0, 1, -1, 2**31 - 1, -(2**31), 2**30, -(2**30) - 7, 123456789, -5]
SPECIAL = {"F": SPECIAL_F, "I": SPECIAL_I}


def ordinary(rng, mode):
    if mode == "F":
        return rng.uniform(-2, 300) * 10.0 ** rng.randrange(-8, 9)
    return rng.randrange(-(2**31), 2**31) if rng.random() < 0.3 else rng.randrange(-70000, 70000)


def noisy(core, mode, size, special, seed=0):
    """Random numbers, a share `special` of them drawn from the extreme values."""
    return noisy_numbers(core, mode, size, seed, special, SPECIAL, ordinary)


def reduced(core, im, factors, box=None):
    (kind, mode, size, *_), record = cpu_and_simd(core, lambda: im.reduce(factors, box), equal_or_both_nan)
    assert (kind, mode) == ("ok", im.mode)
    return size, ran_on_vectors(record, "Reduce")


@pytest.mark.parametrize("mode", ["F", "I"])
@pytest.mark.parametrize("width", WIDTHS)
def test_widths_factors_and_odd_heights(core, mode, width):
    for height, special in ((9, 0.0), (13, 0.3)):
        im = noisy(core, mode, (width, height), special, width)
        for fx, fy in FACTORS:
            size, op = reduced(core, im, (fx, fy))
            assert size == (-(-width // fx), -(-height // fy))
            assert (op["vector_block_count"], op["scalar_tail_count"]) == reduce_counts(mode, size)


@pytest.mark.parametrize("mode", ["F", "I"])
def test_many_rows_in_shares_and_boxes(core, mode):
    # Enough output pixels for the rows to be shared over the pool, and a box
    # (reduce of a region) whose rows start inside the image.
    im = noisy(core, mode, (203, 71), 0.05, 3)
    for factors in ((2, 2), (3, 1), (2, 7)):
        reduced(core, im, factors)
        reduced(core, im, factors, (5, 3, 190, 70))


def test_large_floats_overflow_in_their_groups(core):
    # Each 2 x 2 group is added in f32 before it is widened: four times the largest
    # float is infinite there, while its f64 mean would be finite.
    big = 3.4028235e38
    im = core.Image.frombytes("F", (34, 4), struct.pack("<f", big) * (34 * 4))
    (_, _, size, _, data), _ = cpu_and_simd(core, lambda: im.reduce(2, None))
    assert size == (17, 2)
    assert set(struct.unpack(f"<{17 * 2}f", data)) == {math.inf}


@pytest.mark.parametrize("mode", ["F", "I"])
def test_thumbnails_reduce_first(core, mode):
    im = noisy(core, mode, (301, 157), 0.02, 9)
    for target, f in (((100, 50), 2), ((37, 41), 3), ((150, 78), 1)):
        (kind, *_), record = cpu_and_simd(core, lambda: thumbnailed(im, target, f), equal_or_both_nan)
        assert kind == "ok"
        ran_on_vectors(record, "Thumbnail")
