"""The vector backend's resampling and copy operations against the CPU backend:
each call run CPU-only and with "simd" active gives the same mode, size, palette
and bytes (or the same error); the telemetry says which backend ran, on which
path, with which block counts."""

import random
import struct

import pytest

from simd_block_counts import reduce_counts
from simd_differential import cpu_and_simd as differential, ran_on_vectors as ran_on_simd, thumbnailed

EIGHT_BIT = ["1", "L", "P", "LA", "PA", "RGB", "RGBA", "RGBa", "RGBX", "CMYK"]
WIDE = ["I", "F", "I;16", "I;16B"]
BYTES = {"L": 1, "P": 1, "LA": 2, "PA": 2, "RGB": 3, "I;16": 2, "I;16B": 2}
FILTERS = range(6)  # Nearest, Bilinear, Bicubic, Lanczos, Box, Hamming


pytestmark = pytest.mark.usefixtures("needs_simd")


def make(core, mode, size, seed=0, fill=None):
    w, h = size
    rng = random.Random(f"{mode}/{size}/{seed}")
    if fill is not None:
        data = bytes([fill]) * (((w + 7) // 8 * h) if mode == "1" else w * h * BYTES.get(mode, 4))
    elif mode == "1":
        data = rng.randbytes((w + 7) // 8 * h)
    elif mode == "F":
        data = b"".join(struct.pack("<f", rng.uniform(-2, 300)) for _ in range(w * h))
    elif mode == "I":
        data = b"".join(struct.pack("<i", rng.randrange(-70000, 70000)) for _ in range(w * h))
    else:
        # Runs of transparent and opaque pixels next to random ones, so that the
        # premultiplied paths see alpha 0 and 255 as well.
        data = bytes(rng.choice((0, 255, rng.randrange(256))) for _ in range(w * h * BYTES.get(mode, 4)))
    return core.Image.frombytes(mode, size, data)


@pytest.mark.parametrize("mode", EIGHT_BIT)
def test_random_resizes_of_8bit_modes_run_on_vectors(core, mode):
    rng = random.Random(mode)
    for _ in range(12):
        src = (rng.randrange(1, 41), rng.randrange(1, 41))
        dst = (rng.randrange(1, 41), rng.randrange(1, 41))
        im = make(core, mode, src, rng.randrange(99))
        for f in FILTERS:
            _, record = differential(core, lambda: im.resize(dst, f))
            if dst != src:
                ran_on_simd(record, "Resize")


@pytest.mark.parametrize("width", [1, 7, 8, 15, 16, 17, 33, 1000])
@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA"])
def test_widths_around_the_blocks(core, mode, width):
    im = make(core, mode, (width, 5), width)
    for f in FILTERS:
        for dst in ((max(1, width // 3), 3), (width + 9, 7)):
            _, record = differential(core, lambda: im.resize(dst, f))
            op = ran_on_simd(record, "Resize")
            if f != 0:  # 8-column blocks and a scalar tail per row of both passes
                rows = 5 + dst[1]
                assert op["vector_block_count"] == (dst[0] // 8 if dst[0] >= 8 else 1) * rows
                assert op["scalar_tail_count"] == (dst[0] % 8 if dst[0] >= 8 else 0) * rows


@pytest.mark.parametrize("mode", EIGHT_BIT)
def test_exact_halves_along_either_axis(core, mode):
    # 2:1 Box shrinks take rounded means of pixel pairs: widths around the
    # 16-byte steps of every pixel size, each axis halved alone and both, next to
    # a shrink by a hair more than 2 (general rows) and in a box.
    for w in (2, 4, 14, 16, 30, 32, 34, 66, 98, 1002):
        im = make(core, mode, (w, 6), w)
        for dst in ((w // 2, 3), (w // 2, 6), (w, 3), (w // 2 - 1 or 1, 3)):
            _, record = differential(core, lambda: im.resize(dst, 4))
            if dst != (w, 6):
                ran_on_simd(record, "Resize")
        differential(core, lambda: im.resize((w // 4 or 1, 2), 4, (0, 0, w // 2, 4)))


def test_a_camera_frame_to_a_preview(core):
    rng = random.Random(4928)
    # Smooth content with a little noise: every tap of the Lanczos window counts.
    row = bytes((x * 255 // 4927 + rng.randrange(8)) % 256 for x in range(4928))
    im = core.Image.frombytes("L", (4928, 3279), row * 3279)
    _, record = differential(core, lambda: im.resize((852, 567), 3))
    ran_on_simd(record, "Resize")


@pytest.mark.parametrize("mode", WIDE)
def test_number_and_16bit_resizes(core, mode):
    im = make(core, mode, (13, 9), 3)
    for f in FILTERS:
        for size in ((5, 17), (2, 7), (40, 3)):
            (kind, *_), record = differential(core, lambda: im.resize(size, f))
            assert kind == "ok"
            # "F" and "I" numbers (copied whole by Nearest, weighted as numbers
            # by the others) and 16-bit grey run on vectors with every filter.
            ran_on_simd(record, "Resize")
    # "I" maps each output pixel on its own; from 2 columns to 7 that picks other
    # source columns than the accumulated walk of the other modes.
    narrow = make(core, mode, (2, 3), 5)
    differential(core, lambda: narrow.resize((7, 5), 0))


def test_an_all_zero_image_is_filled_without_resampling(core):
    _, record = differential(core, lambda: make(core, "RGB", (64, 64), fill=0).resize((10, 10), 2))
    op = ran_on_simd(record, "Resize", ("native-zero-fill",))
    assert (op["vector_block_count"], op["scalar_tail_count"]) == (18, 12)
    # Past 4,096 pixels, or with any byte set, the kernel runs.
    _, record = differential(core, lambda: make(core, "RGB", (65, 64), fill=0).resize((10, 10), 2))
    ran_on_simd(record, "Resize")
    _, record = differential(core, lambda: make(core, "RGB", (64, 64), fill=9).resize((10, 10), 2))
    ran_on_simd(record, "Resize")


def test_same_size_and_scale(core):
    im = make(core, "RGB", (5, 3), 1)
    (_, _, size, *_), record = differential(core, lambda: core.ops_scale(im, 0.5, 1))
    assert size == (2, 2)  # 2.5 and 1.5 both round to 2
    ran_on_simd(record, "Scale")
    _, record = differential(core, lambda: make(core, "L", (4, 4), 2).resize((4, 4), 3))
    ran_on_simd(record, "Resize", ("native-copy",))
    for factor in (0.0, -1.0, float("nan")):
        differential(core, lambda: core.ops_scale(im, factor, 1))


def test_a_same_size_resize_of_a_1_image_with_grey_bytes_thresholds_them(core):
    # Sample arithmetic can leave a "1" image with bytes other than 0 and 255;
    # a resize of it to its own size leaves only 0 and 255, as every other size
    # does, while a contain to its own size keeps the bytes it picks
    # (vellum/ops/bilevel.hpp).
    a = core.Image.frombytes("1", (5, 8), bytes([0b10100000]) * 8)
    b = core.Image.frombytes("1", (5, 8), bytes([0b01100000]) * 8)
    grey = core.chops_add(a, b, 2.0, 0)
    grey.load()
    assert set(grey.tobytes_unpacked()) == {0, 127, 255}
    (_, _, size, _, data), _ = differential(core, lambda: grey.resize((5, 8), 3))
    assert size == (5, 8) and set(data) == {0, 255}
    (_, _, size, _, data), _ = differential(core, lambda: core.ops_contain(grey, (11, 8), 2))
    assert size == (5, 8) and data == grey.tobytes_unpacked()


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "P", "1", "CMYK"])
def test_contain_and_cover_sizes(core, mode):
    im = make(core, mode, (400, 200), 5)
    (_, _, size, *_), record = differential(core, lambda: core.ops_contain(im, (100, 100), 1))
    assert size == (100, 50)
    (_, _, size, *_), record = differential(core, lambda: core.ops_cover(im, (100, 100), 2))
    assert size == (200, 100)
    if mode != "CMYK":
        ran_on_simd(record, "Cover")
    (_, _, size, *_), _ = differential(core, lambda: core.ops_contain(make(core, mode, (4, 2)), (5, 10), 3))
    assert size == (5, 2)
    rng = random.Random(mode)
    for _ in range(10):
        small = make(core, mode, (rng.randrange(1, 30), rng.randrange(1, 30)), rng.randrange(99))
        target, f = (rng.randrange(1, 30), rng.randrange(1, 30)), rng.randrange(6)
        differential(core, lambda: core.ops_contain(small, target, f))
        differential(core, lambda: core.ops_cover(small, target, f))


@pytest.mark.parametrize("mode", EIGHT_BIT + ["I", "F", "I;16", "I;16B"])
def test_crops_and_border_crops(core, mode):
    im = make(core, mode, (23, 11), 7)
    for box in ((0, 0, 23, 11), (1, 2, 17, 9), (22, 10, 23, 11), (5, 5, 5, 9), (3, 1, 40, 30)):
        _, record = differential(core, lambda: im.crop(box))
    (_, out_mode, size, *_), record = differential(core, lambda: im.crop((1, 2, 18, 9)))
    assert (out_mode, size) == (mode, (17, 7))
    op = ran_on_simd(record, "Crop", ("native-copy",))
    row = 17 * {"1": 1, "P": 1, "L": 1}.get(mode, BYTES.get(mode, 4))
    assert (op["vector_block_count"], op["scalar_tail_count"]) == ((row + 15) // 16 * 7, row % 16 * 7)
    for border in (0, 1, 5, 6):
        differential(core, lambda: core.ops_crop_border(im, border))


def test_border_crop_messages_and_half_sizes(core):
    im = make(core, "RGB", (10, 4), 1)
    (kind, name, text), _ = differential(core, lambda: core.ops_crop_border(im, 6))
    assert (kind, name, text) == ("error", "ValueError", "Coordinate 'right' is less than 'left'")
    (kind, name, text), _ = differential(core, lambda: core.ops_crop_border(im, 3))
    assert (kind, name, text) == ("error", "ValueError", "Coordinate 'lower' is less than 'upper'")
    (kind, _, size, *_), record = differential(core, lambda: core.ops_crop_border(im, 2))
    assert (kind, size) == ("ok", (6, 0))


@pytest.mark.parametrize("mode", EIGHT_BIT)
def test_expand_fills_and_counts(core, mode):
    im = make(core, mode, (5, 3), 2)
    for border, fill in ((0, 0), (1, 0x11223344), (2, 0xFFFFFFFF), (4, 0x80)):
        (kind, *_), record = differential(core, lambda: core.ops_expand(im, border, fill))
        assert kind == "ok"
        if mode not in ("RGBa", "RGBX"):
            ran_on_simd(record, "Expand", ("native-copy",))
    # Counted as a fill of every result row and a copy of every source row: border
    # 1 around 5 x 3 grey fills five 7-byte rows (one block and 7 tail bytes each)
    # and copies three 5-byte rows; border 6 fills fifteen 17-byte rows; border 0
    # is one copy of the 15 bytes.
    if mode == "L":
        for border, counts in ((1, (5 + 3, 5 * 7 + 3 * 5)), (0, (1, 15)), (6, (15 * 2 + 3, 15 * 1 + 3 * 5))):
            _, record = differential(core, lambda: core.ops_expand(im, border, 0))
            op = ran_on_simd(record, "Expand", ("native-copy",))
            assert (op["vector_block_count"], op["scalar_tail_count"]) == counts, border


@pytest.mark.parametrize("mode", EIGHT_BIT + WIDE)
def test_constant_and_duplicate(core, mode):
    for size in ((1, 1), (17, 3), (0, 4)):
        im = make(core, mode, size, 4)
        (kind, out_mode, out_size, *_), record = differential(core, lambda: core.chops_constant(im, 200))
        if kind == "ok" and size[0] * size[1]:
            assert (out_mode, out_size) == ("L", size)
            op = ran_on_simd(record, "Constant")
            n = size[0] * size[1]
            assert (op["vector_block_count"], op["scalar_tail_count"]) == ((n + 15) // 16, n % 16)
        (kind, out_mode, *_), record = differential(core, lambda: core.chops_duplicate(im))
        assert kind == "ok" and out_mode == mode


def test_a_chain_of_copies_and_resizes_stays_on_vectors(core):
    im = make(core, "RGBA", (37, 29), 9)
    def chain():
        x = core.ops_expand(im.crop((2, 3, 30, 25)), 2, 0x20406080)
        x = core.ops_crop_border(x.resize((50, 40), 3), 3)
        return core.chops_duplicate(core.ops_scale(x, 0.5, 2))
    _, record = differential(core, chain)
    assert record["actual_backend"] == "simd" and record["fallback_reason"] is None
    assert [r["operation"] for r in record["operation_telemetry"]] == [
        "Crop", "Expand", "Resize", "CropBorder", "Scale", "Duplicate"]


@pytest.mark.parametrize("mode", EIGHT_BIT)
def test_reduce_every_factor_pair(core, mode):
    im = make(core, mode, (23, 17), 11)
    for fx in range(1, 8):
        for fy in range(1, 6):
            (kind, *rest), record = differential(core, lambda: im.reduce((fx, fy), None))
            if kind == "error":  # the front end refuses "1" and "P" ("image has wrong mode") on both
                assert mode in ("1", "P") and (fx, fy) != (1, 1)
                continue
            assert (kind, rest[1]) == ("ok", (-(-23 // fx), -(-17 // fy)))
            if mode in ("L", "LA", "RGB", "RGBA", "CMYK"):
                ran_on_simd(record, "Reduce", ("vector",) if (fx, fy) != (1, 1) else ("native-copy",))


def test_reduce_of_large_boxes_and_tall_columns(core):
    # 300-row boxes pass the 257 rows summed in 16-bit lanes; the box is also wider
    # than the image (one edge box).
    im = make(core, "RGBA", (40, 700), 3)
    _, record = differential(core, lambda: im.reduce((50, 300), None))
    ran_on_simd(record, "Reduce")
    white = make(core, "L", (600, 600), fill=255)
    (_, _, _, _, data), _ = differential(core, lambda: white.reduce((600, 600), None))
    assert data == b"\xff"
    # A 4096 x 4096 box is past the vector kernel's exact sums: the CPU runs it.
    big = core.Image.frombytes("L", (4096, 4096), bytes(4096 * 4096))
    _, record = differential(core, lambda: big.reduce((4096, 4096), None))
    assert record["actual_backend"] == "cpu"


@pytest.mark.parametrize("mode,size", [("L", (100, 7)), ("RGB", (256, 256)), ("CMYK", (33, 5))])
def test_one_set_byte_stops_the_all_zero_reduce(core, vector_level, mode, size):
    # An all-zero image of up to 65,536 pixels reduces to zeros without its sums
    # (counted as the output in batches of 8); one set byte anywhere (either side
    # of the scan's 256-byte steps, in its last partial step) is seen.
    n = size[0] * size[1] * BYTES.get(mode, 4)
    for at in (None, 0, 255, 256, n - 1):
        data = bytearray(n)
        if at is not None:
            data[at] = 200
        im = core.Image.frombytes(mode, size, bytes(data))
        (kind, _, out_size, _, out), record = differential(core, lambda: im.reduce((2, 2), None))
        op = ran_on_simd(record, "Reduce")
        assert (op["vector_block_count"], op["scalar_tail_count"]) == reduce_counts(mode, out_size, at is None)
        assert (out == bytes(len(out))) == (at is None), at


@pytest.mark.parametrize("mode", WIDE)
def test_reduce_of_numbers_and_16bit_grey_runs_on_vectors(core, mode):
    im = make(core, mode, (13, 9), 5)
    (kind, *_), record = differential(core, lambda: im.reduce((3, 2), None))
    assert kind == "ok"
    ran_on_simd(record, "Reduce")


@pytest.mark.parametrize("mode", EIGHT_BIT)
def test_random_thumbnails(core, mode):
    rng = random.Random(f"thumb/{mode}")
    for _ in range(12):
        im = make(core, mode, (rng.randrange(1, 90), rng.randrange(1, 90)), rng.randrange(99))
        size, f = (rng.randrange(1, 40), rng.randrange(1, 40)), rng.randrange(6)
        differential(core, lambda: thumbnailed(im, size, f))


def test_a_thumbnail_reduces_then_resamples_the_box(core):
    im = make(core, "RGB", (1000, 500), 1)
    (_, _, size, *_), record = differential(core, lambda: thumbnailed(im, (100, 50), 2))
    assert size == (100, 50)
    ran_on_simd(record, "Thumbnail")
    # With Nearest, and for "RGBA" (its alpha is weighted), nothing is reduced first;
    # a target at least as large as the image leaves it as it is.
    for mode, f in (("RGB", 0), ("RGBA", 2), ("CMYK", 3), ("LA", 1)):
        _, record = differential(core, lambda: thumbnailed(make(core, mode, (300, 200), 2), (37, 41), f))
        ran_on_simd(record, "Thumbnail", ("vector", "native-copy"))
    small = make(core, "L", (30, 20), 3)
    (_, _, size, _, data), _ = differential(core, lambda: thumbnailed(small, (64, 64), 2))
    assert (size, data) == ((30, 20), small.tobytes_unpacked())


@pytest.mark.parametrize("mode", ["1", "L", "P", "LA", "PA", "RGB", "RGBA", "CMYK"])
def test_random_fits_with_centering_and_bleed(core, mode):
    rng = random.Random(f"fit/{mode}")
    for _ in range(12):
        im = make(core, mode, (rng.randrange(1, 60), rng.randrange(1, 60)), rng.randrange(99))
        size, f = (rng.randrange(1, 40), rng.randrange(1, 40)), rng.randrange(6)
        bleed, centering = rng.choice([0.0, 0.1, 0.3]), (rng.random(), rng.random())
        _, record = differential(core, lambda: core.ops_fit(im, size, f, bleed, centering))
    # A 200 x 100 image fitted to 100 x 100 resamples the box (50, 0, 150, 100): the
    # same bytes as resizing that crop.
    im = make(core, mode, (200, 100), 4)
    (_, _, size, _, fitted), record = differential(core, lambda: core.ops_fit(im, (100, 100), 0, 0.0, (0.5, 0.5)))
    assert size == (100, 100)
    ran_on_simd(record, "Fit", ("vector", "native-copy"))
    assert fitted == im.crop((50, 0, 150, 100)).tobytes_unpacked()


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "RGBa"])
def test_fits_with_fractional_boxes_resample(core, mode):
    im = make(core, mode, (37, 23), 6)
    for size, bleed, centering in (((10, 10), 0.13, (0.3, 0.7)), ((50, 9), 0.0, (0.0, 1.0)),
                                   ((5, 31), 0.2, (1.0, 0.0)), ((37, 23), 0.05, (0.5, 0.5)),
                                   ((37, 10), 0.0, (0.5, 0.2)), ((12, 23), 0.0, (0.9, 0.5))):
        for f in FILTERS:
            _, record = differential(core, lambda: core.ops_fit(im, size, f, bleed, centering))
            ran_on_simd(record, "Fit", ("vector", "native-copy"))


@pytest.mark.parametrize("mode", ["1", "L", "P", "LA", "PA", "RGB", "RGBA", "CMYK"])
def test_random_pads_with_centering_and_fill(core, mode):
    rng = random.Random(f"pad/{mode}")
    for _ in range(12):
        im = make(core, mode, (rng.randrange(1, 50), rng.randrange(1, 50)), rng.randrange(99))
        size, f = (rng.randrange(1, 40), rng.randrange(1, 40)), rng.randrange(6)
        fill, centering = rng.choice([None, 0, 0x80402010, 0xFFFFFFFF]), (rng.random(), rng.random())
        _, record = differential(core, lambda: core.ops_pad(im, size, f, fill, centering))
    # 4 x 2 into 5 x 10: contained as 5 x 2, then placed on the canvas.
    (_, _, size, *_), record = differential(core, lambda: core.ops_pad(make(core, mode, (4, 2)), (5, 10), 1, 7,
                                                                        (0.5, 0.5)))
    assert size == (5, 10)
    ran_on_simd(record, "Pad")


# A pad whose contained size is the image's own places the image as it is: on
# vectors too, however few bytes the image has, with the canvas's fills and
# copies counted as 16-byte blocks and tail bytes of each span of a row.
OWN_SIZE_PADS = [
    # mode, size, target, centering, (blocks, tail)
    ("L", (8, 1), (16, 1), (1.067, 1.167), (1 + 1, 8 + 8)),  # fill 8 bytes, copy 8
    ("L", (3, 2), (3, 5), (0.5, 0.5), (5, 5 * 3)),  # 2 rows copied and 3 filled, 3 bytes each
    ("RGB", (5, 2), (9, 2), (0.0, 0.5), (2 * (1 + 1), 2 * (15 + 12))),  # copy 15 bytes, fill 12
    ("RGBA", (2, 3), (2, 9), (0.5, 1.0), (9, 9 * 8)),
    ("I;16", (4, 2), (9, 2), (0.5, 0.5), (2 * 3, 2 * (4 + 8 + 6))),  # x = 2: fill 4, copy 8, fill 6
]


@pytest.mark.parametrize("mode, size, target, centering, counts", OWN_SIZE_PADS)
def test_pads_placing_the_image_at_its_own_size(core, mode, size, target, centering, counts):
    im = make(core, mode, size, 3)
    for f, fill in ((0, None), (2, 0x80402010), (3, 7)):
        _, record = differential(core, lambda: core.ops_pad(im, target, f, fill, centering))
        op = ran_on_simd(record, "Pad")
        assert (op["vector_block_count"], op["scalar_tail_count"]) == counts


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "P"])
def test_resizes_and_reductions_of_a_box(core, mode):
    im = make(core, mode, (23, 17), 8)
    # Whole boxes, one reaching outside the image, a reversed one, an empty one.
    for box in ((0, 0, 23, 17), (3, 2, 17, 9), (-2, -3, 9, 30), (17, 9, 3, 2), (5, 5, 5, 9)):
        for f in FILTERS:
            differential(core, lambda: im.resize((7, 5), f, box))
        differential(core, lambda: im.reduce((2, 3), box))


@pytest.mark.parametrize("mode", ["L", "RGB", "RGBA", "I;16"])
def test_copies_of_empty_images(core, mode):
    for size in ((0, 4), (5, 0)):
        im = make(core, mode, size, 1)
        for build in (lambda: im.crop((0, 0, 0, 0)), lambda: core.ops_expand(im, 2, 0x55),
                      lambda: core.ops_crop_border(im, 0), lambda: core.chops_duplicate(im),
                      lambda: im.resize((3, 3), 2), lambda: core.ops_contain(im, (4, 4), 1)):
            differential(core, build)


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA"])
def test_resizes_that_keep_one_side(core, mode):
    # The kept side's table is the identity: that pass is a copy (premultiplied
    # colour still divided back for "LA" and "RGBA").
    im = make(core, mode, (29, 19), 12)
    for f in range(1, 6):
        for size in ((29, 7), (29, 45), (11, 19), (60, 19)):
            _, record = differential(core, lambda: im.resize(size, f))
            ran_on_simd(record, "Resize")


# Cases admission refuses up front because no vector path runs them: layouts
# without a padded, reduced or premultiplied form ("RGBX", "RGBa", "CMYK").
# Locked to "simd" each fails before anything runs; unlocked each gives the CPU's
# bytes with the image-layout guard as the reason.
NARROWED = [
    ("RGBX", "Pad", lambda core, im: core.ops_pad(im, (20, 20), 1, None, (0.5, 0.5))),
    ("RGBa", "Reduce", lambda core, im: im.reduce((3, 2), None)),
    ("RGBX", "Contain", lambda core, im: core.ops_contain(im, (5, 5), 1)),
    ("CMYK", "Cover", lambda core, im: core.ops_cover(im, (5, 5), 2)),
    ("RGBX", "Reduce", lambda core, im: im.reduce((2, 2), None)),
]


@pytest.mark.parametrize("mode,key,build", NARROWED)
def test_a_locked_refused_resample_raises_before_running(core, mode, key, build):
    im = make(core, mode, (13, 9), 7)
    core.enable_backend("simd")
    core.disable_backend("cpu")
    try:
        locked = build(core, im).lock_active_backend()
    finally:
        core.enable_backend("cpu")
    core.set_pipeline_telemetry(True)
    with pytest.raises(NotImplementedError) as err:
        locked.tobytes_unpacked()
    assert str(err.value) == f"SIMD does not support {key} for the current image layout/mode"
    record = core.take_pipeline_telemetry()
    assert record is None or [r["path"] for r in record["operation_telemetry"]] in ([], ["unsupported"])


@pytest.mark.parametrize("mode,key,build", NARROWED)
def test_an_unlocked_refused_resample_falls_back_with_the_guard_reason(core, mode, key, build):
    im = make(core, mode, (13, 9), 8)
    core.set_pipeline_telemetry(True)
    cpu = build(core, im).tobytes_unpacked()
    core.take_pipeline_telemetry()
    core.enable_backend("simd")
    try:
        out = build(core, im).tobytes_unpacked()
        record = core.take_pipeline_telemetry()
    finally:
        core.disable_backend("simd")
    assert out == cpu
    assert record["actual_backend"] == "cpu"
    assert record["fallback_reason"] == f"exact host semantic control: SIMD image-layout guard for {key}"


@pytest.mark.parametrize("mode", ["L", "RGB", "CMYK", "LA", "RGBA"])
def test_reduce_by_two_is_the_rounded_mean_of_each_box(core, mode):
    # Whole 2 x 2 boxes average as (a + b + c + d + 2) >> 2; a last column or row
    # of one pixel (odd sides) averages its own box of 2 or 1 pixels.
    n = {"L": 1, "LA": 2, "RGB": 3, "CMYK": 4, "RGBA": 4}[mode]
    for w, h in [(1, 1), (2, 2), (3, 2), (16, 3), (33, 4), (64, 5), (71, 6), (129, 2)]:
        im = make(core, mode, (w, h), w * 7 + h)
        (kind, _, size, _, data), record = differential(core, lambda: im.reduce((2, 2), None))
        assert kind == "ok" and size == ((w + 1) // 2, (h + 1) // 2)
        ran_on_simd(record, "Reduce")
        if mode in ("LA", "RGBA"):
            continue  # premultiplied: the general sums
        src = im.tobytes_unpacked()
        ow = (w + 1) // 2
        for y in range(0, h - 1, 2):
            for x in range(0, w - 1, 2):
                for k in range(n):
                    box = [src[((y + dy) * w + x + dx) * n + k] for dy in (0, 1) for dx in (0, 1)]
                    assert data[((y // 2) * ow + x // 2) * n + k] == (sum(box) + 2) >> 2, (w, h, x, y, k)


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "F"])
def test_nearest_doubling_repeats_each_pixel(core, mode):
    n = {"L": 1, "LA": 2, "RGB": 3}.get(mode, 4)
    for w, h in [(1, 1), (3, 2), (16, 3), (33, 2), (70, 1)]:
        im = make(core, mode, (w, h), w + 3 * h)
        (kind, _, size, _, data), record = differential(core, lambda: im.resize((2 * w, 2 * h), 0))
        assert kind == "ok" and size == (2 * w, 2 * h)
        src = im.tobytes_unpacked()
        for y in range(2 * h):
            for x in range(2 * w):
                o = (y * 2 * w + x) * n
                s = ((y // 2) * w + x // 2) * n
                assert data[o:o + n] == src[s:s + n], (w, h, x, y)
