"""The chops_ module functions: the worked examples of every operation from
Python, operand checks in their order with their messages, argument
conversions, palette and scalar images, the same object passed twice, and that
the arguments are never changed."""

import io
import struct

import pytest
from conftest import clash_while_loading
from png_fixtures import chunk, png

BINARY = ["add", "subtract", "multiply", "screen", "darker", "lighter", "difference", "overlay", "hard_light",
          "soft_light", "add_modulo", "subtract_modulo", "logical_and", "logical_or", "logical_xor"]
LOGICAL = {"logical_and", "logical_or", "logical_xor"}


def img(core, mode, size, data):
    return core.Image.frombytes(mode, size, bytes(data))


def px(image):
    return list(image.tobytes_unpacked())


def fn(core, name):
    return getattr(core, "chops_" + name)


# (operation, extra arguments, a, b, expected), all on 1 x 1 "L" images
SAMPLES = [
    ("add", (), 200, 100, 255), ("add", (2.0,), 200, 100, 150), ("add", (1.0, 0.5), 10, 20, 30),
    ("add", (1.0, 0.9), 100, 27, 127), ("add", (0.0, 3.0), 1, 0, 255), ("add", (0.0, 3.0), 0, 0, 0),
    ("subtract", (), 100, 200, 0), ("subtract", (1.0, 128.0), 100, 200, 28), ("subtract", (), 200, 100, 100),
    ("subtract", (0, 5), 5, 4, 255), ("subtract", (0, 5), 4, 4, 0), ("subtract", (1, -0.5), 9, 9, 0),
    ("multiply", (), 128, 128, 64), ("multiply", (), 255, 77, 77), ("screen", (), 128, 128, 192),
    ("screen", (), 0, 77, 77), ("darker", (), 10, 250, 10), ("lighter", (), 10, 250, 250),
    ("difference", (), 10, 250, 240), ("add_modulo", (), 200, 100, 44), ("subtract_modulo", (), 100, 200, 156),
    ("overlay", (), 64, 200, 100), ("overlay", (), 200, 64, 173), ("overlay", (), 128, 128, 128),
    ("hard_light", (), 64, 200, 173), ("hard_light", (), 0, 255, 255), ("soft_light", (), 128, 128, 127),
    ("soft_light", (), 64, 200, 90), ("soft_light", (), 255, 0, 255), ("soft_light", (), 254, 255, 254),
]


@pytest.mark.parametrize("name,extra,a,b,want", SAMPLES)
def test_per_sample_examples(core, name, extra, a, b, want):
    out = fn(core, name)(img(core, "L", (1, 1), [a]), img(core, "L", (1, 1), [b]), *extra)
    assert out.mode == "L" and px(out) == [want]


def test_logical_operations_on_bilevel_images(core):
    a = img(core, "1", (4, 1), [0b10100000])
    b = img(core, "1", (4, 1), [0b11000000])
    assert px(core.chops_logical_and(a, b)) == [255, 0, 0, 0]
    assert px(core.chops_logical_or(a, b)) == [255, 255, 255, 0]
    assert px(core.chops_logical_xor(a, b)) == [0, 255, 255, 0]
    assert core.chops_logical_and(a, b).mode == "1"


def test_every_sample_of_four_band_images_is_combined(core):
    a = img(core, "RGBA", (1, 1), [200, 10, 128, 128])
    b = img(core, "RGBA", (1, 1), [100, 20, 128, 128])
    assert px(core.chops_multiply(a, b)) == [78, 0, 64, 64]
    assert px(core.chops_add(img(core, "RGBA", (1, 1), [1, 2, 3, 255]), img(core, "RGBA", (1, 1), [4, 5, 6, 255]))) == [5, 7, 9, 255]
    # Samples of other four- and three-band modes are combined as stored, the first mode kept.
    cmyk = core.chops_add(img(core, "CMYK", (1, 1), [1, 2, 3, 4]), img(core, "RGBX", (1, 1), [10, 20, 30, 40]))
    assert cmyk.mode == "CMYK" and px(cmyk) == [11, 22, 33, 44]
    ycc = core.chops_lighter(img(core, "YCbCr", (1, 1), [9, 200, 3]), img(core, "RGB", (1, 1), [10, 20, 30]))
    assert ycc.mode == "YCbCr" and px(ycc) == [10, 200, 30]


def palette_image(core, indices, width, height):
    rows = [bytes(indices[y * width:(y + 1) * width]) for y in range(height)]
    palette = bytes(range(3, 3 + 30))
    return core.Image.open(io.BytesIO(png(width, height, 8, 3, rows, [(b"PLTE", palette)])))


def test_palette_images_combine_their_indices(core):
    p = palette_image(core, [1, 2, 3, 4], 4, 1)
    grey = img(core, "L", (4, 1), [10, 10, 10, 10])
    out = core.chops_add(p, grey)
    assert out.mode == "P" and px(out) == [11, 12, 13, 14]
    assert out.getpalette_with_input("RGB")[:6] == p.getpalette_with_input("RGB")[:6]
    # A palette second image gives its indices, never its colours.
    assert px(core.chops_add(grey, p)) == [11, 12, 13, 14]
    inv = core.chops_invert(p)
    assert inv.mode == "P" and px(inv) == [254, 253, 252, 251]


def test_invert_complements_at_each_width(core):
    assert px(core.chops_invert(img(core, "RGBA", (1, 1), [10, 20, 30, 255]))) == [245, 235, 225, 0]
    i = core.chops_invert(img(core, "I", (2, 1), struct.pack("<ii", 0, 5)))
    assert i.mode == "I" and struct.unpack("<ii", i.tobytes_unpacked()) == (-1, -6)
    # "I;16" keeps its 16-bit layout: 65535 - v.
    i16 = core.chops_invert(img(core, "I;16", (2, 1), struct.pack("<HH", 0, 1000)))
    assert i16.mode == "I;16" and struct.unpack("<HH", i16.tobytes_unpacked()) == (65535, 64535)
    f = core.chops_invert(img(core, "F", (1, 1), struct.pack("<f", 1.0)))
    assert f.mode == "F" and struct.unpack("<I", f.tobytes_unpacked()) == (~0x3F800000 & 0xFFFFFFFF,)
    empty = core.chops_invert(core.Image.new("L", (0, 3), 0))
    assert empty.size == (0, 3) and px(empty) == []


def test_single_image_operations(core):
    rgb = img(core, "RGB", (3, 1), [1, 2, 3, 4, 5, 6, 7, 8, 9])
    const = core.chops_constant(rgb, 7)
    assert const.mode == "L" and const.size == (3, 1) and px(const) == [7, 7, 7]
    row = img(core, "L", (3, 1), [1, 2, 3])
    assert px(core.chops_offset(row, 1, 0)) == [3, 1, 2]
    assert px(core.chops_offset(row, -1, 0)) == [2, 3, 1]
    assert px(core.chops_offset(row, 4, 0)) == [3, 1, 2]
    square = img(core, "L", (2, 2), [1, 2, 3, 4])
    assert px(core.chops_offset(square, 1, None)) == [4, 3, 2, 1]  # yoffset None: diagonal
    # Whole 16-bit samples move.
    wide = core.chops_offset(img(core, "I;16", (2, 1), struct.pack("<HH", 1, 0x1234)), 1, 0)
    assert struct.unpack("<HH", wide.tobytes_unpacked()) == (0x1234, 1)
    dup = core.chops_duplicate(rgb)
    assert dup.mode == "RGB" and px(dup) == px(rgb)


def test_pool_and_calling_thread_give_the_same_bytes(core):
    # 511 x 512 pixels are computed on the calling thread, 512 x 512 on the pool.
    for w in (511, 512):
        a = bytes((x * 7 + y * 3) & 255 for y in range(512) for x in range(w))
        b = bytes((x ^ y) & 255 for y in range(512) for x in range(w))
        out = core.chops_multiply(img(core, "L", (w, 512), a), img(core, "L", (w, 512), b)).tobytes_unpacked()
        assert out == bytes(p * q // 255 for p, q in zip(a, b)), w


# (function, mode of image1, size 1, mode of image2, size 2, exception, message)
REFUSALS = [
    ("add", "L", (2, 2), "RGB", (2, 2), ValueError, "images do not match"),
    ("add", "I", (2, 2), "L", (2, 2), ValueError, "image has wrong mode"),
    ("add", "L", (2, 2), "I", (2, 2), ValueError, "images do not match"),
    ("add", "LAB", (2, 2), "I", (2, 2), ValueError, "image has wrong mode"),
    ("add", "L", (2, 2), "L", (3, 2), ValueError, "images do not match"),
    ("multiply", "RGBA", (2, 2), "RGB", (2, 2), ValueError, "images do not match"),
    ("overlay", "I;16", (2, 2), "L", (2, 2), ValueError, "image has wrong mode"),
    ("subtract_modulo", "LA", (2, 2), "La", (2, 2), ValueError, "images do not match"),
    ("logical_and", "L", (2, 2), "L", (2, 2), ValueError, "image has wrong mode"),
    ("logical_or", "1", (2, 2), "L", (2, 2), ValueError, "image has wrong mode"),
    ("logical_xor", "1", (2, 2), "1", (2, 3), ValueError, "images do not match"),
]


class Outside:
    def __init__(self, native):
        self._native_image = native


def new(core, mode, size):
    """An image of any mode: "LAB" and "La" exist only as merges."""
    if mode in ("LAB", "La"):
        bands = [Outside(core.Image.new("L", size, 0)) for _ in range(len(mode))]
        return core.image_merge(mode, bands)
    return core.Image.new(mode, size, 0)


@pytest.mark.parametrize("name,m1,s1,m2,s2,exc,message", REFUSALS)
def test_operand_checks(core, name, m1, s1, m2, s2, exc, message):
    with pytest.raises(exc) as error:
        fn(core, name)(new(core, m1, s1), new(core, m2, s2))
    assert str(error.value) == message


def test_accepted_pairs_keep_the_first_mode(core):
    pairs = [("RGB", "YCbCr"), ("L", "P"), ("LA", "PA"), ("1", "L"), ("CMYK", "RGBa")]
    for m1, m2 in pairs:
        for name in set(BINARY) - LOGICAL:
            out = fn(core, name)(core.Image.new(m1, (2, 1), 0), core.Image.new(m2, (2, 1), 0))
            assert out.mode == m1 and out.size == (2, 1)
            px(out)


def test_argument_conversions(core):
    a = core.Image.new("L", (1, 1), 0)
    with pytest.raises(TypeError) as error:
        core.chops_add(a, a, None)
    assert "scale" in "".join(getattr(error.value, "__notes__", []))
    with pytest.raises(OverflowError):
        core.chops_constant(a, 256)
    with pytest.raises(OverflowError):
        core.chops_constant(a, -1)
    with pytest.raises(TypeError):
        core.chops_constant(a, 1.5)
    with pytest.raises(TypeError):
        core.chops_offset(a, 1)  # yoffset must be passed, even as None
    with pytest.raises(TypeError):
        core.chops_multiply(a, object())
    with pytest.raises(TypeError):
        core.chops_invert(Outside(a))
    assert px(core.chops_add(image1=a, image2=a, offset=9, scale=1)) == [9]


def test_text_signatures(core):
    for name in BINARY:
        sig = "(image1, image2, scale=1.0, offset=0.0)" if name in ("add", "subtract") else "(image1, image2)"
        assert fn(core, name).__text_signature__ == sig
    assert core.chops_constant.__text_signature__ == "(image, value)"
    assert core.chops_offset.__text_signature__ == "(image, xoffset, yoffset)"
    assert core.chops_duplicate.__text_signature__ == "(image)"
    assert core.chops_invert.__text_signature__ == "(image)"


def test_same_object_twice_and_arguments_unchanged(core):
    a = img(core, "RGB", (2, 1), [10, 20, 30, 40, 50, 60])
    for name in set(BINARY) - LOGICAL:
        out = fn(core, name)(a, a)
        assert out.size == (2, 1)
        px(out)
    one = img(core, "1", (8, 1), [0b10110000])
    for name in LOGICAL:
        px(fn(core, name)(one, one))
    assert px(core.chops_logical_xor(one, one)) == [0] * 8
    assert px(core.chops_difference(a, a)) == [0] * 6
    assert a.mode == "RGB" and px(a) == [10, 20, 30, 40, 50, 60]


def test_pending_work_of_the_second_image_runs_once_with_the_result(core):
    a = img(core, "L", (2, 1), [10, 20])
    b = core.chops_invert(img(core, "L", (2, 1), [0, 255]))  # still pending
    assert px(core.chops_add(a, b)) == [255, 20]
    # An operand whose pixels cannot be computed fails the result, not the call.
    broken = core.Image.open(io.BytesIO(png(2, 1, 8, 0, [b"\x01\x02"], idat=b"not zlib")))
    out = core.chops_add(a, broken)
    with pytest.raises(Exception):
        out.tobytes_unpacked()


@pytest.mark.parametrize("call", [
    lambda core, im: core.chops_add(im, im),
    lambda core, im: core.chops_overlay(im, im),
    lambda core, im: core.chops_invert(im),
])
def test_an_exclusively_borrowed_image_is_refused(core, call):
    clash = clash_while_loading(core, lambda im: call(core, im))
    assert clash is not None and clash.startswith("Already mutably borrowed")
