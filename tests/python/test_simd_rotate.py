"""The vector backend's rotate against the CPU backend: each call run CPU-only
and with "simd" active gives the same mode, size, palette and bytes (or the same
error), and the telemetry names the path that ran and its block and tail
counts."""

import random

import pytest

from simd_differential import cpu_and_simd as differential, random_image, MODES, WIDTHS

HEIGHTS = [1, 3, 17]
ANGLES = [0, 90, 180, 270, 30, 45, 359.9, -90, 360]
NEAREST, BILINEAR, BICUBIC = 0, 2, 3
SIXTEEN = ("I;16", "I;16B")


pytestmark = pytest.mark.usefixtures("needs_simd")


def make(core, mode, size, seed=0):
    return random_image(core, mode, size, seed, int32=lambda rng: rng.randrange(-(2**31), 2**31))


def fill_for(mode):
    if mode in ("I", "F"):
        return 7
    if mode in ("1", "L", "P") or mode in SIXTEEN:
        return 200
    return (10, 20, 30, 40)[: len(mode)] if mode not in ("LA", "PA") else (10, 40)


def ran_on_vectors(mode, angle, resample, center=None, translate=None):
    """Whether admission sends the call to the vector backend: 16-bit grey
    storages have no identity copy and no bilinear kernel; bicubic sampling runs
    on the CPU unless the mode forces nearest."""
    a = angle % 360
    forced = resample == NEAREST or mode in ("1", "P")
    identity = a == 0 and center is None and translate is None
    right = a in (90, 180, 270) and center is None and translate is None
    if mode in SIXTEEN:
        return not identity and (right or forced)
    return identity or right or forced or resample == BILINEAR


@pytest.mark.parametrize("mode", MODES)
def test_angles_widths_and_odd_heights(core, mode):
    for w in WIDTHS:
        for h in HEIGHTS if w < 1000 else [3]:
            im = make(core, mode, (w, h), w * 31 + h)
            for angle in ANGLES:
                for resample in (NEAREST, BILINEAR, BICUBIC):
                    for expand in (False, True):
                        fill = fill_for(mode) if expand else None
                        (kind, *_), record = differential(
                            core, lambda: im.rotate(angle, resample, expand, fillcolor=fill))
                        assert kind == "ok"
                        want = "simd" if ran_on_vectors(mode, angle, resample) else "cpu"
                        assert record["actual_backend"] == want, (mode, w, h, angle, resample, expand)


@pytest.mark.parametrize("mode", ["L", "LA", "PA", "RGB", "RGBA", "RGBX", "CMYK", "I", "F", "I;16", "P"])
def test_centre_translate_and_fill(core, mode):
    rng = random.Random(mode)
    for case in range(60):
        size = (rng.randrange(1, 40), rng.randrange(1, 30))
        im = make(core, mode, size, case)
        angle = rng.choice([0, 90, 180, 270, rng.uniform(-720, 720)])
        center = rng.choice([None, (rng.uniform(-10, 50), rng.uniform(-10, 50)), (0, 0)])
        translate = rng.choice([None, (rng.uniform(-20, 20), rng.uniform(-20, 20)), (1, 0)])
        resample = rng.choice([NEAREST, BILINEAR])
        expand = rng.random() < 0.5
        fill = rng.choice([None, fill_for(mode)])
        (kind, *_), record = differential(
            core, lambda: im.rotate(angle, resample, expand, center=center, translate=translate, fillcolor=fill))
        assert kind == "ok"
        if ran_on_vectors(mode, angle, resample, center, translate):
            assert record["actual_backend"] == "simd", (mode, size, angle, center, translate, resample)


@pytest.mark.parametrize("mode", ["L", "RGB", "RGBA", "LA", "F", "I;16"])
def test_pool_sized_images(core, mode):
    """Results of 262,144 pixels or more are split over the pool; the split must
    not change a byte."""
    im = make(core, mode, (613, 431), 5)
    for angle, resample, expand in ((30, NEAREST, True), (17.5, BILINEAR, False), (90, NEAREST, False),
                                    (270, BILINEAR, True), (180, NEAREST, False)):
        if mode == "I;16" and resample == BILINEAR and angle % 90:
            continue
        _, record = differential(core, lambda: im.rotate(angle, resample, expand))
        assert record["actual_backend"] == "simd"


def rotate_op(record):
    ops = [r for r in record["operation_telemetry"] if r["operation"] == "Rotate"]
    assert record["actual_backend"] == "simd" and ops, record
    return ops[0]


# (mode, size, angle, resample, expand, path, blocks, tail pixels)
COUNTS = [
    # Nearest: 7 "RGB" pixels are one group of 5 and 2 pixels one by one.
    ("RGB", (7, 1), 30, NEAREST, False, "vector", 1, 2),
    # Groups run across rows: 3 x 3 "L" is 9 pixels, no whole group of 16.
    ("L", (3, 3), 30, NEAREST, False, "vector", 0, 9),
    ("RGBA", (4, 5), 30, NEAREST, False, "vector", 5, 0),
    ("CMYK", (7, 3), 30, NEAREST, False, "vector", 5, 1),  # 21 pixels: 5 groups of 4, 1 one by one
    ("RGB", (11, 4), 20, NEAREST, True, "vector", None, None),
    # Bilinear: groups of up to eight pixels of each row.
    ("L", (17, 2), 30, BILINEAR, False, "vector", 6, 0),
    ("RGBA", (8, 3), 10, BILINEAR, False, "vector", 3, 0),
    ("F", (17, 2), 30, BILINEAR, False, "vector", 6, 0),
    ("I", (9, 3), 10, BILINEAR, False, "vector", 3 * 2, 0),
    # A quarter turn keeping the size: groups of k pixels per row, the rest one by one.
    ("RGB", (7, 2), 90, NEAREST, False, "native-copy", 2, 4),
    ("L", (17, 3), 270, NEAREST, False, "native-copy", 3, 3),
    # Expanding quarter turns are transpositions with their counts: each result
    # row (a source column of n bytes) floor(n / 16) blocks and n mod 16 tail bytes.
    ("RGB", (5, 4), 90, NEAREST, True, "native-copy", 0, 60),
    ("RGBA", (4, 8), 270, NEAREST, True, "native-copy", 8, 0),
    ("RGB", (3, 7), 270, NEAREST, True, "native-copy", 3, 15),
    # Half turns are the transposition with its counts (17 "L" pixels a row: one
    # chunk of 16 and one more block for the first pixel, counted as a tail pixel).
    ("L", (17, 3), 180, NEAREST, False, "native-copy", 6, 3),
]


# The same counts at every kernel level (where the 512-bit rows are missing,
# nearest turns of 3- and 4-byte pixels run the CPU's kernel, counted as the
# vector walk counts).
@pytest.mark.usefixtures("vector_level")
@pytest.mark.parametrize("mode,size,angle,resample,expand,path,blocks,tail", COUNTS)
def test_path_block_and_tail_counts(core, mode, size, angle, resample, expand, path, blocks, tail):
    im = make(core, mode, size, 2)
    (_, _, (w, h), *_), record = differential(core, lambda: im.rotate(angle, resample, expand))
    op = rotate_op(record)
    if blocks is None:  # an expanded turn: the result's pixels in groups of five 3-byte pixels
        blocks, tail = w * h // 5, w * h % 5
    assert (op["path"], op["vector_block_count"], op["scalar_tail_count"]) == (path, blocks, tail)


@pytest.mark.parametrize("mode,size", [
    # Narrow rows: bands of rows staged together, the last band cut short.
    ("RGB", (3001, 97)),
    ("L", (2001, 263)),
    # Rows over 64 KiB: written in place.
    ("RGBA", (16400, 17)),
])
@pytest.mark.parametrize("angle", [90, 270])
def test_pool_sized_quarter_turns_keeping_the_size(core, mode, size, angle):
    """Split over the pool and walked in bands of rows: the bytes of the CPU and,
    per row, strips of eight groups of k pixels with the rest one by one."""
    im = make(core, mode, size, 4)
    _, record = differential(core, lambda: im.rotate(angle, NEAREST, False, fillcolor=fill_for(mode)))
    op = rotate_op(record)
    w, h = size
    k = 16 // len(mode)
    strip = 8 * k
    want = ("native-copy", h * (w // strip * 8 + w % strip // k), h * (w % strip % k))
    assert (op["path"], op["vector_block_count"], op["scalar_tail_count"]) == want


def pixels(im):
    data = im.tobytes_unpacked()
    n = len(data) // (im.size[0] * im.size[1])
    return [tuple(data[i:i + n]) for i in range(0, len(data), n)]


def test_quarter_turn_keeping_the_size_takes_source_columns(core):
    """3 x 2 turned by 90 degrees without expand: result (x, y) is source
    (2 - y, x) where that lies inside, the fill in column 2."""
    src = core.Image.frombytes("L", (3, 2), bytes([1, 2, 3, 4, 5, 6]))
    (kind, mode, size, _, data), record = differential(core, lambda: src.rotate(90, NEAREST, False, fillcolor=99))
    assert rotate_op(record)["path"] == "native-copy"
    s = lambda x, y: 1 + y * 3 + x  # noqa: E731
    assert size == (3, 2)
    assert list(data) == [s(2 - 0, 0), s(2 - 0, 1), 99, s(2 - 1, 0), s(2 - 1, 1), 99]


def test_expanded_quarter_turn(core):
    src = core.Image.frombytes("L", (3, 2), bytes([1, 2, 3, 4, 5, 6]))
    (_, _, size, _, data), record = differential(core, lambda: src.rotate(90, NEAREST, True))
    assert size == (2, 3) and list(data) == [3, 6, 2, 5, 1, 4]
    assert rotate_op(record)["path"] == "native-copy"


# (mode, fill colour, resample, fill pixel of the uncovered corner)
FILLS = [
    ("LA", (10, 40), NEAREST, (10, 40)),
    ("LA", (10, 40), BILINEAR, (63, 40)),
    # Premultiplied layouts un-premultiply every output pixel, the fill included.
    ("RGBA", (100, 50, 20, 128), BILINEAR, (199, 99, 39, 128)),
    ("RGBA", (100, 50, 20, 128), NEAREST, (100, 50, 20, 128)),
    ("PA", (3, 40), BILINEAR, (3, 40)),
    ("RGB", (10, 20, 30), BILINEAR, (10, 20, 30)),
]


@pytest.mark.parametrize("mode,fill,resample,want", FILLS)
def test_fill_pixel_by_layout(core, mode, fill, resample, want):
    im = core.Image.new(mode, (6, 6), 0 if mode != "RGBA" else (9, 9, 9, 255))
    (kind, _, size, _, data), record = differential(core, lambda: im.rotate(45, resample, True, fillcolor=fill))
    assert kind == "ok" and record["actual_backend"] == "simd"
    n = len(data) // (size[0] * size[1])
    assert tuple(data[:n]) == want


def test_empty_source(core):
    """A 0 x 10 "RGB" image turned by 45 degrees with expand is 8 x 8 of the fill;
    right angles and the copy keep an empty result; a quarter turn keeping the
    empty size raises the CPU's size error."""
    im = core.Image.new("RGB", (0, 10))
    (kind, _, size, _, data), record = differential(core, lambda: im.rotate(45, BILINEAR, True,
                                                                             fillcolor=(10, 20, 30)))
    assert (kind, size) == ("ok", (8, 8)) and data == bytes([10, 20, 30]) * 64
    assert rotate_op(record)["path"] == "vector"
    for mode in ("L", "RGBA", "LA"):
        for size in ((0, 10), (7, 0), (0, 0)):
            im = core.Image.new(mode, size)
            for angle in (0, 90, 180, 270, 30):
                for expand in (False, True):
                    differential(core, lambda: im.rotate(angle, BILINEAR, expand, fillcolor=fill_for(mode)))


def test_sixteen_bit_grey_stays_sixteen_bit(core):
    im = make(core, "I;16", (9, 7), 1)
    (kind, mode, *_), record = differential(core, lambda: im.rotate(30, NEAREST, True))
    assert (kind, mode) == ("ok", "I;16") and rotate_op(record)["path"] == "vector"


def test_bicubic_runs_on_the_cpu_unless_the_mode_forces_nearest(core):
    _, record = differential(core, lambda: make(core, "RGB", (9, 7)).rotate(30, BICUBIC))
    assert record["actual_backend"] == "cpu"
    _, record = differential(core, lambda: make(core, "P", (9, 7)).rotate(30, BICUBIC))
    assert rotate_op(record)["path"] == "vector"


def test_extreme_angles_and_translations(core):
    im = make(core, "RGBA", (11, 6), 3)
    for angle in (1e-300, 2.220446049250313e-16, 3e-16, 1e300, -1e-300, 720.0000001):
        differential(core, lambda: im.rotate(angle, BILINEAR, False))
        differential(core, lambda: im.rotate(angle, NEAREST, True))
    for translate in ((2.0**31, 0), (-(2.0**31), 5), (1e300, 1e300), (0.49999, -0.5)):
        differential(core, lambda: im.rotate(33, NEAREST, False, translate=translate))
        differential(core, lambda: im.rotate(33, BILINEAR, False, translate=translate))
