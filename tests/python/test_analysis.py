"""Measuring methods of Image (histogram, statistics, entropy, extrema, bands,
bounding box, colours, data, projection), the info dictionaries, and the module
functions stat_from_histogram, exif_compat_fields, imaging_core_to_bytes,
align_row_to_32 and fromarray."""

import math
import os
import struct
import time

import numpy as np
import pytest

DATA = os.path.join(os.path.dirname(__file__), "..", "data", "formats")


def f_image(core, values):
    return core.Image.frombytes("F", (len(values), 1), struct.pack(f"<{len(values)}f", *values))


def i_image(core, values):
    return core.Image.frombytes("I", (len(values), 1), struct.pack(f"<{len(values)}i", *values))


# ---- histogram ------------------------------------------------------------------------

def test_histogram_bins_and_bands(core):
    def spikes(h):
        return [i for i, c in enumerate(h) if c]

    assert spikes(i_image(core, [0, 5, 10]).histogram_with_input()) == [0, 127, 255]
    assert spikes(f_image(core, [0.0, 0.5, 1.0]).histogram_with_input()) == [0, 127, 255]
    assert i_image(core, [7, 7]).histogram_with_input() == [0] * 256
    # Only the first half of each row's storage bytes counts, in the mode's order.
    assert spikes(core.Image.frombytes("I;16", (2, 1), bytes([2, 1, 4, 3])).histogram_with_input()) == [1, 2]
    big = core.Image.frombytes("I;16B", (2, 1), bytes([1, 2, 3, 4])).histogram_with_input()
    assert spikes(big) == [1, 2]
    la = core.Image.frombytes("LA", (2, 1), bytes([10, 200, 20, 201]))
    h = la.histogram_with_input()
    assert len(h) == 512 and spikes(h) == [10, 20, 256 + 200, 256 + 201]
    assert len(core.Image.new("RGB", (2, 2)).histogram_with_input()) == 768


def test_histogram_with_masks(core):
    im = core.Image.frombytes("L", (2, 1), bytes([0, 255]))
    mask = core.Image.frombytes("L", (2, 1), bytes([0, 1]))

    class Holder:  # the outside layer keeps the native image in this attribute
        _native_image = mask

    h = im.histogram_with_input(Holder())
    assert h[0] == 0 and h[255] == 1
    assert im.histogram_with_input(0)[0] == 1  # a false object is no mask
    with pytest.raises(AttributeError, match="'int' object has no attribute 'load'"):
        im.stat_formatted(0)
    with pytest.raises(AttributeError, match="'str' object has no attribute 'load'"):
        im.histogram_with_input("x")


@pytest.mark.parametrize("image,mask,error,message", [
    ("L", ("RGB", (2, 1)), ValueError, "bad transparency mask"),
    ("L", ("RGB", (3, 1)), ValueError, "images do not match"),
    ("I", ("L", (2, 1)), ValueError, "image has wrong mode"),
    ("F", ("1", (2, 1)), ValueError, "image has wrong mode"),
])
def test_histogram_errors(core, image, mask, error, message):
    im = core.Image.new(image, (2, 1))

    class Holder:
        _native_image = core.Image.new(*mask)

    with pytest.raises(error, match=message):
        im.histogram_with_input(Holder())


def test_empty_scalar_image_has_no_range(core):
    with pytest.raises(ValueError, match="min/max not given"):
        core.Image.new("I", (0, 0)).histogram_with_input()


# ---- statistics ---------------------------------------------------------------------------

def test_stat_of_a_uniform_grey_image(core):
    s = core.Image.new("L", (4, 5), 7).stat_formatted()
    assert list(s) == ["count", "sum", "sum2", "mean", "median", "rms", "var", "stddev", "extrema"]
    assert s["count"] == [20] and s["sum"] == [140.0] and s["mean"] == [7.0] and s["median"] == [7]
    assert s["var"] == [0.0] and s["stddev"] == [0.0] and s["extrema"] == [(7, 7)]


def test_stat_of_scalar_images(core):
    s = i_image(core, [3, 3, 3]).stat_formatted()
    assert s["count"] == [0] and s["median"] == [255] and s["extrema"] == [(255, 0)]
    s = i_image(core, [0, 10, 0, 10]).stat_formatted()
    assert s["extrema"] == [(0, 255)] and s["count"] == [4]
    s = f_image(core, [1.0, 2.0]).stat_formatted()
    assert s["extrema"] == [(0, 255)]


def test_stat_with_a_mask_that_selects_nothing(core):
    im = core.Image.new("RGB", (2, 2), (1, 2, 3))

    class Holder:
        _native_image = core.Image.new("L", (2, 2), 0)

    s = im.stat_formatted(Holder())
    assert s["count"] == [0, 0, 0] and s["mean"] == [0.0] * 3 and s["median"] == [255] * 3


def test_stat_from_histogram(core):
    empty = core.stat_from_histogram([])
    assert all(v == [] for v in empty.values()) and len(empty) == 9
    s = core.stat_from_histogram([1.0] * 300)
    assert s["count"] == [256, 44]
    with pytest.raises(TypeError):
        core.stat_from_histogram("abc")


def test_entropy(core):
    assert core.Image.new("L", (4, 4), 9).entropy_with_input() == 0.0
    two = core.Image.frombytes("L", (2, 1), bytes([0, 255]))
    assert two.entropy_with_input() == pytest.approx(1.0)
    assert two.entropy_with_input(0) == pytest.approx(1.0)


# ---- extrema, bands, bounding box ------------------------------------------------------------

def test_extrema_forms(core):
    assert core.Image.new("RGB", (0, 0)).getextrema_formatted() == (None, None, None)
    assert core.Image.new("L", (0, 0)).getextrema_formatted() is None
    rgb = core.Image.frombytes("RGB", (2, 1), bytes([1, 9, 5, 3, 2, 8]))
    assert rgb.getextrema_formatted() == ((1, 3), (2, 9), (5, 8))
    assert core.Image.frombytes("L", (2, 1), bytes([4, 2])).getextrema_formatted() == (2, 4)
    assert f_image(core, [1.5, float("nan"), -2.0]).getextrema_formatted() == (-2.0, 1.5)
    assert i_image(core, [-5, 70000]).getextrema_formatted() == (-5, 70000)
    assert core.Image.frombytes("I;16", (2, 1), bytes([1, 2, 3, 4])).getextrema_formatted() == (0x0201, 0x0403)
    with pytest.raises(ValueError, match="image has wrong mode"):
        core.Image.new("I;16B", (2, 1)).getextrema_formatted()


def test_bands(core):
    assert core.Image.new("RGBA", (1, 1)).getbands() == ("R", "G", "B", "A")
    assert core.Image.new("L", (1, 1)).getbands() == ("L",)


def test_bbox(core):
    rgba = core.Image.new("RGBA", (4, 3))
    rgba.putpixel_mode((1, 2), (5, 5, 5, 0))
    assert rgba.getbbox(True) is None and rgba.getbbox(None) is None
    assert rgba.getbbox(False) == (1, 2, 2, 3)
    l = core.Image.new("L", (5, 5))
    l.putpixel_mode((1, 1), 3)
    l.putpixel_mode((3, 2), 3)
    assert l.getbbox(None) == (1, 1, 4, 3)
    assert core.Image.new("L", (0, 0)).getbbox(None) is None
    assert f_image(core, [-0.0, 0.0, float("nan")]).getbbox(None) == (2, 0, 3, 1)
    with pytest.raises(TypeError):
        l.getbbox(1)


# ---- colours, data, projection ----------------------------------------------------------------

def test_getcolors_orders_and_limit(core):
    l = core.Image.frombytes("L", (4, 1), bytes([9, 3, 9, 200]))
    assert l.getcolors_formatted(2) is None
    assert l.getcolors_formatted(3) == [(1, 3), (2, 9), (1, 200)]
    rgb = core.Image.frombytes("RGB", (3, 1), bytes([0, 0, 1, 1, 0, 0, 0, 1, 0]))
    assert rgb.getcolors_formatted(None) == [(1, (1, 0, 0)), (1, (0, 1, 0)), (1, (0, 0, 1))]
    # Grey-and-alpha: odd greys first, then descending.
    la = core.Image.frombytes("LA", (3, 1), bytes([2, 0, 1, 0, 3, 0]))
    assert [c for _, c in la.getcolors_formatted(None)] == [(3, 0), (1, 0), (2, 0)]
    fl = f_image(core, [-0.0, 0.0, 2.5, float("-inf")])
    assert fl.getcolors_formatted(None) == [(1, 2.5), (2, 0.0), (1, float("-inf"))]
    assert i_image(core, [5, -1, 5]).getcolors_formatted(None) == [(2, 5), (1, -1)]
    with pytest.raises(ValueError, match="image has wrong mode"):
        core.Image.new("I;16", (1, 1)).getcolors_formatted(None)


def test_getcolors_stops_early_on_many_colours(core):
    side = 2048
    data = np.arange(side * side, dtype="<u4").view(np.uint8).tobytes()
    im = core.Image.frombytes("RGBA", (side, side), data)
    im.tobytes_unpacked()  # decoded before timing: only the census is measured
    assert im.getcolors_formatted(256) is None


def test_getdata_shapes(core):
    rgb = core.Image.frombytes("RGB", (2, 1), bytes([1, 2, 3, 4, 5, 6]))
    assert rgb.getdata_formatted(None) == [(1, 2, 3), (4, 5, 6)]
    assert rgb.getdata_formatted(1) == [2, 5]
    assert core.Image.frombytes("L", (2, 1), bytes([7, 8])).getdata_formatted(None) == [7, 8]
    assert f_image(core, [0.5, -1.0]).getdata_formatted(None) == [0.5, -1.0]
    assert i_image(core, [-3, 4]).getdata_formatted(None) == [-3, 4]
    assert core.Image.frombytes("I;16", (1, 1), bytes([1, 2])).getdata_formatted(None) == [0x0201]
    with pytest.raises(ValueError, match="image has wrong mode"):
        f_image(core, [1.0]).getdata_formatted(0)


def test_projection(core):
    im = core.Image.new("L", (4, 3))
    im.putpixel_mode((2, 1), 1)
    assert im.getprojection() == ([0, 0, 1, 0], [0, 1, 0])
    rgba = core.Image.new("RGBA", (2, 1))
    rgba.putpixel_mode((1, 0), (0, 0, 0, 4))
    assert rgba.getprojection() == ([0, 1], [1])


# ---- info dictionaries and EXIF fields ----------------------------------------------------------

def _jpeg_with_exif():
    raw = open(os.path.join(DATA, "rgb.jpg"), "rb").read()
    tiff = b"MM\x00\x2a\x00\x00\x00\x08\x00\x00"
    app1 = b"\xff\xe1" + struct.pack(">H", 2 + 6 + len(tiff)) + b"Exif\x00\x00" + tiff
    return raw[:2] + app1 + raw[2:]


@pytest.mark.parametrize("name,expected", [
    ("rgb.jpg", {"jfif": 257, "jfif_version": (1, 1), "jfif_unit": 0, "jfif_density": (1, 1)}),
    ("rgb.gif", {"version": {"kind": "bytes", "encoding": "base64", "data": "R0lGODdh"}, "background": 0}),
    ("rgb.bmp", {"dpi": [96.01194815354799, 96.01194815354799], "compression": 0}),
    ("lossless.webp", {"loop": 1, "background": [255, 255, 255, 255]}),
    ("rgb.png", {}),
    ("rgb.ico", {}),
])
def test_compatibility_info_by_format(core, name, expected):
    im = core.Image.open(os.path.join(DATA, name))
    assert im.compatibility_info() == expected
    # A copy has no format of its own; its header still names it.
    assert im.copy().compatibility_info() == expected


def test_compatibility_info_of_tiff_and_jpeg_exif(core, tmp_path):
    path = tmp_path / "x.tif"
    core.Image.new("RGB", (2, 2)).save(str(path), "TIFF")
    assert core.Image.open(str(path)).compatibility_info() == {
        "compression": "raw", "dpi": [1, 1], "resolution": [1, 1]}
    import io
    info = core.Image.open(io.BytesIO(_jpeg_with_exif())).compatibility_info()
    assert list(info) == ["jfif", "jfif_version", "jfif_unit", "jfif_density", "dpi", "exif"]
    assert info["dpi"] == (72, 72)
    assert info["exif"] == b"Exif\x00\x00MM\x00\x2a\x00\x00\x00\x08\x00\x00"


def test_converted_compatibility_info(core):
    im = core.Image.new("RGB", (1, 1))
    assert im.converted_compatibility_info("L") == {} and im.converted_compatibility_info("CMYK") == {}


def test_exif_compat_fields(core):
    assert core.exif_compat_fields(None, False) == {"_loaded_exif": None, "_loaded": True}
    mm = b"MM\x00\x2a\x00\x00\x00\x08\x00\x00"
    fields = core.exif_compat_fields(mm, False)
    assert fields == {"_loaded_exif": None, "_loaded": True, "fp": None, "head": mm[:8], "endian": ">",
                      "bigtiff": False}
    loaded = core.exif_compat_fields(b"Exif\x00\x00" + mm, True)
    assert loaded["_loaded_exif"] == b"Exif\x00\x00" + mm and "bigtiff" not in loaded
    assert loaded["head"] == mm[:8]
    assert core.exif_compat_fields(b"II\x2a\x00", False)["endian"] == "<"
    with pytest.raises(TypeError):
        core.exif_compat_fields(None, 1)


def test_byte_helpers(core):
    assert core.imaging_core_to_bytes([0, 255]) == b"\x00\xff"
    assert core.imaging_core_to_bytes([]) == b""
    for values, error, message in (([256], ValueError, r"bytes must be in range\(0, 256\)"),
                                   ([1.5], TypeError, "'float' object cannot be interpreted as an integer"),
                                   ([2 ** 70], TypeError, "'float' object cannot be interpreted as an integer"),
                                   ([(1, 2)], TypeError, "'tuple' object cannot be interpreted as an integer")):
        with pytest.raises(error, match=message):
            core.imaging_core_to_bytes(values)
    assert core.align_row_to_32(bytes(range(7)), 3) == bytes([0, 1, 2, 0, 3, 4, 5, 0])
    assert core.align_row_to_32(b"abcdefgh", 4) == b"abcdefgh"
    assert core.align_row_to_32(b"", 3) == b""
    assert core.align_row_to_32(b"\xff\xff", 9, 1) == b"\xff\xff\x00\x00"
    with pytest.raises(ValueError, match="data shorter than one row"):
        core.align_row_to_32(b"ab", 3)
    with pytest.raises(TypeError):
        core.align_row_to_32(b"ab", 3, None)


# ---- fromarray -------------------------------------------------------------------------------------

@pytest.mark.parametrize("dtype,extra,mode,expected", [
    ("|b1", (), "1", None),
    ("|u1", (), "L", None),
    ("|i1", (), "I", lambda a: a.astype(np.uint8).astype("<i4")),
    ("<u2", (), "I;16", None),
    (">u2", (), "I;16B", None),
    ("<i2", (), "I", lambda a: a.astype("<i4")),
    (">i2", (), "I", lambda a: a.astype("<i4")),
    ("<u4", (), "I", lambda a: a.view("<i4")),
    (">u4", (), "I", lambda a: a.astype("<u4").view("<i4")),
    ("<i4", (), "I", lambda a: a),
    (">i4", (), "I", lambda a: a.astype("<i4")),
    ("<f4", (), "F", lambda a: a),
    (">f4", (), "F", lambda a: a.astype("<f4")),
    ("<f8", (), "F", lambda a: a.astype("<f4")),
    (">f8", (), "F", lambda a: a.astype("<f4")),
    ("|u1", (2,), "LA", None),
    ("|u1", (3,), "RGB", None),
    ("|u1", (4,), "RGBA", None),
])
def test_fromarray_every_type_row(core, dtype, extra, mode, expected):
    rng = np.random.default_rng(5)
    shape = (3, 5) + extra
    if dtype == "|b1":
        a = rng.integers(0, 2, size=shape).astype(bool)
    elif dtype[1] == "f":
        a = (rng.standard_normal(shape) * 1e3).astype(dtype)
    else:
        info = np.iinfo(np.dtype(dtype))
        a = rng.integers(info.min, info.max, size=shape, endpoint=True, dtype=np.dtype(dtype).newbyteorder("="))
        a = a.astype(dtype)
    im = core.fromarray(a, None)
    assert im.mode == mode and im.size == (5, 3)
    data = im.tobytes_unpacked()
    if dtype == "|b1":
        assert [im.getpixel_formatted((x, y)) != 0 for y in range(3) for x in range(5)] == list(a.ravel())
    elif expected is None:
        assert data == a.tobytes()
    else:
        assert data == np.ascontiguousarray(expected(a)).tobytes()


def test_fromarray_modes_and_plain_objects(core):
    a = np.arange(6, dtype=np.uint8).reshape(2, 3)
    assert core.fromarray(a, "P").mode == "P"
    five = core.fromarray(np.arange(5, dtype="<i4"), None)
    assert five.size == (1, 5) and five.mode == "I"

    im = core.fromarray(Exposed(b"\x01\x02\x03\x04", {"shape": (2, 2), "typestr": "|u1"}), None)
    assert im.tobytes_unpacked() == b"\x01\x02\x03\x04"
    assert core.fromarray(np.array([[0.1]], dtype="<f8"), None).getdata_formatted(None) == [
        struct.unpack("<f", struct.pack("<f", 0.1))[0]]
    assert core.fromarray(np.array([[255]], dtype="|i1".replace("i", "u")).view("|i1"), None).getdata_formatted(
        None) == [255]


class _Iface:
    def __init__(self, iface):
        self.__array_interface__ = iface


class Exposed(bytearray):
    """A buffer of its own plus an array interface, as small array classes have."""

    def __init__(self, data, iface):
        super().__init__(data)
        self.__array_interface__ = iface


@pytest.mark.parametrize("obj,mode,error,message", [
    (np.zeros((2, 3, 3), np.uint8), "L", ValueError, r"Too many dimensions: 3 > 2\."),
    (np.zeros((2, 3, 5), np.uint8), None, TypeError, r"Cannot handle this data type: \(1, 1, 5\), \|u1"),
    (np.zeros((2, 3), "<c8"), None, TypeError, r"Cannot handle this data type: \(1, 1\), <c8"),
    (_Iface({"typestr": "|u1"}), None, ValueError, "__array_interface__ has no shape"),
    (_Iface({"shape": (1, 1)}), None, ValueError, "__array_interface__ has no typestr"),
    (_Iface({"shape": (), "typestr": "|u1"}), None, IndexError, "tuple index out of range"),
    (_Iface({"shape": (1, 2 ** 32), "typestr": "|u1"}), None, OverflowError,
     "signed integer is greater than maximum"),
    (_Iface({"shape": (1, 1), "typestr": "|u1"}), None, TypeError,
     "a bytes-like object is required, not '_Iface'"),
    (_Iface({"shape": (1, 1), "typestr": "|u1"}), "RGBA", TypeError, "expected string or buffer"),
    (Exposed(b"\x00" * 8, {"shape": (100000, 100000), "typestr": "<f8"}), None, Exception, "exceeds MAX_PIXELS"),
    (object(), None, AttributeError, "__array_interface__"),
])
def test_fromarray_errors(core, obj, mode, error, message):
    with pytest.raises(error, match=message):
        core.fromarray(obj, mode)


def test_fromarray_short_data(core):
    with pytest.raises(ValueError, match="not enough image data"):
        core.fromarray(Exposed(b"\x00" * 16, {"shape": (2, 2), "typestr": "<f8"}), None)
    with pytest.raises(ValueError, match="not enough image data"):
        core.fromarray(Exposed(b"\x01\x00", {"shape": (1, 3), "typestr": "|b1"}), None)
