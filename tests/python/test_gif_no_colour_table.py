"""GIF files without any colour table open as "L", their values the indices. A transparent
index set by the graphic control block is kept as the grey value that is transparent wherever
a pixel holds it, as a grey PNG whose tRNS chunk names that value keeps it; without a control
block, or with its transparency flag clear, the image has no transparency."""

import io
import shutil
import struct
import subprocess

import pytest

from png_fixtures import chunks_of, png
from refused_jpeg_gif_webp import lzw_of_roots

RAMP = bytes(v for i in range(256) for v in (i, i, i))


def table_field(table):
    """The size field of a colour table of len(table) bytes (a power-of-two entry count)."""
    field = 0
    while 3 << (field + 1) < len(table):
        field += 1
    assert 3 << (field + 1) == len(table)
    return field


def gif(picture, control=None, table=None, where="global"):
    """The picture's stream: no colour table unless `table` is given (in the screen descriptor
    or in the image's own); `control` is None (no control block), "clear" (flag clear, the
    index still written), "set", or "later" (set, but before a second 1 x 1 image only)."""
    (sw, sh), (x, y, w, h), indices, index = picture["screen"], picture["image"], picture["indices"], picture["index"]
    packed = 0x80 | table_field(table) if table and where == "global" else 0
    out = b"GIF89a" + struct.pack("<HHBBB", sw, sh, packed, 0, 0) + (table if packed else b"")

    def block(flag):
        return bytes([0x21, 0xF9, 4, flag, 0, 0, index, 0])

    if control in ("clear", "set"):
        out += block(1 if control == "set" else 0)
    local = 0x80 | table_field(table) if table and where == "local" else 0
    data = lzw_of_roots(indices, 8)
    out += b"\x2c" + struct.pack("<HHHHB", x, y, w, h, local) + (table if local else b"")
    out += bytes([8, len(data)]) + data + b"\x00"
    if control == "later":
        data = lzw_of_roots([index], 8)
        out += block(1) + b"\x2c" + struct.pack("<HHHHB", 0, 0, 1, 1, 0) + bytes([8, len(data)]) + data + b"\x00"
    return out + b"\x3b"


def picture(name, screen, indices, index, image=None):
    return {"name": name, "screen": screen, "image": image or (0, 0, *screen), "indices": bytes(indices),
            "index": index}


PICTURES = [
    picture("one pixel holding the index", (1, 1), [1], 1),
    picture("some pixels hold the index", (3, 2), [0, 1, 2, 1, 5, 1], 1),
    picture("index 0", (4, 1), [0, 9, 0, 255], 0),
    picture("index 255", (2, 2), [255, 254, 255, 3], 255),
    picture("index no pixel holds", (3, 1), [0, 1, 2], 200),
    # A 2 x 2 image at (1, 1) on a 4 x 3 screen: the uncovered pixels take the transparent
    # index when the image has one, else the background index 0.
    picture("image smaller than the screen", (4, 3), [0, 1, 1, 0], 1, image=(1, 1, 2, 2)),
]
IDS = [p["name"] for p in PICTURES]


def values(p, keyed):
    """The grey values the picture opens to: its indices placed on the screen."""
    (sw, sh), (x, y, w, h) = p["screen"], p["image"]
    out = bytearray([p["index"] if keyed else 0]) * (sw * sh)
    for row in range(h):
        out[(y + row) * sw + x:(y + row) * sw + x + w] = p["indices"][row * w:(row + 1) * w]
    return bytes(out)


def expected_alpha(p, keyed):
    return [0 if keyed and v == p["index"] else 255 for v in values(p, keyed)]


def smallest_ramp(p):
    """The grey ramp of the fewest entries (a power of two, at least 2) that covers every index."""
    entries = 2
    while entries <= max(values(p, True) + values(p, False)):
        entries *= 2
    return RAMP[:3 * entries]


def opened(core, data):
    return core.Image.open(io.BytesIO(data))


@pytest.mark.parametrize("p", PICTURES, ids=IDS)
@pytest.mark.parametrize("twin", ["global 256 greys", "local 256 greys", "global smallest ramp"])
def test_control_block_decides_the_alpha_as_in_the_tabled_twin(core, p, twin):
    where = twin.split()[0]
    table = RAMP if "256" in twin else smallest_ramp(p)
    for control in (None, "clear", "set", "later"):
        keyed = control == "set"
        what = f"control {control}"
        image = opened(core, gif(p, control))
        assert (image.mode, image.size) == ("L", p["screen"]), what
        assert image.tobytes_unpacked() == values(p, keyed), what
        assert image.has_transparency_data() == keyed, what
        alpha = expected_alpha(p, keyed)
        rgba = image.convert("RGBA").tobytes_unpacked()
        assert list(rgba[3::4]) == alpha, what
        la = image.convert("LA").tobytes_unpacked()
        assert (la[0::2], list(la[1::2])) == (values(p, keyed), alpha), what

        # The same stream with a grey ramp for a table opens indexed, with the same colours
        # and the same alpha on every pixel.
        tabled = opened(core, gif(p, control, table, where))
        assert tabled.mode == "P", what
        assert tabled.convert("RGBA").tobytes_unpacked() == rgba, what
        if p["index"] < len(table) // 3:
            assert tabled.has_transparency_data() == keyed, what


@pytest.mark.parametrize("p", PICTURES, ids=IDS)
def test_keyed_image_is_the_grey_png_with_trns(core, tmp_path, p):
    data = gif(p, "set")
    width, height = p["screen"]
    grey = values(p, True)
    key_png = png(width, height, 8, 0, [grey[r * width:(r + 1) * width] for r in range(height)],
                  [(b"tRNS", struct.pack(">H", p["index"]))])
    for loaded in (False, True):
        image, twin = opened(core, data), opened(core, key_png)
        if loaded:
            image.load()
            twin.load()
        assert (image.mode, image.size, image.tobytes_unpacked()) == (twin.mode, twin.size, twin.tobytes_unpacked())
        assert image.has_transparency_data() and twin.has_transparency_data()
        assert image.compatibility_info().get("transparency") == twin.compatibility_info().get("transparency")
        for mode in ("RGBA", "LA", "RGB", "L"):
            assert image.convert(mode).tobytes_unpacked() == twin.convert(mode).tobytes_unpacked(), mode
        assert image.convert("RGBA").tobytes_unpacked()[3::4] == bytes(expected_alpha(p, True))
        image.apply_transparency()
        twin.apply_transparency()
        assert (image.mode, image.tobytes_unpacked()) == (twin.mode, twin.tobytes_unpacked())

    # Saved as PNG: the key goes into a tRNS chunk as the grey PNG's does, and reopens.
    written = []
    for source in (data, key_png):
        out = io.BytesIO()
        opened(core, source).save(out, "PNG")
        written.append(out.getvalue())
    assert dict(chunks_of(written[0]))[b"tRNS"] == dict(chunks_of(written[1]))[b"tRNS"] == \
        struct.pack(">H", p["index"])
    back = opened(core, written[0])
    assert (back.mode, back.tobytes_unpacked(), back.has_transparency_data()) == ("L", grey, True)
    assert back.convert("LA").tobytes_unpacked() == opened(core, data).convert("LA").tobytes_unpacked()

    # Saved as GIF, the two write the same file (the writer gives a grey image no transparent
    # index), which reopens to the same greys.
    written = []
    for source in (data, key_png):
        out = io.BytesIO()
        opened(core, source).save(out, "GIF")
        written.append(out.getvalue())
    assert written[0] == written[1]
    assert opened(core, written[0]).convert("L").tobytes_unpacked() == grey


# Pictures of indices 0 and 1 only: the oracle gives a file without a table a two-entry map.
ORACLE_PICTURES = [
    picture("one pixel holding the index", (1, 1), [1], 1),
    picture("some pixels hold the index", (3, 2), [0, 1, 1, 0, 1, 0], 1),
    picture("index 0", (4, 1), [0, 1, 0, 1], 0),
]


@pytest.mark.skipif(shutil.which("convert") is None, reason="ImageMagick convert is not installed")
@pytest.mark.parametrize("p", ORACLE_PICTURES, ids=[p["name"] for p in ORACLE_PICTURES])
def test_alpha_is_the_one_imagemagick_shows(core, tmp_path, p):
    for control in (None, "clear", "set"):
        path = tmp_path / "oracle.gif"
        path.write_bytes(gif(p, control))
        shown = subprocess.run(["convert", f"{path}[0]", "-depth", "8", "rgba:-"], capture_output=True,
                               check=True).stdout
        ours = opened(core, path.read_bytes()).convert("RGBA").tobytes_unpacked()
        assert list(ours[3::4]) == list(shown[3::4]) == expected_alpha(p, control == "set"), control
