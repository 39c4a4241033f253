"""The vector backend's median, minimum, maximum and rank filters against the CPU
backend: each call run CPU-only and with "simd" active gives the same mode, size,
palette and bytes (or the same error); the telemetry says which path ran."""

import random
import struct

import pytest

from simd_block_counts import rank_counts
from simd_differential import cpu_and_simd as differential

BYTE_MODES = ["1", "L", "LA", "PA", "RGB", "RGBA", "RGBa", "RGBX", "CMYK"]
OTHER = ["P", "I", "F", "I;16", "I;16B"]
BYTES = {"L": 1, "P": 1, "LA": 2, "PA": 2, "RGB": 3, "I;16": 2, "I;16B": 2}
WIDTHS = [1, 2, 3, 5, 7, 8, 15, 16, 17, 33, 1000]
HEIGHTS = [1, 3, 7, 17]
NAN_A = struct.pack("<I", 0x7FC00001)
NAN_B = struct.pack("<I", 0xFFC00002)


@pytest.fixture(autouse=True)
def needs_simd(core, backend_state):
    if "simd" not in core.available_backends():
        pytest.skip("no vector backend on this processor")


def float_sample(rng):
    """Numbers, infinities, signed zeros and NaNs of two payloads, mostly from a
    few values so that equal keys meet in most windows."""
    pick = rng.randrange(10)
    if pick < 5:
        return struct.pack("<f", rng.choice([0.0, -0.0, 1.0, -1.0, 2.5]))
    if pick < 7:
        return rng.choice([NAN_A, NAN_B])
    if pick < 8:
        return struct.pack("<f", rng.choice([float("inf"), float("-inf")]))
    return struct.pack("<f", rng.uniform(-1e6, 1e6))


def make(core, mode, size, seed=0, narrow=False):
    w, h = size
    rng = random.Random(f"{mode}/{size}/{seed}")
    if mode == "1":
        data = rng.randbytes((w + 7) // 8 * h)
    elif mode == "F":
        data = b"".join(float_sample(rng) for _ in range(w * h))
    elif mode == "I":
        data = b"".join(struct.pack("<i", rng.randrange(-2**31, 2**31)) for _ in range(w * h))
    elif narrow:  # few distinct values: ties everywhere
        data = bytes(rng.choice((0, 7, 8, 255)) for _ in range(w * h * BYTES.get(mode, 4)))
    else:
        data = rng.randbytes(w * h * BYTES.get(mode, 4))
    return core.Image.frombytes(mode, size, data)


def record_path(record, key):
    assert record["actual_backend"] == "simd", record
    ops = [r for r in record["operation_telemetry"] if r["operation"] == key]
    assert ops, record
    return ops[0]["path"]


def vector_path(im, key, size, rank):
    """The path the vector backend records: every window of a one-coloured
    image of at most 4,096 pixels, and for the minimum and maximum of an
    all-zero one of at most 65,536, holds the pixel itself, so the image is
    handed back as a copy; "F" images are always ranked."""
    w, h = im.size
    data = im.tobytes_unpacked()
    if im.mode == "F" or w * h == 0:
        return "vector"
    n = len(data) // (w * h)
    one_colour = data == data[:n] * (w * h)
    extreme = rank in (0, size * size - 1)
    if (one_colour and w * h <= 4096) or (extreme and w * h <= 65536 and not any(data)):
        return "native-copy"
    return "vector"


def filters(rng, size):
    """(key, rank, call) for the four filters at one size; the rank filter at a
    random rank, the middle and the ends."""
    last = size * size - 1
    ranks = sorted({0, last // 2, last, rng.randrange(last + 1)})
    out = [("MedianFilter", last // 2, lambda im: im.median_filter(size)),
           ("MinFilter", 0, lambda im: im.min_filter(size)),
           ("MaxFilter", last, lambda im: im.max_filter(size))]
    out += [("RankFilter", r, (lambda r: lambda im: im.rank_filter(size, r))(r)) for r in ranks]
    return out


@pytest.mark.usefixtures("vector_level")
@pytest.mark.parametrize("mode", BYTE_MODES + OTHER)
def test_every_width_and_size(core, mode):
    rng = random.Random(mode)
    for w in WIDTHS:
        for h in HEIGHTS:
            for size in (1, 3, 5, 7):
                im = make(core, mode, (w, h), size, narrow=size == 5)
                for key, rank, call in filters(rng, size):
                    (kind, *_), record = differential(core, lambda: call(im))
                    if kind == "ok" and (mode in BYTE_MODES or mode == "F"):
                        assert record_path(record, key) == vector_path(im, key, size, rank)


# Every rank of the windows whose row pairs run on compiled-in networks (one per
# size and rank), on whole and partial vectors and odd heights (the last row of
# an odd height runs alone), with few distinct values in half the images.
@pytest.mark.usefixtures("vector_level")
@pytest.mark.parametrize("size", [3, 5, 7])
@pytest.mark.parametrize("mode", ["L", "RGB"])
def test_every_rank_of_small_windows(core, mode, size):
    shapes = [(1, 5), (7, 3), (8, 9), (15, 7), (16, 5), (17, 3), (33, 5), (40, 11)]
    for rank in range(size * size):
        w, h = shapes[rank % len(shapes)]
        im = make(core, mode, (w, h), rank, narrow=rank % 2 == 1)
        (kind, *_), record = differential(core, lambda: im.rank_filter(size, rank))
        assert kind == "ok"
        assert record_path(record, "RankFilter") == vector_path(im, "RankFilter", size, rank)


# Rows of one to several 64-byte registers and every phase of the last one (1 to
# 4 bytes a pixel, widths around 64 / ch), odd heights (a last row without a
# partner), at each kernel level: the 3 x 3 median read straight from the source
# rows, the pair networks, the doubling extremes.
@pytest.mark.usefixtures("vector_level")
@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA"])
def test_rows_across_register_ends(core, mode):
    rng = random.Random(f"ends/{mode}")
    for w in (21, 22, 31, 32, 43, 63, 64, 65, 86, 129, 130):
        for h in (3, 9):
            for size in (3, 5, 7):
                im = make(core, mode, (w, h), w + size, narrow=w % 2 == 1)
                for key, rank, call in filters(rng, size):
                    (kind, *_), record = differential(core, lambda: call(im))
                    assert kind == "ok"
                    assert record_path(record, key) == vector_path(im, key, size, rank)


# (size, what runs): windows past 7 x 7 are ranked by halving the value range
# per lane, and their ends (minimum, maximum) on the doubling path, all on
# vectors; "F" takes windows up to 9 x 9.
LARGE = [(9, "vector"), (11, "vector"), (13, "vector"), (15, "vector")]


@pytest.mark.parametrize("size,path", LARGE)
@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "CMYK", "F"])
def test_large_windows(core, mode, size, path):
    rng = random.Random(f"{mode}/{size}")
    for w, h in ((1, 1), (17, 5), (40, 21), (3, 33)):
        im = make(core, mode, (w, h), size, narrow=True)
        for key, rank, call in filters(rng, size):
            (kind, *_), record = differential(core, lambda: call(im))
            if mode == "F":
                if size == 9:
                    assert record_path(record, key) == "vector"
                continue
            ends = rank in (0, size * size - 1)
            copied = vector_path(im, key, size, rank) == "native-copy"
            assert record_path(record, key) == ("native-copy" if copied else "vector" if ends else path)


# Windows of 9 x 9 to 15 x 15 at every kernel level: rows of whole and partial
# 16- and 64-byte registers, 1 to 4 bytes a pixel, images narrower and shorter
# than the window, random and tie-heavy samples, ranks at both ends of the
# counting path (1 and n - 2) and random ones; telemetry counts blocks of 16
# pixels of one channel, with no tail.
@pytest.mark.usefixtures("vector_level")
@pytest.mark.parametrize("size", [9, 11, 13, 15])
def test_large_windows_count_the_value_range_per_lane(core, size):
    rng = random.Random(f"halvings/{size}")
    n = size * size
    shapes = [("L", (1, 3)), ("L", (64, 9)), ("L", (65, 17)), ("LA", (33, 5)), ("RGB", (22, 20)),
              ("RGBA", (16, 2)), ("RGBA", (17, 31)), ("CMYK", (5, 12))]
    for k, (mode, (w, h)) in enumerate(shapes):
        im = make(core, mode, (w, h), size + k, narrow=k % 3 == 1)
        for rank in (1, n // 2, n - 2, rng.randrange(1, n - 1)):
            (kind, *_), record = differential(core, lambda: im.rank_filter(size, rank))
            assert kind == "ok"
            op = [r for r in record["operation_telemetry"] if r["operation"] == "RankFilter"][0]
            channels = {"L": 1, "LA": 2, "RGB": 3}.get(mode, 4)
            assert (op["path"], op["vector_block_count"], op["scalar_tail_count"]) == (
                "vector", h * channels * -(-w // 16), 0), (mode, w, h, rank)


def test_huge_extremes_and_pool_sized_images(core):
    """A maximum far wider than the image, and images large enough for the pool."""
    im = make(core, "RGB", (50, 9), 1)
    for size in (17, 101, 65535):
        differential(core, lambda: im.max_filter(size))
        differential(core, lambda: im.min_filter(size))
        for rank in (0, size * size - 1):
            _, record = differential(core, lambda: im.rank_filter(size, rank))
            assert record_path(record, "RankFilter") == "vector"
    for mode in ("L", "RGBA", "F"):
        big = make(core, mode, (700, 400), 2)
        for size in (3, 5):
            differential(core, lambda: big.median_filter(size))
            differential(core, lambda: big.max_filter(size))


def test_extremes_of_outputs_larger_than_the_caches(core):
    """Outputs of 8 MiB and more are written past the caches: same bytes (an odd
    width, so most rows start inside a 64-byte line)."""
    rng = random.Random(8)
    im = core.Image.frombytes("L", (2901, 2893), rng.randbytes(2901 * 2893))
    for call, key in ((lambda: im.max_filter(3), "MaxFilter"), (lambda: im.min_filter(5), "MinFilter")):
        _, record = differential(core, call)
        assert record_path(record, key) == "vector"


# Known windows: (mode, size, samples, filter, expected samples).
KNOWN = [
    ("L", (5, 1), bytes([9, 1, 5, 200, 3]), lambda im: im.median_filter(3), [9, 5, 5, 5, 3]),
    ("L", (5, 1), bytes([9, 1, 5, 200, 3]), lambda im: im.max_filter(3), [9, 9, 200, 200, 200]),
    ("L", (5, 1), bytes([9, 1, 5, 200, 3]), lambda im: im.min_filter(3), [1, 1, 1, 3, 3]),
    ("L", (3, 3), bytes(range(9)), lambda im: im.rank_filter(3, 7), [3, 4, 5, 6, 7, 8, 7, 8, 8]),
]


@pytest.mark.parametrize("mode,size,data,call,expected", KNOWN)
def test_known_windows(core, mode, size, data, call, expected):
    im = core.Image.frombytes(mode, size, data)
    (_, _, _, _, out), _ = differential(core, lambda: call(im))
    assert list(out) == expected


def floats(data):
    return [struct.pack("<f", v) if not isinstance(v, bytes) else v for v in data]


# "F" windows where equal keys meet: the CPU's order (NaN after every number, -0
# beside +0, the first in the window first) decides the bits; a 1 x 1 window
# gives its NaN back unchanged.
FLOAT_TIES = [
    ((1, 1), [NAN_B], 1, 0, [NAN_B]),
    ((3, 1), [-0.0, 0.0, 0.0], 3, 0, [struct.pack("<f", -0.0)] * 2 + [struct.pack("<f", 0.0)]),
    ((3, 1), [NAN_A, NAN_B, 1.0], 3, 8, [NAN_B] * 3),
    ((3, 1), [NAN_A, NAN_B, 1.0], 3, 5, [NAN_A, NAN_A, struct.pack("<f", 1.0)]),
    ((2, 1), [NAN_A, float("inf")], 3, 4, [NAN_A, struct.pack("<f", float("inf"))]),
]


@pytest.mark.parametrize("size,data,n,rank,expected", FLOAT_TIES)
def test_float_ties(core, size, data, n, rank, expected):
    im = core.Image.frombytes("F", size, b"".join(floats(data)))
    (_, _, _, _, out), record = differential(core, lambda: im.rank_filter(n, rank))
    assert [out[i:i + 4] for i in range(0, len(out), 4)] == expected
    assert record_path(record, "RankFilter") == "vector"


# A window of NaNs only has no number to rank: every filter gives a NaN back
# (the window's own), the minimum and the maximum included, never an infinity
# that no sample holds; a NaN beside numbers ranks above all of them.
@pytest.mark.parametrize("window", [1, 3, 9])
def test_windows_of_nans_only_give_nan(core, window):
    im = core.Image.frombytes("F", (4, 3), NAN_A * 12)
    last = window * window - 1
    calls = [("MinFilter", lambda: im.min_filter(window)), ("MaxFilter", lambda: im.max_filter(window)),
             ("MedianFilter", lambda: im.median_filter(window)), ("RankFilter", lambda: im.rank_filter(window, 0)),
             ("RankFilter", lambda: im.rank_filter(window, last))]
    for key, call in calls:
        (_, _, _, _, out), record = differential(core, call)
        assert out == NAN_A * 12, (key, window)
        assert record_path(record, key) == "vector"
    mixed = core.Image.frombytes("F", (3, 1), NAN_A + struct.pack("<f", 2.0) + struct.pack("<f", -1.0))
    (_, _, _, _, out), _ = differential(core, lambda: mixed.max_filter(3))
    assert out == NAN_A * 2 + struct.pack("<f", 2.0)
    (_, _, _, _, out), _ = differential(core, lambda: mixed.min_filter(3))
    assert out == struct.pack("<f", 2.0) + struct.pack("<f", -1.0) * 2


@pytest.mark.parametrize("mode,size", [("L", (18, 3)), ("RGB", (7, 5)), ("F", (9, 2))])
def test_block_and_tail_counts(core, mode, size):
    im = make(core, mode, size, 3)
    _, record = differential(core, lambda: im.median_filter(3))
    op = [r for r in record["operation_telemetry"] if r["operation"] == "MedianFilter"][0]
    assert (op["vector_block_count"], op["scalar_tail_count"]) == rank_counts(mode, size, "MedianFilter")
