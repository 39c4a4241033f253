"""Mode conversion from Python: the routing of convert between every pair of
modes, matrices, the "I;16" family, bilevel and palette targets with and
without Floyd-Steinberg diffusion, and the messages of the method and the
front end in their check order."""

import io
import math
import random
import struct
import zlib

import pytest

import quantize_models as qm

MODES = ["1", "L", "LA", "RGB", "RGBA", "CMYK", "YCbCr", "HSV", "I", "F", "P", "PA", "I;16"]
TARGETS = ["1", "L", "LA", "RGB", "RGBA", "CMYK", "YCbCr", "HSV", "I", "F", "P", "PA", "I;16", "I;16L", "I;16B", "I;16N"]


def rgb(core, pixels, size):
    return core.Image.frombytes("RGB", size, bytes(v for p in pixels for v in p))


def scalar(core, mode, values, size):
    fmt = "<%d%s" % (len(values), "i" if mode == "I" else "f")
    return core.Image.frombytes(mode, size, struct.pack(fmt, *values))


def photo(seed, w, h):
    rng = random.Random(seed)
    return [
        tuple(
            max(0, min(255, int(v + rng.randrange(-9, 10))))
            for v in (128 + 110 * math.sin(x / 7.0), 120 + 100 * math.cos(y / 5.0), 3 * x + 2 * y)
        )
        for y in range(h)
        for x in range(w)
    ]


def _chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def palette_png(core, palette, idx, width, height, trns=None, broken=False):
    rows = b"".join(b"\x00" + bytes(idx[y * width:(y + 1) * width]) for y in range(height))
    data = b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
    data += _chunk(b"PLTE", bytes(palette))
    if trns is not None:
        data += _chunk(b"tRNS", bytes(trns))
    body = zlib.compress(rows)
    data += _chunk(b"IDAT", body[:4] + b"\xff" * 8 if broken else body) + _chunk(b"IEND", b"")
    return core.Image.open(io.BytesIO(data))


def px(image):
    return image.tobytes_unpacked()


# ---- every pair of modes ---------------------------------------------------------


@pytest.mark.parametrize("source", MODES)
@pytest.mark.parametrize("target", TARGETS)
def test_every_pair_converts_to_the_target_mode(core, source, target):
    base = rgb(core, photo(1, 7, 5), (7, 5))
    src = base.convert(source)
    assert src.mode == source
    if source == "P" and target.startswith("I;16"):
        with pytest.raises(ValueError, match="^conversion not supported$"):
            src.convert(target)
        return
    out = src.convert(target)
    assert out.mode == target
    assert out.size == (7, 5)
    assert len(px(out)) > 0
    assert src.mode == source  # the source is untouched


# ---- worked examples ----------------------------------------------------------------


@pytest.mark.parametrize(
    "colour, index",
    [((0, 0, 0), 0), ((255, 255, 255), 225), ((51, 102, 153), 131), ((3, 3, 3), 0), ((52, 0, 0), 11)],
)
def test_web_palette_indices(core, colour, index):
    p = rgb(core, [colour], (1, 1)).convert("P", dither=0)
    assert list(px(p)) == [index]
    pal = p.getpalette_with_input("RGB")
    assert len(pal) == 678 and pal[:30] == [0] * 30 and tuple(pal[3 * 225:]) == (255, 255, 255)


@pytest.mark.parametrize("size", [(23, 17), (1, 9), (9, 1)])
@pytest.mark.parametrize("dither", [0, 1])
def test_web_palette_conversion_matches_model(core, size, dither):
    w, h = size
    pixels = photo(2, w, h)
    out = rgb(core, pixels, size).convert("P", dither=dither)
    expected, _ = qm.web_quantize(pixels, w, h, dither)
    assert list(px(out)) == expected
    assert out.palette_mode() == "RGB" and not out.has_transparency_data()


def test_one_pixel_wide_diffusion_reads_blue_carries(core):
    """In a one-pixel-wide column the next row's red and green errors come
    from the blue channel's carries of the row above."""
    pixels = [(90, 30, 30)] * 6
    out = list(px(rgb(core, pixels, (1, 6)).convert("P")))
    expected, _ = qm.web_quantize(pixels, 1, 6, True)
    assert out == expected
    # With each channel's own carries the red error would build up and every
    # other row would step down to index 12; the blue carries keep it at 54.
    assert out == [54] * 6


def bilevel_model(grey, w, h):
    errors = [0] * (w + 1)
    out = []
    for y in range(h):
        l0 = l1 = l2 = 0
        for x in range(w):
            s = l0 + errors[x + 1]
            v = grey[y * w + x] + (int(s / 16) if s >= 0 else -int(-s / 16))
            o = 255 if v > 128 else 0
            out.append(o)
            e = min(255, max(0, v)) - o
            errors[x] = 3 * e + l1
            l1 = 5 * e + l2
            l0 = 7 * e
            l2 = e
        errors[w] = l1
    return out


def test_mid_grey_to_bilevel(core):
    grey = core.Image.frombytes("L", (4, 2), bytes([128] * 8))
    assert list(px(grey.convert("1", dither=0))) == [255] * 8
    dithered = list(px(grey.convert("1")))
    assert dithered[0] == 0  # 128 is not above 128
    assert dithered == bilevel_model([128] * 8, 4, 2)
    assert dithered[1] == 255  # 128 + 7 * 128 / 16 = 184


def test_bilevel_from_rgb_diffuses_its_own_grey(core):
    pixels = photo(3, 15, 11)
    out = list(px(rgb(core, pixels, (15, 11)).convert("1")))
    grey = [(299 * r + 587 * g + 114 * b) // 1000 for r, g, b in pixels]
    assert out == bilevel_model(grey, 15, 11)
    # Without diffusion the threshold applies to the truncated luma.
    plain = list(px(rgb(core, pixels, (15, 11)).convert("1", dither=0)))
    assert plain == [255 if (19595 * r + 38470 * g + 7471 * b) >> 16 >= 128 else 0 for r, g, b in pixels]


def test_matrix_conversion(core):
    im = rgb(core, [(100, 101, 7)], (1, 1))
    assert list(px(im.convert("L", matrix=(0.5, 0.5, 0, 10)))) == [111]
    assert list(px(im.convert("RGB", matrix=(0.5, 0.5, 0, 10)))) == [111, 0, 0]
    m12 = (1, 0, 0, -200, 0, -1, 0, 0, 0, 0, 0.5, 3.5)
    assert list(px(im.convert("RGB", matrix=m12))) == [0, 0, 7]  # 3.5 + 3.5 = 7.0; negatives clamp to 0
    # Half away from zero: 0.5 * 5 = 2.5 gives 3.
    assert list(px(rgb(core, [(5, 0, 0)], (1, 1)).convert("L", matrix=(0.5, 0, 0, 0)))) == [3]
    # Applied also when the target is the image's own mode.
    assert list(px(im.convert("RGB", matrix=(0, 0, 0, 300)))) == [255, 0, 0]
    # A "1" source goes through 0/255 grey first.
    one = core.Image.frombytes("L", (2, 1), bytes([0, 200])).convert("1", dither=0)
    assert list(px(one.convert("L", matrix=(0.5, 0, 0, 1)))) == [1, 129]


def test_i16_family(core):
    i = scalar(core, "I", [-5, 70000, 300, 7], (2, 2))
    assert struct.unpack("<4H", px(i.convert("I;16"))) == (0, 65535, 300, 7)
    assert i.convert("I;16B").mode == "I;16B"
    assert struct.unpack("<4H", px(i.convert("I;16N"))) == (0, 255, 255, 7)  # through L
    l200 = core.Image.frombytes("L", (1, 1), bytes([200]))
    assert struct.unpack(">H", px(l200.convert("I;16B"))) == (200,)  # big-endian bytes, sample 200
    i16 = l200.convert("I;16")
    assert list(px(core.Image.frombytes("L", (1, 1), b"\x00").convert("I;16").convert("CMYK"))) == [0, 0, 0, 255]
    assert list(px(i16.convert("CMYK"))) == [0, 0, 0, 55]


def test_cmyk_to_scalar_and_back(core):
    cmyk = core.Image.frombytes("CMYK", (1, 1), bytes([0, 0, 0, 0]))
    assert struct.unpack("<i", px(cmyk.convert("I"))) == (255,)
    assert struct.unpack("<f", px(cmyk.convert("F"))) == (255.0,)
    assert list(px(rgb(core, [(10, 20, 30)], (1, 1)).convert("CMYK"))) == [245, 235, 225, 0]
    f = scalar(core, "F", [-3.5, 3e9, 12.9, float("nan")], (4, 1))
    assert list(px(f.convert("L"))) == [0, 255, 12, 0]
    assert struct.unpack("<4i", px(f.convert("I")))[:3] == (-3, 2147483647, 12)
    assert struct.unpack("<2f", px(scalar(core, "I", [-7, 16777217], (2, 1)).convert("F"))) == (-7.0, 16777216.0)


def test_ycbcr_and_palette_sources(core):
    ycc = core.Image.frombytes("RGB", (2, 1), bytes([17, 90, 200, 240, 128, 128])).convert("YCbCr")
    y = core.Image.frombytes("RGB", (2, 1), bytes([17, 90, 200, 240, 128, 128]))
    ycc = y.convert("YCbCr")
    assert list(px(ycc.convert("L"))) == list(px(ycc))[0::3]
    assert list(px(ycc.convert("LA"))) == [list(px(ycc))[0], 255, list(px(ycc))[3], 255]

    pal = [10, 20, 30, 200, 100, 50, 0, 255, 0]
    p = palette_png(core, pal, [0, 1, 2, 1], 2, 2)
    assert list(px(p.convert("RGB"))) == pal[0:3] + pal[3:6] + pal[6:9] + pal[3:6]
    # The method copies a palette image asked for its own mode.
    assert p.convert("P").mode == "P" and list(px(p.convert("P"))) == [0, 1, 2, 1]
    grey = [(19595 * r + 38470 * g + 7471 * b + 32768) >> 16 for r, g, b in zip(pal[0::3], pal[1::3], pal[2::3])]
    assert list(px(p.convert("L"))) == [grey[0], grey[1], grey[2], grey[1]]


def test_palette_transparency_through_conversions(core):
    pal = [10, 20, 30, 200, 100, 50, 0, 255, 0]
    single = palette_png(core, pal, [0, 1, 2, 1], 2, 2, trns=[255, 0, 255])
    # "PA" and "LA" take the pending transparent index.
    assert list(px(single.convert("PA")))[1::2] == [255, 0, 255, 0]
    assert list(px(single.convert("LA")))[1::2] == [255, 0, 255, 0]
    assert list(px(single.convert("RGBA")))[3::4] == [255, 0, 255, 0]
    assert list(px(single.convert("RGBA")))[4:7] == pal[3:6]
    # No mode: a palette image with transparency becomes "RGBA".
    assert single.convert().mode == "RGBA"
    plain = palette_png(core, pal, [0, 1, 2, 1], 2, 2)
    assert plain.convert().mode == "RGB"


def test_palette_alpha_targets(core):
    la = core.Image.frombytes("LA", (2, 1), bytes([10, 0, 200, 50]))
    pa = la.convert("PA")
    assert list(px(pa)) == [10, 255, 200, 255]
    assert pa.getpalette_with_input("RGB")[30:33] == [10, 10, 10]
    pixels = [(1, 2, 3, 9), (250, 0, 0, 200), (1, 2, 3, 0), (0, 250, 0, 255)]
    rgba = core.Image.frombytes("RGBA", (4, 1), bytes(v for p in pixels for v in p))
    pa = rgba.convert("PA")
    assert list(px(pa))[1::2] == [9, 200, 0, 255]
    idx, pal = qm.median_cut([p[:3] for p in pixels], 256)
    assert list(px(pa))[0::2] == idx
    assert len(pa.getpalette_with_input("RGB")) == 768
    # "RGBA" to "P" is the octree with alpha; "LA" to "P" the grey ramp.
    p = rgba.convert("P")
    oidx, opal = qm.octree(pixels, 256, True)
    assert list(px(p)) == oidx and p.palette_mode() == "RGBA"
    assert list(px(la.convert("P"))) == [10, 200]


# ---- messages in check order ----------------------------------------------------------


def test_convert_messages_in_check_order(core):
    im = rgb(core, [(1, 2, 3)] * 4, (2, 2))
    lum = im.convert("L")
    broken = palette_png(core, [1, 2, 3], [0, 0, 0, 0], 2, 2, broken=True)
    cases = [
        (im, ("XYZ",), {}, ValueError, "image has wrong mode"),
        (im, ("rgb",), {}, ValueError, "image has wrong mode"),
        (broken, ("XYZ",), {}, ValueError, "image has wrong mode"),  # before the source is decoded
        (im, (5,), {}, TypeError, "argument 1 must be str, not int"),
        (im, ("RGBA",), {"matrix": (1, 2, 3, 4)}, ValueError, "illegal conversion"),
        (im, ("RGBA",), {"matrix": (1, 2, 3)}, ValueError, "illegal conversion"),
        (im, ("L",), {"matrix": (1, 2, 3, 4, 5, 6)}, TypeError, "argument 2 must be sequence of length 12, not 6"),
        (im, ("L",), {"matrix": tuple(range(12))}, ValueError, "Matrix must be 4 or 12 elements, got 12"),
        (im, ("L",), {"dither": "NONE"}, TypeError, "'str' object cannot be interpreted as an integer"),
        (im, ("L",), {"dither": -1}, TypeError, "'int' object cannot be interpreted as an integer"),
        (im, ("L",), {"dither": 2**32}, TypeError, "'int' object cannot be interpreted as an integer"),
        (im, ("L",), {"dither": 1.5}, TypeError, "'float' object cannot be interpreted as an integer"),
        (im.convert("P"), ("I;16",), {}, ValueError, "conversion not supported"),
    ]
    for image, args, kwargs, exc, message in cases:
        with pytest.raises(exc) as info:
            image.convert(*args, **kwargs)
        assert str(info.value) == message, (args, kwargs)
    # A matrix that is a str is refused by the argument conversion itself.
    with pytest.raises(TypeError):
        im.convert("L", matrix="abcd")


def test_convert_copies_and_dither_numbers(core):
    lum = core.Image.frombytes("L", (3, 1), bytes([10, 128, 250]))
    # No mode on a non-palette image, whatever else is given: a copy.
    assert list(px(lum.convert(None, palette=object(), colors=7))) == [10, 128, 250]
    # The same mode: a copy; the dither is not looked at.
    assert lum.convert("L", dither="x").mode == "L"
    assert list(px(lum.convert("1", dither=0))) == [0, 255, 255]
    assert list(px(lum.convert("1", dither=3))) == bilevel_model([10, 128, 250], 3, 1)
    assert list(px(lum.convert("1", dither=True))) == bilevel_model([10, 128, 250], 3, 1)
    # Conversions are lazy where they can be: a decode error shows only on use.
    broken = palette_png(core, [1, 2, 3], [0, 0, 0, 0], 2, 2, broken=True)
    with pytest.raises(Exception):
        broken.convert("RGB").tobytes_unpacked()


@pytest.mark.parametrize("mode, size", [("RGB", (70, 9)), ("RGBA", (70, 9)), ("RGB", (300, 250))])
def test_grey_from_colour_storage(core, mode, size):
    """The rounded luma, for storage read in place and images big enough to be
    computed in parallel chunks."""
    rng = random.Random(5)
    k = len(mode)
    data = bytes(rng.randrange(256) for _ in range(size[0] * size[1] * k))
    out = list(px(core.Image.frombytes(mode, size, data).convert("L")))
    expected = [(19595 * data[i] + 38470 * data[i + 1] + 7471 * data[i + 2] + 32768) >> 16
                for i in range(0, len(data), k)]
    assert out == expected
