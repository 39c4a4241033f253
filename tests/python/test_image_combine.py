"""The image combining module functions: image_merge, image_composite,
image_blend and image_alpha_composite, with their worked examples, their checks
in order with their messages, result modes and palettes, and operands their own
pending work changes."""

import io
import struct

import pytest
from conftest import clash_while_loading
from png_fixtures import png


class Outside:
    """An object of the outside layer: it carries its native image."""

    def __init__(self, native):
        self._native_image = native


def img(core, mode, size, data):
    return core.Image.frombytes(mode, size, bytes(data))


def px(image):
    return list(image.tobytes_unpacked())


def planes(core, values, size=(2, 1), mode="L"):
    return [Outside(core.Image.new(mode, size, v)) for v in values]


# (mode, band values, expected mode, expected bytes of one pixel)
MERGES = [
    ("RGB", (10, 0, 255), "RGB", [10, 0, 255]),
    ("LAB", (10, 0, 255), "LAB", [10, 128, 127]),
    ("YCbCr", (1, 2, 3), "YCbCr", [1, 2, 3]),
    ("HSV", (1, 2, 3), "HSV", [1, 2, 3]),
    ("LA", (7, 200), "LA", [7, 200]),
    ("La", (7, 200), "La", [7, 200]),
    ("RGBA", (1, 2, 3, 4), "RGBA", [1, 2, 3, 4]),
    ("CMYK", (1, 2, 3, 4), "CMYK", [1, 2, 3, 4]),
    ("RGBX", (1, 2, 3, 4), "RGBX", [1, 2, 3, 4]),
    ("RGBa", (1, 2, 3, 4), "RGBa", [1, 2, 3, 4]),
    ("L", (9,), "L", [9]),
]


@pytest.mark.parametrize("mode,values,want_mode,pixel", MERGES)
def test_merge_interleaves_the_bands(core, mode, values, want_mode, pixel):
    out = core.image_merge(mode, planes(core, values))
    assert out.mode == want_mode and out.size == (2, 1)
    assert px(out) == pixel * 2


def test_merge_of_scalar_and_palette_bands(core):
    i = img(core, "I", (2, 1), struct.pack("<ii", -5, 70000))
    out = core.image_merge("I", [Outside(i)])
    assert out.mode == "I" and struct.unpack("<ii", out.tobytes_unpacked()) == (-5, 70000)
    w = img(core, "I;16", (2, 1), struct.pack("<HH", 300, 65535))
    out16 = core.image_merge("I;16", [Outside(w)])
    assert out16.mode == "I;16" and struct.unpack("<HH", out16.tobytes_unpacked()) == (300, 65535)
    one = img(core, "1", (8, 1), [0b10010000])
    assert px(core.image_merge("1", [Outside(one)])) == [255, 0, 0, 255, 0, 0, 0, 0]
    # Band 0 may be "P": its indices become the first band.
    p = core.Image.open(io.BytesIO(png(2, 1, 8, 3, [bytes([5, 6])], [(b"PLTE", bytes(range(30)))])))
    rgb = core.image_merge("RGB", [Outside(p)] + planes(core, (1, 2)))
    assert rgb.mode == "RGB" and px(rgb) == [5, 1, 2, 6, 1, 2]


def test_merge_of_pending_bands_and_large_images(core):
    # Bands with work of their own still pending; 512 x 512 goes to the pool.
    for side in (511, 512):
        data = bytes((x + 2 * y) & 255 for y in range(side) for x in range(side))
        base = img(core, "L", (side, side), data)
        bands = [Outside(base), Outside(core.chops_invert(base)), Outside(core.chops_constant(base, 9))]
        out = core.image_merge("RGB", bands).tobytes_unpacked()
        assert out[0::3] == data and out[1::3] == bytes(255 - v for v in data) and out[2::3] == b"\x09" * len(data)


# (mode, bands as (mode, size) or a plain object, exception, message or argument)
MERGE_REFUSALS = [
    ("RGB", [("L", (2, 2))] * 2, ValueError, "wrong number of bands"),
    ("RGB", [("L", (2, 2))] * 4, ValueError, "wrong number of bands"),
    ("L", [], ValueError, "wrong number of bands"),
    ("XYZ", [("L", (2, 2))], KeyError, "XYZ"),
    ("", [("L", (2, 2))], KeyError, ""),
    ("rgb", [("L", (2, 2))] * 3, KeyError, "rgb"),
    ("RGB", [1, 2, 3], AttributeError, "'int' object has no attribute 'load'"),
    ("L", [("I", (2, 2))], ValueError, "images do not match"),
    ("I;16", [("L", (2, 2))], ValueError, "images do not match"),
    ("P", [("L", (2, 2))], ValueError, "images do not match"),
    ("RGB", [("L", (2, 2)), ("P", (2, 2)), ("L", (2, 2))], ValueError, "mode mismatch"),
    ("RGB", [("RGB", (2, 2)), ("L", (2, 2)), ("L", (2, 2))], ValueError, "mode mismatch"),
    ("RGB", [("L", (2, 2)), ("L", (2, 3)), ("L", (2, 2))], ValueError, "size mismatch"),
    # The count is checked before the items, the modes before the sizes.
    ("RGB", [1, 2], ValueError, "wrong number of bands"),
    ("RGB", [("L", (2, 2)), ("L", (3, 3)), ("I", (2, 2))], ValueError, "mode mismatch"),
]


@pytest.mark.parametrize("mode,bands,exc,message", MERGE_REFUSALS)
def test_merge_refusals(core, mode, bands, exc, message):
    items = [Outside(core.Image.new(b[0], b[1], 0)) if isinstance(b, tuple) else b for b in bands]
    with pytest.raises(exc) as error:
        core.image_merge(mode, items)
    got = error.value.args[0] if exc is KeyError else str(error.value)
    assert got == message


def test_merge_iterates_any_iterable_and_raises_its_errors(core):
    out = core.image_merge("LA", (b for b in planes(core, (1, 2))))
    assert px(out) == [1, 2, 1, 2]

    def broken():
        yield planes(core, (1,))[0]
        raise RuntimeError("iteration failed")

    with pytest.raises(RuntimeError, match="iteration failed"):
        core.image_merge("LA", broken())
    with pytest.raises(TypeError):
        core.image_merge("L", 5)

    def endless():
        while True:
            yield planes(core, (1,))[0]

    # An endless iterator is not followed past what any mode could take.
    with pytest.raises(ValueError, match="wrong number of bands"):
        core.image_merge("RGBA", endless())
    # A native Image itself is not an outside image object.
    with pytest.raises(AttributeError, match="'Image' object has no attribute 'load'"):
        core.image_merge("L", [core.Image.new("L", (1, 1), 0)])


# (alpha, a, b, expected), on 3 x 1 "L" images
BLENDS = [(0.5, 0, 255, 127), (2.0, 100, 50, 0), (2.0, 50, 200, 255), (-1.0, 200, 10, 255),
          (0.0, 9, 200, 9), (1.0, 9, 200, 200), (float("nan"), 9, 200, 0), (0.3, 10, 20, 13)]


@pytest.mark.parametrize("alpha,a,b,want", BLENDS)
def test_blend_formula(core, alpha, a, b, want):
    out = core.image_blend(core.Image.new("L", (3, 1), a), core.Image.new("L", (3, 1), b), alpha)
    assert out.mode == "L" and px(out) == [want] * 3


def test_blend_paths_by_mode(core):
    rgba = core.image_blend(img(core, "RGBA", (1, 1), [100, 50, 20, 200]), img(core, "RGBA", (1, 1), [0, 0, 0, 0]), 0.5)
    assert rgba.mode == "RGBA" and px(rgba) == [50, 25, 10, 100]
    cmyk = core.image_blend(img(core, "CMYK", (1, 1), [100, 50, 20, 200]), img(core, "CMYK", (1, 1), [0, 0, 0, 0]), 0.5)
    assert cmyk.mode == "CMYK" and px(cmyk) == [50, 25, 10, 100]  # K blended too
    la = core.image_blend(img(core, "LA", (1, 1), [100, 255]), img(core, "LA", (1, 1), [0, 0]), 0.5)
    assert la.mode == "LA" and px(la) == [50, 127]
    hsv = core.image_blend(img(core, "RGB", (1, 1), [100, 50, 20]), img(core, "HSV", (1, 1), [0, 0, 0]), 0.5)
    assert hsv.mode == "RGB" and px(hsv) == [50, 25, 10]


# (mode 1, size 1, mode 2, size 2, message)
BLEND_REFUSALS = [
    ("1", (2, 2), "1", (2, 2), "image has wrong mode"),
    ("P", (2, 2), "P", (2, 2), "image has wrong mode"),
    ("I", (2, 2), "I", (2, 2), "image has wrong mode"),
    ("RGB", (2, 2), "P", (2, 2), "image has wrong mode"),
    ("L", (2, 2), "1", (2, 2), "image has wrong mode"),
    ("LA", (2, 2), "PA", (2, 2), "image has wrong mode"),
    ("RGB", (2, 2), "RGBA", (2, 2), "images do not match"),
    ("L", (2, 2), "LA", (2, 2), "images do not match"),
    ("L", (2, 2), "I", (2, 2), "images do not match"),
    ("RGB", (2, 2), "RGB", (2, 3), "images do not match"),
]


@pytest.mark.parametrize("m1,s1,m2,s2,message", BLEND_REFUSALS)
def test_blend_refusals(core, m1, s1, m2, s2, message):
    with pytest.raises(ValueError) as error:
        core.image_blend(core.Image.new(m1, s1, 0), core.Image.new(m2, s2, 0), 0.5)
    assert str(error.value) == message


def test_results_of_undecoded_files_keep_their_modes(core):
    cmyk = img(core, "CMYK", (2, 1), [100, 50, 20, 200] * 2)
    data = io.BytesIO()
    cmyk.save(data, "TIFF")
    src = core.Image.open(io.BytesIO(data.getvalue()))
    blended = core.image_blend(src, core.Image.new("CMYK", (2, 1), 0), 0.5)
    assert blended.mode == "CMYK" and px(blended) == [50, 25, 10, 100] * 2
    composed = core.image_composite(core.Image.new("CMYK", (2, 1), 0), src, core.Image.new("L", (2, 1), 0))
    assert composed.mode == "CMYK" and px(composed) == [100, 50, 20, 200] * 2


def test_composite_through_masks(core):
    white = core.Image.new("RGB", (3, 1), (255, 255, 255))
    black = core.Image.new("RGB", (3, 1), 0)
    mask = img(core, "L", (3, 1), [255, 0, 128])
    out = core.image_composite(white, black, mask)
    assert out.mode == "RGB" and px(out) == [255] * 3 + [0] * 3 + [128] * 3
    # An RGBA mask weighs by its alpha only; a "1" mask by its bits.
    amask = img(core, "RGBA", (3, 1), [0, 0, 0, 255, 255, 255, 255, 0, 9, 9, 9, 128])
    assert px(core.image_composite(white, black, amask)) == [255] * 3 + [0] * 3 + [128] * 3
    one = img(core, "1", (3, 1), [0b01000000])
    assert px(core.image_composite(white, black, one)) == [0] * 3 + [255] * 3 + [0] * 3
    # Alpha bands mix like colours.
    ra = core.image_composite(img(core, "RGBA", (1, 1), [255, 0, 0, 255]), img(core, "RGBA", (1, 1), [0, 0, 255, 0]),
                              core.Image.new("L", (1, 1), 128))
    assert px(ra) == [128, 0, 127, 128]


def test_composite_takes_the_second_image_mode(core):
    # image1 is converted to image2's mode; the result has image2's mode.
    rgb = img(core, "RGB", (3, 1), [200, 200, 200, 90, 90, 90, 0, 0, 0])
    grey = core.Image.new("L", (3, 1), 10)
    out = core.image_composite(rgb, grey, img(core, "L", (3, 1), [255, 0, 255]))
    assert out.mode == "L" and out.size == (3, 1)
    assert px(out) == [200, 10, 0]
    # A palette second image: indices mixed as numbers, its palette kept.
    palette = bytes(range(3, 33))
    p2 = core.Image.open(io.BytesIO(png(2, 1, 8, 3, [bytes([2, 4])], [(b"PLTE", palette)])))
    p1 = core.Image.open(io.BytesIO(png(2, 1, 8, 3, [bytes([8, 8])], [(b"PLTE", palette)])))
    mixed = core.image_composite(p1, p2, core.Image.new("L", (2, 1), 128))
    assert mixed.mode == "P" and px(mixed) == [5, 6]
    assert mixed.getpalette_with_input("RGB")[:30] == list(palette)


COMPOSITE_REFUSALS = [
    ((2, 2), "L", (2, 2), "RGB", (2, 2), "bad transparency mask"),
    ((2, 2), "L", (2, 2), "P", (2, 2), "bad transparency mask"),
    ((2, 2), "L", (2, 2), "L", (3, 2), "images do not match"),
    ((2, 2), "L", (5, 5), "RGB", (3, 2), "images do not match"),  # sizes before the mask's mode
    # A second image of another size than the first (and the mask).
    ((2, 2), "L", (2, 1), "L", (2, 2), "images do not match"),
    ((2, 2), "RGB", (1, 1), "1", (2, 2), "images do not match"),
    ((15, 1), "I;16N", (1, 1), "1", (15, 1), "images do not match"),
    ((2, 2), "L", (3, 2), "RGB", (2, 2), "images do not match"),  # before the mask's mode
]


@pytest.mark.parametrize("s1,m2,s2,mask_mode,mask_size,message", COMPOSITE_REFUSALS)
def test_composite_refusals(core, s1, m2, s2, mask_mode, mask_size, message):
    with pytest.raises(ValueError) as error:
        core.image_composite(core.Image.new("L", s1, 0), core.Image.new(m2, s2, 0), core.Image.new(mask_mode, mask_size, 0))
    assert str(error.value) == message


def test_alpha_composite(core):
    base = img(core, "RGBA", (1, 1), [255, 0, 0, 255])
    over = img(core, "RGBA", (1, 1), [0, 0, 255, 128])
    out = core.image_alpha_composite(base, over)
    assert out.mode == "RGBA" and px(out) == [127, 0, 128, 255]
    la = core.image_alpha_composite(img(core, "LA", (1, 1), [0, 255]), img(core, "LA", (1, 1), [200, 255]))
    assert px(la) == [200, 255]
    assert px(base) == [255, 0, 0, 255]
    for m1, m2, message in (("RGBA", "RGB", "images do not match"), ("RGB", "RGB", "image has wrong mode"),
                            ("LA", "RGBA", "images do not match")):
        with pytest.raises(ValueError) as error:
            core.image_alpha_composite(core.Image.new(m1, (1, 1), 0), core.Image.new(m2, (1, 1), 0))
        assert str(error.value) == message


def test_same_object_and_signatures(core):
    a = img(core, "RGBA", (2, 1), [10, 20, 30, 40, 50, 60, 70, 80])
    assert px(core.image_blend(a, a, 0.25)) == px(a)
    assert px(core.image_composite(a, a, a)) == px(a)
    px(core.image_alpha_composite(a, a))
    assert px(a) == [10, 20, 30, 40, 50, 60, 70, 80]
    sigs = {"image_merge": "(mode, bands)", "image_composite": "(image1, image2, mask)",
            "image_blend": "(image1, image2, alpha)", "image_alpha_composite": "(image1, image2)"}
    for name, sig in sigs.items():
        assert getattr(core, name).__text_signature__ == sig
    with pytest.raises(TypeError) as error:
        core.image_blend(a, a, "half")
    assert "alpha" in "".join(getattr(error.value, "__notes__", []))
    with pytest.raises(TypeError):
        core.image_composite(a, a, Outside(a))


@pytest.mark.parametrize("call", [
    lambda core, im: core.image_blend(im, im, 0.5),
    lambda core, im: core.image_composite(im, im, core.Image.new("L", (1200, 1200), 0)),
])
def test_an_exclusively_borrowed_image_is_refused(core, call):
    clash = clash_while_loading(core, lambda im: call(core, im))
    assert clash is not None and clash.startswith("Already mutably borrowed")


@pytest.mark.parametrize("mode, order", [("I;16", "<"), ("I;16L", "<"), ("I;16N", "<"), ("I;16B", ">")])
def test_composite_keeps_sixteen_bit_samples(core, mode, order):
    # Two bytes a pixel in and out (never one byte of each sample); the samples
    # mix by the mask like 8-bit ones: m * a + (255 - m) * b, rounded.
    a = core.Image.frombytes(mode, (3, 1), struct.pack(order + "3H", 1000, 65535, 51234))
    b = core.Image.frombytes(mode, (3, 1), struct.pack(order + "3H", 40000, 7, 300))
    out = core.image_composite(a, b, img(core, "L", (3, 1), [255, 0, 128]))
    assert out.mode == mode and out.size == (3, 1)
    raw = out.tobytes_unpacked()
    assert len(raw) == 6
    assert struct.unpack(order + "3H", raw) == (1000, 7, (128 * 51234 + 127 * 300 + 127) // 255)
