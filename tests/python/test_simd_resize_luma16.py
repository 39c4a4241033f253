"""The vector backend's 16-bit grey resampler ("I;16", "I;16L", "I;16B", "I;16N")
against the CPU backend: the same mode, size and bytes for every filter, and the
telemetry shows it ran on vectors."""

import random
import struct
import sys

import pytest

from simd_differential import cpu_and_simd as differential, ran_on_vectors

MODES = ["I;16", "I;16L", "I;16B", "I;16N"]
FILTERS = range(6)


pytestmark = pytest.mark.usefixtures("needs_simd")


def grey16(core, mode, size, seed=0, pool=None):
    rng = random.Random(f"{mode}/{size}/{seed}")
    n = size[0] * size[1]
    values = [rng.choice(pool) if pool else rng.randrange(65536) for _ in range(n)]
    return core.Image.frombytes(mode, size, b"".join(struct.pack("<H", v) for v in values))


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("width", [1, 7, 8, 15, 16, 17, 33, 1000])
def test_widths_around_the_blocks(core, mode, width):
    im = grey16(core, mode, (width, 5), width)
    for f in FILTERS:
        for size in ((max(1, width // 3), 3), (width + 9, 7), (width, 9)):
            (kind, out_mode, out_size, *_), record = differential(core, lambda: im.resize(size, f))
            assert (kind, out_mode, out_size) == ("ok", mode, size)
            if size != (width, 5):
                ran_on_vectors(record)


@pytest.mark.parametrize("mode", MODES)
def test_random_size_pairs(core, mode):
    rng = random.Random(mode)
    for _ in range(20):
        src = (rng.randrange(1, 41), rng.randrange(1, 41))
        dst = (rng.randrange(1, 41), rng.randrange(1, 41))
        im = grey16(core, mode, src, rng.randrange(99))
        for f in FILTERS:
            _, record = differential(core, lambda: im.resize(dst, f))
            if dst != src:
                ran_on_vectors(record)


@pytest.mark.parametrize("mode", MODES)
def test_overshoot_clamps_to_the_sample_range(core, mode):
    # Hard 0 / 65535 edges: Bicubic and Lanczos sums go past both ends of the
    # range (sums over 65535 store 65535, negative sums 0), in either byte order.
    im = grey16(core, mode, (23, 9), 4, pool=[0, 65535])
    for f in (1, 3):  # Lanczos, Bicubic
        (_, _, _, _, data), record = differential(core, lambda: im.resize((61, 20), f))
        ran_on_vectors(record)
        samples = set(struct.unpack(f"<{61 * 20}H", data))
        assert {0, 65535} <= samples


def test_every_byte_order_keeps_its_samples(core):
    # One stored sample 0x0100 is 256 read low byte first and 1 high byte first;
    # resized to twice the width with Bilinear, each mode's samples stay its own.
    for mode in ("I;16", "I;16N"):
        im = core.Image.frombytes(mode, (2, 1), bytes([0, 1, 0, 1]))
        (_, _, _, _, data), record = differential(core, lambda: im.resize((4, 1), 2))
        ran_on_vectors(record)
        assert data == im.tobytes_unpacked() * 2


@pytest.mark.parametrize("mode", MODES)
def test_nearest_copies_and_empty_sources(core, mode):
    im = grey16(core, mode, (13, 9), 2)
    (_, _, _, _, data), record = differential(core, lambda: im.resize((5, 20), 0))
    ran_on_vectors(record)
    (_, _, size, _, data), record = differential(core, lambda: im.resize((13, 9), 3))
    assert (size, data) == ((13, 9), im.tobytes_unpacked())
    ran_on_vectors(record, paths=("native-copy",))
    empty = core.Image.frombytes(mode, (0, 4), b"")
    (kind, out_mode, size, _, data), record = differential(core, lambda: empty.resize((3, 2), 2))
    assert (kind, out_mode, size, data) == ("ok", mode, (3, 2), bytes(12))


# Nearest maps that double every sample, keep the columns, or repeat source rows
# (each taken as a whole-row copy), next to ones that do none of these.
@pytest.mark.parametrize("mode", ["I;16", "I;16B"])
@pytest.mark.parametrize("size", [(1, 1), (7, 3), (33, 17), (1000, 4)])
def test_nearest_doublings_copies_and_repeated_rows(core, mode, size):
    w, h = size
    im = grey16(core, mode, size, w + h)
    for dst in ((2 * w, 2 * h), (w, 3 * h), (2 * w, h), (2 * w + 1, 2 * h), (w, max(1, h // 2)), (3 * w, 5 * h)):
        (kind, out_mode, out_size, _, data), record = differential(core, lambda: im.resize(dst, 0))
        assert (kind, out_mode, out_size) == ("ok", mode, dst)
        if dst != size:
            ran_on_vectors(record)


def test_block_counts(core):
    # Rows of both passes in blocks of eight samples and a tail.
    im = grey16(core, "I;16", (30, 9), 2)
    _, record = differential(core, lambda: im.resize((19, 5), 3))
    op = ran_on_vectors(record)
    assert (op["vector_block_count"], op["scalar_tail_count"]) == (2 * (9 + 5), 3 * (9 + 5))


def test_a_camera_frame_to_a_preview(core):
    rng = random.Random(16)
    row = b"".join(struct.pack("<H", (x * 13 + rng.randrange(300)) % 65536) for x in range(1232))
    im = core.Image.frombytes("I;16", (1232, 820), row * 820)
    for f in (1, 3):
        _, record = differential(core, lambda: im.resize((213, 142), f))
        ran_on_vectors(record)


@pytest.mark.parametrize("mode", MODES)
def test_scale_contain_and_cover(core, mode):
    im = grey16(core, mode, (37, 23), 6)
    for f in FILTERS:
        (_, out_mode, size, *_), record = differential(core, lambda: core.ops_scale(im, 0.5, f))
        assert (out_mode, size) == (mode, (18, 12))
        ran_on_vectors(record, "Scale")
        (_, _, size, *_), record = differential(core, lambda: core.ops_contain(im, (20, 20), f))
        assert size == (20, 12)
        ran_on_vectors(record, "Contain")
        (_, _, size, *_), record = differential(core, lambda: core.ops_cover(im, (20, 20), f))
        assert size == (32, 20)
        ran_on_vectors(record, "Cover")


@pytest.mark.parametrize("mode", MODES)
def test_reduce_every_factor_pair(core, mode):
    im = grey16(core, mode, (23, 17), 11)
    for fx in range(1, 8):
        for fy in range(1, 6):
            (kind, out_mode, size, *_), record = differential(core, lambda: im.reduce((fx, fy), None))
            assert (kind, out_mode, size) == ("ok", mode, (-(-23 // fx), -(-17 // fy)))
            ran_on_vectors(record, "Reduce", ("vector",) if (fx, fy) != (1, 1) else ("native-copy",))


def test_reduce_rounds_half_up_in_each_byte_order(core):
    # Bytes 01 00 02 00: low byte first the samples 1 and 2 average to 1.5,
    # given as 2; high byte first they are 256 and 512, averaging 384 (01 80).
    native = b"\x02\x00" if sys.byteorder == "little" else b"\x01\x80"
    for mode, expected in (("I;16", b"\x02\x00"), ("I;16B", b"\x01\x80"), ("I;16N", native)):
        im = core.Image.frombytes(mode, (2, 1), bytes([1, 0, 2, 0]))
        (_, _, _, _, data), record = differential(core, lambda: im.reduce((2, 1), None))
        ran_on_vectors(record, "Reduce")
        assert data == expected
    white = grey16(core, "I;16", (600, 300), pool=[65535])
    (_, _, _, _, data), _ = differential(core, lambda: white.reduce((600, 300), None))
    assert data == b"\xff\xff"
