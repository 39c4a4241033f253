"""Geometry methods of Image: resize, crop, rotate, transpose, thumbnail and
reduce. Argument classification and messages in their order, lazily predicted
sizes, and pixels checked against plain-Python references."""

import math

import pytest

MODES = ["1", "L", "LA", "P", "PA", "RGB", "RGBA", "RGBX", "RGBa", "CMYK", "YCbCr", "HSV", "I", "F", "I;16"]
ALL_FILTERS = (
    "Use Image.Resampling.NEAREST (0), Image.Resampling.LANCZOS (1), Image.Resampling.BILINEAR (2), "
    "Image.Resampling.BICUBIC (3), Image.Resampling.BOX (4) or Image.Resampling.HAMMING (5)"
)
ROTATE_FILTERS = "Use Image.Resampling.NEAREST (0), Image.Resampling.BILINEAR (2) or Image.Resampling.BICUBIC (3)"


def pattern(core, mode, size):
    """An image whose pixels differ from each other ("F" values stay finite)."""
    w, h = size
    data = bytearray((i * 37 + i // 7) & 0xFF for i in range(w * h * 4 + 16))
    if mode == "F":
        data[3::4] = b"\x3f" * len(data[3::4])
    return core.Image.frombytes(mode, size, bytes(data))


def pixel_rows(image):
    """The unpacked bytes as rows of pixel byte-strings."""
    w, h = image.size
    data = image.tobytes_unpacked()
    bpp = len(data) // (w * h) if w * h else 0
    return [[data[(y * w + x) * bpp:(y * w + x + 1) * bpp] for x in range(w)] for y in range(h)], bpp


# ---- resize -----------------------------------------------------------------


def test_resize_checks_filter_then_size_then_box(core):
    im = pattern(core, "L", (10, 10))
    with pytest.raises(ValueError) as info:
        im.resize((0, 10), 99)
    assert str(info.value) == "Unknown resampling filter (99). " + ALL_FILTERS
    for bad, exc, text in [
        ((-1, 5), ValueError, "height and width must be > 0"),
        ((4294967296, 1), OverflowError, "signed integer is greater than maximum"),
    ]:
        with pytest.raises(exc) as info:
            im.resize(bad)
        assert str(info.value) == text
    with pytest.raises(ValueError) as info:
        im.resize((10, 10), None, (6, 5, 5, 9))
    assert str(info.value) == "box can't be empty"
    assert im.resize((10, 10), None, (5, 5, 5, 9)).size == (10, 10)
    with pytest.raises(ValueError) as info:
        im.resize((10, 10), "Bilinear")
    assert str(info.value) == "Unknown resampling filter (Bilinear). " + ALL_FILTERS
    # A list is not a size; the failure names the argument.
    with pytest.raises(TypeError) as info:
        im.resize([10, 10])
    assert "size" in "".join(getattr(info.value, "__notes__", [])) + str(info.value)


def test_resize_is_lazy_and_names_are_accepted(core):
    im = pattern(core, "RGB", (40, 30))
    for resample in (None, 0, 1, 2, 3, 4, 5, "lanczos", "BOX", True):
        out = im.resize((7, 9), resample)
        assert (out.size, out.mode) == ((7, 9), "RGB")
        assert len(out.tobytes_unpacked()) == 7 * 9 * 3
    assert im.size == (40, 30)


def test_resize_nearest_of_a_palette_image_copies_indices(core):
    # Palette indices are never blended: a 2x enlargement repeats each index.
    im = core.Image.frombytes("P", (3, 1), bytes([5, 9, 200]))
    big = im.resize((6, 1), 1)
    assert big.mode == "P"
    assert big.tobytes_unpacked() == bytes([5, 5, 9, 9, 200, 200])


# ---- crop -------------------------------------------------------------------


def test_crop_rounds_and_checks_order(core):
    im = pattern(core, "L", (10, 10))
    rows, _ = pixel_rows(im)
    out = im.crop((2.5, 0, 3.5, 1))
    assert out.size == (2, 1)
    assert out.tobytes_unpacked() == rows[0][2] + rows[0][3]
    for box, exc, text in [
        ((3, 0, 1, 1), ValueError, "Coordinate 'right' is less than 'left'"),
        ((0, 3, 1, 1), ValueError, "Coordinate 'lower' is less than 'upper'"),
        ((float("nan"), 0, 1, 1), ValueError, "cannot convert float NaN to integer"),
        ((0, 0, float("inf"), 1), OverflowError, "cannot convert float infinity to integer"),
        ((0, 0, 1e19, 1), OverflowError, "Python int too large to convert to C long"),
        ((0, 0, 20000, 20000), core.DecompressionBombError,
         "Image size (400000000 pixels) exceeds limit of 178956970 pixels, could be decompression bomb DOS attack."),
    ]:
        with pytest.raises(exc) as info:
            im.crop(box)
        assert str(info.value) == text
    assert im.crop((0, 0, 13377, 13377)).size == (13377, 13377)
    copy = im.crop(None)
    assert copy.size == im.size and copy.tobytes_unpacked() == im.tobytes_unpacked()


@pytest.mark.parametrize("mode", MODES)
def test_crop_across_the_edge_places_the_part_on_a_blank_canvas(core, mode):
    im = pattern(core, mode, (6, 5))
    rows, bpp = pixel_rows(im)
    out = im.crop((-2, 3, 4, 8))
    assert (out.size, out.mode) == ((6, 5), mode)
    got, _ = pixel_rows(out)
    blank = bytes(bpp)
    for y in range(5):
        for x in range(6):
            sx, sy = x - 2, y + 3
            want = rows[sy][sx] if 0 <= sx < 6 and 0 <= sy < 5 else blank
            assert got[y][x] == want, (mode, x, y)


# ---- transpose and quarter turns ------------------------------------------------

# For output pixel (x, y) of a W x H source: the source pixel it copies.
TRANSPOSE_REF = {
    0: lambda w, h, x, y: (w - 1 - x, y),
    1: lambda w, h, x, y: (x, h - 1 - y),
    2: lambda w, h, x, y: (w - 1 - y, x),
    3: lambda w, h, x, y: (w - 1 - x, h - 1 - y),
    4: lambda w, h, x, y: (y, h - 1 - x),
    5: lambda w, h, x, y: (y, x),
    6: lambda w, h, x, y: (w - 1 - y, h - 1 - x),
}


@pytest.mark.parametrize("mode", MODES)
def test_transpose_moves_whole_pixels_in_every_mode(core, mode):
    im = pattern(core, mode, (5, 3))
    rows, _ = pixel_rows(im)
    for method, ref in TRANSPOSE_REF.items():
        out = im.transpose(method)
        swapped = method in (2, 4, 5, 6)
        assert out.size == ((3, 5) if swapped else (5, 3))
        assert out.mode == mode
        got, _ = pixel_rows(out)
        ow, oh = out.size
        for y in range(oh):
            for x in range(ow):
                sx, sy = ref(5, 3, x, y)
                assert got[y][x] == rows[sy][sx], (mode, method, x, y)


@pytest.mark.parametrize("mode", MODES)
def test_quarter_turns_equal_the_transposes(core, mode):
    im = pattern(core, mode, (4, 4))
    assert im.rotate(90, 0).tobytes_unpacked() == im.transpose(2).tobytes_unpacked()
    assert im.rotate(-90, "NEAREST").tobytes_unpacked() == im.transpose(4).tobytes_unpacked()
    assert im.rotate(180, 0, True).tobytes_unpacked() == im.transpose(3).tobytes_unpacked()


@pytest.mark.parametrize("mode,size,fill", [
    ("L", (140, 300), 7),
    ("RGB", (300, 140), (1, 2, 3)),
    ("RGBA", (131, 131), (1, 2, 3, 4)),
    # Rows over 64 KiB.
    ("RGBA", (16400, 5), (9, 8, 7, 6)),
])
@pytest.mark.parametrize("angle,method", [(90, 2), (270, 4)])
def test_quarter_turn_keeping_the_size_is_the_centred_transpose(core, mode, size, fill, angle, method):
    """Across many bands and strips: the turned image (the transpose) centred on
    the fill, its offset rounded as the turn's centre rounds."""
    w, h = size
    im = pattern(core, mode, size)
    turned = im.transpose(method)
    got = im.rotate(angle, 0, False, fillcolor=fill).tobytes_unpacked()
    t = turned.tobytes_unpacked()
    p = len(mode)
    fill_px = bytes(fill) if isinstance(fill, tuple) else bytes([fill])
    if angle == 90:
        ox, oy = math.floor((w - h) / 2), math.ceil((h - w) / 2)
    else:
        ox, oy = math.ceil((w - h) / 2), math.floor((h - w) / 2)
    want = bytearray(fill_px * (w * h))
    for y in range(max(oy, 0), min(oy + w, h)):
        x0, x1 = max(ox, 0), min(ox + h, w)
        if x0 < x1:
            start = ((y - oy) * h + (x0 - ox)) * p
            want[(y * w + x0) * p:(y * w + x1) * p] = t[start:start + (x1 - x0) * p]
    assert got == bytes(want)


def test_transpose_arguments(core):
    im = pattern(core, "L", (4, 2))
    assert im.transpose(True).tobytes_unpacked() == im.transpose("FLIP_TOP_BOTTOM").tobytes_unpacked()
    for method, exc, text in [
        (7, ValueError, "No such transpose operation"),
        (-1, ValueError, "No such transpose operation"),
        (2.0, TypeError, "'float' object cannot be interpreted as an integer"),
        ("rotate_90", ValueError, "Unknown transpose method: rotate_90. Use FLIP_LEFT_RIGHT, FLIP_TOP_BOTTOM, "
                                  "ROTATE_90, ROTATE_180, ROTATE_270, TRANSPOSE, or TRANSVERSE."),
    ]:
        with pytest.raises(exc) as info:
            im.transpose(method)
        assert str(info.value) == text


# ---- rotate -------------------------------------------------------------------


def test_rotate_expand_predicts_the_size(core):
    im = pattern(core, "L", (100, 100))
    out = im.rotate(45, 2, True)
    assert out.size == (142, 142)
    assert len(out.tobytes_unpacked()) == 142 * 142
    assert im.rotate(45, 2).size == (100, 100)
    assert pattern(core, "RGB", (30, 10)).rotate(90, 0, 1).size == (10, 30)


def test_rotate_filter_rules(core):
    im = pattern(core, "L", (8, 8))
    for kwargs, text in [
        (dict(angle=90), "Unknown resampling filter (None). " + ROTATE_FILTERS),
        (dict(angle=30, resample=1), "Image.Resampling.LANCZOS (1) cannot be used. " + ROTATE_FILTERS),
        (dict(angle=30, resample=4), "Image.Resampling.BOX (4) cannot be used. " + ROTATE_FILTERS),
        (dict(angle=30, resample=9), "Unknown resampling filter (9). " + ROTATE_FILTERS),
        (dict(angle=30, resample="Bicubic"), "Unknown resampling filter (Bicubic). " + ROTATE_FILTERS),
        (dict(angle=30, resample=2.5), "Unknown resampling filter (2.5). " + ROTATE_FILTERS),
        (dict(angle=float("inf"), resample=0, expand=True), "cannot convert float NaN to integer"),
        (dict(angle=float("nan"), resample=1, expand=1), "cannot convert float NaN to integer"),
    ]:
        with pytest.raises(ValueError) as info:
            im.rotate(**kwargs)
        assert str(info.value) == text
    # No filter check without a turn.
    assert im.rotate(360).tobytes_unpacked() == im.tobytes_unpacked()
    assert im.rotate(0, 1).tobytes_unpacked() == im.tobytes_unpacked()
    assert im.rotate(720, 1).size == (8, 8)
    assert im.rotate(float("inf"), 0).size == (8, 8)


def test_rotate_centre_translate_and_fill(core):
    im = pattern(core, "RGB", (8, 8))
    for kwargs, exc, text in [
        (dict(center=(1,)), IndexError, "tuple index out of range"),
        (dict(center=5), TypeError, "'int' object is not subscriptable"),
        (dict(translate=(5,)), IndexError, "tuple index out of range"),
        (dict(translate="ab"), TypeError, "'str' object is not subscriptable"),
        (dict(fillcolor=(1, 2)), TypeError, "color must be int, or tuple of one, three or four elements"),
        (dict(fillcolor=2.5), TypeError, "color must be int or tuple"),
        (dict(fillcolor="nocolor"), ValueError, "unknown color specifier: 'nocolor'"),
    ]:
        with pytest.raises(exc) as info:
            im.rotate(30, 0, **kwargs)
        assert str(info.value) == text
    for ignored in (0, [], False):
        assert im.rotate(30, 0, center=ignored).tobytes_unpacked() == im.rotate(30, 0).tobytes_unpacked()
    assert im.rotate(30, 0, center=(1, 2, 3)).tobytes_unpacked() == im.rotate(30, 0, center=(1, 2)).tobytes_unpacked()
    # A fill colour shows in the corners a turn uncovers.
    red = im.rotate(45, 0, fillcolor=(255, 0, 0)).tobytes_unpacked()
    assert red[:3] == b"\xff\x00\x00"
    assert im.rotate(45, 0, fillcolor="#00ff00").tobytes_unpacked()[:3] == b"\x00\xff\x00"
    assert im.rotate(45, 0).tobytes_unpacked()[:3] == b"\x00\x00\x00"


# ---- thumbnail ------------------------------------------------------------------


@pytest.mark.parametrize(
    "size, request_, result",
    [((200, 100), (50, 50), (50, 25)), ((100, 33), (50, 50), (50, 17)), ((99, 100), (50, 50), (49, 50)),
     ((640, 480), (100, 100), (100, 75)), ((20, 10), (10, -5), (10, 5)), ((100, 50), (200, 200), (100, 50))],
)
def test_thumbnail_sizes(core, size, request_, result):
    im = pattern(core, "RGB", size)
    assert im.thumbnail(request_) is None
    assert im.size == result
    assert len(im.tobytes_unpacked()) == result[0] * result[1] * 3


def test_thumbnail_refusals_leave_the_image(core):
    im = pattern(core, "L", (20, 20))
    for request_, resample, exc, text in [
        ((0, 10), None, ZeroDivisionError, "division by zero"),
        ((-5, 10), None, ValueError, "scale must be > 0"),
        ((10, 10), 9, ValueError, "Unknown resampling filter (9). " + ALL_FILTERS),
    ]:
        with pytest.raises(exc) as info:
            im.thumbnail(request_, resample)
        assert str(info.value) == text
        assert im.size == (20, 20)


# ---- reduce ---------------------------------------------------------------------


def test_reduce_arguments_in_their_order(core):
    im = pattern(core, "L", (9, 7))
    p = pattern(core, "P", (9, 7))
    for image, factor, box, exc, text in [
        (im, 2.0, None, TypeError, "'float' object cannot be interpreted as an integer"),
        (im, (2.0, 1), None, TypeError, "'float' object cannot be interpreted as an integer"),
        (im, [2], None, TypeError, "argument 1 must be sequence of length 2, not 1"),
        (im, 0, None, ValueError, "scale must be > 0"),
        (p, 2, None, ValueError, "image has wrong mode"),
        (p, 0, None, ValueError, "image has wrong mode"),
        (p, 1, (0, 0, 1, 1), ValueError, "image has wrong mode"),
        (im, 2, (0, 0, 10), TypeError, "argument 2 must be sequence of length 4, not 3"),
        (im, 2, "abcd", TypeError, "argument 2 must be 4-item sequence, not str"),
        (im, 2, (0, 0, 2147483648, 1), OverflowError, "signed integer is greater than maximum"),
        (im, 2, (0, 0, -2147483649, 1), OverflowError, "signed integer is less than minimum"),
        (im, 2, (5, 0, 4, 1), ValueError, "box can't be empty"),
    ]:
        with pytest.raises(exc) as info:
            image.reduce(factor, box)
        assert str(info.value) == text, (factor, box)
    assert p.reduce(1, None).size == (9, 7)
    assert p.reduce((1, 1), None).size == (9, 7)


def test_reduce_averages_boxes(core):
    im = core.Image.frombytes("L", (4, 2), bytes([0, 10, 20, 30, 40, 50, 60, 70]))
    out = im.reduce((2, 2), None)
    assert out.size == (2, 1)
    assert out.tobytes_unpacked() == bytes([25, 45])
    part = im.reduce(2, (1, 0, 3, 2))
    assert part.size == (1, 1)
    assert part.tobytes_unpacked() == bytes([35])
    assert pattern(core, "RGB", (9, 7)).reduce((2, 3), None).size == (5, 3)


def test_rotate_expand_argument_kinds(core):
    im = pattern(core, "L", (20, 10))
    turned = (10, 20)
    for expand, grows in [(None, False), (False, False), (True, True), (0, False), (7, True), ("", False),
                          ("x", True), ([], False), ([0], True)]:
        assert im.rotate(90, 0, expand).size == (turned if grows else (20, 10)), expand


def test_rotate_of_a_palette_image_never_blends_indices(core):
    im = core.Image.frombytes("P", (4, 4), bytes([3, 250] * 8))
    out = im.rotate(30, 3, False, fillcolor=0)
    assert out.mode == "P"
    assert set(out.tobytes_unpacked()) <= {0, 3, 250}
    grey = core.Image.frombytes("L", (4, 4), bytes([3, 250] * 8)).rotate(30, 3).tobytes_unpacked()
    assert not set(grey) <= {0, 3, 250}
