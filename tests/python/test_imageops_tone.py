"""The ops_ module functions: the tone family (invert, posterize, solarize,
grayscale, colorize, autocontrast, equalize) with their worked examples and
refusals in check order, composed runs against the same operations run one by
one, and flip, mirror, crop_border and validate_deform_resample."""

import struct

import pytest
from conftest import clash_while_loading


def img(core, mode, size, data):
    return core.Image.frombytes(mode, size, bytes(data))


def px(image):
    return list(image.tobytes_unpacked())


class Outside:
    """An object of the outside layer: it carries its native image."""

    def __init__(self, native):
        self._native_image = native


def two_levels(a, na, b, nb):
    return [a] * na + [b] * nb


# (function, extra args, mode, size, input bytes, expected mode, expected bytes)
EXAMPLES = [
    ("ops_autocontrast", (None, None), "L", (3, 1), [100, 150, 200], "L", [0, 127, 254]),
    ("ops_autocontrast", (0.0, None), "L", (3, 1), [7, 7, 7], "L", [7, 7, 7]),
    ("ops_autocontrast", (None, None), "RGB", (2, 1), [100, 5, 9, 200, 5, 10], "RGB", [0, 5, 0, 254, 5, 255]),
    # cutoff 100: lo falls back to 0, hi is the first level past a target of 0
    ("ops_autocontrast", (100.0, None), "L", (3, 1), [50, 100, 200], "L", [254, 255, 255]),
    ("ops_equalize", (None,), "L", (2000, 1), two_levels(10, 1000, 200, 1000), "L", two_levels(0, 1000, 255, 1000)),
    ("ops_equalize", (None,), "L", (200, 1), two_levels(0, 100, 255, 100), "L", two_levels(0, 100, 255, 100)),
    ("ops_equalize", (None,), "L", (3, 1), [9, 9, 9], "L", [9, 9, 9]),
    ("ops_invert", (), "L", (2, 1), [0, 200], "L", [255, 55]),
    ("ops_invert", (), "RGB", (1, 1), [10, 20, 30], "RGB", [245, 235, 225]),
    ("ops_invert", (), "RGBX", (1, 1), [10, 20, 30, 40], "RGBX", [245, 235, 225, 215]),
    ("ops_invert", (), "I", (1, 1), struct.pack("<i", 5), "I", list(struct.pack("<i", -6))),
    # 16-bit grey keeps its layout: 65535 - v
    ("ops_invert", (), "I;16", (2, 1), struct.pack("<HH", 1, 0x1234), "I;16", list(struct.pack("<HH", 65534, 0xEDCB))),
    ("ops_posterize", (1,), "L", (4, 1), [0, 127, 128, 255], "L", [0, 0, 128, 128]),
    ("ops_posterize", (0,), "L", (4, 1), [0, 127, 128, 255], "L", [0, 0, 128, 128]),
    ("ops_posterize", (8,), "L", (3, 1), [1, 77, 255], "L", [1, 77, 255]),
    ("ops_posterize", (4,), "RGB", (1, 1), [0x1F, 0xA7, 0xFF], "RGB", [0x10, 0xA0, 0xF0]),
    ("ops_solarize", (128,), "L", (3, 1), [127, 128, 255], "L", [127, 127, 0]),
    ("ops_solarize", (0,), "RGB", (1, 1), [0, 100, 255], "RGB", [255, 155, 0]),
    ("ops_solarize", (100,), "RGBX", (1, 1), [99, 100, 101, 7], "RGBX", [99, 155, 154, 255]),
    ("ops_grayscale", (), "F", (3, 1), struct.pack("<fff", -3.5, 300.0, 12.9), "L", [0, 255, 12]),
    ("ops_grayscale", (), "I", (3, 1), struct.pack("<iii", -7, 999, 42), "L", [0, 255, 42]),
    ("ops_grayscale", (), "RGB", (1, 1), [255, 0, 0], "L", [76]),
    ("ops_grayscale", (), "1", (2, 1), [0x80], "L", [255, 0]),
    ("ops_grayscale", (), "YCbCr", (2, 1), [10, 200, 30, 99, 1, 2], "L", [10, 99]),
    ("ops_grayscale", (), "L", (2, 1), [3, 250], "L", [3, 250]),
    ("ops_colorize", ((255, 0, 0), (0, 0, 255), None, 0, 127, 200), "L", (3, 1), [1, 200, 255],
     "RGB", [253, 0, 1, 0, 0, 255, 0, 0, 255]),
    ("ops_colorize", ("black", "white", None, 0, 127, 255), "L", (3, 1), [0, 254, 255], "RGB",
     [0, 0, 0, 254, 254, 254, 255, 255, 255]),
    ("ops_colorize", ((0, 0, 0, 128), (255, 255, 255), (200, 0, 100), 0, 100, 200), "L", (1, 1), [50], "RGB",
     [100, 0, 50]),
]


@pytest.mark.parametrize("func, args, mode, size, data, out_mode, expected", EXAMPLES)
def test_worked_examples(core, func, args, mode, size, data, out_mode, expected):
    source = img(core, mode, size, data)
    before = px(source)
    out = getattr(core, func)(source, *args)
    assert out.mode == out_mode
    assert out.size == size
    assert px(out) == expected
    assert px(source) == before  # the argument is left alone


def test_solarize_palette_alpha_works_on_its_colours(core):
    source = img(core, "PA", (2, 1), [1, 17, 0, 90])
    source.putpalette(bytes([0, 0, 0, 10, 150, 255]), "RGB")
    out = core.ops_solarize(source, 128)
    # the colours are solarized; the alpha comes back as 255 from the RGB form
    assert (out.mode, px(out)) == ("RGBA", [10, 105, 0, 255, 0, 0, 0, 255])


def test_equalize_rgb_and_palette(core):
    rgb = img(core, "RGB", (2000, 1), [10, 10, 10] * 1000 + [200, 200, 200] * 1000)
    assert px(core.ops_equalize(rgb, None)) == [0] * 3000 + [255] * 3000
    pal = core.ops_equalize(img(core, "P", (4, 1), [0, 1, 2, 3]), None)
    assert pal.mode == "RGB"


def test_masks_restrict_the_histograms(core):
    data = [100, 200, 50, 250]
    source = img(core, "L", (4, 1), data)
    zero = Outside(img(core, "L", (4, 1), [0, 0, 0, 0]))
    assert px(core.ops_autocontrast(source, None, zero)) == data
    first_two = Outside(img(core, "1", (4, 1), [0b11000000]))
    # counted levels 100 and 200 only; every pixel is mapped
    assert px(core.ops_autocontrast(source, None, first_two)) == [0, 254, 0, 255]
    # equalize counts only the masked pixels: 1,000 at 10 and 1,000 at 200
    levels = two_levels(10, 1000, 200, 1000) + [100] * 500
    mask = Outside(img(core, "L", (2500, 1), [255] * 2000 + [0] * 500))
    eq = px(core.ops_equalize(img(core, "L", (2500, 1), levels), mask))
    assert eq[:2000] == two_levels(0, 1000, 255, 1000)
    assert set(eq[2000:]) == {255}  # past the 1,000 counted at level 10
    # counting the 100s too: s = 1,500, step 5, level 100 maps to (2 + 1,000) / 5
    unmasked = px(core.ops_equalize(img(core, "L", (2500, 1), levels), None))
    assert unmasked[:1000] == [0] * 1000 and set(unmasked[2000:]) == {200}


PS = (NotImplementedError, "mode P support coming soon")


def ns(mode):
    return (OSError, f"not supported for mode {mode}")


L_IMG = ("L", (4, 4), [1] * 16)
# (function, extra args, image (mode, size, data), expected exception, text)
REFUSALS = [
    ("ops_invert", (), ("P", (1, 1), [0]), *PS),
    ("ops_invert", (), ("PA", (1, 1), [0, 0]), *ns("PA")),
    ("ops_invert", (), ("LA", (1, 1), [0, 0]), *ns("LA")),
    ("ops_invert", (), ("RGBA", (1, 1), [0] * 4), *ns("RGBA")),
    ("ops_invert", (), ("CMYK", (1, 1), [0] * 4), *ns("CMYK")),
    ("ops_posterize", (2,), ("P", (1, 1), [0]), *PS),
    ("ops_posterize", (2,), ("RGBA", (1, 1), [0] * 4), *ns("RGBA")),
    ("ops_posterize", (2,), ("I", (1, 1), [0] * 4), *ns("I")),
    ("ops_posterize", (256,), L_IMG, OverflowError, None),
    ("ops_posterize", ("2",), L_IMG, TypeError, None),
    ("ops_solarize", (1,), ("P", (1, 1), [0]), *PS),
    ("ops_solarize", (1,), ("LA", (1, 1), [0, 0]), *ns("LA")),
    ("ops_solarize", (1,), ("RGBA", (1, 1), [0] * 4), *ns("RGBA")),
    ("ops_solarize", (1,), ("CMYK", (1, 1), [0] * 4), *ns("CMYK")),
    ("ops_solarize", (1,), ("I", (1, 1), [0] * 4), *ns("I")),
    ("ops_solarize", (1,), ("F", (1, 1), [0] * 4), *ns("F")),
    ("ops_solarize", (1,), ("I;16", (1, 1), [0] * 2), *ns("I;16")),
    ("ops_solarize", (-1,), L_IMG, OverflowError, None),
    # colorize: the mode first, then the colours in order, then the points
    ("ops_colorize", (5, 5, None, 0, 0, 0), ("RGB", (1, 1), [0] * 3), AssertionError, ""),
    ("ops_colorize", (5, "white", None, 0, 0, 0), L_IMG, TypeError, "'int' object is not subscriptable"),
    ("ops_colorize", (True, "white", None, 0, 0, 0), L_IMG, TypeError, "'int' object is not subscriptable"),
    ("ops_colorize", ([0, 0, 0], "white", None, 0, 0, 0), L_IMG, TypeError, "color must be a color name or tuple"),
    ("ops_colorize", ((0, 0, 256), "white", None, 0, 0, 0), L_IMG, TypeError, "color must be a color name or tuple"),
    ("ops_colorize", ((0, 0), "white", None, 0, 0, 0), L_IMG, TypeError, "color must be a color name or tuple"),
    ("ops_colorize", ("black", "nocolour", None, 0, 0, 0), L_IMG, ValueError, "unknown color specifier: 'nocolour'"),
    ("ops_colorize", ("black", "white", 1.5, 0, 0, 255), L_IMG, TypeError, "color must be a color name or tuple"),
    ("ops_colorize", ("black", "white", None, 10, 0, 5), L_IMG, AssertionError, ""),
    ("ops_colorize", ("black", "white", "red", 0, 200, 100), L_IMG, AssertionError, ""),
    ("ops_colorize", ("black", "white", None, 0, 0, 256), L_IMG, OverflowError, None),
    # autocontrast: the mask before the mode
    ("ops_autocontrast", (None, None), ("P", (1, 1), [0]), *PS),
    ("ops_autocontrast", (None, None), ("LA", (1, 1), [0, 0]), *ns("LA")),
    ("ops_autocontrast", (None, None), ("I", (1, 1), [0] * 4), *ns("I")),
    ("ops_autocontrast", (None, 5), ("LA", (1, 1), [0, 0]), AttributeError, "'int' object has no attribute 'load'"),
    ("ops_autocontrast", (None, "mask"), L_IMG, AttributeError, "'str' object has no attribute 'load'"),
    ("ops_autocontrast", (None, "rgb-mask"), ("LA", (4, 4), [0] * 32), ValueError, "bad transparency mask"),
    ("ops_autocontrast", (None, "small-L-mask"), L_IMG, ValueError, "images do not match"),
    ("ops_autocontrast", ("x", None), L_IMG, TypeError, None),
    ("ops_equalize", (None,), ("RGBA", (1, 1), [0] * 4), *ns("RGBA")),
    ("ops_equalize", (None,), ("LA", (1, 1), [0] * 2), *ns("LA")),
    ("ops_equalize", ("small-L-mask",), L_IMG, ValueError, "images do not match"),
    ("ops_equalize", ("rgb-mask",), ("RGBA", (4, 4), [0] * 64), ValueError, "bad transparency mask"),
]


def resolve(core, arg):
    if arg == "rgb-mask":
        return Outside(img(core, "RGB", (2, 2), [0] * 12))
    if arg == "small-L-mask":
        return Outside(img(core, "L", (2, 2), [0] * 4))
    return arg


@pytest.mark.parametrize("func, args, image, exc, text", REFUSALS)
def test_refusals_in_check_order(core, func, args, image, exc, text):
    args = tuple(resolve(core, a) for a in args)
    with pytest.raises(exc) as info:
        getattr(core, func)(img(core, *image), *args)
    if text is not None:
        assert str(info.value) == text


def test_autocontrast_accepts_any_float_cutoff(core):
    source = img(core, "L", (3, 1), [100, 150, 200])
    assert px(core.ops_autocontrast(source, -20.0, None)) == [0, 127, 254]
    assert px(core.ops_autocontrast(source, 1, None)) == [0, 127, 254]


def test_arguments_must_be_native_images(core):
    native = img(core, "L", (1, 1), [0])
    for func, args in [("ops_invert", ()), ("ops_flip", ()), ("ops_equalize", (None,))]:
        with pytest.raises(TypeError, match="image"):
            getattr(core, func)(Outside(native), *args)


def raw_bytes(image):
    """The bytes frombytes reads back: bilevel rows packed to bits again."""
    values = px(image)
    if image.mode != "1":
        return bytes(values)
    w, h = image.size
    out = bytearray()
    for y in range(h):
        row = values[y * w:(y + 1) * w]
        for x0 in range(0, w, 8):
            byte = 0
            for k, v in enumerate(row[x0:x0 + 8]):
                byte |= (0x80 >> k) if v else 0
            out.append(byte)
    return bytes(out)


def one_by_one(core, image, steps):
    for func, args in steps:
        out = getattr(core, func)(image, *args)
        image = core.Image.frombytes(out.mode, out.size, raw_bytes(out))
    return image


def chained(core, image, steps):
    for func, args in steps:
        image = getattr(core, func)(image, *args)
    return image


RUNS = [
    [("ops_invert", ()), ("ops_invert", ())],
    [("ops_invert", ()), ("ops_invert", ()), ("ops_invert", ())],
    [("ops_invert", ()), ("ops_solarize", (100,))],
    [("ops_solarize", (30,)), ("ops_invert", ()), ("ops_solarize", (200,)), ("ops_solarize", (0,))],
    [("ops_posterize", (3,)), ("ops_invert", ()), ("ops_posterize", (6,))],
    [("ops_solarize", (128,)), ("ops_posterize", (2,)), ("ops_invert", ())],
]
LAYOUTS = {"L": 1, "RGB": 3, "RGBX": 4, "PA": 2, "I;16": 2, "I": 4, "1": None}


def admitted(mode, run):
    refused = {
        "ops_invert": {"PA"},
        "ops_posterize": {"RGBX", "PA", "I;16", "I", "1"},
        "ops_solarize": {"I;16", "I"},
    }
    return all(mode not in refused[f] for f, _ in run)


@pytest.mark.parametrize("mode, run", [(m, r) for m in sorted(LAYOUTS) for r in range(len(RUNS))
                                       if admitted(m, RUNS[r])])
def test_composed_runs_equal_single_steps(core, mode, run):
    steps = RUNS[run]
    w, h = 23, 9
    nbytes = LAYOUTS[mode] * w * h if LAYOUTS[mode] else (w + 7) // 8 * h
    source = img(core, mode, (w, h), [(i * 73 + i // 5) & 0xFF for i in range(nbytes)])
    a, b = chained(core, source, steps), one_by_one(core, source, steps)
    assert (a.mode, a.size) == (b.mode, b.size)
    assert px(a) == px(b)


def test_flip_mirror_crop_border(core):
    source = img(core, "L", (3, 2), [1, 2, 3, 4, 5, 6])
    assert px(core.ops_flip(source)) == [4, 5, 6, 1, 2, 3]
    assert px(core.ops_mirror(source)) == [3, 2, 1, 6, 5, 4]
    wide = img(core, "L", (5, 4), list(range(20)))
    assert core.ops_crop_border(wide, 2).size == (1, 0)
    assert px(core.ops_crop_border(wide, 1)) == [6, 7, 8, 11, 12, 13]
    with pytest.raises(ValueError, match=r"^Coordinate 'right' is less than 'left'$"):
        core.ops_crop_border(wide, 3)
    with pytest.raises(ValueError, match=r"^Coordinate 'lower' is less than 'upper'$"):
        core.ops_crop_border(img(core, "L", (9, 4), [0] * 36), 3)
    with pytest.raises(OverflowError):
        core.ops_crop_border(wide, -1)


UNKNOWN = ("Unknown resampling filter ({}). Use Image.Resampling.NEAREST (0), Image.Resampling.LANCZOS (1), "
           "Image.Resampling.BILINEAR (2), Image.Resampling.BICUBIC (3), Image.Resampling.BOX (4) or "
           "Image.Resampling.HAMMING (5)")


def test_validate_deform_resample(core):
    for ok in (None, 0, 3, 5, "lanczos", "BOX"):
        assert core.ops_validate_deform_resample(ok) is None
    for bad, shown in ((6, "6"), (2.0, "2.0"), ("Bicubic", "Bicubic"), (-1, "-1")):
        with pytest.raises(ValueError) as info:
            core.ops_validate_deform_resample(bad)
        assert str(info.value) == UNKNOWN.format(shown)


def test_text_signatures(core):
    sigs = {
        "ops_flip": "(image)", "ops_mirror": "(image)", "ops_crop_border": "(image, border)",
        "ops_validate_deform_resample": "(value)", "ops_invert": "(image)", "ops_posterize": "(image, bits)",
        "ops_solarize": "(image, threshold)", "ops_grayscale": "(image)",
        "ops_colorize": "(image, black, white, mid, blackpoint, midpoint, whitepoint)",
        "ops_autocontrast": "(image, cutoff, mask)", "ops_equalize": "(image, mask)",
    }
    for name, sig in sigs.items():
        assert getattr(core, name).__text_signature__ == sig


def test_an_exclusively_borrowed_image_is_refused(core):
    # While another thread loads (and so holds exclusively) an opened image, an
    # ops_ function handed that image must refuse rather than wait or copy a
    # half-changed image.
    clash = clash_while_loading(core, core.ops_invert)
    assert clash is not None and clash.startswith("Already mutably borrowed")
