"""Shrinks by about 2 to 9 with long windows on the vector backend at its three
kernel levels: on a processor with AVX-512 byte permutes and 8-bit multiply-adds
("avx512") the resample adapter runs its 512-bit digit rows, capped to
"x86-64-v3" the CPU backend's wider rows, and under "baseline" its own 128-bit
rows. All must give the CPU backend's bytes and the adapter's telemetry."""

import random

import pytest

from simd_differential import cpu_and_simd, ran_on_vectors, thumbnailed

pytestmark = pytest.mark.usefixtures("needs_simd", "vector_level")

BYTES = {"1": 1, "L": 1, "P": 1, "LA": 2, "PA": 2, "RGB": 3}
WIDTHS = [1, 7, 8, 15, 16, 17, 33, 1000]
# Lanczos, Bilinear, Bicubic, Box, Hamming.
CONVOLVING = [1, 2, 3, 4, 5]


def make(core, mode, size, seed):
    """Random pixels with runs of 0 and 255 (transparent and opaque pixels among
    the others where there is alpha)."""
    w, h = size
    rng = random.Random(f"{mode}/{size}/{seed}")
    data = bytes(rng.choice((0, 255, rng.randrange(256))) for _ in range(w * h * BYTES.get(mode, 4)))
    if mode == "1":
        data = bytes(255 if b >= 128 else 0 for b in data)
    return core.Image.frombytes(mode, size, data)


def blocks(dst, src_h):
    """8-column blocks and a scalar tail per row of both passes."""
    rows = src_h + dst[1]
    return (dst[0] // 8 if dst[0] >= 8 else 1) * rows, (dst[0] % 8 if dst[0] >= 8 else 0) * rows


def shrinks(w, h):
    """Targets shrinking both sides by 2.5 to 9 (or to one pixel)."""
    return sorted({(max(1, int(w / f)), max(1, int(h / g))) for f, g in ((2.5, 3.1), (5.78, 5.78), (4.2, 8.9))})


@pytest.mark.parametrize("width", WIDTHS)
@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "RGBa", "RGBX", "CMYK", "PA"])
def test_long_window_shrinks_of_every_width_match_the_cpu(core, mode, width):
    for h in (7, 41):
        im = make(core, mode, (width, h), width * h)
        for dst in shrinks(width, h):
            if dst == (width, h):
                continue
            for f in CONVOLVING:
                (kind, *_), record = cpu_and_simd(core, lambda: im.resize(dst, f))
                assert kind == "ok"
                op = ran_on_vectors(record, "Resize")
                if mode != "PA":  # palette layouts count their own steps
                    assert (op["vector_block_count"], op["scalar_tail_count"]) == blocks(dst, h)


@pytest.mark.parametrize("mode", ["L", "RGB", "RGBA", "LA"])
def test_random_shrinks_match_the_cpu(core, mode):
    rng = random.Random(mode)
    for _ in range(12):
        w, h = rng.randrange(20, 400), rng.randrange(20, 300)
        im = make(core, mode, (w, h), w + h)
        dst = (max(1, int(w / rng.uniform(2.0, 9.0))), max(1, int(h / rng.uniform(2.0, 9.0))))
        f = rng.choice(CONVOLVING)
        (kind, *_), _record = cpu_and_simd(core, lambda: im.resize(dst, f))
        assert kind == "ok"


@pytest.mark.parametrize("mode", ["L", "RGB", "RGBA"])
def test_a_camera_frame_strip_to_a_preview(core, mode):
    # The camera frame's shrink (4928 -> 852 wide) on a strip of its rows, with
    # the height shrunk alike; large enough that both passes split over the pool.
    im = make(core, mode, (4928, 61), 5)
    for f in CONVOLVING:
        (kind, *_), record = cpu_and_simd(core, lambda: im.resize((852, 10), f))
        assert kind == "ok"
        ran_on_vectors(record, "Resize")


@pytest.mark.parametrize("mode", ["L", "RGB", "RGBA", "P", "1"])
def test_thumbnails_scales_and_fits_that_shrink_match_the_cpu(core, mode):
    im = make(core, mode, (517, 389), 9)

    calls = [
        lambda: core.ops_scale(im, 0.17, 1),
        lambda: core.ops_scale(im, 0.3, 3),
        lambda: thumbnailed(im, (90, 90), 1),
        lambda: core.ops_contain(im, (80, 80), 3),
        lambda: core.ops_cover(im, (70, 70), 5),
        lambda: core.ops_fit(im, (60, 60), 1, 0.0, (0.3, 0.6)),
        lambda: im.resize((64, 47), 1, (13, 7, 480, 370)),
    ]
    for call in calls:
        kind, *_ = cpu_and_simd(core, call)[0]
        assert kind == "ok"


def enlargements(w, h):
    """Targets enlarging both sides: by 2 (neighbouring output rows share their
    source rows), by a little, and by odd factors."""
    return sorted({(2 * w, 2 * h), (w + 1, h + 3), (int(w * 1.7) + 1, int(h * 2.3) + 1), (5 * w, 3 * h)})


# Enlargements: Bicubic and Lanczos take four-digit horizontal rows and a ring of
# rows for the vertical pass at the 512-bit level, the other filters the other
# routes; all give the CPU's bytes and the same counts at every level.
@pytest.mark.parametrize("width", [1, 7, 8, 15, 16, 17, 33, 300])
@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "RGBa", "CMYK", "PA"])
def test_enlargements_of_every_width_match_the_cpu(core, mode, width):
    for h in (3, 19):
        im = make(core, mode, (width, h), width + h)
        for dst in enlargements(width, h):
            for f in CONVOLVING:
                (kind, *_), record = cpu_and_simd(core, lambda: im.resize(dst, f))
                assert kind == "ok"
                op = ran_on_vectors(record, "Resize")
                if mode != "PA":
                    assert (op["vector_block_count"], op["scalar_tail_count"]) == blocks(dst, h)
