"""paste, alpha_composite and putalpha_input of Image: the worked examples, the
colour rules of every mode, masks, clipping, the error messages in check order,
and the composite formula against an independent numpy reference."""

import numpy as np
import pytest


class Wrap:
    """An outside image object carrying a native image, as the Python layer does."""

    def __init__(self, image):
        self._native_image = image


def img(core, mode, size, data):
    return core.Image.frombytes(mode, size, bytes(data))


def px(image):
    return list(image.tobytes_unpacked())


# ---- paste: colours ----------------------------------------------------------------

# (mode, colour, expected bytes of one pixel)
COLOURS = [
    ("L", 128, [128]),
    ("L", 300, [255]),          # wide integer, clamped
    ("L", -4, [0]),
    ("L", (9,), [9]),
    ("1", 255, [255]),
    ("P", 7, [7]),              # the index itself
    ("RGBA", 7, [7, 0, 0, 0]),  # an integer is four channel bytes, low first
    ("LA", 7, [7, 0]),
    ("RGBA", 0x11223344, [0x44, 0x33, 0x22, 0x11]),
    ("LA", 0x11000044, [0x44, 0x11]),
    ("RGB", 0x00332211, [0x11, 0x22, 0x33]),
    ("RGB", (300, -2, 40), [255, 0, 40]),
    ("RGB", (1, 2, 3, 4), [1, 2, 3]),
    ("RGBA", (1, 2, 3), [1, 2, 3, 255]),
    ("RGBA", [1, 2, 3, 4], [1, 2, 3, 4]),
    ("CMYK", (1, 2, 3, 400), [1, 2, 3, 255]),
    ("LA", (1, 2), [1, 2]),
    ("LA", (-1, 999), [0, 255]),
    ("I;16", 1000, [232, 232]),  # low byte 232, times 257, little-endian
    ("I;16", 200, [200, 200]),
    ("I;16B", 1, [1, 1]),
    ("RGB", "red", [255, 0, 0]),
    ("RGBA", "#01020304", [1, 2, 3, 4]),
    ("L", "white", [255]),
]


@pytest.mark.parametrize("mode, colour, expected", COLOURS)
def test_colour_fill(core, mode, colour, expected):
    image = core.Image.new(mode, (2, 1), 0)
    image.paste(colour, (0, 0, 2, 1))
    assert px(image) == expected * 2


def test_colour_into_i_and_f(core):
    i = core.Image.new("I", (1, 1), 0)
    i.paste(-70000, (0, 0, 1, 1))
    assert i.getpixel_formatted((0, 0)) == -70000
    f = core.Image.new("F", (1, 1), 0)
    f.paste(0.1, (0, 0, 1, 1))
    assert f.getpixel_formatted((0, 0)) == np.float32(0.1)
    f.paste(3, (0, 0, 1, 1))
    assert f.getpixel_formatted((0, 0)) == 3.0


def test_colour_fills_only_inside_the_region_and_image(core):
    image = core.Image.new("L", (4, 3), 0)
    image.paste(9, (1, 1, 3, 9))
    assert px(image) == [0, 0, 0, 0, 0, 9, 9, 0, 0, 9, 9, 0]
    # A huge region is clipped to the image before anything is built.
    big = core.Image.new("L", (3, 3), 0)
    big.paste(5, (-10**9, -10**9, 10**9, 10**9))
    assert px(big) == [5] * 9
    # A width that overflows 32 bits counts as empty, like a reversed box.
    big.paste(6, (-2 * 10**9, 0, 2 * 10**9, 3))
    assert px(big) == [5] * 9
    # Empty and reversed regions with a colour change nothing and raise nothing.
    for box in [(0, 0, 0, 10), (2, 2, 1, 5), (0, 0, 10, 0), (-2**31, 0, 2**31 - 1, 1)]:
        image.paste(255, box)
    outside = core.Image.new("L", (2, 2), 3)
    outside.paste(7, (5, 5, 9, 9))
    assert px(outside) == [3] * 4


# ---- paste: images ----------------------------------------------------------------------

@pytest.mark.parametrize("offset, expected", [
    ((-2, -2), [10, 11, 0, 14, 15, 0, 0, 0, 0]),
    ((3, 0), [0] * 9),
    ((1, 2), [0, 0, 0, 0, 0, 0, 0, 0, 1]),
    ((2, -3), [0, 0, 12, 0, 0, 0, 0, 0, 0]),
])
def test_image_at_signed_offsets(core, offset, expected):
    dest = core.Image.new("L", (3, 3), 0)
    dest.paste(Wrap(img(core, "L", (4, 4), range(16))), offset)
    assert px(dest) == expected


def test_image_with_region_box_and_no_box(core):
    dest = core.Image.new("L", (3, 2), 0)
    dest.paste(Wrap(img(core, "L", (2, 1), [5, 6])), (1, 1, 3, 2))
    assert px(dest) == [0, 0, 0, 0, 5, 6]
    dest.paste(Wrap(img(core, "L", (1, 1), [8])))
    assert px(dest) == [8, 0, 0, 0, 5, 6]


def test_image_conversions_by_mode(core):
    # "LA" into "RGB" is not converted: each pixel becomes (L, L, L).
    rgb = core.Image.new("RGB", (2, 1), 0)
    rgb.paste(Wrap(img(core, "LA", (2, 1), [10, 0, 20, 255])), (0, 0))
    assert px(rgb) == [10, 10, 10, 20, 20, 20]
    # "RGBA" into "RGB": the first three bytes, alpha ignored.
    rgb.paste(Wrap(img(core, "RGBA", (1, 1), [1, 2, 3, 0])), (1, 0))
    assert px(rgb) == [10, 10, 10, 1, 2, 3]
    # "P" into "PA" keeps the indices and gets alpha 255.
    pa = img(core, "PA", (2, 1), [0, 0, 0, 0])
    pa.paste(Wrap(img(core, "P", (2, 1), [4, 9])), (0, 0))
    assert pa.mode == "PA"
    assert px(pa) == [4, 255, 9, 255]
    # "P" into "P": stored indices, not colours.
    p = img(core, "P", (2, 1), [0, 0])
    p.paste(Wrap(img(core, "P", (1, 1), [200])), (1, 0))
    assert px(p) == [0, 200]
    # Any other mode is converted: "L" into "RGB" repeats the grey.
    rgb.paste(Wrap(img(core, "L", (1, 1), [77])), (0, 0))
    assert px(rgb) == [77, 77, 77, 1, 2, 3]
    # "I" images are copied bit for bit.
    i = core.Image.new("I", (2, 1), 0)
    i.paste(Wrap(img(core, "I", (1, 1), (-123456789).to_bytes(4, "little", signed=True))), (1, 0))
    assert [i.getpixel_formatted((x, 0)) for x in range(2)] == [0, -123456789]
    # 16-bit grey stays 16-bit.
    g16 = core.Image.new("I;16", (2, 1), 0)
    g16.paste(Wrap(img(core, "I;16", (1, 1), (40000).to_bytes(2, "little"))), (1, 0))
    assert g16.mode == "I;16" and px(g16) == [0, 0, 0x40, 0x9C]


# ---- paste: masks ------------------------------------------------------------------------

@pytest.mark.parametrize("mask_mode, mask_bytes", [
    ("L", [128]),
    ("LA", [0, 128]),         # only the alpha counts
    ("RGBA", [0, 0, 0, 128]),
    ("RGBa", [9, 9, 9, 128]),
])
def test_mask_weight_128(core, mask_mode, mask_bytes):
    dest = core.Image.new("L", (1, 1), 100)
    dest.paste(Wrap(core.Image.new("L", (1, 1), 200)), (0, 0), Wrap(img(core, mask_mode, (1, 1), mask_bytes)))
    # (127 * 100 + 128 * 200 + 127) // 255
    assert px(dest) == [150]


def test_mask_weights_zero_full_and_between_all_channels(core):
    dest = img(core, "RGBA", (3, 1), [10, 20, 30, 40] * 3)
    src = img(core, "RGBA", (3, 1), [200, 100, 0, 255] * 3)
    dest.paste(Wrap(src), (0, 0), Wrap(img(core, "L", (3, 1), [0, 255, 64])))
    def blend(d, s, m):
        return ((255 - m) * d + m * s + 127) // 255
    expected = [10, 20, 30, 40, 200, 100, 0, 255] + [blend(d, s, 64) for d, s in zip([10, 20, 30, 40], [200, 100, 0, 255])]
    assert px(dest) == expected


def test_mask_is_addressed_by_source_coordinates(core):
    dest = core.Image.new("L", (2, 2), 0)
    src = core.Image.new("L", (3, 3), 200)
    mask = img(core, "L", (3, 3), [0, 0, 0, 0, 255, 0, 0, 0, 0])
    dest.paste(Wrap(src), (-1, -1), Wrap(mask))
    assert px(dest) == [200, 0, 0, 0]


def test_colour_through_mask_with_two_item_box(core):
    dest = core.Image.new("L", (4, 4), 0)
    mask = img(core, "L", (2, 2), [255, 0, 0, 255])
    dest.paste(9, (1, 1), Wrap(mask))
    assert px(dest) == [0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0]
    # A mask as the second argument is the mask at (0, 0).
    dest2 = core.Image.new("L", (2, 2), 0)
    dest2.paste(5, Wrap(mask))
    assert px(dest2) == [5, 0, 0, 5]
    # A colour region reaching outside keeps the mask aligned with the region.
    dest3 = core.Image.new("L", (2, 2), 0)
    dest3.paste(7, (-1, -1, 1, 1), Wrap(mask))
    assert px(dest3) == [7, 0, 0, 0]


def test_paste_keeps_its_own_copies(core):
    dest = core.Image.new("L", (1, 1), 0)
    src = core.Image.new("L", (1, 1), 50)
    wrapper = Wrap(src)
    dest.paste(wrapper, (0, 0))
    src.paste(99, (0, 0, 1, 1))
    assert px(dest) == [50] and px(src) == [99]


# ---- paste: errors ------------------------------------------------------------------------

L2 = ("L", (2, 2))

# (dest mode, args, exception, message)
PASTE_ERRORS = [
    ("RGB", lambda c: ((1, 2, 3, 4, 5), (0, 0, 1, 1)), TypeError,
     "color must be int, or tuple of one, three or four elements"),
    ("LA", lambda c: ((1, 2, 3, 4, 5), (0, 0, 1, 1)), TypeError, "color must be int, or tuple of one or two elements"),
    ("LA", lambda c: ((1, 2, 3), (0, 0, 1, 1)), TypeError, "color must be int, or tuple of one or two elements"),
    ("L", lambda c: ((1, 2), (0, 0, 1, 1)), TypeError, "color must be int or single-element tuple"),
    ("L", lambda c: (1.5, (0, 0, 1, 1)), TypeError, "color must be int or single-element tuple"),
    ("F", lambda c: ((1, 2), (0, 0, 1, 1)), TypeError, "must be real number, not tuple"),
    ("RGB", lambda c: (1.5, (0, 0, 1, 1)), TypeError, "color must be int, or tuple of one, three or four elements"),
    ("RGB", lambda c: ((1, 2), (0, 0, 1, 1)), TypeError, "color must be int, or tuple of one, three or four elements"),
    ("RGB", lambda c: (None, (0, 0, 1, 1)), TypeError, "color must be int, or tuple of one, three or four elements"),
    ("I;16", lambda c: ((1, 2), (0, 0, 1, 1)), TypeError, "color must be int or single-element tuple"),
    ("I", lambda c: (2**40, (0, 0, 1, 1)), TypeError, "im must be Image or color"),
    ("RGB", lambda c: ("rgb(300,0,0)", (0, 0, 1, 1)), TypeError, "im must be Image or color"),
    ("RGB", lambda c: ("nosuchcolour", (0, 0, 1, 1)), ValueError, "unknown color specifier: 'nosuchcolour'"),
    # a bad source is reported before a bad box
    ("RGB", lambda c: ((1, 2, 3, 4, 5), "abc"), TypeError,
     "color must be int, or tuple of one, three or four elements"),
    # a two-byte colour is a valid source: its mismatch with "RGB" is found after the box
    ("RGB", lambda c: ((1, 2), "abc"), TypeError, "argument 2 must be sequence of length 4, not 3"),
    ("L", lambda c: (1,), ValueError, "cannot determine region size; use 4-item box"),
    ("L", lambda c: (1, (2**40, -2**40)), ValueError, "cannot determine region size; use 4-item box"),
    ("L", lambda c: (Wrap(c.Image.new("L", (1, 1), 0)), (0, 0, 2**31, 1)), OverflowError,
     "signed integer is greater than maximum"),
    ("L", lambda c: (Wrap(c.Image.new("L", (1, 1), 0)), (-2**31 - 1, 0)), OverflowError,
     "signed integer is less than minimum"),
    ("L", lambda c: (Wrap(c.Image.new("L", (1, 1), 0)), "abc"), TypeError, "argument 2 must be sequence of length 4, not 3"),
    ("L", lambda c: (Wrap(c.Image.new("L", (1, 1), 0)), (1, 2, 3)), TypeError,
     "argument 2 must be sequence of length 4, not 3"),
    ("L", lambda c: (Wrap(c.Image.new("L", (1, 1), 0)), 5), TypeError, "object of type 'int' has no len()"),
    ("L", lambda c: (1, Wrap(c.Image.new("L", (1, 1), 0)), Wrap(c.Image.new("L", (1, 1), 0))), ValueError,
     "If using second argument as mask, third argument must be None"),
    ("L", lambda c: (1, (0, 0, 1, 1), 7), AttributeError, "'int' object has no attribute 'load'"),
    ("L", lambda c: (Wrap(c.Image.new("L", (1, 1), 0)), (0, 0, 0, 10)), ValueError, "images do not match"),
    ("L", lambda c: (Wrap(c.Image.new("L", (1, 1), 0)), (0, 0, 2, 2)), ValueError, "images do not match"),
    ("L", lambda c: (1, (0, 0, 2, 2), Wrap(c.Image.new("L", (1, 1), 0))), ValueError, "images do not match"),
    ("L", lambda c: (1, (0, 0, 1, 1), Wrap(c.Image.new("RGB", (1, 1), 0))), ValueError, "bad transparency mask"),
]


@pytest.mark.parametrize("mode, args, exc, message", PASTE_ERRORS)
def test_paste_errors(core, mode, args, exc, message):
    image = core.Image.new(mode, (2, 2), 0)
    before = px(image)
    with pytest.raises(exc) as info:
        image.paste(*args(core))
    assert str(info.value) == message
    assert px(image) == before


def test_paste_self_as_source_is_refused(core):
    image = core.Image.new("L", (1, 1), 0)
    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        image.paste(Wrap(image), (0, 0))


# ---- alpha_composite ---------------------------------------------------------------------

def reference_over(dst, src, n):
    """The integer "over" formula, vectorised in numpy (n samples a pixel, alpha last)."""
    d = dst.reshape(-1, n).astype(np.uint64)
    s = src.reshape(-1, n).astype(np.uint64)
    sa, da = s[:, -1:], d[:, -1:]
    outa255 = sa * 255 + da * (255 - sa)
    safe = np.where(outa255 == 0, 1, outa255)
    coef1 = sa * 8323200 // safe
    coef2 = 32640 - coef1
    t = coef2 * d[:, :-1] + coef1 * s[:, :-1] + 16384
    colour = np.minimum((t + (t >> 8)) >> 15, 255)
    ta = outa255 + 128
    alpha = np.minimum((ta + (ta >> 8)) >> 8, 255)
    out = np.concatenate([colour, alpha], axis=1)
    out = np.where(sa == 0, d, out)
    return out.astype(np.uint8).reshape(-1)


@pytest.mark.parametrize("bg, ov, expected", [
    ([0, 0, 0, 0], [255, 0, 0, 128], [255, 0, 0, 128]),
    ([0, 0, 0, 255], [255, 0, 0, 128], [128, 0, 0, 255]),
    ([9, 8, 7, 6], [255, 255, 255, 0], [9, 8, 7, 6]),       # alpha 0 keeps the background
    ([9, 8, 7, 6], [1, 2, 3, 255], [1, 2, 3, 255]),
])
def test_composite_examples(core, bg, ov, expected):
    image = img(core, "RGBA", (1, 1), bg)
    image.alpha_composite(img(core, "RGBA", (1, 1), ov))
    assert px(image) == expected


def test_composite_grey_alpha(core):
    image = img(core, "LA", (2, 1), [0, 0, 0, 255])
    image.alpha_composite(img(core, "LA", (2, 1), [255, 128, 255, 128]))
    assert image.mode == "LA"
    assert px(image) == [255, 128, 128, 255]


def test_large_composite_matches_reference(core):
    rng = np.random.default_rng(7)
    bg = rng.integers(0, 256, 600 * 600 * 4, dtype=np.uint8)
    ov = rng.integers(0, 256, 600 * 600 * 4, dtype=np.uint8)
    ov[3::16] = 0  # some transparent overlay pixels
    image = img(core, "RGBA", (600, 600), bg.tobytes())
    image.alpha_composite(img(core, "RGBA", (600, 600), ov.tobytes()))
    assert np.array_equal(np.frombuffer(image.tobytes_unpacked(), np.uint8), reference_over(bg, ov, 4))


def test_composite_dest_and_source(core):
    rng = np.random.default_rng(3)
    bg = rng.integers(0, 256, (10, 10, 4), dtype=np.uint8)
    ov = rng.integers(0, 256, (10, 10, 4), dtype=np.uint8)
    # dest (-5, -5): only the overlapping 5 x 5 corner changes
    image = img(core, "RGBA", (10, 10), bg.tobytes())
    image.alpha_composite(img(core, "RGBA", (10, 10), ov.tobytes()), (-5, -5))
    expected = bg.copy()
    expected[:5, :5] = reference_over(bg[:5, :5].copy(), ov[5:, 5:].copy(), 4).reshape(5, 5, 4)
    assert np.array_equal(np.frombuffer(image.tobytes_unpacked(), np.uint8).reshape(10, 10, 4), expected)
    # source (2, 2) at dest (1, 0): overlay from (2, 2) to its corner
    image = img(core, "RGBA", (10, 10), bg.tobytes())
    image.alpha_composite(img(core, "RGBA", (10, 10), ov.tobytes()), [1, 0], (2, 2))
    expected = bg.copy()
    expected[0:8, 1:9] = reference_over(bg[0:8, 1:9].copy(), ov[2:, 2:].copy(), 4).reshape(8, 8, 4)
    assert np.array_equal(np.frombuffer(image.tobytes_unpacked(), np.uint8).reshape(10, 10, 4), expected)
    # a 4-item source
    image = img(core, "RGBA", (10, 10), bg.tobytes())
    image.alpha_composite(img(core, "RGBA", (10, 10), ov.tobytes()), (0, 0), (1, 2, 4, 3))
    expected = bg.copy()
    expected[0:1, 0:3] = reference_over(bg[0:1, 0:3].copy(), ov[2:3, 1:4].copy(), 4).reshape(1, 3, 4)
    assert np.array_equal(np.frombuffer(image.tobytes_unpacked(), np.uint8).reshape(10, 10, 4), expected)


def test_composite_empty_part_changes_nothing(core):
    image = img(core, "RGBA", (4, 4), range(64))
    overlay = core.Image.new("RGBA", (4, 4), 0xFF0000FF)
    image.alpha_composite(overlay, (0, 0), (3, 3, 3, 8))
    image.alpha_composite(overlay, (0, 0), (4, 0))
    image.alpha_composite(overlay, (100, 100))  # entirely outside
    assert px(image) == list(range(64))


# (background mode, overlay, dest, source, exception, message) in check order
COMPOSITE_ERRORS = [
    ("RGBA", ("RGBA", 4), None, (1, 2, 3), ValueError, "Source must be a sequence of length 2 or 4"),
    ("RGBA", ("RGBA", 4), (1, 2, 3), "ab", ValueError, "Source must be a list or tuple"),
    ("RGBA", ("RGBA", 4), (1.5, 2), (-1, 0), ValueError, "Destination must be a list or tuple"),
    ("RGBA", ("RGBA", 4), (1, 2, 3), (-1, 0), ValueError, "Destination must be a sequence of length 2"),
    ("RGBA", ("RGBA", 4), None, (-1, 0), ValueError, "Source must be non-negative"),
    ("RGBA", ("RGBA", 4), None, (5, 0, 2, 9), ValueError, "Coordinate 'right' is less than 'left'"),
    ("RGBA", ("RGBA", 4), None, (2, 2, 1, 5), ValueError, "Coordinate 'right' is less than 'left'"),
    ("RGBA", ("RGBA", 4), None, (0, 5, 2, 1), ValueError, "Coordinate 'lower' is less than 'upper'"),
    ("RGBA", ("RGBA", 4), None, (0, 0, 2**40, 2**40), Exception, "exceeds limit of 178956970 pixels"),
    ("RGBA", ("RGBA", 4), None, (2**31, 0, 2**31, 1), OverflowError, "signed integer is greater than maximum"),
    ("RGBA", ("RGBA", 4), (2**31, 0), None, OverflowError, "signed integer is greater than maximum"),
    ("RGBA", ("RGBA", 4), (-2**31 - 1, 0), None, OverflowError, "signed integer is less than minimum"),
    ("RGBA", ("RGBA", 4), (2**31 - 2, 0), None, OverflowError, "signed integer is greater than maximum"),
    ("RGB", ("RGB", 4), None, None, ValueError, "image has wrong mode"),
    ("L", ("L", 4), None, None, ValueError, "image has wrong mode"),
    ("LA", ("RGBA", 4), None, None, ValueError, "images do not match"),
    ("RGBA", ("LA", 4), None, None, ValueError, "images do not match"),
]


@pytest.mark.parametrize("mode, overlay, dest, source, exc, message", COMPOSITE_ERRORS)
def test_composite_errors(core, mode, overlay, dest, source, exc, message):
    image = core.Image.new(mode, (4, 4), 0x01020304)
    before = px(image)
    with pytest.raises(exc) as info:
        image.alpha_composite(core.Image.new(overlay[0], (overlay[1], overlay[1]), 0), dest, source)
    assert message in str(info.value)
    if exc is not Exception:
        assert str(info.value) == message
    assert px(image) == before


def test_composite_argument_and_borrow_errors(core):
    image = core.Image.new("RGBA", (2, 2), 0)
    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        image.alpha_composite(image)
    with pytest.raises(TypeError):
        image.alpha_composite(Wrap(core.Image.new("RGBA", (2, 2), 0)))


# ---- putalpha_input -------------------------------------------------------------------------

@pytest.mark.parametrize("mode, value, expected", [
    ("RGB", 300, [0, 0, 0, 255]),
    ("RGB", -4, [0, 0, 0, 0]),
    ("RGB", 2**70, [0, 0, 0, 255]),
    ("L", 17, [0, 17]),
    ("RGBA", 9, [0, 0, 0, 9]),
])
def test_putalpha_constant(core, mode, value, expected):
    image = core.Image.new(mode, (1, 1), 0)
    image.putalpha_input(value)
    assert px(image) == expected


def test_putalpha_image(core):
    image = img(core, "RGB", (2, 1), [1, 2, 3, 4, 5, 6])
    image.putalpha_input(Wrap(img(core, "L", (2, 1), [7, 8])))
    assert image.mode == "RGBA" and px(image) == [1, 2, 3, 7, 4, 5, 6, 8]
    grey = img(core, "L", (2, 1), [1, 2])
    grey.putalpha_input(Wrap(core.Image.new("1", (2, 1), 255)))
    assert grey.mode == "LA" and px(grey) == [1, 255, 2, 255]


@pytest.mark.parametrize("mode, alpha, exc, message", [
    ("I", lambda c: 5, ValueError, "conversion from I to LA not supported"),
    ("YCbCr", lambda c: 5, ValueError, "conversion from YCbCr to RGBA not supported"),
    ("RGB", lambda c: "x", TypeError, "'str' object cannot be interpreted as an integer"),
    ("RGB", lambda c: Wrap(c.Image.new("RGB", (2, 2), 0)), ValueError, "illegal image mode"),
    ("RGB", lambda c: Wrap(c.Image.new("L", (3, 2), 0)), ValueError, "images do not match"),
    ("F", lambda c: Wrap(c.Image.new("L", (2, 2), 0)), ValueError, "conversion from F to LA not supported"),
    ("I;16", lambda c: Wrap(c.Image.new("L", (2, 2), 0)), ValueError, "conversion from I;16 to LA not supported"),
])
def test_putalpha_errors(core, mode, alpha, exc, message):
    image = core.Image.new(mode, (2, 2), 0)
    with pytest.raises(exc) as info:
        image.putalpha_input(alpha(core))
    assert str(info.value) == message
    assert image.mode == mode


def test_bilevel_mask_selects_exactly(core):
    dest = core.Image.new("L", (2, 1), 10)
    mask = core.Image.new("1", (2, 1), 0)
    mask.paste(255, (1, 0, 2, 1))
    dest.paste(Wrap(core.Image.new("L", (2, 1), 99)), (0, 0), Wrap(mask))
    assert px(dest) == [10, 99]


def test_paste_into_every_colour_mode_round_trips_a_pixel(core):
    # An image of the destination's own mode is pasted unchanged in every mode.
    for mode, nbytes in [("1", 1), ("L", 1), ("P", 1), ("LA", 2), ("PA", 2), ("RGB", 3), ("HSV", 3), ("YCbCr", 3),
                         ("RGBA", 4), ("RGBa", 4), ("RGBX", 4), ("CMYK", 4), ("I", 4), ("F", 4), ("I;16", 2),
                         ("I;16B", 2), ("I;16L", 2), ("I;16N", 2)]:
        data = [0xFF if mode == "1" else (37 * k + 5) % 256 for k in range(nbytes)]
        dest = core.Image.new(mode, (2, 1), 0)
        dest.paste(Wrap(img(core, mode, (1, 1), data)), (1, 0))
        assert dest.mode == mode
        assert px(dest)[nbytes:] == data, mode
