"""Thumbnails, fits and pads of "F", "I" and 16-bit grey images on the vector
backend against the CPU backend: the reduce-then-region-resize of thumbnails, the
fractional fit boxes (a whole-pixel box of the output size is a plain crop) and
the pad canvas, with the same mode, size and bytes (or the same error)."""

import random
import struct

import pytest

from simd_differential import cpu_and_simd as differential, ran_on_vectors, thumbnailed

MODES = ["F", "I", "I;16", "I;16B", "I;16N"]
FILTERS = range(6)


pytestmark = pytest.mark.usefixtures("needs_simd")


def make(core, mode, size, seed=0):
    rng = random.Random(f"{mode}/{size}/{seed}")
    n = size[0] * size[1]
    if mode == "F":
        data = b"".join(struct.pack("<f", rng.uniform(-2, 300)) for _ in range(n))
    elif mode == "I":
        data = b"".join(struct.pack("<i", rng.randrange(-70000, 70000)) for _ in range(n))
    else:
        data = b"".join(struct.pack("<H", rng.randrange(65536)) for _ in range(n))
    return core.Image.frombytes(mode, size, data)


@pytest.mark.parametrize("mode", MODES)
def test_random_thumbnails(core, mode):
    rng = random.Random(f"thumb/{mode}")
    for _ in range(12):
        im = make(core, mode, (rng.randrange(1, 90), rng.randrange(1, 90)), rng.randrange(99))
        size, f = (rng.randrange(1, 40), rng.randrange(1, 40)), rng.randrange(6)
        (kind, out_mode, out_size, *_), record = differential(core, lambda: thumbnailed(im, size, f))
        assert (kind, out_mode) == ("ok", mode)
        # A target the image already fits leaves it as it is, with nothing run.
        assert record["actual_backend"] == "simd" if record else out_size == im.size


@pytest.mark.parametrize("mode", MODES)
def test_a_thumbnail_reduces_then_resamples_the_box(core, mode):
    # 1000 x 500 to 100 x 50: reduced by 5 in both directions, then the whole
    # reduced source (200 x 100) resampled as a region.
    im = make(core, mode, (1000, 500), 1)
    for f in (1, 2, 3):
        (_, _, size, *_), record = differential(core, lambda: thumbnailed(im, (100, 50), f))
        assert size == (100, 50)
        ran_on_vectors(record, "Thumbnail")
    # Only one direction reduced (by 3); nothing reduced (a factor below 2).
    for size in ((100, 400), (700, 300)):
        _, record = differential(core, lambda: thumbnailed(im, size, 4))
        ran_on_vectors(record, "Thumbnail")


@pytest.mark.parametrize("mode", MODES)
def test_random_fits_with_centering_and_bleed(core, mode):
    rng = random.Random(f"fit/{mode}")
    for _ in range(15):
        im = make(core, mode, (rng.randrange(1, 60), rng.randrange(1, 60)), rng.randrange(99))
        size, f = (rng.randrange(1, 40), rng.randrange(1, 40)), rng.randrange(6)
        bleed, centering = rng.choice([0.0, 0.1, 0.3]), (rng.random(), rng.random())
        (kind, out_mode, out_size, *_), record = differential(
            core, lambda: core.ops_fit(im, size, f, bleed, centering))
        assert (kind, out_mode, out_size) == ("ok", mode, size)
        assert record["actual_backend"] == "simd"


@pytest.mark.parametrize("mode", MODES)
def test_a_whole_pixel_fit_box_is_a_crop(core, mode):
    # 200 x 100 fitted to 100 x 100 takes the box (50, 0, 150, 100): a plain crop,
    # whatever the filter.
    im = make(core, mode, (200, 100), 4)
    for f in FILTERS:
        (_, _, size, _, fitted), record = differential(core, lambda: core.ops_fit(im, (100, 100), f, 0.0, (0.5, 0.5)))
        assert size == (100, 100)
        ran_on_vectors(record, "Fit", ("native-copy",))
        assert fitted == im.crop((50, 0, 150, 100)).tobytes_unpacked()


@pytest.mark.parametrize("mode", MODES)
def test_fits_with_fractional_boxes_resample(core, mode):
    im = make(core, mode, (37, 23), 6)
    for size, bleed, centering in (((10, 10), 0.13, (0.3, 0.7)), ((50, 9), 0.0, (0.0, 1.0)),
                                   ((5, 31), 0.2, (1.0, 0.0)), ((37, 23), 0.05, (0.5, 0.5)),
                                   ((37, 10), 0.0, (0.5, 0.2)), ((12, 23), 0.0, (0.9, 0.5))):
        for f in FILTERS:
            _, record = differential(core, lambda: core.ops_fit(im, size, f, bleed, centering))
            ran_on_vectors(record, "Fit", ("vector", "native-copy"))


@pytest.mark.parametrize("mode", MODES)
def test_random_pads_with_centering_and_fill(core, mode):
    rng = random.Random(f"pad/{mode}")
    for _ in range(12):
        im = make(core, mode, (rng.randrange(1, 50), rng.randrange(1, 50)), rng.randrange(99))
        size, f = (rng.randrange(1, 40), rng.randrange(1, 40)), rng.randrange(6)
        fill, centering = rng.choice([None, 0, 0x80402010, 0xFFFFFFFF]), (rng.random(), rng.random())
        (kind, *rest), record = differential(core, lambda: core.ops_pad(im, size, f, fill, centering))
        # A side contained to 0 pixels is the same ValueError on both backends.
        assert (kind, rest[0], rest[1]) == ("ok", mode, size) or rest[1].endswith("must be > 0")
        if kind == "ok":
            assert record["actual_backend"] == "simd"


def test_pad_fill_pixels(core):
    # "F" takes the fill as its value and "I" as its 32-bit number; 16-bit grey
    # fill byte 0 in both bytes.
    for mode, fill, pixel in (("F", 7, struct.pack("<f", 7.0)), ("I", 0xFFFFFFF9, struct.pack("<i", -7)),
                              ("I;16", 0x30, b"\x30\x30"), ("I;16N", None, b"\x00\x00")):
        im = make(core, mode, (4, 2), 3)
        (_, _, size, _, data), record = differential(core, lambda: core.ops_pad(im, (5, 10), 1, fill, (0.5, 0.5)))
        assert size == (5, 10)
        ran_on_vectors(record, "Pad")
        # The contained image is 5 x 2 in rows 4 and 5; rows 0-3 are fill.
        assert data[: 5 * 4 * len(pixel)] == pixel * 20
