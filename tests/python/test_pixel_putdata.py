"""Whole-sequence writes of Image (putdata_formatted): the roads a sequence
takes (bytes, one bulk conversion of an exact list or tuple, item by item),
the value rules of every mode, the errors, and copies that keep their
pixels."""

import math
import struct

import pytest

from test_pixel_access import lazy  # noqa: F401  (fixture)


class ListSub(list):
    """A list subclass: always written item by item."""


def pixels(im):
    w, h = im.size
    return [im.getpixel_formatted((x, y)) for y in range(h) for x in range(w)]


# ---- item by item (every write lands at once) --------------------------------------

# mode, data, scale, offset, the pixels read back (a 2 x 2 image, zero-filled)
ITEM_WRITES = [
    ("RGB", [(1, 2, 3), 0x060504], 1.0, 0.0, [(1, 2, 3), (4, 5, 6), (0, 0, 0), (0, 0, 0)]),
    ("RGB", [(1, 2, 3, 99), (-5, 300, 7)], 1.0, 0.0, [(1, 2, 3), (0, 255, 7), (0, 0, 0), (0, 0, 0)]),
    ("RGB", [(2**40, 0, 0), (7,)], 1.0, 0.0, [(255, 0, 0), (7, 0, 0), (0, 0, 0), (0, 0, 0)]),
    ("YCbCr", ((1, 2, 3), 4), 1.0, 0.0, [(1, 2, 3), (4, 0, 0), (0, 0, 0), (0, 0, 0)]),
    ("HSV", ListSub([0x030201]), 1.0, 0.0, [(1, 2, 3), (0, 0, 0), (0, 0, 0), (0, 0, 0)]),
    ("RGBA", [(1, 2, 3), (5, 6, 7, 8)], 1.0, 0.0, [(1, 2, 3, 255), (5, 6, 7, 8), (0,) * 4, (0,) * 4]),
    ("CMYK", ListSub([0x04030201, -1]), 1.0, 0.0, [(1, 2, 3, 4), (255,) * 4, (0,) * 4, (0,) * 4]),
    ("RGBX", [(9, 8, 7), 0], 1.0, 0.0, [(9, 8, 7, 255), (0,) * 4, (0,) * 4, (0,) * 4]),
    ("LA", [(1, 2), 0x04000003], 1.0, 0.0, [(1, 2), (3, 4), (0, 0), (0, 0)]),
    ("PA", ListSub([(5, 300)]), 1.0, 0.0, [(5, 255), (0, 0), (0, 0), (0, 0)]),
    ("L", range(4), 2.0, 1.0, [1, 3, 5, 7]),
    ("L", ListSub([300.7, -3, math.nan, 12.9]), 1.0, 0.0, [255, 0, 255, 12]),
    ("1", ListSub([0, 1, 255]), 1.0, 0.0, [0, 1, 255, 0]),
    ("P", range(5, 8), 1.0, 0.0, [5, 6, 7, 0]),
    ("I", ListSub([-2.7, 2**40, 7]), 1.0, 0.0, [-2, 2**31 - 1, 7, 0]),
    ("I", range(3), 10.0, -5.0, [-5, 5, 15, 0]),
    ("F", ListSub([1.5, 2]), 2.0, 0.0, [3.0, 4.0, 0.0, 0.0]),
    ("I;16", ListSub([70000, -5, 1.9, math.nan]), 1.0, 0.0, [65535, 0, 1, 0]),
    ("I;16B", range(1, 3), 256.0, 0.0, [256, 512, 0, 0]),
]


@pytest.mark.parametrize("mode, data, scale, offset, expected", ITEM_WRITES)
def test_item_by_item_writes(core, mode, data, scale, offset, expected):
    im = core.Image.new(mode, (2, 2))
    before = im.copy()
    assert im.putdata_formatted(data, scale, offset) is None
    assert pixels(im) == expected
    # The copy made before the write keeps its pixels.
    assert before.tobytes_unpacked() == core.Image.new(mode, (2, 2)).tobytes_unpacked()


def test_scale_and_offset_by_keyword(core):
    im = core.Image.new("I", (3, 1))
    im.putdata_formatted(data=ListSub([1, 2, 3]), offset=0.5, scale=-2)
    assert pixels(im) == [-1, -3, -5]


def test_scalar_items_use_their_float_conversion(core):
    class Number:
        def __float__(self):
            return 42.0

    im = core.Image.new("I", (4, 1))
    # No float conversion: -1.0. A sequence item is refused later by the core.
    im.putdata_formatted(ListSub([Number(), object(), 3]))
    assert pixels(im) == [42, -1, 3, 0]


def test_exact_lists_of_i16_values_write_every_sample(core):
    im = core.Image.new("I;16", (3, 1))
    before = im.copy()
    im.putdata_formatted([1, 65535, 2**40])
    assert pixels(im) == [1, 65535, 65535]
    im.putdata_formatted((0.5, 7))  # a float among the items: written as numbers
    assert pixels(im) == [0, 7, 65535]
    assert pixels(before) == [0, 0, 0]


def test_i16_bytes_fill_the_first_row_bytes(core):
    im = core.Image.new("I;16", (4, 1))
    im.putdata_formatted(b"\x01\x02")
    assert pixels(im) == [0x0201, 0, 0, 0]
    big = core.Image.new("I;16B", (4, 1))
    big.putdata_formatted(b"\x01\x02\x03\x04")
    assert pixels(big) == [0x0102, 0x0304, 0, 0]


def test_the_image_can_be_read_between_item_writes(core):
    im = core.Image.new("I", (4, 1))

    class Next:
        """Reads the pixel before it (written just before) and adds one."""

        def __init__(self, i):
            self.i = i

        def __float__(self):
            return float(im.getpixel_formatted((self.i - 1, 0)) + 1) if self.i else 10.0

    im.putdata_formatted(ListSub([Next(i) for i in range(4)]))
    assert pixels(im) == [10, 11, 12, 13]


def test_items_before_a_failing_one_stay_written(core):
    im = core.Image.new("RGB", (2, 2))
    with pytest.raises(TypeError, match="^color must be int or tuple$"):
        im.putdata_formatted([(1, 2, 3), (4, 5, 6), [7, 8, 9]])
    assert pixels(im) == [(1, 2, 3), (4, 5, 6), (0, 0, 0), (0, 0, 0)]


def test_iteration_takes_at_most_the_stated_length(core):
    class Endless:
        """Claims two items but iterates forever."""

        def __len__(self):
            return 2

        def __getitem__(self, i):
            return i + 1

    im = core.Image.new("L", (2, 2))
    im.putdata_formatted(Endless())
    assert pixels(im) == [1, 2, 0, 0]

    class Short:
        """Claims three items but yields one."""

        def __len__(self):
            return 3

        def __getitem__(self, i):
            if i:
                raise IndexError(i)
            return 9

    im.putdata_formatted(Short())
    assert pixels(im) == [9, 2, 0, 0]


# ---- errors --------------------------------------------------------------------------

NOT_A_SEQUENCE = "argument must be a sequence"
ONE_THREE_FOUR = "color must be int, or tuple of one, three or four elements"


class BadLength:
    def __len__(self):
        raise RuntimeError("no length")

    def __getitem__(self, i):
        return 0


class BadIteration:
    def __len__(self):
        return 2

    def __getitem__(self, i):
        raise RuntimeError("broken")


@pytest.mark.parametrize(
    "mode, data, exc, text",
    [
        ("L", (i for i in range(2)), TypeError, NOT_A_SEQUENCE),
        ("L", 5, TypeError, NOT_A_SEQUENCE),
        ("L", {0: 1}, TypeError, NOT_A_SEQUENCE),
        ("RGB", {1, 2}, TypeError, NOT_A_SEQUENCE),
        ("L", BadLength(), TypeError, NOT_A_SEQUENCE),
        ("L", BadIteration(), TypeError, NOT_A_SEQUENCE),
        ("L", [1, 2, 3, 4, 5], TypeError, "too many data entries"),
        ("RGB", (1,) * 5, TypeError, "too many data entries"),
        ("L", b"\x00" * 5, TypeError, "too many data entries"),
        ("I;16", ListSub([1] * 5), TypeError, "too many data entries"),
        ("L", "ab", TypeError, "sequence must be flattened"),
        ("I", [(1,)], TypeError, "sequence must be flattened"),
        ("RGB", "ab", TypeError, "color must be int or tuple"),
        ("RGB", [[1, 2, 3]], TypeError, "color must be int or tuple"),
        ("RGB", [None], TypeError, "color must be int or tuple"),
        ("RGB", [1.5], TypeError, "color must be int or tuple"),
        ("LA", [(1.5,)], SystemError, "new style getargs format but argument is not a tuple"),
        ("RGB", [("x",)], TypeError, ONE_THREE_FOUR),
        ("RGBA", [(1, 2)], TypeError, ONE_THREE_FOUR),
        ("RGB", [()], TypeError, ONE_THREE_FOUR),
        ("LA", [(1, 2, 3)], TypeError, "color must be int, or tuple of one or two elements"),
        ("RGB", [(1, 2**40, 3)], OverflowError, None),
        ("RGB", [(2**70, 2, 3)], OverflowError, None),
        ("RGB", [(1, 2.5, 3)], TypeError, None),
        ("RGB", [2**70], OverflowError, None),
    ],
)
def test_putdata_errors(core, mode, data, exc, text):
    im = core.Image.new(mode, (2, 2))
    before = im.tobytes_unpacked()
    with pytest.raises(exc) as info:
        im.putdata_formatted(data)
    if text is not None:
        assert str(info.value) == text
    # Each of these fails at the first item or before anything is written.
    assert im.tobytes_unpacked() == before


def test_argument_errors_name_the_argument(core):
    im = core.Image.new("L", (2, 2))
    with pytest.raises(TypeError) as info:
        im.putdata_formatted([1], "x")
    assert info.value.__notes__ == ["while processing 'scale'"]
    with pytest.raises(TypeError) as info:
        im.putdata_formatted([1], offset=None)
    assert info.value.__notes__ == ["while processing 'offset'"]
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'data'"):
        im.putdata_formatted()
    with pytest.raises(TypeError, match="unexpected keyword argument 'colour'"):
        im.putdata_formatted([1], colour=1)
    assert core.Image.putdata_formatted.__text_signature__ == "($self, data, scale=1.0, offset=0.0)"


# ---- the bulk roads (read back once the pipeline runs) ---------------------------------

# mode, data, scale, offset, the pixels read back (a 2 x 2 image)
BULK_WRITES = [
    ("RGB", [0x030201, 0x060504, -1, 0], 1.0, 0.0, [(1, 2, 3), (4, 5, 6), (255, 255, 255), (0, 0, 0)]),
    ("RGBA", (0x04030201,), 1.0, 0.0, [(1, 2, 3, 4), (0,) * 4, (0,) * 4, (0,) * 4]),
    ("LA", [0x7F0000AA], 1.0, 0.0, [(0xAA, 0x7F), (0, 0), (0, 0), (0, 0)]),
    ("L", [1, 2.5, 300, -1], 2.0, 0.0, [2, 5, 255, 0]),
    ("L", [1, 2**70], 1.0, 0.0, [1, 255, 0, 0]),
    ("L", b"\x01\x02", 3.0, 1.0, [4, 7, 0, 0]),  # only as many pixels as bytes
    ("P", b"\x05", 1.0, 0.0, [5, 0, 0, 0]),
    ("I", [1, -2, 2**40], 1.0, 0.0, [1, -2, 2**31 - 1, 0]),
    ("F", (0.5, 2), 4.0, 1.0, [3.0, 9.0, 0.0, 0.0]),
]


@pytest.mark.parametrize("mode, data, scale, offset, expected", BULK_WRITES)
def test_bulk_writes(core, lazy, mode, data, scale, offset, expected):  # noqa: F811
    im = core.Image.new(mode, (2, 2))
    before = im.copy()
    im.putdata_formatted(data, scale, offset)
    assert pixels(im) == expected
    assert before.tobytes_unpacked() == core.Image.new(mode, (2, 2)).tobytes_unpacked()


def test_bytes_on_a_tuple_mode_go_item_by_item(core):
    im = core.Image.new("RGB", (2, 1))
    im.putdata_formatted(b"\x05\x06")
    assert pixels(im) == [(5, 0, 0), (6, 0, 0)]


def test_bulk_and_item_roads_agree(core, lazy):  # noqa: F811
    data = [(i * 37) & 0xFFFFFF for i in range(12)]
    bulk = core.Image.new("RGB", (4, 3))
    bulk.putdata_formatted(data)
    items = core.Image.new("RGB", (4, 3))
    items.putdata_formatted(ListSub(data))
    assert bulk.tobytes_unpacked() == items.tobytes_unpacked()
    assert struct.unpack("<I", bulk.tobytes_unpacked()[3:6] + b"\x00")[0] == 37
