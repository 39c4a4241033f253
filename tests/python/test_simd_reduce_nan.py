"""NaN payloads where several NaNs meet in one "F" reduce box or short resize
window: the vector backend keeps the CPU backend's NaN word at every level.

Where two NaNs meet in a box sum, the result keeps the second sample's NaN in the
first pair of a group and the running sum's in every later addition (made quiet);
both backends make that choice explicitly, whatever operand order the compiler
gives an addition."""

import itertools
import struct

import pytest

from simd_differential import cpu_and_simd

pytestmark = pytest.mark.usefixtures("needs_simd")

A, B = 0x7FFFFFFF, 0xFFFEE93D  # the reported pair: a quiet NaN and a signalling one
C, D = 0x7FC00001, 0xFFA00002
ONE = 0x3F800000


def image(core, size, words):
    return core.Image.frombytes("F", size, struct.pack(f"<{len(words)}I", *words))


def out_words(outcome):
    data = outcome[4]
    return list(struct.unpack(f"<{len(data) // 4}I", data))


# (size, factor) of boxes that take every sample of a 3- or 4-sample image.
SHAPES = [((3, 1), (3, 1)), ((1, 3), (1, 3)), ((2, 2), (2, 2)), ((4, 1), (4, 1)), ((1, 4), (1, 4))]


@pytest.mark.parametrize("size,factor", SHAPES)
def test_every_order_of_nans_in_a_box(core, vector_level, size, factor):
    pool = [A, B, ONE] if size[0] * size[1] == 3 else [A, B, C, D]
    for words in itertools.permutations(pool):
        im = image(core, size, words)
        cpu_and_simd(core, lambda: im.reduce(factor, None))


# (size, factor, samples, the result's word)
KNOWN = [
    ((3, 1), (3, 1), [A, B, ONE], B | 0x00400000),
    ((3, 1), (3, 1), [B, A, ONE], A),
    ((2, 2), (2, 2), [C, B, A, D], B | 0x00400000),  # first pair keeps B, later sums keep it
    ((4, 1), (4, 1), [D, A, B, C], A),
    ((1, 3), (1, 3), [ONE, C, D], C),  # the third row is added to the running sum
    ((3, 1), (2, 1), [ONE, A, B], A),  # the edge box holds B alone
]


@pytest.mark.parametrize("size,factor,words,want", KNOWN)
def test_known_nan_words(core, size, factor, words, want):
    im = image(core, size, words)
    cpu, _ = cpu_and_simd(core, lambda: im.reduce(factor, None))
    assert cpu[0] == "ok"
    assert out_words(cpu)[0] == want


@pytest.mark.parametrize("filter_", range(6))
def test_short_resize_windows_with_nans(core, vector_level, filter_):
    """Resize windows of a few taps with two NaNs: the same NaN word on both."""
    for words in itertools.permutations([A, B, ONE]):
        for size in ((3, 1), (1, 3)):
            im = image(core, size, words)
            cpu_and_simd(core, lambda: im.resize((1, 1), filter_))
            cpu_and_simd(core, lambda: im.resize((2, 2), filter_))


def test_pool_sized_reduce_with_nans(core, vector_level):
    """Rows of many boxes (the 16-box steps of the widest rows and their rest)
    with a NaN pair in every box."""
    words = [A, B, C, D, ONE, B, A, ONE] * 300
    im = image(core, (600, 4), words)
    cpu_and_simd(core, lambda: im.reduce((3, 2), None))
    cpu_and_simd(core, lambda: im.reduce((2, 2), None))
