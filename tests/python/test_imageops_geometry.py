"""The ops_ module functions that change an image's geometry: contain, cover,
fit, pad, scale, expand and exif_transpose, checked the way the outside layer
calls them."""

import io
import itertools
import shutil
import struct
import subprocess

import pytest
import tiff_fixtures as tf
from conftest import clash_while_loading
from netpbm import pnm_rgb

BICUBIC, BILINEAR, BOX, NEAREST = 3, 2, 4, 0


def img(core, mode, size, data):
    return core.Image.frombytes(mode, size, bytes(data))


def px(image):
    return list(image.tobytes_unpacked())


def gradient(core, mode, size):
    w, h = size
    bands = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "P": 1}[mode]
    return img(core, mode, size, [(7 * x + 13 * y + 50 * b) % 256 for y in range(h) for x in range(w) for b in range(bands)])


def numbers(core, mode, size):
    """An "I" or "F" image of varied numbers, negative and large ones included."""
    w, h = size
    if mode == "I":
        values = [(x * 7919 - y * 104729) * (1 if (x + y) % 3 else -300) for y in range(h) for x in range(w)]
        return img(core, "I", size, struct.pack(f"<{w * h}i", *values))
    values = [(x - 0.37 * y) * (1.5 if x % 2 else -250.25) for y in range(h) for x in range(w)]
    return img(core, "F", size, struct.pack(f"<{w * h}f", *values))


def computed_size(image):
    """The size of the pixels really produced (bytes per row known per mode)."""
    bpp = {"L": 1, "P": 1, "1": 1, "LA": 2, "RGB": 3, "RGBA": 4, "I": 4, "F": 4, "I;16": 2}[image.mode]
    return len(image.tobytes_unpacked()) // bpp


# ---- sizes ---------------------------------------------------------------------------

@pytest.mark.parametrize("func, size, box, expected", [
    ("ops_contain", (400, 300), (200, 200), (200, 150)),
    ("ops_cover", (400, 300), (200, 200), (267, 200)),
    ("ops_contain", (300, 200), (100, 100), (100, 67)),
    ("ops_contain", (4, 1), (10, 10), (10, 2)),    # 2.5 goes to the even neighbour
    ("ops_contain", (1, 4), (14, 14), (4, 14)),    # 3.5 goes to 4
    ("ops_cover", (300, 200), (100, 100), (150, 100)),
    ("ops_contain", (200, 100), (30, 15), (30, 15)),  # equal ratios: the box
])
def test_contain_and_cover_sizes(core, func, size, box, expected):
    out = getattr(core, func)(gradient(core, "L", size), box, None)
    assert out.size == expected
    assert computed_size(out) == expected[0] * expected[1]


@pytest.mark.parametrize("size, factor, expected", [((3, 3), 0.5, (2, 2)), ((10, 4), 0.25, (2, 1)), ((5, 2), 3.0, (15, 6))])
def test_scale_sizes(core, size, factor, expected):
    out = core.ops_scale(gradient(core, "L", size), factor, None)
    assert out.size == expected
    assert computed_size(out) == expected[0] * expected[1]


def test_fit_crops_the_centred_window(core):
    src = gradient(core, "L", (100, 50))
    out = core.ops_fit(src, (50, 50), None, None, (0.0, 0.5))
    assert out.size == (50, 50)
    assert px(out) == px(src.crop((0, 0, 50, 50)))
    right = core.ops_fit(src, (50, 50), None, None, (1.0, 0.5))
    assert px(right) == px(src.crop((50, 0, 100, 50)))
    # A bleed trims the edges first: 10 % of 100 x 50 leaves 80 x 40 from (10, 5).
    bled = core.ops_fit(src, (40, 40), None, 0.1, (0.0, 0.0))
    assert px(bled) == px(src.crop((10, 5, 50, 45)))


# ---- pad -------------------------------------------------------------------------------

def test_pad_places_the_image_between_colour_bands(core):
    src = gradient(core, "RGB", (100, 50))
    out = core.ops_pad(src, (100, 100), None, (255, 0, 0), (0.5, 0.5))
    assert out.size == (100, 100)
    rows = px(out)
    row = 100 * 3
    red = [255, 0, 0] * 100
    assert all(rows[y * row:(y + 1) * row] == red for y in list(range(25)) + list(range(75, 100)))
    assert rows[25 * row:75 * row] == px(src)


@pytest.mark.parametrize("box, centering, left", [((6, 2), (0.5, 0.5), 2), ((8, 2), (0.5, 0.5), 4),
                                                  ((8, 2), (2.0, 0.5), 7), ((8, 2), (-1.0, 0.5), 0)])
def test_pad_offsets_round_to_even_and_clamp(core, box, centering, left):
    # A 1 x 2 image: contained 1 x 2, free width 5 or 7, half of it 2.5 -> 2, 3.5 -> 4.
    out = core.ops_pad(img(core, "L", (1, 2), [200, 201]), box, None, 9, centering)
    w = box[0]
    expected = [9] * (2 * w)
    expected[left], expected[w + left] = 200, 201
    assert px(out) == expected


@pytest.mark.parametrize("mode, data, colour, fill", [
    ("RGBA", [1, 2, 3, 255], None, [0, 0, 0, 0]),
    ("RGB", [1, 2, 3], None, [0, 0, 0]),
    ("L", [5], None, [0]),
    ("LA", [5, 255], None, [0, 0]),
    ("RGBA", [1, 2, 3, 255], "#0a141e", [10, 20, 30, 255]),
    ("LA", [5, 255], (10, 20), [10, 20]),
    ("1", [0x80], 1, [255]),          # a bilevel image holds only 0 and 255
    ("I", struct.pack("<i", 5), -7, list(struct.pack("<i", -7))),
    ("F", struct.pack("<f", 5.0), 3, list(struct.pack("<f", 3.0))),
])
def test_pad_fill_per_mode(core, mode, data, colour, fill):
    out = core.ops_pad(img(core, mode, (1, 1), data), (3, 1), NEAREST, colour, (0.0, 0.5))
    assert out.mode == mode
    n = len(fill)
    assert px(out)[n:] == fill * 2


def test_pad_of_a_palette_image_fills_with_an_index(core):
    src = img(core, "P", (1, 1), [3])
    src.putpalette(bytes(range(48)), "RGB")
    by_int = core.ops_pad(src, (2, 1), None, 7, (0.0, 0.5))
    by_tuple = core.ops_pad(src, (2, 1), None, (200, 100, 50), (0.0, 0.5))
    assert (by_int.mode, px(by_int)) == ("P", [3, 7])
    assert (by_tuple.mode, px(by_tuple)) == ("P", [3, 0])


def test_pad_keeps_sixteen_bit_grey(core):
    src = img(core, "I;16", (1, 1), struct.pack("<H", 0x1234))
    out = core.ops_pad(src, (2, 1), None, 2, (0.0, 0.5))
    assert out.mode == "I;16"
    assert out.tobytes_unpacked() == struct.pack("<HH", 0x1234, 2 * 257)


# ---- expand ----------------------------------------------------------------------------

def test_expand_frames_the_image(core):
    out = core.ops_expand(img(core, "L", (2, 2), [1, 2, 3, 4]), 1, 9)
    assert out.size == (4, 4)
    assert px(out) == [9, 9, 9, 9, 9, 1, 2, 9, 9, 3, 4, 9, 9, 9, 9, 9]
    wide = core.ops_expand(img(core, "L", (2, 2), [1, 2, 3, 4]), (1, 5, 2, 3), 0)
    assert wide.size == (12, 12)
    assert px(core.ops_expand(gradient(core, "RGB", (3, 2)), 0, 5)) == px(gradient(core, "RGB", (3, 2)))


@pytest.mark.parametrize("mode, data, fill, corner", [
    ("RGBA", [9, 9, 9, 9], (1, 2, 3), [1, 2, 3, 0]),
    ("RGB", [9, 9, 9], (1, 2, 3), [1, 2, 3]),
    ("LA", [9, 9], (10, 20), [10, 20]),
    ("RGB", [9, 9, 9], None, [0, 0, 0]),
    ("RGB", [9, 9, 9], "red", [0, 0, 0]),        # an unusable fill gives zeros
    ("I", struct.pack("<i", -5), 200, list(struct.pack("<i", 200))),
    ("F", struct.pack("<f", -5.0), 9, list(struct.pack("<f", 9.0))),
    ("I;16", struct.pack("<H", 7), 3, list(struct.pack("<H", 3 * 257))),
])
def test_expand_fill_per_mode(core, mode, data, fill, corner):
    out = core.ops_expand(img(core, mode, (1, 1), data), 1, fill)
    assert out.mode == mode and out.size == (3, 3)
    n = len(corner)
    values = px(out)
    assert values[:n] == corner and values[4 * n:5 * n] == list(data)


def test_expand_of_a_palette_image_keeps_indices(core):
    src = img(core, "P", (1, 1), [3])
    src.putpalette(bytes(range(48)), "RGB")
    out = core.ops_expand(src, 1, 5)
    assert out.mode == "P"
    assert px(out) == [5, 5, 5, 5, 3, 5, 5, 5, 5]


@pytest.mark.parametrize("make", [
    lambda core, im: core.ops_pad(im, (10 ** 5, 10 ** 5), None, 0, (0.5, 0.5)),
    lambda core, im: core.ops_expand(im, 10 ** 5, 0),
    lambda core, im: core.ops_expand(im, 2 ** 31, 0),
    lambda core, im: core.ops_expand(im, (0, 0, 2 ** 32 - 1, 0), 0),
])
def test_huge_canvases_fail_when_read(core, make):
    out = make(core, gradient(core, "RGB", (4, 2)))  # queued without error
    with pytest.raises(ValueError, match="exceeds MAX_PIXELS"):
        out.size
    with pytest.raises(ValueError, match="exceeds MAX_PIXELS"):
        out.tobytes_unpacked()


# ---- "I" and "F" are resampled as numbers --------------------------------------------

@pytest.mark.parametrize("mode", ["I", "F"])
@pytest.mark.parametrize("flt", [BILINEAR, BICUBIC, BOX])
def test_number_images_equal_the_resize_method(core, mode, flt):
    src = numbers(core, mode, (40, 30))
    same = lambda a, b: a.tobytes_unpacked() == b.tobytes_unpacked()
    assert same(core.ops_contain(src, (20, 20), flt), src.resize((20, 15), flt))
    assert same(core.ops_cover(src, (20, 20), flt), src.resize((27, 20), flt))
    assert same(core.ops_scale(src, 0.7, flt), src.resize((28, 21), flt))
    assert same(core.ops_fit(src, (20, 15), flt, None, (0.5, 0.5)), src.resize((20, 15), flt))
    padded = core.ops_pad(src, (20, 20), flt, 0, (0.5, 0.0))
    assert padded.tobytes_unpacked()[:20 * 15 * 4] == src.resize((20, 15), flt).tobytes_unpacked()
    assert padded.tobytes_unpacked()[20 * 15 * 4:] == bytes(20 * 5 * 4)


@pytest.mark.parametrize("mode", ["I", "F"])
def test_number_fit_with_a_crop_equals_crop_and_resize(core, mode):
    # A box filter at a whole scale never reaches past the window, so the region
    # resize and crop-then-resize read the same samples.
    src = numbers(core, mode, (40, 30))
    out = core.ops_fit(src, (10, 10), BOX, None, (0.0, 0.5))
    assert out.tobytes_unpacked() == src.resize((10, 10), BOX, (0, 0, 30, 30)).tobytes_unpacked()


def test_float_values_stay_numbers(core):
    src = img(core, "F", (4, 1), struct.pack("<4f", 12.5, 40.0, 57.25, 4.0))
    for out in (core.ops_contain(src, (3, 3), BILINEAR), core.ops_scale(src, 0.75, BILINEAR)):
        values = struct.unpack(f"<{3}f", out.tobytes_unpacked())
        assert all(4.0 <= v <= 57.25 for v in values), values


def test_palette_and_bilevel_images_are_never_blended(core):
    pal = img(core, "P", (4, 2), [0, 200, 0, 200, 200, 0, 200, 0])
    pal.putpalette(bytes(range(256)) * 3, "RGB")
    for out in (core.ops_scale(pal, 1.5, BICUBIC), core.ops_contain(pal, (9, 9), BICUBIC),
                core.ops_pad(pal, (9, 9), BICUBIC, 0, (0.5, 0.5))):
        assert out.mode == "P" and set(px(out)) <= {0, 200}
    bilevel = img(core, "1", (8, 2), [0xAA, 0x55])
    assert set(px(core.ops_scale(bilevel, 1.5, BICUBIC))) <= {0, 255}


# ---- argument checks, in the order they are made ----------------------------------------

def test_argument_errors_in_check_order(core):
    im = gradient(core, "L", (400, 300))
    sq = gradient(core, "L", (100, 100))
    empty_wide = img(core, "L", (0, 10), b"")
    cases = [
        (lambda: core.ops_contain(im, (0, 10), None), ValueError, "height and width must be > 0"),
        (lambda: core.ops_contain(im, (10, 0), "nope"), ZeroDivisionError, "division by zero"),
        (lambda: core.ops_contain(im, (10, 10), "bicubic"), ValueError, r"Unknown resampling filter \(bicubic\)"),
        (lambda: core.ops_contain(im, (10, 10), 9), ValueError, r"Unknown resampling filter \(9\)"),
        (lambda: core.ops_cover(empty_wide, (5, 10), None), ZeroDivisionError, "division by zero"),
        (lambda: core.ops_fit(im, (10, 10), None, None, 0.5), TypeError, "cannot unpack non-iterable float object"),
        (lambda: core.ops_fit(im, (10, 10), None, None, None), TypeError, "cannot unpack non-iterable NoneType object"),
        (lambda: core.ops_fit(im, (10, 10), None, None, (0.5,)), ValueError, r"not enough values to unpack \(expected 2, got 1\)"),
        (lambda: core.ops_fit(im, (10, 10), None, None, (0.5, 0.5, 0.5)), ValueError, r"too many values to unpack \(expected 2\)"),
        (lambda: core.ops_fit(im, (10, 0), "x", None, (0.5, 0.5)), ZeroDivisionError, "^division by zero"),
        (lambda: core.ops_fit(im, (10, 10), "bicubic", None, (0.5, 0.5)), ValueError, "Unknown resampling filter"),
        (lambda: core.ops_fit(im, (0, 10), None, None, (0.5, 0.5)), ValueError, "height and width must be > 0"),
        (lambda: core.ops_pad(im, (10, 0), "bicubic", None, None), ValueError, "Unknown resampling filter"),
        (lambda: core.ops_pad(im, (10, 0), None, None, None), ZeroDivisionError, "division by zero"),
        (lambda: core.ops_pad(im, (0, 10), None, None, None), ValueError, "height and width must be > 0"),
        (lambda: core.ops_pad(sq, (200, 100), None, None, None), TypeError, "'NoneType' object is not subscriptable"),
        (lambda: core.ops_pad(sq, (200, 100), None, None, 0.5), TypeError, "'float' object is not subscriptable"),
        (lambda: core.ops_pad(sq, (100, 200), None, None, (0.3,)), IndexError, "tuple index out of range"),
        (lambda: core.ops_pad(sq, (200, 100), None, 1.5, (0.3,)), TypeError, "color must be int or tuple"),
        (lambda: core.ops_pad(sq, (200, 100), None, (1, 2, 3), (0.3,)), TypeError, "color must be int or single-element tuple"),
        (lambda: core.ops_scale(im, float("nan"), "nope"), ValueError, "cannot convert float NaN to integer"),
        (lambda: core.ops_scale(im, 0, "nope"), ValueError, "the factor must be greater than 0"),
        (lambda: core.ops_scale(im, float("inf"), None), OverflowError, "cannot convert float infinity to integer"),
        (lambda: core.ops_scale(img(core, "L", (2, 2), [0] * 4), 1e300, None), OverflowError, "signed integer is greater than maximum"),
        (lambda: core.ops_scale(im, 2.0, "nope"), ValueError, r"Unknown resampling filter \(nope\)"),
        (lambda: core.ops_scale(img(core, "L", (4, 4), [0] * 16), 0.1, None), ValueError, "height and width must be > 0"),
        (lambda: core.ops_expand(im, -1, 0), ValueError, "border must be int or 4-tuple"),
        (lambda: core.ops_expand(im, [1, 2, 3, 4], 0), ValueError, "border must be int or 4-tuple"),
        (lambda: core.ops_expand(im, (1, 2, 3), 0), ValueError, "border must be int or 4-tuple"),
    ]
    for call, exc, message in cases:
        with pytest.raises(exc, match=message):
            call()


def test_accepted_arguments_and_what_they_store(core):
    sq = gradient(core, "L", (100, 100))
    # No padding needed: colour and centering are not looked at.
    assert core.ops_pad(sq, (200, 200), None, "no such colour", None).size == (200, 200)
    assert core.ops_pad(sq, (200, 100), None, None, (0.3,)).size == (200, 100)
    # A factor of exactly 1 copies, whatever the filter.
    assert px(core.ops_scale(sq, 1.0, "no such filter")) == px(sq)
    assert core.ops_scale(sq, 0.5, "bicubic").size == (50, 50)
    # Out-of-range centering and bleed fall back to 0.5 and 0.
    a = core.ops_fit(gradient(core, "L", (20, 10)), (5, 5), None, 0.7, (2.0, -1.0))
    b = core.ops_fit(gradient(core, "L", (20, 10)), (5, 5), None, 0.0, (0.5, 0.5))
    assert px(a) == px(b)
    assert core.ops_contain(img(core, "L", (0, 10), b""), (0, 10), None).size == (0, 10)
    with pytest.raises(TypeError):
        core.ops_contain(sq, [10, 10], None)


# ---- EXIF orientation ------------------------------------------------------------------

def ifd_entry(order, tag, typ, count, value_bytes):
    return struct.pack(order + "HHI", tag, typ, count) + value_bytes.ljust(4, b"\0")


def exif_block(order, entries, tail=b"", prefix=True, ifd0=8, next_ifd=0):
    """A TIFF-structured EXIF block: header, IFD0 at `ifd0`, its entries, the
    next-IFD word, then `tail` (sub-IFDs and out-of-line values)."""
    mark = b"II" if order == "<" else b"MM"
    head = mark + struct.pack(order + "HI", 42, ifd0)
    head = head.ljust(ifd0, b"\0")
    body = struct.pack(order + "H", len(entries)) + b"".join(entries) + struct.pack(order + "I", next_ifd)
    return (b"Exif\0\0" if prefix else b"") + head + body + tail


def short(order, v):
    return struct.pack(order + "H", v)


def long_(order, v):
    return struct.pack(order + "I", v)


def jpeg_with_exif(core, image, exif):
    out = io.BytesIO()
    image.save(out, "JPEG")
    data = out.getvalue()
    app1 = b"\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif
    return data[:2] + app1 + data[2:]


def opened(core, data):
    return core.Image.open(io.BytesIO(data))


def parse_ifd0(block):
    t = block[6:] if block.startswith(b"Exif\0\0") else block
    order = "<" if t[:2] == b"II" else ">"
    (o,) = struct.unpack(order + "I", t[4:8])
    (n,) = struct.unpack(order + "H", t[o:o + 2])
    entries = [struct.unpack(order + "HHI4s", t[o + 2 + 12 * k:o + 14 + 12 * k]) for k in range(n)]
    (nxt,) = struct.unpack(order + "I", t[o + 2 + 12 * n:o + 6 + 12 * n])
    return order, t, entries, nxt


ORIENTATIONS = {2: "FLIP_LEFT_RIGHT", 3: "ROTATE_180", 4: "FLIP_TOP_BOTTOM", 5: "TRANSPOSE",
                6: "ROTATE_270", 7: "TRANSVERSE", 8: "ROTATE_90"}


@pytest.mark.parametrize("order", ["<", ">"])
@pytest.mark.parametrize("orientation", sorted(ORIENTATIONS))
def test_exif_transpose_turns_the_pixels(core, order, orientation):
    src = gradient(core, "RGB", (40, 24))
    block = exif_block(order, [ifd_entry(order, 274, 3, 1, short(order, orientation))])
    im = opened(core, jpeg_with_exif(core, src, block))
    out = core.ops_exif_transpose(im)
    want = opened(core, jpeg_with_exif(core, src, block)).transpose(ORIENTATIONS[orientation])
    assert out.size == want.size and out.tobytes_unpacked() == want.tobytes_unpacked()
    assert im.size == (40, 24)  # the argument is unchanged
    order2, _, entries, nxt = parse_ifd0(out.getexif())
    assert (order2, entries, nxt) == (order, [], 0)  # the only entry was the orientation


@pytest.mark.parametrize("order", ["<", ">"])
def test_exif_rewrite_keeps_the_rest_of_the_block(core, order):
    # IFD0: ImageWidth (SHORT), Orientation 6, an Exif sub-IFD pointer and an
    # out-of-line ASCII value; the sub-IFD and the text lie behind IFD0.
    ifd_end = 8 + 2 + 4 * 12 + 4
    sub_at, text_at = ifd_end, ifd_end + 18
    sub = struct.pack(order + "H", 1) + ifd_entry(order, 0x9000, 7, 4, b"0231") + long_(order, 0)
    tail = sub + b"made by a test\0"
    entries = [ifd_entry(order, 256, 3, 1, short(order, 640)),
               ifd_entry(order, 274, 3, 1, short(order, 6)),
               ifd_entry(order, 0x8769, 4, 1, long_(order, sub_at)),
               ifd_entry(order, 0x010E, 2, 15, long_(order, text_at))]
    block = exif_block(order, entries, tail)
    out = core.ops_exif_transpose(opened(core, jpeg_with_exif(core, gradient(core, "L", (16, 8)), block)))
    assert out.size == (8, 16)
    new = out.getexif()
    assert len(new) == len(block)  # nothing behind the table moved
    _, t, kept, nxt = parse_ifd0(new)
    assert nxt == 0
    tags = {e[0]: e for e in kept}
    assert sorted(tags) == [256, 0x010E, 0x8769]
    assert tags[256][1:3] == (4, 1) and tags[256][3] == long_(order, 640)  # SHORT widened to LONG
    (sub_off,) = struct.unpack(order + "I", tags[0x8769][3])
    assert t[sub_off:sub_off + 18] == sub
    (text_off,) = struct.unpack(order + "I", tags[0x010E][3])
    assert t[text_off:text_off + 15] == b"made by a test\0"
    exiftool = shutil.which("exiftool")
    if exiftool is None:
        pytest.skip("exiftool is installed by scripts/setup.sh")
    jpeg = jpeg_with_exif(core, gradient(core, "L", (8, 16)), new)
    report = subprocess.run([exiftool, "-s", "-a", "-G1", "-"], input=jpeg, capture_output=True, check=True).stdout.decode()
    assert "Orientation" not in report and "Warning" not in report
    assert "ImageDescription" in report and "made by a test" in report and "ExifVersion" in report


@pytest.mark.parametrize("block", [
    b"",                                                                  # no EXIF at all
    exif_block("<", [ifd_entry("<", 274, 3, 1, short("<", 1))]),          # upright already
    exif_block("<", [ifd_entry("<", 274, 3, 1, short("<", 9))]),          # not an orientation
    exif_block("<", [ifd_entry("<", 274, 3, 1, short("<", 6))])[:-9],    # the entry is cut
    b"Exif\0\0II*\0" + struct.pack("<I", 0xFFFFFFF0) + b"\0" * 16,      # IFD0 beyond the block
    b"Exif\0\0IM*\0\x08\0\0\0" + b"\0" * 16,                             # mixed byte order mark
    b"Exif\0\0II",                                                        # truncated header
])
def test_blocks_without_a_usable_orientation_give_a_copy(core, block):
    src = gradient(core, "L", (6, 4))
    data = jpeg_with_exif(core, src, block) if block else io.BytesIO().getvalue()
    im = opened(core, data) if block else src
    out = core.ops_exif_transpose(im)
    assert out.size == (6, 4) and out.tobytes_unpacked() == im.tobytes_unpacked()
    assert core.ops_exif_transpose(im, in_place=True) is None
    assert im.size == (6, 4)


def test_truncated_table_keeps_whole_entries_and_ends_with_no_next_ifd(core):
    order = "<"
    entries = [ifd_entry(order, 274, 3, 1, short(order, 3)), ifd_entry(order, 0x010F, 2, 4, b"abc\0")]
    block = exif_block(order, entries)[:-4 - 5]  # the second entry is cut after 7 bytes
    out = core.ops_exif_transpose(opened(core, jpeg_with_exif(core, gradient(core, "L", (6, 4)), block)))
    new = out.getexif()
    assert new == block[:6 + 8] + struct.pack("<H", 0) + b"\0\0\0\0"


def test_exif_transpose_in_place_replaces_the_held_image(core):
    block = exif_block(">", [ifd_entry(">", 274, 3, 1, short(">", 8))])
    im = opened(core, jpeg_with_exif(core, gradient(core, "RGB", (10, 4)), block))
    want = opened(core, jpeg_with_exif(core, gradient(core, "RGB", (10, 4)), block)).transpose("ROTATE_90")
    assert core.ops_exif_transpose(im, in_place=True) is None
    assert im.size == (4, 10) and im.tobytes_unpacked() == want.tobytes_unpacked()
    assert parse_ifd0(im.getexif())[2] == []
    with pytest.raises(TypeError):
        core.ops_exif_transpose(im, in_place=1)


def test_exif_transpose_refuses_an_image_another_thread_holds(core):
    clash = clash_while_loading(core, lambda im: core.ops_exif_transpose(im, in_place=True))
    assert clash is not None and clash.startswith("Already mutably borrowed")
    assert core.ops_exif_transpose.__text_signature__ == "(image, in_place=False)"


# ---- EXIF orientation by the entry's type and count --------------------------------------
# Each row: the Orientation entry's name, type, count and values, ("in", struct codes,
# values) packed into its value field or ("behind", ...) stored behind the directory with
# the field holding their offset, in the block's byte order; then the orientation that a
# JPEG's EXIF block and a TIFF file's own directory give (None: no turn), in either byte
# order. convert -auto-orient shows the module's result in every case but those marked
# "split" (it also turns a JPEG by a little-endian UNDEFINED entry).

SHORT, LONG, BYTE, SBYTE, SSHORT, SLONG, UNDEFINED = 3, 4, 1, 6, 8, 9, 7
TYPED_ORIENTATIONS = [
    # (name, type, count, value, jpeg, tiff, split)
    ("SHORT 1", SHORT, 1, ("in", "H", [3]), 3, 3, False),
    ("LONG 1", LONG, 1, ("in", "I", [6]), 6, 6, False),
    ("BYTE 1", BYTE, 1, ("in", "B", [8]), 8, 8, False),
    ("SBYTE 1", SBYTE, 1, ("in", "b", [7]), 7, 7, False),
    ("SSHORT 1", SSHORT, 1, ("in", "h", [5]), 5, 5, False),
    ("SLONG 1", SLONG, 1, ("in", "i", [2]), 2, 2, False),
    ("SHORT 0", SHORT, 0, ("in", "H", [6]), None, None, False),
    ("LONG 0", LONG, 0, ("in", "H", [6]), None, None, False),
    ("BYTE 0", BYTE, 0, ("in", "H", [6]), None, None, False),
    ("SHORT 2", SHORT, 2, ("in", "HH", [6, 1]), 6, None, False),
    ("SHORT 3", SHORT, 3, ("behind", "HHH", [6, 1, 1]), 6, None, False),
    ("UNDEFINED 1", UNDEFINED, 1, ("in", "H", [6]), None, None, True),
]
TYPED_CASES = [pytest.param(row, order, container, id=f"{row[0]}-{'II' if order == '<' else 'MM'}-{container}")
               for row in TYPED_ORIENTATIONS for order in "<>" for container in ("jpeg", "tiff")]


def orientation_entry(order, typ, count, field):
    return struct.pack(order + "HHI", 274, typ, count) + field


def jpeg_with_orientation(core, image, order, typ, count, value):
    where, codes, values = value
    stored = struct.pack(order + codes, *values)
    behind_at = 8 + 2 + 12 + 4  # the one-entry directory at 8, then its next-IFD word
    field = stored.ljust(4, b"\0") if where == "in" else long_(order, behind_at)
    block = exif_block(order, [orientation_entry(order, typ, count, field)], stored if where == "behind" else b"")
    return jpeg_with_exif(core, image, block)


def tiff_with_orientation(image, order, typ, count, value):
    """An uncompressed RGB TIFF with the Orientation entry in its own IFD0."""
    where, codes, values = value
    pixels = image.tobytes_unpacked()
    b = tf.Builder(order)
    strip = b.blob(pixels)
    stored = struct.pack(order + codes, *values)
    field = stored.ljust(4, b"\0") if where == "in" else long_(order, b.blob(stored))
    w, h = image.size
    at = b.ifd(sorted(tf.rgb_page(w, h, [(strip, len(pixels))]) + [(274, 3, [1])]), first=True)
    (n,) = struct.unpack(order + "H", b.data[at:at + 2])
    slot = next(at + 2 + 12 * k for k in range(n)
                if struct.unpack(order + "H", b.data[at + 2 + 12 * k:at + 4 + 12 * k])[0] == 274)
    b.data[slot:slot + 12] = orientation_entry(order, typ, count, field)
    return b.bytes()


def magick_auto_oriented(tmp_path, data, suffix):
    """convert -auto-orient's picture of the file: its size and RGB triples."""
    path = tmp_path / f"oriented{suffix}"
    path.write_bytes(data)
    ppm = subprocess.run(["convert", str(path), "-auto-orient", "ppm:-"], capture_output=True, check=True).stdout
    _, w, h, _ = ppm.split(maxsplit=4)[:4]
    return (int(w), int(h)), pnm_rgb(ppm)


@pytest.mark.parametrize("row,order,container", TYPED_CASES)
def test_exif_orientation_read_by_type_and_count(core, tmp_path, row, order, container):
    _, typ, count, value, in_jpeg, in_tiff, split = row
    src = gradient(core, "RGB", (12, 8))
    if container == "jpeg":
        data, want_orientation = jpeg_with_orientation(core, src, order, typ, count, value), in_jpeg
    else:
        data, want_orientation = tiff_with_orientation(src, order, typ, count, value), in_tiff
    im = opened(core, data)
    out = core.ops_exif_transpose(im)
    want = im.transpose(ORIENTATIONS[want_orientation]) if want_orientation else im
    assert out.size == want.size
    assert out.tobytes_unpacked() == want.tobytes_unpacked()
    if want_orientation is None:
        assert core.ops_exif_transpose(im, in_place=True) is None and im.size == (12, 8)
    else:
        assert all(e[0] != 274 for e in parse_ifd0(out.getexif())[2])
    if shutil.which("convert") is None:
        pytest.skip("convert is installed by scripts/setup.sh")
    if split and container == "jpeg":
        return
    size, pixels = magick_auto_oriented(tmp_path, data, ".jpg" if container == "jpeg" else ".tif")
    assert size == out.size
    assert out.convert("RGB").tobytes_unpacked() == bytes(v for p in pixels for v in p)


@pytest.mark.parametrize("derive", ["loaded", "loaded copy", "converted", "cropped"])
@pytest.mark.parametrize("container", ["jpeg", "tiff"])
def test_orientations_of_several_values_keep_their_container_through_derived_images(core, derive, container):
    # The image derived from the file reads its block as a JPEG's or as a TIFF
    # file's even once it no longer knows its format (a copy forgets it): the JPEG's
    # three values behind the directory turn it, the TIFF's two in the entry do not.
    src = gradient(core, "RGB", (12, 8))
    data = (jpeg_with_orientation(core, src, ">", SHORT, 3, ("behind", "HHH", [6, 1, 1])) if container == "jpeg"
            else tiff_with_orientation(src, ">", SHORT, 2, ("in", "HH", [6, 1])))
    im = opened(core, data)
    if derive.startswith("loaded"):
        im.load()
        im = im.copy() if derive == "loaded copy" else im
    else:
        im = im.convert("L") if derive == "converted" else im.crop((0, 0, 12, 8))
    assert im.getexif()  # the derived image still carries the block
    out = core.ops_exif_transpose(im)
    want = im.transpose("ROTATE_270") if container == "jpeg" else im
    assert out.size == want.size and out.tobytes_unpacked() == want.tobytes_unpacked()


# Every field type (0 to 13) with counts 0 to 3, first value 6 and the others 1, in
# both byte orders and both containers, against the rule: an integer type with a
# count of 1 gives its value; of several values the first, in a JPEG only; nothing
# else turns. convert -auto-orient agrees but for the JPEG rows of the types it also
# reads (ASCII "6", RATIONAL and SRATIONAL 6/1, UNDEFINED byte 6).
SWEEP_CODES = {1: "B", 3: "H", 4: "I", 5: "II", 6: "b", 7: "B", 8: "h", 9: "i", 10: "ii", 11: "f", 12: "d", 13: "I"}
MAGICK_READS_IN_JPEG = {2, 5, 7, 10}


def sweep_value(typ, count):
    """Struct codes and values of the entry (type 0, which TIFF does not define: a SHORT 6)."""
    n = max(count, 1)
    if typ == 0:
        return "H", [6]
    if typ == 2:
        return f"{n}s", [b"6".ljust(n, b"\0")]
    code = SWEEP_CODES[typ]
    first, other = ([6, 1], [1, 1]) if len(code) == 2 else ([6], [1])
    return code * n, first + other * (n - 1)


def test_exif_orientation_sweep_over_types_counts_orders_and_containers(core, tmp_path):
    src = gradient(core, "RGB", (12, 8))
    magick = shutil.which("convert")
    wrong = []
    for typ, count, order, container in itertools.product(range(14), range(4), "<>", ("jpeg", "tiff")):
        codes, values = sweep_value(typ, count)
        value = ("in" if struct.calcsize(order + codes) <= 4 else "behind", codes, values)
        data = (jpeg_with_orientation(core, src, order, typ, count, value) if container == "jpeg"
                else tiff_with_orientation(src, order, typ, count, value))
        turns = typ in (1, 3, 4, 6, 8, 9) and count > 0 and (count == 1 or container == "jpeg")
        out = core.ops_exif_transpose(opened(core, data))
        case = (typ, count, order, container)
        if out.size != ((8, 12) if turns else (12, 8)):
            wrong.append(case + ("module", out.size))
        if magick and not (container == "jpeg" and typ in MAGICK_READS_IN_JPEG):
            path = tmp_path / ("sweep.jpg" if container == "jpeg" else "sweep.tif")
            path.write_bytes(data)
            shown = subprocess.run([magick, str(path), "-auto-orient", "-format", "%w %h", "info:"],
                                   capture_output=True, check=True, text=True).stdout.split()
            if tuple(map(int, shown)) != out.size:
                wrong.append(case + ("convert", shown))
    assert wrong == []
