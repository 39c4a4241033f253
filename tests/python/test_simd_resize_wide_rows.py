"""The vector backend's 8-bit resampling at both kernel levels: where the
processor runs the CPU backend's wider row kernels the resample adapters run the
CPU's passes, elsewhere (and under the baseline cap) their own 128-bit ones. Both
must give the CPU backend's bytes, keep the adapter's telemetry and refuse what
the adapter refuses."""

import random
import struct

import pytest

from simd_differential import cpu_and_simd, ran_on_vectors, thumbnailed

pytestmark = pytest.mark.usefixtures("needs_simd", "cpu_level")

BYTES = {"L": 1, "P": 1, "LA": 2, "PA": 2, "RGB": 3}
WIDTHS = [1, 7, 8, 15, 16, 17, 33, 1000]
# Lanczos, Bilinear, Bicubic, Box, Hamming (Nearest copies pixels, no passes).
CONVOLVING = [1, 2, 3, 4, 5]


def make(core, mode, size, seed=0):
    """Random pixels with runs of 0 and 255, so that premultiplied layouts see
    transparent and opaque pixels next to others."""
    w, h = size
    rng = random.Random(f"{mode}/{size}/{seed}")
    data = bytes(rng.choice((0, 255, rng.randrange(256))) for _ in range(w * h * BYTES.get(mode, 4)))
    return core.Image.frombytes(mode, size, data)


def blocks(dst, src_h):
    """The block counts the adapter reports for a convolution resize: 8-column
    blocks and a scalar tail per row of both passes."""
    rows = src_h + dst[1]
    return (dst[0] // 8 if dst[0] >= 8 else 1) * rows, (dst[0] % 8 if dst[0] >= 8 else 0) * rows


@pytest.mark.parametrize("width", WIDTHS)
@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "RGBa"])
def test_resizes_of_odd_heights_match_the_cpu(core, mode, width):
    for h in (1, 7, 13):
        im = make(core, mode, (width, h), width + h)
        targets = {(max(1, width // 2), max(1, h // 2)), (max(1, width // 3), h + 4), (width + 9, max(1, h // 2)),
                   (width, max(1, h // 2)), (max(1, width // 2), h)}
        for f in CONVOLVING:
            for dst in sorted(targets):
                (kind, *_), record = cpu_and_simd(core, lambda: im.resize(dst, f))
                assert kind == "ok"
                if dst == (width, h):
                    continue  # a copy
                op = ran_on_vectors(record, "Resize")
                assert (op["vector_block_count"], op["scalar_tail_count"]) == blocks(dst, h)


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "RGBX", "CMYK", "PA"])
def test_bilinear_halvings_match_the_cpu(core, mode):
    # Exact halvings by bilinear windows (16-bit sums, both passes through a ring
    # of rows), even heights halved exactly and odd ones whose last window reaches
    # past the edge.
    for size in ((2, 2), (3, 5), (34, 17), (1000, 9), (97, 63), (34, 18), (1000, 10), (97, 64), (16, 40), (7, 6)):
        im = make(core, mode, size, 7)
        for dst in ((size[0] // 2 or 1, size[1] // 2 or 1), ((size[0] + 1) // 2, (size[1] + 1) // 2)):
            (kind, *_), record = cpu_and_simd(core, lambda: im.resize(dst, 2))
            assert kind == "ok"
            if dst != size:
                ran_on_vectors(record, "Resize")


@pytest.mark.parametrize("mode", ["L", "RGB", "RGBA"])
def test_pool_sized_resizes_match_the_cpu(core, mode):
    # Large enough that both passes split their rows over the pool.
    im = make(core, mode, (701, 332), 3)
    for f, dst in ((2, (350, 165)), (2, (350, 166)), (1, (240, 113)), (3, (1190, 562)), (4, (175, 82)), (5, (701, 120))):
        (kind, *_), record = cpu_and_simd(core, lambda: im.resize(dst, f))
        assert kind == "ok"
        ran_on_vectors(record, "Resize")


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA"])
def test_region_resizes_match_the_cpu(core, mode):
    # Whole-pixel boxes through resize (one leaving the source), fractional ones
    # through fit; a box as wide as the output skips the horizontal pass.
    im = make(core, mode, (37, 29), 5)
    for f in CONVOLVING:
        for box in ((3, 2, 33, 29), (0, 0, 37, 14), (-4, 2, 20, 40), (0, 5, 15, 16)):
            for dst in ((15, 11), (37, 9), (50, 29)):
                (kind, *_), record = cpu_and_simd(core, lambda: im.resize(dst, f, box))
                assert kind == "ok"
                ran_on_vectors(record, "Resize", ("vector", "native-copy"))
        for size, bleed, centering in (((10, 10), 0.13, (0.3, 0.7)), ((50, 9), 0.0, (0.0, 1.0)),
                                       ((12, 29), 0.0, (0.9, 0.5)), ((37, 10), 0.0, (0.5, 0.2))):
            (kind, *_), record = cpu_and_simd(core, lambda: core.ops_fit(im, size, f, bleed, centering))
            assert kind == "ok"
            ran_on_vectors(record, "Fit", ("vector", "native-copy"))


@pytest.mark.parametrize("mode", ["L", "RGB", "RGBA"])
def test_scale_thumbnail_contain_and_cover_match_the_cpu(core, mode):
    im = make(core, mode, (203, 97), 11)

    calls = [
        lambda: core.ops_scale(im, 0.5, 2),
        lambda: core.ops_scale(im, 1.7, 3),
        lambda: thumbnailed(im, (40, 40), 2),
        lambda: thumbnailed(im, (101, 48), 1),
        lambda: core.ops_contain(im, (64, 64), 2),
        lambda: core.ops_cover(im, (64, 64), 5),
    ]
    for call in calls:
        kind, *_ = cpu_and_simd(core, call)[0]
        assert kind == "ok"


def make_float(core, size, seed):
    """"F" pixels in [-2, 300) with now and then an infinity, a NaN or -0.0."""
    w, h = size
    rng = random.Random(f"F/{size}/{seed}")
    special = (float("inf"), float("-inf"), float("nan"), -0.0)
    values = [rng.choice(special) if rng.random() < 0.02 else rng.uniform(-2, 300) for _ in range(w * h)]
    return core.Image.frombytes("F", size, struct.pack(f"<{w * h}f", *values))


@pytest.mark.parametrize("width", WIDTHS)
def test_exact_float_shrinks_match_the_cpu(core, width):
    # Whole-factor shrinks of the width (the CPU's register kernels of equal
    # windows), with the height kept, shrunk or grown.
    for h in (1, 7, 13):
        im = make_float(core, (width, h), width + h)
        for factor in (2, 3, 4):
            tw = max(1, width // factor)
            for th in sorted({h, max(1, h // 2), h + 3}):
                for f in CONVOLVING:
                    (kind, *_), record = cpu_and_simd(core, lambda: im.resize((tw, th), f))
                    assert kind == "ok"
                    if (tw, th) != (width, h):
                        ran_on_vectors(record, "Resize")


def test_pool_sized_float_shrinks_match_the_cpu(core):
    im = make_float(core, (1001, 203), 9)
    for f, dst in ((2, (500, 101)), (4, (250, 203)), (3, (333, 400)), (5, (500, 67))):
        (kind, *_), record = cpu_and_simd(core, lambda: im.resize(dst, f))
        assert kind == "ok"
        ran_on_vectors(record, "Resize")
    (kind, *_), record = cpu_and_simd(core, lambda: core.ops_scale(im, 0.5, 2))
    assert kind == "ok"


@pytest.mark.parametrize("mode", ["I;16", "I;16B"])
def test_16bit_grey_reductions_match_the_cpu(core, mode):
    # Box averages rounded half up, by a multiply where the box holds under 65,536
    # samples: random samples, the largest sample everywhere, and boxes whose
    # sums end on a half.
    rng = random.Random(mode)
    images = [
        core.Image.frombytes(mode, (301, 263), rng.randbytes(301 * 263 * 2)),
        core.Image.frombytes(mode, (300, 260), b"\xff" * (300 * 260 * 2)),
        core.Image.frombytes(mode, (257, 9), bytes(rng.choice((0, 1)) for _ in range(257 * 9 * 2))),
    ]
    for im in images:
        for factors in ((2, 2), (3, 5), (7, 5), (2, 1), (256, 255), (256, 256), (300, 263)):
            (kind, *_), record = cpu_and_simd(core, lambda: im.reduce(factors, None))
            assert kind == "ok"
            ran_on_vectors(record, "Reduce", ("vector",))
