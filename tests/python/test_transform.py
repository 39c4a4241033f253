"""The transform method of Image: filter rules, fill colours by mode, method
data checks in their order, extent coefficients and the pixels of simple maps."""

import struct

import pytest

ROTATE_FILTERS = "Use Image.Resampling.NEAREST (0), Image.Resampling.BILINEAR (2) or Image.Resampling.BICUBIC (3)"
MODES = ["1", "L", "LA", "P", "PA", "RGB", "RGBA", "RGBX", "CMYK", "YCbCr", "HSV", "I", "F", "I;16"]


def pattern(core, mode, size):
    w, h = size
    data = bytearray((i * 37 + i // 7) & 0xFF for i in range(w * h * 4 + 16))
    if mode == "F":
        data[3::4] = b"\x3f" * len(data[3::4])
    return core.Image.frombytes(mode, size, bytes(data))


def raised(fn):
    with pytest.raises(Exception) as info:
        fn()
    return type(info.value), str(info.value)


def test_filter_is_checked_first(core):
    im = pattern(core, "L", (8, 8))
    assert raised(lambda: im.transform((4, 4), 7, None, 1)) == (
        ValueError, "Image.Resampling.LANCZOS (1) cannot be used. " + ROTATE_FILTERS)
    assert raised(lambda: im.transform((4, 4), 7, None, 5)) == (
        ValueError, "Image.Resampling.HAMMING (5) cannot be used. " + ROTATE_FILTERS)
    assert raised(lambda: im.transform((4, 4), 7, None, 9)) == (
        ValueError, "Unknown resampling filter (9). " + ROTATE_FILTERS)
    # Then the fill colour, then the method.
    assert raised(lambda: im.transform((4, 4), 7, None, 0, 1, (1, 2))) == (
        TypeError, "color must be int or single-element tuple")
    assert raised(lambda: im.transform((4, 4), 7)) == (ValueError, "unknown transformation method")


def test_method_data_checks(core):
    im = pattern(core, "L", (8, 8))
    for method, data, exc, text in [
        (0, None, ValueError, "missing method data"),
        (0, (1, 2, 3, 4, 5), ValueError, "wrong number of matrix entries"),
        (0, (1, 2, 3, 4, 5, 6, 7), ValueError, "wrong number of matrix entries"),
        (1, (0, 0, 1, 1, 1), ValueError, "too many values to unpack (expected 4)"),
        (1, (0, 0, 1), ValueError, "not enough values to unpack (expected 4, got 3)"),
        (2, list(range(7)), ValueError, "wrong number of matrix entries"),
        (3, list(range(7)), IndexError, "tuple index out of range"),
        (2, "abcdefgh", ValueError, "missing method data"),
        (4, [1.5], TypeError, "cannot unpack non-iterable int object"),
        (4, "ab", ValueError, "not enough values to unpack (expected 2, got 1)"),
        (4, {"a": 1}, ValueError, "too many values to unpack (expected 2)"),
        (4, 5, TypeError, "'int' object is not iterable"),
        (4, None, ValueError, "missing method data"),
        (4, [((0, 0, 4), (0,) * 8)], IndexError, "tuple index out of range"),
        (4, [[(0, 0, 4, 4), (0,) * 8, (1,)]], ValueError, "too many values to unpack (expected 2)"),
        (4, [[(0, 0, 4, 4)]], ValueError, "not enough values to unpack (expected 2, got 1)"),
    ]:
        assert raised(lambda: im.transform((4, 4), method, data)) == (exc, text), (method, data)


def test_extent_scales_like_its_affine(core):
    im = pattern(core, "L", (20, 20))
    extent = im.transform((10, 10), 1, (0, 0, 20, 20))
    affine = im.transform((10, 10), 0, (2.0, 0, 0, 0, 2.0, 0))
    assert extent.size == (10, 10)
    assert extent.tobytes_unpacked() == affine.tobytes_unpacked()


def test_identity_and_shift_maps_copy_pixels(core):
    im = pattern(core, "RGB", (6, 4))
    src = im.tobytes_unpacked()
    assert im.transform((6, 4), 0, (1, 0, 0, 0, 1, 0)).tobytes_unpacked() == src
    # Shift right by two: the first two columns map outside and take the fill.
    shifted = im.transform((6, 4), 0, (1, 0, -2, 0, 1, 0), 0, 1, (9, 8, 7)).tobytes_unpacked()
    for y in range(4):
        row = shifted[y * 18:(y + 1) * 18]
        assert row[:6] == bytes([9, 8, 7, 9, 8, 7])
        assert row[6:] == src[y * 18:y * 18 + 12]
    # Perspective and quad with identity data copy too; extra values are ignored.
    assert im.transform((6, 4), 2, (1, 0, 0, 0, 1, 0, 0, 0, 99)).tobytes_unpacked() == src
    assert im.transform((6, 4), 3, (0, 0, 0, 4, 6, 4, 6, 0)).tobytes_unpacked() == src
    mesh = [((0, 0, 6, 4), (0, 0, 0, 4, 6, 4, 6, 0))]
    assert im.transform((6, 4), 4, mesh).tobytes_unpacked() == src


@pytest.mark.parametrize("mode", MODES)
def test_identity_transform_in_every_mode(core, mode):
    im = pattern(core, mode, (5, 4))
    out = im.transform((5, 4), 0, (1, 0, 0, 0, 1, 0))
    assert out.mode == mode
    assert out.tobytes_unpacked() == im.tobytes_unpacked()


def test_fill_colours_by_mode(core):
    def corner(mode, fill, size=(2, 1)):
        im = pattern(core, mode, (4, 4))
        # Every output pixel maps outside the source.
        return im.transform(size, 0, (1, 0, 100, 0, 1, 100), 0, 1, fill).tobytes_unpacked()

    assert corner("L", 300) == bytes([255, 255])
    assert corner("RGBA", (1, 2, 3)) == bytes([1, 2, 3, 255]) * 2
    assert corner("RGB", (1, 2, 3)) == bytes([1, 2, 3]) * 2
    assert corner("LA", (9, 200)) == bytes([9, 200]) * 2
    assert corner("F", 2.5) == struct.pack("<f", 2.5) * 2
    assert corner("I", -2) == struct.pack("<i", -2) * 2
    assert corner("I;16", 300) == struct.pack("<H", 300) * 2
    assert corner("P", 300) == bytes([255, 255])
    assert corner("RGB", "#102030") == bytes([16, 32, 48]) * 2
    assert corner("RGB", None) == bytes(6)
    for mode, fill, exc, text in [
        ("L", (1, 2), TypeError, "color must be int or single-element tuple"),
        ("L", 2.5, TypeError, "color must be int or single-element tuple"),
        ("RGB", 2.5, TypeError, "color must be int or tuple"),
        ("RGB", (1.5, 2.0, 3.0), TypeError, "'float' object cannot be interpreted as an integer"),
        ("F", (1.5, 2.0), TypeError, "must be real number, not tuple"),
        ("LA", (1, 2, 3), TypeError, "color must be int, or tuple of one or two elements"),
        ("RGB", (1, 2), TypeError, "color must be int, or tuple of one, three or four elements"),
        ("P", (10, 20, 30, 128), ValueError, "cannot add non-opaque RGBA color to RGB palette"),
        ("P", (10, 20, 300), ValueError, "bytes must be in range(0, 256)"),
        ("RGB", object(), TypeError, "color must be int or tuple"),
    ]:
        assert raised(lambda: corner(mode, fill)) == (exc, text), (mode, fill)


def test_palette_images_sample_nearest(core):
    # Bilinear or bicubic sampling would blend indices; a palette image keeps them.
    im = core.Image.frombytes("P", (2, 1), bytes([10, 200]))
    out = im.transform((4, 1), 0, (0.5, 0, 0, 0, 1, 0), 3)
    assert set(out.tobytes_unpacked()) <= {10, 200}
    grey = core.Image.frombytes("L", (2, 1), bytes([10, 200]))
    blended = grey.transform((4, 1), 0, (0.5, 0, 0, 0, 1, 0), 2).tobytes_unpacked()
    assert not set(blended) <= {10, 200}


def test_empty_mesh_is_a_blank_image(core):
    im = pattern(core, "RGB", (8, 8))
    out = im.transform((4, 4), 4, [], 0, 1, (1, 2, 3))
    assert (out.size, out.mode) == ((4, 4), "RGB")
    assert out.tobytes_unpacked() == bytes([1, 2, 3]) * 16
    la = pattern(core, "LA", (8, 8)).transform((2, 1), 4, [], 0, 1, (9, 200))
    assert la.tobytes_unpacked() == bytes([9, 200, 9, 200])


def test_argument_conversion(core):
    im = pattern(core, "L", (4, 4))
    with pytest.raises(TypeError):
        im.transform([4, 4], 0, (1, 0, 0, 0, 1, 0))
    with pytest.raises(OverflowError):
        im.transform((4, 4), 2**31, (1, 0, 0, 0, 1, 0))
    with pytest.raises(TypeError):
        im.transform((4, 4), 0, (1, 0, 0, 0, 1, 0), 0, "x")
    # None stands for the defaults of resample and fill.
    assert im.transform((4, 4), 0, (1, 0, 0, 0, 1, 0), None, None).tobytes_unpacked() == im.tobytes_unpacked()
    assert im.transform(size=(4, 4), method=0, data=(1, 0, 0, 0, 1, 0)).size == (4, 4)
