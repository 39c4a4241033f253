"""Median, minimum, maximum and rank filters of "F" images on the GPU backend
against the CPU backend. The samples include NaNs of several payloads (quiet,
signalling, negative), both infinities, -0.0 beside +0.0, subnormals and many
ties, so the device must reproduce the CPU's order of floats (NaN after every
number, -0 and +0 equal, equal values taken in window order) word for word.
One child interpreter runs the cases (the device is built once per process)
on the machine's Vulkan driver (Mesa's software one where there is no GPU)."""

import textwrap

import pytest

from gpu_child import CHILD_PRELUDE, TYPED_IMAGES, gpu_telemetry, on_gpu, run_child

CHILD = CHILD_PRELUDE + TYPED_IMAGES + textwrap.dedent(
    """
    import json
    import random

    rng = random.Random(2027)
    QNAN, NEG_NAN, SNAN, NAN_PAYLOAD = 0x7FC00000, 0xFFC00001, 0x7F800001, 0x7FC12345
    INF, NEG_INF, ZERO, NEG_ZERO = 0x7F800000, 0xFF800000, 0x00000000, 0x80000000
    SUB, NEG_SUB, BIGGEST = 0x00000001, 0x80000001, 0x7F7FFFFF
    SPECIAL = [QNAN, NEG_NAN, SNAN, NAN_PAYLOAD, INF, NEG_INF, ZERO, NEG_ZERO, SUB, NEG_SUB, BIGGEST,
               BIGGEST | 0x80000000]

    def bits(v):
        return struct.unpack("<I", struct.pack("<f", v))[0]

    def mixed(n):
        # One in three a special word, the rest finite values of every scale.
        return [rng.choice(SPECIAL) if rng.random() < 0.35 else bits(v) for v in random_finite(n)]

    images = {
        "mixed": f_words(9, 7, mixed(63)),
        "wide": f_words(20, 3, mixed(60)),
        # Two values only: ties everywhere.
        "ties": f_image(8, 6, [rng.choice([1.0, 2.0]) for _ in range(48)]),
        # -0 and +0 side by side: the one first in the window is taken.
        "zeros": f_words(7, 7, [rng.choice([ZERO, NEG_ZERO, ZERO, NEG_ZERO, bits(-1.0)]) for _ in range(49)]),
        # NaNs of several payloads among few numbers: which NaN comes out shows.
        "nans": f_words(6, 5, [rng.choice([QNAN, NEG_NAN, SNAN, NAN_PAYLOAD, bits(3.5), INF])
                               for _ in range(30)]),
        "infinities": f_words(5, 6, [rng.choice([INF, NEG_INF, bits(0.5), NEG_ZERO]) for _ in range(30)]),
        "one pixel": f_words(1, 1, [NEG_ZERO]),
        "column": f_words(1, 9, mixed(9)),
    }
    sources = {m: im.tobytes_unpacked() for m, im in images.items()}

    cases = {}
    for size in range(1, 16, 2):
        cases["median %d" % size] = lambda im, s=size: im.median_filter(s)
        cases["min %d" % size] = lambda im, s=size: im.min_filter(s)
        cases["max %d" % size] = lambda im, s=size: im.max_filter(s)
        for rank in sorted({0, 1, size * size // 3, size * size - 2, size * size - 1}):
            if 0 <= rank < size * size:
                cases["rank %d %d" % (size, rank)] = lambda im, s=size, r=rank: im.rank_filter(s, r)
    # Two filters and a mirror in one batch, each reading what the one before wrote.
    cases["chain"] = lambda im: core.ops_mirror(im.median_filter(3).max_filter(5))

    out = cpu_then_gpu(images, cases)

    # A window of equal keys: a 3 x 1 row of -0, +0, -0 (and the reverse): the
    # median of each pixel's clamped window is the word first in window order
    # among the tied ones that reach the rank.
    out["zero rows"] = {}
    for name, words in [("-0 +0 -0", [NEG_ZERO, ZERO, NEG_ZERO]), ("+0 -0 +0", [ZERO, NEG_ZERO, ZERO])]:
        core.take_pipeline_telemetry()
        got = f_words(3, 1, words).median_filter(3).tobytes_unpacked()
        out["zero rows"][name] = [list(struct.unpack("<3I", got)), telemetry()]
    out["sources_kept"] = all(im.tobytes_unpacked() == sources[m] for m, im in images.items())
    print(json.dumps(out))
    """
)

IMAGES = ["mixed", "wide", "ties", "zeros", "nans", "infinities", "one pixel", "column"]


@pytest.fixture(scope="module")
def child():
    return run_child(CHILD)


def test_every_case_gives_the_cpu_bytes(child):
    wrong = [name for name, (same, _, _) in child["cases"].items() if not same]
    assert wrong == []


@pytest.mark.parametrize("image", IMAGES)
@pytest.mark.parametrize("prefix", ["median", "min", "max", "rank"])
def test_rank_filters_of_float_images_run_on_the_gpu(child, image, prefix):
    found = {k: v for k, v in child["cases"].items() if k.startswith(image + " " + prefix + " ")}
    assert found
    for name, (_, got, telemetry) in found.items():
        assert got[0] == "F", name
        assert telemetry == gpu_telemetry(1), name


@pytest.mark.parametrize("image", IMAGES)
def test_a_chain_of_filters_is_one_batch(child, image):
    same, got, telemetry = child["cases"][image + " chain"]
    assert same and got[0] == "F"
    assert on_gpu(telemetry, 3)


def test_equal_zeros_come_out_in_window_order(child):
    # All nine samples of each window tie. Pixel 0's window holds w0 six times
    # (the edge repeated) and w1 three times: taken in window order, sample 4
    # (the median) is a w0. Pixel 1's holds w0, w1, w2 three times each: w1.
    # Pixel 2's holds w1 three times, then w2 six times: w2.
    neg, pos = 0x80000000, 0
    got, telemetry = child["zero rows"]["-0 +0 -0"]
    assert got == [neg, pos, neg]
    assert telemetry == gpu_telemetry(1)
    got, telemetry = child["zero rows"]["+0 -0 +0"]
    assert got == [pos, neg, pos]
    assert telemetry == gpu_telemetry(1)


def test_sources_are_unchanged(child):
    assert child["sources_kept"] is True
