"""Palette reads and transparency of Image: getpalette_with_input,
indexed_color_table, palette_mode, has_transparency_data and
apply_transparency."""

import io
import struct
import zlib

import pytest


def _chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def palette_png(palette, trns, idx=b"\x00\x01\x02\x03", width=2, height=2):
    """A PNG file of 8-bit palette indices `idx` with the palette (RGB bytes)
    and, when given, a tRNS chunk."""
    rows = b"".join(b"\x00" + idx[y * width : (y + 1) * width] for y in range(height))
    data = b"\x89PNG\r\n\x1a\n"
    data += _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
    data += _chunk(b"PLTE", palette)
    if trns is not None:
        data += _chunk(b"tRNS", trns)
    data += _chunk(b"IDAT", zlib.compress(rows)) + _chunk(b"IEND", b"")
    return io.BytesIO(data)


PALETTE = bytes([10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42])


def rgba(palette, alpha):
    out = []
    for i in range(len(palette) // 3):
        out += list(palette[3 * i : 3 * i + 3]) + [alpha[i]]
    return out


# ---- getpalette_with_input --------------------------------------------------------


@pytest.mark.parametrize(
    "rawmode, expected",
    [
        (None, list(PALETTE)),
        ("RGB", list(PALETTE)),
        ("R", [10, 20, 30, 40]),
        ("G", [11, 21, 31, 41]),
        ("B", [12, 22, 32, 42]),
        ("RGBA", rgba(PALETTE, [255] * 4)),
        ("RGBX", rgba(PALETTE, [255] * 4)),
    ],
)
def test_getpalette_raw_modes(core, rawmode, expected):
    im = core.Image.open(palette_png(PALETTE, None))
    assert im.getpalette_with_input(rawmode) == expected
    if rawmode is None:
        assert im.getpalette_with_input() == expected


def test_getpalette_errors(core):
    im = core.Image.open(palette_png(PALETTE, None))
    with pytest.raises(ValueError, match="^unrecognized raw mode$"):
        im.getpalette_with_input("CMYK")
    with pytest.raises(TypeError) as info:
        im.getpalette_with_input(b"RGB")
    assert info.value.__notes__ == ["while processing 'rawmode'"]


def test_getpalette_without_a_palette(core):
    assert core.Image.new("RGB", (1, 1)).getpalette_with_input() is None
    assert core.Image.new("L", (1, 1)).getpalette_with_input("RGBA") is None
    assert core.Image.new("P", (1, 1)).getpalette_with_input() == []
    assert core.Image.new("PA", (1, 1)).getpalette_with_input("R") == []


# ---- indexed_color_table ------------------------------------------------------------


def test_indexed_color_table(core):
    im = core.Image.open(palette_png(PALETTE, None))
    assert im.indexed_color_table("P") == [(10, 11, 12), (20, 21, 22), (30, 31, 32), (40, 41, 42)]
    grey = im.indexed_color_table("L")
    assert grey == [(v, v, v) for v in range(256)]
    assert all(type(c) is int for t in grey for c in t)
    for other in ("RGB", "RGBA", "", "p"):
        assert im.indexed_color_table(other) == []
    # The table of the named mode, whatever the image's own mode.
    assert core.Image.new("RGB", (1, 1)).indexed_color_table("L")[255] == (255, 255, 255)
    assert core.Image.new("RGB", (1, 1)).indexed_color_table("P") == []
    assert core.Image.new("P", (1, 1)).indexed_color_table("P") == []
    with pytest.raises(TypeError) as info:
        im.indexed_color_table(None)
    assert info.value.__notes__ == ["while processing 'mode'"]


# ---- palette_mode and has_transparency_data --------------------------------------------


@pytest.mark.parametrize(
    "mode, palette_mode, transparency",
    [
        ("1", None, False),
        ("L", None, False),
        ("LA", None, True),
        ("P", "RGB", False),
        ("PA", "RGB", True),
        ("RGB", None, False),
        ("RGBA", None, True),
        ("RGBa", None, True),
        ("RGBX", None, False),
        ("CMYK", None, False),
        ("YCbCr", None, False),
        ("HSV", None, False),
        ("I", None, False),
        ("F", None, False),
        ("I;16", None, False),
        ("I;16B", None, False),
    ],
)
def test_palette_mode_and_transparency_by_mode(core, mode, palette_mode, transparency):
    im = core.Image.new(mode, (1, 1))
    assert im.palette_mode() == palette_mode
    assert im.has_transparency_data() is transparency


# ---- apply_transparency ----------------------------------------------------------------


@pytest.mark.parametrize(
    "trns, alpha",
    [
        (bytes([255, 255, 255, 0]), [255, 255, 255, 0]),  # one transparent index
        (bytes([255, 0]), [255, 0, 255, 255]),  # a shorter list still names one index
        (bytes([10, 20]), [10, 20, 255, 255]),  # an alpha list, padded with 255
        (bytes([0, 0, 128, 255]), [0, 0, 128, 255]),
        (bytes([255, 255, 255, 255]), [255, 255, 255, 255]),
    ],
)
def test_apply_transparency_moves_the_header_alpha_into_the_palette(core, trns, alpha):
    im = core.Image.open(palette_png(PALETTE, trns))
    before = im.copy()
    assert im.palette_mode() == "RGB"  # transparency still pending
    assert im.has_transparency_data() is True
    # Pending transparency is not palette alpha yet.
    assert im.getpalette_with_input("RGBA") == rgba(PALETTE, [255] * 4)

    assert im.apply_transparency() is None
    assert im.palette_mode() == "RGBA"
    assert im.has_transparency_data() is True
    assert im.getpalette_with_input("RGBA") == rgba(PALETTE, alpha)
    assert im.getpalette_with_input() == rgba(PALETTE, alpha)  # the palette mode is the default
    with pytest.raises(ValueError, match="^unrecognized raw mode$"):
        im.getpalette_with_input("RGBX")
    # Indices, palette, mode, size and format stay.
    assert im.tobytes_unpacked() == b"\x00\x01\x02\x03"
    assert (im.mode, im.size, im.format) == ("P", (2, 2), "PNG")
    assert im.getpalette_with_input("RGB") == list(PALETTE)

    # A second call finds nothing pending.
    assert im.apply_transparency() is None
    assert im.getpalette_with_input("RGBA") == rgba(PALETTE, alpha)

    # The copy made before still carries the pending transparency.
    assert before.palette_mode() == "RGB"
    assert before.getpalette_with_input("RGBA") == rgba(PALETTE, [255] * 4)
    before.apply_transparency()
    assert before.getpalette_with_input("RGBA") == rgba(PALETTE, alpha)


def test_apply_transparency_after_load(core):
    im = core.Image.open(palette_png(PALETTE, bytes([255, 255, 0])))
    im.load()
    im.apply_transparency()
    assert im.getpalette_with_input("RGBA") == rgba(PALETTE, [255, 255, 0, 255])
    assert im.tobytes_unpacked() == b"\x00\x01\x02\x03"


@pytest.mark.parametrize("mode", ["P", "RGB", "RGBA", "L"])
def test_apply_transparency_without_pending_changes_nothing(core, mode):
    im = core.Image.new(mode, (2, 1))
    before = (im.palette_mode(), im.has_transparency_data(), im.getpalette_with_input(), im.tobytes_unpacked())
    assert im.apply_transparency() is None
    assert (im.palette_mode(), im.has_transparency_data(), im.getpalette_with_input(), im.tobytes_unpacked()) == before


def test_apply_transparency_on_an_opened_image_without_trns(core):
    im = core.Image.open(palette_png(PALETTE, None))
    im.apply_transparency()
    assert im.palette_mode() == "RGB"
    assert im.has_transparency_data() is False


def test_apply_transparency_on_a_pending_pipeline(core):
    im = core.Image.open(palette_png(PALETTE, bytes([255, 0])))
    cropped = im.crop((1, 0, 2, 2))
    assert cropped.palette_mode() == "RGB" and cropped.has_transparency_data() is True
    cropped.apply_transparency()
    # Evaluated into index bytes with the new alpha; the image it came from keeps its pending transparency.
    assert cropped.mode == "P" and cropped.size == (1, 2)
    assert cropped.tobytes_unpacked() == b"\x01\x03"
    assert cropped.getpalette_with_input("RGBA") == rgba(PALETTE, [255, 0, 255, 255])
    assert im.palette_mode() == "RGB"
    assert im.getpalette_with_input("RGBA") == rgba(PALETTE, [255] * 4)
