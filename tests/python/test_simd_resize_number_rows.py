"""The "F" and "I" filtered resize on the vector backend at each kernel level (its
512-bit rows with the intermediate lines in per-thread rings, the CPU backend's
wider rows, its own 128-bit rows) against the CPU backend: the same mode, size
and bytes, and the telemetry of a vector run."""

import math
import random
import struct

import pytest

from simd_differential import cpu_and_simd, equal_or_both_nan, noisy_numbers, number_image, ran_on_vectors

pytestmark = pytest.mark.usefixtures("needs_simd", "vector_level")

FILTERS = [1, 2, 3, 4, 5]  # Lanczos, Bilinear, Bicubic, Box, Hamming
WIDTHS = [1, 7, 8, 15, 16, 17, 33, 1000]
SPECIAL_F = [0.0, -0.0, 1e-45, -1e-45, 3.4028235e38, -3.4028235e38, math.inf, -math.inf, math.nan, 1.5, -2.25]
SPECIAL_I = [0, 1, -1, 2**31 - 1, -(2**31), 2**30, -(2**30) - 7, 123456789, -5]
SPECIAL = {"F": SPECIAL_F, "I": SPECIAL_I}


def ordinary(rng, mode):
    return rng.uniform(-2, 300) if mode == "F" else rng.randrange(-70000, 70000)


def noisy(core, mode, size, seed=0, special=0.0):
    """Random numbers; with `special` > 0 that share of them drawn from the
    extreme values (NaN, infinities, the largest finite ones, the ends of the
    32-bit range)."""
    return noisy_numbers(core, mode, size, seed, special, SPECIAL, ordinary)


def same(core, build, agree=None):
    (kind, *_), record = cpu_and_simd(core, build, agree)
    assert kind == "ok"
    ran_on_vectors(record)


@pytest.mark.parametrize("mode", ["F", "I"])
@pytest.mark.parametrize("width", WIDTHS)
def test_widths_and_odd_heights(core, mode, width):
    # Shrinks by 2.1 to 9.5 (windows of up to 57 taps) and enlargements, both axes.
    im = noisy(core, mode, (width, 41), width)
    for f in FILTERS:
        for size in ((max(1, round(width / 2.1)), 19), (max(1, round(width / 9.5)), 5), (width * 2 + 1, 67),
                     (max(1, round(width / 5.78)), 7)):
            if size != im.size:
                same(core, lambda: im.resize(size, f))


@pytest.mark.parametrize("mode", ["F", "I"])
def test_extreme_values_through_long_windows(core, mode):
    # NaN, infinities and sums past the f32 range or the 32-bit range, in windows
    # that split three whole 16s of products ("F" along rows) and in enlargements.
    im = noisy(core, mode, (130, 77), 3, special=0.08)
    for f in FILTERS:
        for size in ((14, 9), (62, 37), (23, 150), (300, 7)):
            same(core, lambda: im.resize(size, f), equal_or_both_nan)


@pytest.mark.parametrize("mode", ["F", "I"])
def test_extreme_values_along_long_lines(core, mode):
    # Lines long enough that the widened samples stream through a buffer the
    # windows slide along (refilled many times a line), and tall enough that the
    # intermediate lines are held as f64 for the vertical sums.
    im = noisy(core, mode, (700, 61), 4, special=0.05)
    for f in FILTERS:
        for size in ((121, 9), (333, 29), (69, 13), (700, 11)):
            same(core, lambda: im.resize(size, f), equal_or_both_nan)


@pytest.mark.parametrize("mode", ["F", "I"])
def test_many_output_rows_in_shares(core, mode):
    # Enough output rows for several threads' shares: the lines where two shares'
    # windows meet are computed by both.
    im = noisy(core, mode, (97, 700), 5)
    for f in FILTERS:
        for size in ((40, 120), (17, 333), (150, 699), (96, 1300)):
            same(core, lambda: im.resize(size, f))


def test_tall_narrow_floats_and_single_axes(core):
    # Very tall narrow sources run the vertical pass first; one axis kept runs
    # only the other pass.
    tall = noisy(core, "F", (3, 700), 6, special=0.02)
    wide = noisy(core, "F", (211, 13), 7, special=0.02)
    for f in FILTERS:
        for im, size in ((tall, (2, 70)), (tall, (5, 90)), (tall, (3, 41)), (wide, (211, 5)), (wide, (40, 13)),
                         (wide, (500, 13))):
            same(core, lambda: im.resize(size, f))


def test_photo_preview_size(core):
    # The benchmark's preview shrink (4928 x 3279 -> 852 x 567, about 5.78 on both
    # axes) at a quarter of its size, on a smooth ramp with some spikes (a
    # repeated random block keeps the fixture cheap to build).
    rng = random.Random(4928)
    block = b"".join(struct.pack("<f", rng.choice([rng.uniform(0, 255)] * 30 + [1e30, -7e29, math.inf]))
                     for _ in range(1232 * 3))
    im = core.Image.frombytes("F", (1232, 819), block * 273)
    for f in (1, 3, 2):
        same(core, lambda: im.resize((213, 142), f))
