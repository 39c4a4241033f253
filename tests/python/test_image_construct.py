"""Making images from nothing: Image(), Image.new, Image.frombytes and
Image.effect_noise_from_size."""

import io
import struct

import pytest


def test_classes_on_the_module(core):
    for name in ("Image", "Iterator"):
        cls = getattr(core, name)
        assert isinstance(cls, type)
        assert (cls.__module__, cls.__qualname__) == ("vellum._core", name)
    for name in ("new", "open", "validate_open_source", "validate_open_inputs", "save", "frombytes",
                 "effect_noise_from_size", "copy", "load", "verify", "close", "seek", "tell", "getim",
                 "get_child_images", "getexif", "getxmp", "lock_active_backend", "tobytes_unpacked",
                 "tobytes_encoded", "tobitmap"):
        assert getattr(core.Image, name).__text_signature__ is not None, name
    assert core.DecompressionBombError.__bases__ == (Exception,)
    assert core.DecompressionBombError.__qualname__ == "DecompressionBombError"
    assert core.DecompressionBombError.__module__ == "_core"


def test_default_constructor_is_one_black_rgb_pixel(core):
    im = core.Image()
    assert (im.mode, im.size, im.format) == ("RGB", (1, 1), None)
    assert im.tobytes_unpacked() == b"\0\0\0"


def test_constructor_builds_the_class_called_but_new_builds_image(core):
    class Sub(core.Image):
        pass

    assert type(Sub()) is Sub
    # Class methods and static methods always make the module's own class.
    assert type(Sub.new("L", (1, 1))) is core.Image
    assert type(Sub.frombytes("L", (1, 1), b"\0")) is core.Image
    with pytest.raises(TypeError):
        core.Image(1)


def f32(value):
    return struct.pack("<f", value)


# (mode, colour, bytes of one pixel)
FILLS = [
    ("1", None, b"\0"),
    ("1", 255, b"\xff"),
    ("L", None, b"\0"),
    ("L", 7, b"\x07"),
    ("L", 300, b"\0"),  # no reading applies: zero
    ("L", (5, 6), b"\x05"),
    ("L", "white", b"\xff"),
    ("L", (9,), b"\x09"),  # a one-element tuple stands for its item
    ("RGB", ((1, 2, 3),), b"\0\0\0"),  # but a tuple is not unpacked twice
    ("F", (1.5,), f32(1.5)),
    ("LA", (7, 9), b"\x07\x09"),
    ("LA", (1, 2, 3), b"\x01\xff"),
    ("PA", (1, 2, 3, 4), b"\x01\x04"),
    ("RGB", 255, b"\xff\0\0"),
    ("RGB", (1, 2, 3), b"\x01\x02\x03"),
    ("RGB", (1, 2, 3, 4), b"\x01\x02\x03"),
    ("RGB", (5, 6), b"\x05\x05\x05"),
    ("RGB", "red", b"\xff\0\0"),
    ("RGB", "#010203", b"\x01\x02\x03"),
    ("RGB", [1, 2, 3], b"\0\0\0"),  # a list is no tuple
    ("RGB", 2.5, b"\0\0\0"),
    ("RGBA", (1, 2, 3), b"\x01\x02\x03\xff"),
    ("RGBA", (1, 2, 3, 4), b"\x01\x02\x03\x04"),
    ("RGBA", "red", b"\xff\0\0\xff"),
    ("RGBX", (1, 2, 3), b"\x01\x02\x03\xff"),
    ("RGBa", (1, 2, 3, 4), b"\x01\x02\x03\x04"),
    ("CMYK", (1, 2, 3, 4), b"\x01\x02\x03\x04"),
    ("YCbCr", (1, 2, 3), b"\x01\x02\x03"),
    ("HSV", (1, 2, 3), b"\x01\x02\x03"),
    ("I", -5, struct.pack("<i", -5)),
    ("I", 2**31 - 1, struct.pack("<i", 2**31 - 1)),
    ("I", 2**31, b"\0\0\0\0"),  # beyond 32 bits and 0..255: zero
    ("I", (1, 2, 3, 4), b"\x01\x02\x03\x04"),
    ("F", 2, f32(2.0)),
    ("F", -0.5, f32(-0.5)),
    ("F", 1e300, f32(float("inf"))),  # beyond the 32-bit range
    ("F", -1e300, f32(float("-inf"))),
    ("F", 3.4028235e38, f32(3.4028235e38)),  # the largest finite value stays finite
    ("F", (1, 2, 3, 4), b"\x01\x02\x03\x04"),
    ("I;16", 70000, struct.pack("<H", 70000 % 65536)),
    ("I;16", -1, b"\xff\xff"),
    ("I;16L", 0x1234, b"\x34\x12"),
    ("I;16N", 0x1234, b"\x34\x12"),
    ("I;16B", 0x1234, b"\x12\x34"),
]


@pytest.mark.parametrize("mode, color, pixel", FILLS)
def test_new_fills(core, mode, color, pixel):
    im = core.Image.new(mode, (3, 2), color)
    assert (im.mode, im.size) == (mode, (3, 2))
    assert im.tobytes_unpacked() == pixel * 6


def test_new_with_zero_size(core):
    im = core.Image.new("RGB", (0, 5))
    assert im.size == (0, 5)
    assert im.tobytes_unpacked() == b""


def png_palette(im):
    """The first colour of the PLTE chunk of the image saved as PNG."""
    out = io.BytesIO()
    im.save(out, "PNG")
    data = out.getvalue()
    at = data.index(b"PLTE") + 4
    return data[at:at + 3]


@pytest.mark.parametrize("color, index, first_colour", [
    (None, 0, None),
    (5, 5, None),
    ((9,), 9, None),
    ((1, 2, 3), 0, b"\x01\x02\x03"),
    ((1, 2, 3, 255), 0, b"\x01\x02\x03"),
    ("red", 0, b"\xff\0\0"),
])
def test_new_palette(core, color, index, first_colour):
    im = core.Image.new("P", (2, 2), color)
    assert im.mode == "P"
    assert im.tobytes_unpacked() == bytes([index]) * 4
    if first_colour is not None:
        assert png_palette(im) == first_colour


@pytest.mark.parametrize("mode, color, error, message", [
    ("P", (1, 2, 3, 254), ValueError, "cannot add non-opaque RGBA color to RGB palette"),
    ("P", (1, 2), TypeError, "color must be int or single-element tuple"),
    ("1", (1, 2, 3), TypeError, "color must be int or single-element tuple"),
    ("L", (1, 2, 3), TypeError, "color must be int or single-element tuple"),
    ("I", (1, 2, 3), TypeError, "color must be int or single-element tuple"),
    ("I;16B", (1, 2, 3), TypeError, "color must be int or single-element tuple"),
    ("F", (1, 2, 3), TypeError, "must be real number, not tuple"),
    ("RGB", "nocolour", ValueError, "unknown color specifier: 'nocolour'"),
    ("XYZ", None, ValueError, "unrecognized image mode"),
])
def test_new_errors(core, mode, color, error, message):
    with pytest.raises(error) as raised:
        core.Image.new(mode, (1, 1), color)
    assert str(raised.value) == message


@pytest.mark.parametrize("call, error, message", [
    (lambda I: I.new("RGB"), TypeError, "Image.new() missing 1 required positional argument: 'size'"),
    (lambda I: I.new(), TypeError, "Image.new() missing 2 required positional arguments: 'mode' and 'size'"),
    (lambda I: I.new("RGB", (1, 1), colour=1), TypeError,
     "Image.new() got an unexpected keyword argument 'colour'"),
    (lambda I: I.new("RGB", (1, 1), 0, color=1), TypeError, "Image.new() got multiple values for argument 'color'"),
    (lambda I: I.new("RGB", (1, 1), 0, 1), TypeError,
     "Image.new() takes from 3 to 4 positional arguments but 5 were given"),
    (lambda I: I.new(1, (1, 1)), TypeError, "'int' object cannot be converted to 'str'"),
    (lambda I: I.new("RGB", [1, 1]), TypeError, "'list' object cannot be converted to 'tuple'"),
    (lambda I: I.new("RGB", (1, 2, 3)), TypeError, "expected a tuple of length 2, got a tuple of length 3"),
    (lambda I: I.new("RGB", (-1, 1)), OverflowError, None),
    (lambda I: I.new("RGB", (2**32, 1)), OverflowError, None),
])
def test_new_argument_errors(core, call, error, message):
    with pytest.raises(error) as raised:
        call(core.Image)
    if message is not None:
        assert str(raised.value) == message


def test_conversion_failures_name_the_parameter(core):
    with pytest.raises(TypeError) as raised:
        core.Image.new("RGB", [1, 1])
    assert raised.value.__notes__ == ["while processing 'size'"]
    with pytest.raises(OverflowError) as raised:
        core.Image.frombytes("L", (1, -1), b"")
    assert raised.value.__notes__ == ["while processing 'size'"]


def test_text_signatures(core):
    image = core.Image
    assert image.new.__text_signature__ == "($cls, mode, size, color=None)"
    assert image.open.__text_signature__ == "($cls, fp, mode=None, formats=None)"
    assert image.frombytes.__text_signature__ == "(mode, size, data, decoder_name='raw')"
    # The encoder options follow `format`, keyword-only.
    assert image.save.__text_signature__ == (
        "($self, fp, format, *, quality=None, subsampling=None, progressive=None, optimize=None, "
        "restart_marker_rows=None, exif=None, compress_level=None, write_gamma=None, write_srgb=None, "
        "write_physical_size=None, write_comment=None, write_time=None, compression=None, predictor=None, "
        "interlace=None, loop=None, disposal=None, bitmap_format=None, sizes=None, method=None, lossless=None, "
        "icc_profile=None, xmp=None)")
    assert image.seek.__text_signature__ == "($self, frame)"
    assert image.lock_active_backend.__doc__ == (
        "Lock a lazy image pipeline to the sole active compute backend.\n\n"
        "This keeps an explicitly selected SIMD or GPU process from silently\n"
        "benchmarking CPU fallback. Ordinary multi-backend routing is unchanged.")


# (mode, size, raw bytes) read by frombytes and given back unchanged
RAW = [
    ("L", (3, 2), bytes(range(6))),
    ("LA", (2, 1), b"\x01\x02\x03\x04"),
    ("RGB", (2, 2), bytes(range(10, 22))),
    ("RGBA", (1, 2), b"\x01\x02\x03\x04\x05\x06\x07\x08"),
    ("CMYK", (1, 1), b"\x09\x08\x07\x06"),
    ("I", (2, 1), struct.pack("<ii", -7, 1 << 20)),
    ("F", (2, 1), struct.pack("<ff", 1.5, -2.25)),
    ("I;16", (2, 1), b"\x01\x02\x03\x04"),
    ("I;16B", (2, 1), b"\x01\x02\x03\x04"),
    ("1", (9, 2), b"\xff\x80\x01\x00"),
]


@pytest.mark.parametrize("mode, size, data", RAW)
def test_frombytes_round_trip(core, mode, size, data):
    im = core.Image.frombytes(mode, size, data)
    assert (im.mode, im.size) == (mode, size)
    assert im.tobytes_encoded(mode, "raw", []) == data
    assert im.tobytes_encoded(mode, "raw", [mode]) == data
    # Trailing bytes beyond the image are not read.
    assert core.Image.frombytes(mode, size, data + b"\x55\x55").tobytes_encoded(mode, "raw", []) == data


def test_frombytes_takes_bytearray_and_integer_sequences(core):
    assert core.Image.frombytes("L", (2, 1), bytearray(b"\x03\x04")).tobytes_unpacked() == b"\x03\x04"
    assert core.Image.frombytes("L", (2, 1), [3, 4]).tobytes_unpacked() == b"\x03\x04"
    with pytest.raises(TypeError):
        core.Image.frombytes("L", (2, 1), "ab")


def test_frombytes_errors(core):
    with pytest.raises(ValueError, match="^not enough image data$"):
        core.Image.frombytes("RGB", (2, 2), b"\0" * 11)
    with pytest.raises(OSError, match="^decoder hex not available$"):
        core.Image.frombytes("L", (2, 2), b"", "hex")
    with pytest.raises(TypeError):
        core.Image.frombytes("L", (1, 1), b"\0", None)
    assert core.Image.frombytes("L", (1, 1), b"\x05", decoder_name="raw").tobytes_unpacked() == b"\x05"


def test_effect_noise_from_size_is_lazy(core):
    im = core.Image.effect_noise_from_size((30, 20), 12.5)
    # Size and mode are known without running the noise.
    assert (im.mode, im.size, im.format) == ("L", (30, 20), None)
    with pytest.raises(TypeError):
        core.Image.effect_noise_from_size((30, 20), "loud")
    with pytest.raises(TypeError):
        core.Image.effect_noise_from_size([30, 20], 1.0)
