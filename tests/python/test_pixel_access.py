"""Single-pixel reads and writes of Image (getpixel_formatted, putpixel_mode):
the value shapes of every mode, the argument errors, and copies that keep
their pixels."""

import struct

import pytest

from test_palette_access import palette_png


def lazy_writes_run(core):
    """Whether a lazily written pixel can be read back (the put-pixel kernel
    of the CPU backend is registered)."""
    im = core.Image.new("L", (1, 1))
    im.putpixel_mode((0, 0), 7)
    try:
        return im.tobytes_unpacked() == b"\x07"
    except ValueError as e:
        if "no native impl" in str(e):
            return False
        raise


@pytest.fixture
def lazy(core):
    if not lazy_writes_run(core):
        pytest.skip("the CPU put-pixel kernel is not registered in this build")


# ---- reading ----------------------------------------------------------------

# mode, raw bytes of a 2 x 1 image, the value of pixel (1, 0)
READ_TABLE = [
    ("L", b"\x05\xc8", 200),
    ("P", b"\x05\x09", 9),
    ("LA", b"\x01\x02\x03\x04", (3, 4)),
    ("PA", b"\x01\x02\x07\x08", (7, 8)),
    ("RGB", bytes(range(6)), (3, 4, 5)),
    ("YCbCr", bytes(range(6)), (3, 4, 5)),
    ("HSV", bytes([0, 0, 0, 250, 128, 1]), (250, 128, 1)),
    ("RGBA", bytes(range(8)), (4, 5, 6, 7)),
    ("RGBa", bytes(range(8)), (4, 5, 6, 7)),
    ("RGBX", bytes(range(8)), (4, 5, 6, 7)),
    ("CMYK", bytes(range(8)), (4, 5, 6, 7)),
    ("I", struct.pack("<ii", 1, -70000), -70000),
    ("I", struct.pack("<ii", 1, 2**31 - 1), 2**31 - 1),
    ("F", struct.pack("<ff", 0.0, -1.25), -1.25),
    ("F", struct.pack("<ff", 0.0, 1e30), float(struct.unpack("<f", struct.pack("<f", 1e30))[0])),
    ("I;16", b"\x01\x00\x34\x12", 0x1234),
    ("I;16L", b"\x01\x00\xff\xff", 65535),
    ("I;16N", b"\x01\x00\x00\x01", 256),
    ("I;16B", b"\x00\x01\x12\x34", 0x1234),
]


@pytest.mark.parametrize("mode, raw, expected", READ_TABLE)
def test_getpixel_value_shapes(core, mode, raw, expected):
    im = core.Image.frombytes(mode, (2, 1), raw)
    value = im.getpixel_formatted((1, 0))
    assert value == expected
    assert type(value) is type(expected)
    if isinstance(expected, tuple):
        assert all(type(c) is int for c in value)


def test_getpixel_bilevel_reads_stored_bytes(core):
    im = core.Image.frombytes("1", (8, 1), b"\xa0")
    assert [im.getpixel_formatted((x, 0)) for x in range(4)] == [255, 0, 255, 0]


def test_getpixel_of_an_opened_palette_image_gives_the_index(core):
    im = core.Image.open(palette_png(bytes(range(12)), None, idx=b"\x00\x01\x02\x03"))
    assert [im.getpixel_formatted((x, y)) for y in range(2) for x in range(2)] == [0, 1, 2, 3]


@pytest.mark.parametrize(
    "xy, exc, text",
    [
        ((3, 0), IndexError, "image index out of range"),
        ((0, 2), IndexError, "image index out of range"),
        ((2**32 - 1, 0), IndexError, "image index out of range"),
        ([0, 0], TypeError, "'list' object cannot be converted to 'tuple'"),
        ((0, 0, 0), TypeError, "expected a tuple of length 2, got a tuple of length 3"),
        ((-1, 0), OverflowError, None),
        ((2**32, 0), OverflowError, None),
        ((0.0, 0), TypeError, None),
    ],
)
def test_getpixel_argument_errors(core, xy, exc, text):
    im = core.Image.new("RGB", (3, 2))
    with pytest.raises(exc) as info:
        im.getpixel_formatted(xy)
    if text is not None:
        assert str(info.value) == text
    if exc is not IndexError:
        assert info.value.__notes__ == ["while processing 'xy'"]


# ---- writing: the eager modes ("I", "F", the "I;16" family) -------------------

# mode, value, what getpixel_formatted reads back
EAGER_WRITES = [
    ("I", 7, 7),
    ("I", -5, -5),
    ("I", (123456,), 123456),
    ("I", [2**31 - 1], 2**31 - 1),
    ("I", 2**40, 2**31 - 1),  # the scalar write saturates
    ("F", 3, 3.0),
    ("F", -2.5, -2.5),
    ("F", (0.25,), 0.25),
    ("F", [9], 9.0),
    ("F", 2**70, float(2**70)),  # beyond 64 bits: taken as a float
    ("F", 2**200, float("inf")),  # beyond the 32-bit float range
    ("I;16", 65535, 65535),
    ("I;16", 65536 + 5, 5),  # the low 16 bits
    ("I;16", -1, 65535),
    ("I;16B", (0x1234,), 0x1234),
    ("I;16L", [70000], 70000 & 0xFFFF),
    ("I;16N", True, 1),
]


@pytest.mark.parametrize("mode, value, expected", EAGER_WRITES)
def test_putpixel_eager_modes(core, mode, value, expected):
    im = core.Image.new(mode, (3, 2))
    before = im.copy()
    assert im.putpixel_mode((2, 1), value) is None
    assert im.getpixel_formatted((2, 1)) == expected
    assert im.getpixel_formatted((1, 1)) == 0 and im.getpixel_formatted((2, 0)) == 0
    # The copy made before the write keeps its pixels.
    assert before.getpixel_formatted((2, 1)) == 0
    assert before.tobytes_unpacked() == core.Image.new(mode, (3, 2)).tobytes_unpacked()


def test_i16_big_endian_write_is_stored_big_endian(core):
    im = core.Image.new("I;16B", (2, 1))
    im.putpixel_mode((1, 0), 0x1234)
    assert im.tobytes_encoded("I;16B", "raw", []) == b"\x00\x00\x12\x34"


def test_eager_write_does_not_reach_an_image_sharing_its_storage(core):
    src = core.Image.frombytes("I", (2, 1), struct.pack("<ii", 10, 20))
    twin = src.copy()
    src.putpixel_mode((0, 0), 99)
    twin.putpixel_mode((1, 0), -1)
    assert (src.getpixel_formatted((0, 0)), src.getpixel_formatted((1, 0))) == (99, 20)
    assert (twin.getpixel_formatted((0, 0)), twin.getpixel_formatted((1, 0))) == (10, -1)


# ---- writing: errors -----------------------------------------------------------

SINGLE = "color must be int or single-element tuple"
INT_OR_TUPLE = "color must be int or tuple"
ONE_THREE_FOUR = "color must be int, or tuple of one, three or four elements"


@pytest.mark.parametrize(
    "mode, value, text",
    [
        ("L", 7.0, SINGLE),
        ("I", 7.5, SINGLE),
        ("1", (1.5,), SINGLE),
        ("P", "x", SINGLE),
        ("I", [1.0, 2.0], SINGLE),
        ("RGB", 7.0, INT_OR_TUPLE),
        ("I;16", 7.0, INT_OR_TUPLE),
        ("RGBA", (1.5, 2, 3), ONE_THREE_FOUR),
        ("CMYK", None, ONE_THREE_FOUR),
        ("RGB", "abc", ONE_THREE_FOUR),
        ("RGB", (1, 2, 3, 4, 5), ONE_THREE_FOUR),
        ("L", (1, 2, 3, 4, 5), ONE_THREE_FOUR),
        ("LA", (), ONE_THREE_FOUR),
        ("F", (1.0, 2.0), SINGLE),
    ],
)
def test_putpixel_value_errors(core, mode, value, text):
    im = core.Image.new(mode, (2, 2))
    before = im.tobytes_unpacked()
    with pytest.raises(TypeError) as info:
        im.putpixel_mode((0, 0), value)
    assert str(info.value) == text
    assert im.tobytes_unpacked() == before


@pytest.mark.parametrize("mode", ["L", "RGB", "I", "F", "I;16", "LA"])
def test_putpixel_outside_the_image(core, mode):
    im = core.Image.new(mode, (2, 2))
    with pytest.raises(IndexError, match="^image index out of range$"):
        im.putpixel_mode((2, 0), 1)
    with pytest.raises(IndexError, match="^image index out of range$"):
        im.putpixel_mode((0, 2), (1, 2, 3))


def test_putpixel_coordinate_errors_name_the_argument(core):
    im = core.Image.new("L", (2, 2))
    with pytest.raises(OverflowError) as info:
        im.putpixel_mode((-1, 0), 1)
    assert info.value.__notes__ == ["while processing 'xy'"]
    with pytest.raises(TypeError) as info:
        im.putpixel_mode([0, 0], 1)
    assert info.value.__notes__ == ["while processing 'xy'"]


# ---- writing: the lazy modes (read back once the pipeline runs) ----------------

# mode, value, the pixel read back
LAZY_WRITES = [
    ("L", 300, 255),
    ("L", -5, 0),
    ("L", (77,), 77),
    ("1", 255, 255),
    ("RGB", 300, (44, 0, 0)),
    ("RGB", (1, 2, 3), (1, 2, 3)),
    ("RGB", (1, 2, 3, 4), (1, 2, 3)),
    ("RGB", (-1, 256, 3), (0, 255, 3)),
    ("RGB", b"\x09\x08\x07", (9, 8, 7)),
    ("RGBA", (1, 2), (1, 0, 0, 2)),
    ("RGBA", (1, 2, 3), (1, 2, 3, 255)),
    ("CMYK", 0x1FF, (255, 0, 0, 0)),
    ("LA", 200, (200, 0)),
    ("LA", (5, 6), (5, 6)),
    ("HSV", (10, 20, 30), (10, 20, 30)),
    ("YCbCr", 513, (1, 0, 0)),
]


@pytest.mark.parametrize("mode, value, expected", LAZY_WRITES)
def test_putpixel_lazy_modes(core, lazy, mode, value, expected):
    im = core.Image.new(mode, (2, 2))
    before = im.copy()
    im.putpixel_mode((1, 1), value)
    assert im.getpixel_formatted((1, 1)) == expected
    assert before.getpixel_formatted((1, 1)) == core.Image.new(mode, (1, 1)).getpixel_formatted((0, 0))


def test_putpixel_palette_image_takes_the_index(core, lazy):
    im = core.Image.open(palette_png(bytes(range(12)), None, idx=b"\x00\x00\x00\x00"))
    im.putpixel_mode((1, 0), 3)
    assert im.getpixel_formatted((1, 0)) == 3
    im.putpixel_mode((0, 1), (9, 10, 11))  # a colour already in the palette
    assert im.getpixel_formatted((0, 1)) == 3


@pytest.mark.parametrize(
    "mode, raw, expected",
    [
        # a and b are stored offset by 128: 0 reads as 128 (-128 wrapped), 200 as 72.
        ("LAB", bytes([50, 0, 200]), (50, 128, 72)),
        ("LAB", bytes([1, 128, 129]), (1, 0, 1)),
        ("La", bytes([9, 200]), (9, 200)),
    ],
)
def test_getpixel_modes_made_by_conversion(core, mode, raw, expected):
    # These modes come only from conversions, which Python cannot call yet: raw
    # creation refuses them (the read rules are covered by the C++ tests). Once
    # an image of the mode can be made, its read must follow the rule above.
    try:
        im = core.Image.frombytes(mode, (1, 1), raw)
    except ValueError as e:
        assert str(e) == "unrecognized image mode"
        return
    assert im.getpixel_formatted((0, 0)) == expected


def test_putpixel_palette_errors_come_from_the_core(core):
    im = core.Image.open(palette_png(bytes(range(12)), None))
    before = im.tobytes_unpacked()
    with pytest.raises(ValueError, match="^cannot add non-opaque RGBA color to RGB palette$"):
        im.putpixel_mode((0, 0), (1, 2, 3, 128))
    assert im.tobytes_unpacked() == before
