"""The "F" resize that halves both ways, as Python reaches it (ops_scale by 0.5 and
resize to half the size): on processors with AVX-512 or AVX2 it runs one output
row at a time, both passes fused; the words must be those of the two general
passes (the kernels capped to the baseline), NaN payloads, infinities, -0,
subnormals and sums past the float range included, for every output width up to
67 (every tail after the AVX2 rows' blocks of four and the AVX-512 rows' blocks of
eight) and for crops whose lines start between words; and where every step is
exact, the exact sums."""

import random
import struct
from fractions import Fraction

import pytest

LANCZOS, BILINEAR, BICUBIC, BOX, HAMMING = 1, 2, 3, 4, 5
WIDE_LEVELS = ("x86-64-v4", "x86-64-v3")

SPECIALS = [0x7FC00000, 0x7FC12345, 0x7F800001, 0xFFC00077, 0x7F800000, 0xFF800000, 0x80000000, 0x00000001,
            0x807FFFFF, 0x00400000, 0x7F7FFFFF, 0xFF7FFFFF, 0x7149F2CA, 0xF149F2CA]


def picture(core, w, h, seed, specials):
    rng = random.Random(seed)
    words = []
    for _ in range(w * h):
        if rng.random() < specials:
            words.append(rng.choice(SPECIALS))
        else:
            words.append(struct.unpack("<I", struct.pack("<f", rng.uniform(-500.0, 500.0)))[0])
    return core.Image.frombytes("F", (w, h), struct.pack("<%dI" % len(words), *words))


def at_level(core, level, fn):
    core._cap_cpu_level_for_tests(level)
    try:
        return fn().tobytes_unpacked()
    finally:
        core._cap_cpu_level_for_tests("x86-64-v4")


@pytest.mark.parametrize("w,h", [
    # Widths whose run of equal windows (all but the first and last output) leaves
    # every length after the blocks of eight.
    (20, 22), (22, 22), (24, 22), (26, 22), (28, 22), (30, 22), (32, 22), (34, 22),
    (64, 602),   # 301 rows: chunks of the thread pool, the last one short
    (402, 40),   # wide lines, few rows
])
@pytest.mark.parametrize("resample", [BILINEAR, BOX, BICUBIC, LANCZOS, HAMMING])
@pytest.mark.parametrize("specials", [0.0, 0.05, 0.5])
def test_halvings_give_the_two_pass_words(core, w, h, resample, specials):
    src = picture(core, w, h, w * 7919 + h + resample, specials)
    two_pass = at_level(core, "baseline", lambda: core.ops_scale(src, 0.5, resample))
    for level in WIDE_LEVELS:
        assert at_level(core, level, lambda: core.ops_scale(src, 0.5, resample)) == two_pass, level
        assert at_level(core, level, lambda: src.resize((w // 2, h // 2), resample)) == two_pass, level


@pytest.mark.parametrize("width", range(1, 68))
def test_every_output_width(core, width):
    # Halvings of 2w x 14 and of 2w x 11 (odd: one row outside the run of windows),
    # a few special values in every row.
    for h in (14, 11):
        src = picture(core, 2 * width, h, width * 31 + h, 0.03)
        for resample in (BILINEAR, BOX, LANCZOS):
            two_pass = at_level(core, "baseline", lambda: src.resize((width, h // 2), resample))
            for level in WIDE_LEVELS:
                assert at_level(core, level, lambda: src.resize((width, h // 2), resample)) == two_pass, level


@pytest.mark.parametrize("box", [(1, 0, 101, 60), (3, 5, 133, 77), (7, 1, 49, 89), (0, 3, 2, 9)])
def test_crops_start_their_lines_between_words(core, box):
    part = picture(core, 134, 90, sum(box), 0.05).crop(box)
    size = ((box[2] - box[0]) // 2, (box[3] - box[1]) // 2)
    for resample in (BILINEAR, BICUBIC, BOX):
        two_pass = at_level(core, "baseline", lambda: part.resize(size, resample))
        for level in WIDE_LEVELS:
            assert at_level(core, level, lambda: part.resize(size, resample)) == two_pass, level


def test_exact_bilinear_halving_gives_the_exact_sums(core):
    # Small integers: every product and sum of the interior windows (weights 1/8,
    # 3/8, 3/8, 1/8 both ways) is exact in float, so the words are the exact sums.
    w, h = 46, 38
    rng = random.Random(5)
    values = [rng.randrange(0, 256) for _ in range(w * h)]
    src = core.Image.frombytes("F", (w, h), struct.pack("<%df" % len(values), *values))
    got = struct.unpack("<%df" % ((w // 2) * (h // 2)), core.ops_scale(src, 0.5, BILINEAR).tobytes_unpacked())
    taps = [Fraction(1, 8), Fraction(3, 8), Fraction(3, 8), Fraction(1, 8)]
    for y in range(1, h // 2 - 1):
        for x in range(1, w // 2 - 1):
            want = sum(taps[j] * taps[i] * values[(2 * y - 1 + j) * w + 2 * x - 1 + i]
                       for j in range(4) for i in range(4))
            assert Fraction(got[y * (w // 2) + x]) == want, (x, y)


def test_nan_in_a_window_gives_a_nan_and_its_neighbours_stay_numbers(core):
    # One quiet NaN with a payload in the middle of a picture of ones: the outputs
    # whose windows reach it are NaN (the payload kept), the others are 1.
    w, h = 40, 30
    words = [0x3F800000] * (w * h)
    words[13 * w + 17] = 0x7FC12345
    src = core.Image.frombytes("F", (w, h), struct.pack("<%dI" % len(words), *words))
    out = struct.unpack("<%dI" % ((w // 2) * (h // 2)), core.ops_scale(src, 0.5, BILINEAR).tobytes_unpacked())
    for y in range(h // 2):
        for x in range(w // 2):
            reached = 2 * y - 1 <= 13 <= 2 * y + 2 and 2 * x - 1 <= 17 <= 2 * x + 2
            assert out[y * (w // 2) + x] == (0x7FC12345 if reached else 0x3F800000), (x, y)
