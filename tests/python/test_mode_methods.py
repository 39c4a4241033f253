"""split, getchannel, putpalette and remap_palette from Python: the bands they
give, the palette images they build, and their messages in check order."""

import io
import struct
import zlib

import pytest


def frombytes(core, mode, size, data):
    return core.Image.frombytes(mode, size, bytes(data))


def px(image):
    return list(image.tobytes_unpacked())


def palette_png(core, palette, idx, width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\x00" + bytes(idx[y * width:(y + 1) * width]) for y in range(height))
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
    data += chunk(b"PLTE", bytes(palette)) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
    return core.Image.open(io.BytesIO(data))


# ---- split ----------------------------------------------------------------------------


@pytest.mark.parametrize(
    "mode, data, bands",
    [
        ("RGBA", [1, 2, 3, 4, 5, 6, 7, 8], [[1, 5], [2, 6], [3, 7], [4, 8]]),
        ("LA", [9, 10, 11, 12], [[9, 11], [10, 12]]),
        ("L", [7, 8], [[7, 8]]),
        ("RGB", [1, 2, 3, 4, 5, 6], [[1, 4], [2, 5], [3, 6]]),
        ("CMYK", [1, 2, 3, 4, 5, 6, 7, 8], [[1, 5], [2, 6], [3, 7], [4, 8]]),
    ],
)
def test_split_gives_one_l_image_per_band(core, mode, data, bands):
    parts = frombytes(core, mode, (2, 1), data).split()
    assert [p.mode for p in parts] == ["L"] * len(bands)
    assert [px(p) for p in parts] == bands


def test_split_of_palette_and_scalar_images(core):
    p = palette_png(core, [1, 2, 3, 4, 5, 6], [0, 1, 1, 0], 2, 2)
    (only,) = p.split()
    assert only.mode == "P" and only.format is None and p.format == "PNG"
    assert px(only) == [0, 1, 1, 0] and only.getpalette_with_input("RGB")[:6] == [1, 2, 3, 4, 5, 6]
    for mode in ("I", "F"):
        im = frombytes(core, mode, (2, 1), struct.pack("<2i", 70000, -3))
        (one,) = im.split()
        assert one.mode == mode and one.tobytes_unpacked() == im.tobytes_unpacked()


def test_split_is_lazy_over_pending_operations(core):
    im = frombytes(core, "RGB", (2, 2), range(12)).convert("HSV")
    parts = im.split()
    assert len(parts) == 3
    hsv = px(im)
    assert [px(p) for p in parts] == [hsv[0::3], hsv[1::3], hsv[2::3]]


# ---- getchannel --------------------------------------------------------------------


def test_getchannel_by_index_and_name(core):
    im = frombytes(core, "RGB", (2, 1), [1, 2, 3, 4, 5, 6])
    assert px(im.getchannel(0)) == [1, 4]
    assert px(im.getchannel("B")) == [3, 6]
    assert im.getchannel("G").mode == "L"
    ycc = im.convert("YCbCr")
    assert px(ycc.getchannel("Cr")) == px(ycc)[2::3]
    p = palette_png(core, [1, 2, 3, 4, 5, 6], [0, 1], 2, 1)
    copy = p.getchannel(0)
    assert copy.mode == "P" and px(copy) == [0, 1]


def test_getchannel_messages_in_check_order(core):
    rgb = frombytes(core, "RGB", (1, 1), [1, 2, 3])
    f = frombytes(core, "F", (1, 1), struct.pack("<f", 1.5))
    p = palette_png(core, [1, 2, 3], [0], 1, 1)
    cases = [
        (rgb, 3, ValueError, "band index out of range"),
        (rgb, -1, ValueError, "band index out of range"),
        (rgb, "A", ValueError, 'The image has no channel "A"'),
        (rgb, "r", ValueError, 'The image has no channel "r"'),
        (rgb, 1.0, TypeError, "'float' object cannot be interpreted as an integer"),
        (rgb, 2**31, TypeError, "'int' object cannot be interpreted as an integer"),
        (f, 0, ValueError, "image has wrong mode"),
        (f, "F", ValueError, "image has wrong mode"),
        (f, "A", ValueError, 'The image has no channel "A"'),  # the name is looked up first
        (p, 1, ValueError, "band index out of range"),
    ]
    for image, channel, exc, message in cases:
        with pytest.raises(exc) as info:
            image.getchannel(channel)
        assert str(info.value) == message, channel


# ---- putpalette ------------------------------------------------------------------------


def test_putpalette_turns_grey_into_palette_images(core):
    lum = frombytes(core, "L", (3, 1), [0, 1, 2])
    lum.putpalette(bytes(range(9)) + b"\x63\x64")
    assert lum.mode == "P" and px(lum) == [0, 1, 2]
    assert lum.getpalette_with_input("RGB") == list(range(9))
    assert lum.palette_mode() == "RGB"
    assert px(lum.convert("RGB")) == list(range(9))

    la = frombytes(core, "LA", (2, 1), [1, 200, 0, 100])
    la.putpalette(bytes([10, 20, 30, 40, 50, 60]))
    assert la.mode == "PA" and px(la) == [1, 200, 0, 100]
    assert px(la.convert("RGBA")) == [40, 50, 60, 200, 10, 20, 30, 100]


@pytest.mark.parametrize(
    "data, rawmode, rgb, rgba",
    [
        (bytes(range(8)), "RGBA", [0, 1, 2, 4, 5, 6], [0, 1, 2, 3, 4, 5, 6, 7]),
        (bytes([9, 100, 7, 200, 5]), "LA", [9, 9, 9, 7, 7, 7], [9, 9, 9, 100, 7, 7, 7, 200]),
        (bytes(770), "RGB", [0] * 768, None),
    ],
)
def test_putpalette_raw_modes(core, data, rawmode, rgb, rgba):
    p = palette_png(core, [1, 2, 3], [0, 0], 2, 1)
    p.putpalette(data, rawmode)
    assert p.getpalette_with_input("RGB") == rgb
    if rgba is not None:
        assert p.getpalette_with_input("RGBA") == rgba
        assert p.palette_mode() == "RGBA"


def test_putpalette_messages_in_check_order(core):
    lum = frombytes(core, "L", (1, 1), [0])
    rgb = frombytes(core, "RGB", (1, 1), [0, 0, 0])
    cases = [
        (rgb, (bytes(771), "nope"), ValueError, "illegal image mode"),
        (lum, (bytes(771),), ValueError, "invalid palette size"),
        (lum, (bytes(1030), "LA"), ValueError, "invalid palette size"),
        (lum, (bytes(12), "rgb"), ValueError, "unrecognized raw mode"),
    ]
    for image, args, exc, message in cases:
        with pytest.raises(exc) as info:
            image.putpalette(*args)
        assert str(info.value) == message, args
    assert lum.mode == "L"  # nothing changed on failure
    with pytest.raises(TypeError):
        lum.putpalette("abc")
    lum.putpalette([1, 2, 3])
    assert lum.getpalette_with_input("RGB") == [1, 2, 3]


# ---- remap_palette ------------------------------------------------------------------------


def test_remap_palette(core):
    p = palette_png(core, [10, 11, 12, 20, 21, 22, 30, 31, 32], [0, 1, 2, 1], 2, 2)
    out = p.remap_palette([2, 0, 1])
    assert out.mode == "P"
    assert out.getpalette_with_input("RGB") == [30, 31, 32, 10, 11, 12, 20, 21, 22]
    assert px(out.convert("RGB")) == px(p.convert("RGB"))  # the picture is unchanged
    assert px(p) == [0, 1, 2, 1]  # the object is unchanged
    with pytest.raises(ValueError, match="^illegal image mode$"):
        frombytes(core, "RGB", (1, 1), [0, 0, 0]).remap_palette([0])
    lum = frombytes(core, "L", (2, 1), [0, 5])
    out = lum.remap_palette([5, 0], source_palette=bytes(range(18)))
    assert out.getpalette_with_input("RGB") == [15, 16, 17, 0, 1, 2]


def test_exclusive_methods_refuse_a_borrowed_object(core):
    """While save holds the image (a shared borrow), the method that changes
    the image fails at once and those that only read it run."""
    lum = frombytes(core, "L", (4, 4), range(16))
    seen = []

    class Meddler:
        def write(self, chunk):
            for call in (lambda: lum.getchannel(0), lambda: lum.putpalette(b"\x00\x00\x00"),
                         lambda: lum.remap_palette([0]), lambda: lum.convert("RGB").mode,
                         lambda: len(lum.split()), lambda: lum.quantize(4).mode):
                try:
                    seen.append(call())
                except RuntimeError as error:
                    seen.append(str(error))
            return len(chunk)

    lum.save(Meddler(), "PNG")
    assert seen[1] == "Already borrowed"
    assert seen[0].mode == "L" and seen[0].tobytes_unpacked() == bytes(range(16))
    assert seen[2].mode == "P"
    assert seen[3:6] == ["RGB", 1, "P"]
