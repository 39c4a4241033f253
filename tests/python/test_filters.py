"""Filter methods of Image: filter objects and names, validate_filter, kernel
filters, blurs, rank filters, 3D colour tables, the mode filter and the unsharp
mask, and the module function kernel_validate_coefficients."""

import io
import random
import struct
import zlib

import pytest


def _chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def palette_png(idx, width, height, palette, trns=None):
    rows = b"".join(b"\x00" + idx[y * width : (y + 1) * width] for y in range(height))
    data = b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
    data += _chunk(b"PLTE", palette)
    if trns is not None:
        data += _chunk(b"tRNS", trns)
    return io.BytesIO(data + _chunk(b"IDAT", zlib.compress(rows)) + _chunk(b"IEND", b""))


def img(core, mode, size, data):
    return core.Image.frombytes(mode, size, bytes(data))


def noise(core, mode, size, seed=1, bands=None):
    rng = random.Random(seed)
    n = size[0] * size[1] * (bands or len(mode))
    return img(core, mode, size, [rng.choice([rng.randrange(256), 7, 9, 200]) for _ in range(n)])


IDENTITY_2 = [float(v) for b in range(2) for g in range(2) for r in range(2) for v in (r, g, b)]


class Named:
    """A filter object whose `name` the filter method reads."""

    def __init__(self, name=None):
        if name is not None:
            self.name = name

    def _apply(self, image):
        return image.median_filter(3)


class MedianFilter:
    name = 5  # not a str: the type's name is used

    def _apply(self, image):
        return image


class NoApply:
    name = "MedianFilter"


class ReturnsText:
    name = "MedianFilter"

    def _apply(self, image):
        return "not an image"


def _mode_image(core, mode):
    return core.Image.new(mode, (4, 4))


# One row per failure: image mode, call, exception, message. Rows that share a
# call show the order of the checks (the binding's own tests first, then the mode,
# then the parameters).
ERRORS = [
    ("P", lambda im: im.median_filter(3), ValueError, "cannot filter palette images"),
    ("P", lambda im: im.median_filter(-1), ValueError, "bad kernel size"),
    ("P", lambda im: im.median_filter(2**32), OverflowError, "Python int too large to convert to C ssize_t"),
    ("F", lambda im: im.median_filter(4), ValueError, "bad filter size"),
    ("L", lambda im: im.max_filter(65537), ValueError, "bad filter size"),
    ("L", lambda im: im.min_filter(0), ValueError, "bad filter size"),
    ("L", lambda im: im.rank_filter(3, 9), ValueError, "bad rank value"),
    ("L", lambda im: im.rank_filter(4, 99), ValueError, "bad filter size"),
    ("P", lambda im: im.rank_filter(3, -1), ValueError, "bad rank value"),
    ("P", lambda im: im.rank_filter(-3, -1), ValueError, "bad kernel size"),
    ("L", lambda im: im.rank_filter(3, 2**32), OverflowError, "Python int too large to convert to C ssize_t"),
    ("F", lambda im: im.box_blur(-1), ValueError, "image has wrong mode"),
    ("L", lambda im: im.box_blur(-1), ValueError, "radius must be >= 0"),
    ("L", lambda im: im.box_blur((1, float("nan"))), ValueError, "radius must be >= 0"),
    ("L", lambda im: im.box_blur(float("inf")), ValueError, "radius must be >= 0"),
    ("L", lambda im: im.gaussian_blur("ab"), TypeError, "radius must be a number or a sequence of two numbers"),
    ("L", lambda im: im.box_blur((1, 2, 3)), TypeError, "argument 1 must be sequence of length 2, not 3"),
    ("PA", lambda im: im.gaussian_blur(1), ValueError, "image has wrong mode"),
    ("PA", lambda im: im.gaussian_blur((1, 2)), ValueError, "image has wrong mode"),
    ("I;16", lambda im: im.median_filter(3), ValueError, "image has wrong mode"),
    ("I;16", lambda im: im.filter_name("SMOOTH"), ValueError, "image has wrong mode"),
    ("I", lambda im: im.gaussian_blur(1), ValueError, "image has wrong mode"),
    ("I", lambda im: im.box_blur(1), ValueError, "image has wrong mode"),
    ("I", lambda im: im.unsharp_mask(2, 150, 3), ValueError, "image has wrong mode"),
    ("I", lambda im: im.mode_filter(3), ValueError, "image has wrong mode"),
    ("L", lambda im: im.kernel_filter(None, None, 0, (3, 5)), ValueError, "bad kernel size"),
    ("L", lambda im: im.kernel_filter(None, None, 0, (7, 7)), ValueError, "bad kernel size"),
    ("L", lambda im: im.kernel_filter([1] * 9, None, 0, (5, 5)), ValueError, "not enough coefficients in kernel"),
    ("L", lambda im: im.kernel_filter([1] * 10, None, 0, (3, 3)), ValueError, "not enough coefficients in kernel"),
    ("F", lambda im: im.kernel_filter([1] * 10, None, 0, (7, 7)), ValueError, "image has wrong mode"),
    ("L", lambda im: im.filter_name("blur"), NotImplementedError, "Filter 'blur' not yet implemented"),
    ("P", lambda im: im.filter_name("blur"), ValueError, "cannot filter palette images"),
    ("F", lambda im: im.filter_name("BLUR"), ValueError, "image has wrong mode"),
    ("F", lambda im: im.validate_filter("GaussianBlur"), ValueError, "image has wrong mode"),
    ("L", lambda im: im.color3dlut((1, 2, 2), [0.0] * 12, None, None), ValueError, "Size should be in [2, 65] range."),
    ("L", lambda im: im.color3dlut((2, 2, 66), [0.0], 5, None), ValueError, "Size should be in [2, 65] range."),
    ("L", lambda im: im.color3dlut((2, 2, 2), [0.0], 5, None), ValueError, "Only 3 or 4 output channels are supported"),
    ("L", lambda im: im.color3dlut((2, 2, 2), [0.0] * 23, 3, None), ValueError,
     "The table should have either channels * size**3 float items or size**3 items of channels-sized tuples "
     "with floats. Table should be: 3x2x2x2. Actual length: 23"),
    ("L", lambda im: im.color3dlut((2, 2, 2), [], 3, None), ValueError,
     "The table should have either channels * size**3 float items or size**3 items of channels-sized tuples "
     "with floats. Table should be: 3x2x2x2. Actual length: 0"),
    ("L", lambda im: im.color3dlut((2, 2, 2), IDENTITY_2, 3, None), ValueError, "image has wrong mode"),
    ("P", lambda im: im.color3dlut((2, 2, 2), IDENTITY_2, 3, None), ValueError, "cannot filter palette images"),
    ("RGB", lambda im: im.color3dlut((2, 2, 2), IDENTITY_2, 3, "LAB"), ValueError, "unrecognized image mode"),
    ("RGBA", lambda im: im.color3dlut((2, 2, 2), IDENTITY_2 * 0 + [0.0] * 32, 4, "RGB"), ValueError,
     "image has wrong mode"),
    ("L", lambda im: im.filter(NoApply), TypeError, "filter argument should be ImageFilter.Filter instance or class"),
    ("F", lambda im: im.filter(Named("Smooth")), ValueError, "image has wrong mode"),
    ("F", lambda im: im.filter(Named()), ValueError, "image has wrong mode"),
    ("L", lambda im: im.mode_filter(2**32), OverflowError, "Python int too large to convert to C ssize_t"),
    ("F", lambda im: im.mode_filter(3), ValueError, "image has wrong mode"),
    ("P", lambda im: im.unsharp_mask(2, 150, 3), ValueError, "cannot filter palette images"),
    ("F", lambda im: im.unsharp_mask(2, 150, 3), ValueError, "image has wrong mode"),
]


@pytest.mark.parametrize("mode, call, exc, message", ERRORS)
def test_messages_in_check_order(core, mode, call, exc, message):
    im = _mode_image(core, mode)
    with pytest.raises(exc) as info:
        call(im)
    assert str(info.value) == message
    assert im.mode == mode  # the object is unchanged


def test_conversion_failures_name_the_argument(core):
    im = _mode_image(core, "L")
    with pytest.raises(TypeError):
        im.kernel_filter(None, None, None, (3, 3))  # offset may not be None
    with pytest.raises(TypeError):
        im.kernel_filter(None, None, 0, [3, 3])  # a list is not a tuple
    with pytest.raises(TypeError):
        im.kernel_filter("abc", None, 0, (3, 3))


def test_empty_images_fail_when_computed(core):
    empty = core.Image.new("L", (0, 3))
    for call in (lambda i: i.mode_filter(3), lambda i: i.unsharp_mask(2, 150, 3),
                 lambda i: i.median_filter(3).tobytes_unpacked(), lambda i: i.filter_name("SMOOTH").tobytes_unpacked()):
        with pytest.raises(ValueError, match="image dimensions cannot be zero: 0×3"):
            call(empty)
    # Blurs of an empty image are copies.
    assert empty.gaussian_blur(2).size == (0, 3)


def test_accepted_arguments_queue_lazily(core):
    im = noise(core, "L", (6, 5))
    for out in (im.median_filter(None), im.median_filter(65535), im.rank_filter(3, 8), im.rank_filter(None, None),
                im.max_filter(1), im.gaussian_blur(), im.gaussian_blur((0, 3)), im.box_blur(2.5), im.box_blur((2, 3)),
                im.kernel_filter(None, None, 0, (3, 3))):
        assert out.size == (6, 5) and out.mode == "L"
    assert core.kernel_validate_coefficients(None, (99, 99)) is None
    assert core.kernel_validate_coefficients([1] * 6, (2, 3)) is None
    with pytest.raises(ValueError, match="^not enough coefficients in kernel$"):
        core.kernel_validate_coefficients([1] * 5, (2, 3))
    assert _mode_image(core, "F").validate_filter("RankFilter") is None
    assert _mode_image(core, "P").validate_filter("Mode") is None


def test_builtin_kernels_and_user_kernels(core):
    im = img(core, "L", (3, 3), [10] * 4 + [100] + [10] * 4)
    assert list(im.filter_name("SMOOTH").tobytes_unpacked()) == [10] * 4 + [45] + [10] * 4
    grey = img(core, "L", (5, 5), [77] * 25)
    emboss = list(grey.filter_name("EMBOSS").tobytes_unpacked())
    assert emboss[12] == 128 and emboss[0] == 77
    assert list(grey.filter_name("CONTOUR").tobytes_unpacked())[12] == 255
    # No kernel and no scale: nine ones over their sum, the mean rounded down + 0.5.
    rng = random.Random(3)
    data = [rng.randrange(256) for _ in range(5 * 4)]
    mean = img(core, "L", (5, 4), data).kernel_filter(None, None, 0, (3, 3)).tobytes_unpacked()
    for y in range(1, 3):
        for x in range(1, 4):
            s = sum(data[(y + j) * 5 + x + i] for j in (-1, 0, 1) for i in (-1, 0, 1))
            assert abs(mean[y * 5 + x] - int(s / 9 + 0.5)) <= 1
    # A user kernel equal to SMOOTH gives the built-in's bytes; the source is unchanged.
    noisy = noise(core, "RGBA", (9, 7))
    before = noisy.tobytes_unpacked()
    assert noisy.kernel_filter([1, 1, 1, 1, 5, 1, 1, 1, 1], 13, 0, (3, 3)).tobytes_unpacked() == \
        noisy.filter_name("SMOOTH").tobytes_unpacked()
    assert noisy.tobytes_unpacked() == before


def test_i_image_convolution_clips(core):
    values = [0, 0, 0, 0, 2_000_000_000, 0, 0, 0, 0]
    im = img(core, "I", (3, 3), b"".join(struct.pack("<i", v) for v in values))
    out = im.kernel_filter([0, 0, 0, 0, 1, 0, 0, 0, 0], 1, 1e9, (3, 3))
    assert out.mode == "I"
    assert struct.unpack("<9i", out.tobytes_unpacked())[4] == 2147483647
    low = im.kernel_filter([0, 0, 0, 0, 1, 0, 0, 0, 0], 1, -3e9, (3, 3))
    assert struct.unpack("<9i", low.tobytes_unpacked())[4] == 0


def test_blurs(core):
    row = img(core, "L", (3, 1), [10, 20, 30])
    assert list(row.box_blur((0.5, 0.5)).tobytes_unpacked()) == [13, 20, 28]
    im = noise(core, "RGB", (23, 19))
    assert im.gaussian_blur(2).tobytes_unpacked() == im.gaussian_blur(-2).tobytes_unpacked()
    assert im.gaussian_blur(0).tobytes_unpacked() == im.tobytes_unpacked()
    assert im.box_blur(0).tobytes_unpacked() == im.tobytes_unpacked()
    # Different radii: three box passes of each radius's Gaussian box (1.375 for 2).
    assert im.gaussian_blur((2, 2.0000001)).tobytes_unpacked() == im.gaussian_blur(2).tobytes_unpacked()
    assert im.gaussian_blur((0, 3)).tobytes_unpacked() != im.gaussian_blur(3).tobytes_unpacked()
    # Absurd radii finish with values of the image's own range.
    for out in (im.gaussian_blur(float("nan")), im.box_blur(4e9), im.box_blur((4e9, 1))):
        assert len(out.tobytes_unpacked()) == 23 * 19 * 3
    # A "PA" image is blurred in its palette's colours and says so: RGBA, 4 bytes a pixel.
    blurred_pa = img(core, "PA", (2, 2), [1, 2] * 4).box_blur(1)
    assert blurred_pa.mode == "RGBA"
    assert len(blurred_pa.tobytes_unpacked()) == 2 * 2 * 4


def test_rank_filters(core):
    field = [0] * 49
    field[3 * 7 + 3] = 255
    square = list(img(core, "L", (7, 7), field).max_filter(3).tobytes_unpacked())
    assert square == [255 if 2 <= x <= 4 and 2 <= y <= 4 else 0 for y in range(7) for x in range(7)]
    f = img(core, "F", (3, 3), b"".join(struct.pack("<f", v) for v in [1.5, -2, 7, 0, 0, 0, 0, 0, 0]))
    out = f.median_filter(3)
    assert out.mode == "F"
    assert struct.unpack("<9f", out.tobytes_unpacked())[4] == 0.0
    i = img(core, "I", (3, 1), b"".join(struct.pack("<i", v) for v in [-5, 70000, 3]))
    assert struct.unpack("<3i", i.max_filter(3).tobytes_unpacked()) == (70000,) * 3
    assert struct.unpack("<3i", i.min_filter(3).tobytes_unpacked()) == (-5, -5, 3)
    im = noise(core, "RGBA", (8, 6))
    assert im.median_filter(1).tobytes_unpacked() == im.tobytes_unpacked()
    assert im.rank_filter(3, 8).tobytes_unpacked() == im.max_filter(3).tobytes_unpacked()
    assert im.rank_filter(3, 0).tobytes_unpacked() == im.min_filter(3).tobytes_unpacked()


def test_color3dlut(core):
    rgb = img(core, "RGB", (2, 1), [0, 0, 0, 255, 255, 255])
    assert list(rgb.color3dlut((2, 2, 2), IDENTITY_2, 3, None).tobytes_unpacked()) == [0, 0, 0, 255, 255, 255]
    to_rgba = rgb.color3dlut((2, 2, 2), IDENTITY_2, 3, "RGBA")
    assert to_rgba.mode == "RGBA" and list(to_rgba.tobytes_unpacked())[3::4] == [255, 255]
    rgba = img(core, "RGBA", (1, 1), [255, 255, 255, 40])
    assert list(rgba.color3dlut((2, 2, 2), IDENTITY_2, None, None).tobytes_unpacked()) == [255, 255, 255, 40]
    four = [v for i in range(8) for v in IDENTITY_2[3 * i : 3 * i + 3] + [0.5]]
    assert list(rgba.color3dlut((2, 2, 2), four, 4, None).tobytes_unpacked())[3] == 128
    cmyk = img(core, "CMYK", (1, 1), [255, 255, 255, 77])
    out = cmyk.color3dlut((2, 2, 2), IDENTITY_2, 3, None)
    assert out.mode == "CMYK" and list(out.tobytes_unpacked()) == [255, 255, 255, 77]
    # The table is read once at call time; negative entries give 0.
    neg = [-v for v in IDENTITY_2]
    assert list(rgb.color3dlut((2, 2, 2), neg, 3, None).tobytes_unpacked()) == [0] * 6


def mode_reference(data, w, h, b, size):
    m = size // 2 if size > 0 else 0
    out = list(data)
    for y in range(h):
        for x in range(w):
            for c in range(b):
                counts = [0] * 256
                for yy in range(max(0, y - m), min(h, y + m + 1)):
                    for xx in range(max(0, x - m), min(w, x + m + 1)):
                        counts[data[(yy * w + xx) * b + c]] += 1
                best = max(range(256), key=lambda v: (counts[v], -v))
                if counts[best] > 2:
                    out[(y * w + x) * b + c] = best
    return bytes(out)


def test_mode_filter(core):
    ties = img(core, "L", (3, 3), [7, 9, 7, 9, 1, 9, 7, 5, 3])
    assert ties.mode_filter(3).tobytes_unpacked()[4] == 7  # 7 and 9 three times each: the smaller wins
    twice = img(core, "L", (3, 3), [7, 2, 7, 3, 1, 4, 5, 6, 8])
    assert twice.mode_filter(3).tobytes_unpacked()[4] == 1  # no value more than twice: kept
    corner = img(core, "L", (3, 3), [1, 6, 9, 6, 6, 9, 9, 9, 9])
    assert corner.mode_filter(3).tobytes_unpacked()[0] == 6  # three of its four pixels
    assert img(core, "L", (1, 1), [5]).mode_filter(3).tobytes_unpacked() == b"\x05"
    for mode, b in (("L", 1), ("RGB", 3), ("LA", 2)):
        im = noise(core, mode, (7, 6), seed=b)
        data = im.tobytes_unpacked()
        for size in (0, 1, -5, 3, 4):
            out = im.mode_filter(size)
            assert out.mode == mode
            assert out.tobytes_unpacked() == mode_reference(data, 7, 6, b, size), (mode, size)
    one = img(core, "1", (4, 4), [0xF0] * 4).mode_filter(3)
    assert one.mode == "1"


def test_mode_filter_keeps_the_palette(core):
    palette = bytes(range(30))
    p = core.Image.open(palette_png(bytes([1, 2, 1, 1, 3, 1, 1, 1, 4]), 3, 3, palette, trns=bytes([0, 128])))
    out = p.mode_filter(3)
    assert out.mode == "P"
    assert out.getpalette_with_input("RGB") == p.getpalette_with_input("RGB")
    assert out.getpalette_with_input()[3:8:4] == [0, 128]  # the palette alpha is carried
    assert list(out.tobytes_unpacked()) == [1] * 8 + [4]  # the corner sees 1 only twice
    # A "PA" image with no stored palette keeps its mode and its (index, alpha) pairs.
    pa = img(core, "PA", (2, 2), [1, 2] * 4).mode_filter(3)
    assert pa.mode == "PA" and list(pa.tobytes_unpacked()) == [1, 2] * 4


def test_unsharp_mask(core):
    im = noise(core, "RGB", (17, 13), seed=9)
    s = im.tobytes_unpacked()
    for radius, percent, threshold in ((2.0, 150, 3), (1.0, 300, 0), (3.5, -80, 10), (2.0, 2**31 - 1, 0)):
        g = im.gaussian_blur(radius).tobytes_unpacked()
        want = []
        for sv, gv in zip(s, g):
            d = sv - gv
            if abs(d) > threshold:
                prod = (d * percent + 2**31) % 2**32 - 2**31  # 32-bit wrapping
                q = abs(prod) // 100 * (1 if prod >= 0 else -1)
                want.append(min(255, max(0, sv + q)))
            else:
                want.append(sv)
        assert im.unsharp_mask(radius, percent, threshold).tobytes_unpacked() == bytes(want)
    assert im.unsharp_mask(2, 150, 255).tobytes_unpacked() == s
    assert im.unsharp_mask(2, 0, 0).tobytes_unpacked() == s
    assert im.unsharp_mask(None, None, None).tobytes_unpacked() == im.unsharp_mask(2.0, 150, 3).tobytes_unpacked()
    # 100 beside a blurred 90: 100 + 10 * 150 / 100 = 115. A two-pixel image blurred
    # by radius 0 is itself, so build the blurred value by hand through a 1-row image.
    row = img(core, "L", (2, 1), [100, 80])
    blurred = row.gaussian_blur(2).tobytes_unpacked()
    expected = min(255, 100 + (100 - blurred[0]) * 150 // 100)
    assert row.unsharp_mask(2, 150, 3).tobytes_unpacked()[0] == expected
    assert img(core, "CMYK", (2, 2), [5] * 16).unsharp_mask(2, 150, 3).mode == "RGBA"
    assert img(core, "1", (8, 1), [0xAA]).unsharp_mask(2, 150, 3).mode == "L"


def test_filter_objects(core):
    f_image = img(core, "F", (3, 3), b"".join(struct.pack("<f", v) for v in range(9)))
    # A class is instantiated; its `name` decides the validation.
    out = f_image.filter(Named("MedianFilter"))
    assert out.mode == "F"
    assert out.tobytes_unpacked() == f_image.median_filter(3).tobytes_unpacked()
    # A name that is not a str: the type's name ("MedianFilter") is used.
    assert f_image.filter(MedianFilter).tobytes_unpacked() == f_image.tobytes_unpacked()
    with pytest.raises(TypeError):
        f_image.filter(ReturnsText())
