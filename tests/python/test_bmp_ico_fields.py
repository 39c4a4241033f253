"""Header fields of BMP files and of ICO/CUR bitmap entries that change the
pixels: each small file here opens as other readers show it.

- A 16-bit bit-field BMP with an alpha mask (A1R5G5B5, A4R4G4B4; the mask at
  offset 66 of a 56, 108 or 124-byte header) is "RGBA", its alpha scaled to 0
  to 255; without the mask it is "RGB" with the same colours.
- A cursor's bitmap (container type 2) opens as the same bytes do as an icon:
  "RGBA" with the AND mask as transparency, at every bit count.
- A bitmap entry's header size, a negative (top-down) height and bytes after
  its AND mask are read where they put the pixels and the mask.
- An entry whose data ends before its AND mask has none: it is opaque (netpbm's
  `winicontopam` shows it so), never masked by its own pixel bytes.

ImageMagick's `convert` is the outside reader where it is installed (it keeps
only the top bits of a channel narrower than 8 bits, so those are compared),
and `icotool` for the entries ImageMagick reads at a fixed header size.
"""

import shutil
import struct
import subprocess

import pytest

HAVE_CONVERT = shutil.which("convert") is not None
HAVE_ICOTOOL = shutil.which("icotool") is not None
HAVE_WINICONTOPAM = shutil.which("winicontopam") is not None


# BMP ------------------------------------------------------------------------------


def bmp(info, pixels, extra=b""):
    """A bitmap file: the 14-byte file header, the DIB header `info`, `extra`
    (masks after a 40-byte header, or a colour table) and the pixels."""
    at = 14 + len(info) + len(extra)
    return b"BM" + struct.pack("<IHHI", at + len(pixels), 0, 0, at) + info + extra + pixels


def info_header(width, height, bits, compression=0, size=40, masks=()):
    head = struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression, 0, 2835, 2835, 0, 0)
    return (head + struct.pack("<%dI" % len(masks), *masks)).ljust(size, b"\0")


A1R5G5B5 = (0x7C00, 0x03E0, 0x001F, 0x8000)
A4R4G4B4 = (0x0F00, 0x00F0, 0x000F, 0xF000)
# One row of four pixels for each layout, and the RGBA each must give.
SIXTEEN_BIT = {
    # opaque red, clear cyan, opaque white, clear black
    "A1R5G5B5": (A1R5G5B5, (0xFC00, 0x03FF, 0xFFFF, 0x0000),
                 [255, 0, 0, 255, 0, 255, 255, 0, 255, 255, 255, 255, 0, 0, 0, 0]),
    # alpha 15, 7, 1 and 0 (x 17); blue, green, red, and (8, 4, 2) x 17
    "A4R4G4B4": (A4R4G4B4, (0xF00F, 0x70F0, 0x1F00, 0x0842),
                 [0, 0, 255, 255, 0, 255, 0, 119, 255, 0, 0, 17, 136, 68, 34, 0]),
}


def sixteen_bit_file(layout, size, alpha=True):
    masks, values, _ = SIXTEEN_BIT[layout]
    masks = masks if alpha else masks[:3] + (0,)
    return bmp(info_header(4, -1, 16, compression=3, size=size, masks=masks), struct.pack("<4H", *values))


def open_bytes(core, tmp_path, data, name):
    path = tmp_path / name
    path.write_bytes(data)
    return core.Image.open(str(path)), path


def magick_rgba(path):
    return subprocess.run(["convert", str(path), "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout


@pytest.mark.parametrize("size", [56, 108, 124])
@pytest.mark.parametrize("layout", sorted(SIXTEEN_BIT))
def test_sixteen_bit_bit_fields_keep_their_alpha(core, tmp_path, layout, size):
    image, _ = open_bytes(core, tmp_path, sixteen_bit_file(layout, size), "a.bmp")
    assert image.mode == "RGBA"  # at open, before the pixels are read
    want = SIXTEEN_BIT[layout][2]
    assert list(image.tobytes_unpacked()) == want
    # Without an alpha mask to read the file is RGB with the same colours: the alpha
    # mask zero, or a 40-byte header (three masks after it, no room for a fourth).
    masks, values, _ = SIXTEEN_BIT[layout]
    colours = [v for i, v in enumerate(want) if i % 4 != 3]
    for name, data in (("no alpha mask", sixteen_bit_file(layout, size, alpha=False)),
                       ("40-byte header", bmp(info_header(4, -1, 16, compression=3), struct.pack("<4H", *values),
                                              struct.pack("<3I", *masks[:3])))):
        plain, _ = open_bytes(core, tmp_path, data, "b.bmp")
        assert plain.mode == "RGB", name
        assert list(plain.tobytes_unpacked()) == colours, name
    # Without bit fields the masks are not read at all (5-5-5).
    no_fields = bmp(info_header(4, -1, 16, size=size, masks=masks), struct.pack("<4H", *values))
    plain, _ = open_bytes(core, tmp_path, no_fields, "c.bmp")
    assert plain.mode == "RGB"


@pytest.mark.skipif(not HAVE_CONVERT, reason="the convert tool is not installed")
@pytest.mark.parametrize("size", [56, 124])
@pytest.mark.parametrize("layout", sorted(SIXTEEN_BIT))
def test_sixteen_bit_alpha_as_imagemagick_shows_it(core, tmp_path, layout, size):
    image, path = open_bytes(core, tmp_path, sixteen_bit_file(layout, size), "d.bmp")
    ours, theirs = image.tobytes_unpacked(), magick_rgba(path)
    assert len(ours) == len(theirs)
    # ImageMagick may widen a narrow channel by a shift rather than to the full range:
    # the channel's own bits are the top bits of both readings.
    bits = [5, 5, 5, 1] if layout == "A1R5G5B5" else [4, 4, 4, 4]
    for i, (a, b) in enumerate(zip(ours, theirs)):
        shift = 8 - bits[i % 4]
        assert a >> shift == b >> shift, (i, a, b)


# ICO and CUR ------------------------------------------------------------------------


def container(payload, kind, width, height, field4=0, field6=0):
    """An icon (kind 1) or cursor (kind 2) of one entry; field4 and field6 are the
    planes and bit count of an icon, the hotspot of a cursor."""
    return struct.pack("<HHH", 0, kind, 1) + struct.pack("<BBBBHHII", width, height, 0, 0, field4, field6,
                                                         len(payload), 22) + payload


def dib(width, height, bits, table=b"", xor=b"", mask=b"", size=40, stored_height=None):
    """A headerless bitmap: the header (its height counts the XOR rows and the mask
    rows), the colour table, the XOR rows and the AND mask rows."""
    stored = 2 * height if stored_height is None else stored_height
    head = struct.pack("<IiiHHIIiiII", 40, width, stored, 1, bits, 0, 0, 0, 0, 0, 0)
    return struct.pack("<I", size) + head[4:].ljust(size - 4, b"\0") + table + xor + mask


def padded(*rows):
    return b"".join(r + bytes(-len(r) % 4) for r in rows)


# 3 x 2 pixels at each bit count, rows stored bottom-up. The AND mask makes the left
# pixel of the top row and the right one of the bottom row transparent.
MASK = padded(b"\x20", b"\x80")
MASK_ALPHA = [0, 255, 255, 255, 255, 0]
TABLE16 = [(17 * i, 15 * (15 - i), 3 * i) for i in range(16)]
TABLE256 = [(i, 255 - i, (7 * i) & 255) for i in range(256)]


def table_bytes(colours):
    return b"".join(bytes([b, g, r, 0]) for r, g, b in colours)


CURSOR_CASES = {
    1: (table_bytes([(0, 0, 0), (255, 255, 255)]), padded(b"\xa0", b"\x40"),
        [(0, 0, 0), (255, 255, 255), (0, 0, 0), (255, 255, 255), (0, 0, 0), (255, 255, 255)]),
    4: (table_bytes(TABLE16), padded(b"\x12\x30", b"\xab\xc0"), [TABLE16[i] for i in (10, 11, 12, 1, 2, 3)]),
    8: (table_bytes(TABLE256), padded(bytes([1, 2, 3]), bytes([200, 201, 255])),
        [TABLE256[i] for i in (200, 201, 255, 1, 2, 3)]),
    16: (b"", padded(struct.pack("<3H", 0x7C00, 0x03E0, 0x001F), struct.pack("<3H", 0x7FFF, 0x4210, 0)),
         [(255, 255, 255), (131, 131, 131), (0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)]),
    24: (b"", padded(bytes(range(1, 10)), bytes(range(11, 20))),
         [(13, 12, 11), (16, 15, 14), (19, 18, 17), (3, 2, 1), (6, 5, 4), (9, 8, 7)]),
}


def cursor_case(bits):
    if bits == 32:
        # Each pixel's own alpha, whatever the mask says.
        xor = bytes(range(1, 13)) + bytes(range(13, 25))
        want = []
        for row in (xor[12:], xor[:12]):
            for x in range(3):
                b, g, r, a = row[4 * x:4 * x + 4]
                want += [r, g, b, a]
        return dib(3, 2, 32, b"", xor, MASK), want
    table, xor, colours = CURSOR_CASES[bits]
    want = []
    for colour, alpha in zip(colours, MASK_ALPHA):
        want += [*colour, alpha]
    return dib(3, 2, bits, table, xor, MASK), want


@pytest.mark.parametrize("bits", [1, 4, 8, 16, 24, 32])
def test_a_cursor_opens_as_its_icon_twin(core, tmp_path, bits):
    payload, want = cursor_case(bits)
    cursor, _ = open_bytes(core, tmp_path, container(payload, 2, 3, 2, 1, 2), "a.cur")
    icon, _ = open_bytes(core, tmp_path, container(payload, 1, 3, 2, 1, bits), "a.ico")
    assert cursor.mode == icon.mode == "RGBA"  # at open, before the pixels are read
    assert cursor.size == icon.size == (3, 2)
    assert list(cursor.tobytes_unpacked()) == want
    assert icon.tobytes_unpacked() == cursor.tobytes_unpacked()


@pytest.mark.skipif(not HAVE_CONVERT, reason="the convert tool is not installed")
@pytest.mark.parametrize("bits", [1, 4, 8, 24, 32])
def test_a_cursor_opens_as_imagemagick_shows_it(core, tmp_path, bits):
    # (ImageMagick refuses 16-bit icons and cursors.)
    payload, _ = cursor_case(bits)
    image, path = open_bytes(core, tmp_path, container(payload, 2, 3, 2, 1, 2), "b.cur")
    assert image.tobytes_unpacked() == magick_rgba(path)


def test_a_cursor_with_a_grey_four_bit_table_opens(core, tmp_path):
    # In a BMP file such a table is refused; a cursor's is read as an icon's.
    greys = table_bytes([(i, i, i) for i in range(16)])
    image, _ = open_bytes(core, tmp_path, container(dib(2, 1, 4, greys, padded(b"\x0f"), padded(b"\x40")), 2, 2, 1),
                          "grey.cur")
    assert list(image.tobytes_unpacked()) == [0, 0, 0, 255, 15, 15, 15, 0]


# 4 x 2 at 24 bits (rows need no padding, which icotool gets wrong), stored
# bottom-up, and its mask: the second pixel of the bottom row and the first of
# the top row transparent.
ROWS24 = bytes(range(1, 25))
MASK24 = padded(b"\x40", b"\x80")


def shown24(top_down=False):
    """What the 24-bit entry shows, RGBA, top row first."""
    rows = [(ROWS24[:12], [255, 0, 255, 255]), (ROWS24[12:], [0, 255, 255, 255])]
    out = []
    for row, alphas in (rows if top_down else rows[::-1]):
        for x in range(4):
            b, g, r = row[3 * x:3 * x + 3]
            out += [r, g, b, alphas[x]]
    return out


def field_cases():
    """(name, payload, RGBA wanted, outside reader that agrees)."""
    return [
        ("108-byte header", dib(4, 2, 24, b"", ROWS24, MASK24, size=108), shown24(), "icotool"),
        ("124-byte header", dib(4, 2, 24, b"", ROWS24, MASK24, size=124), shown24(), "icotool"),
        ("8-bit, 124-byte header",
         dib(2, 2, 8, table_bytes(TABLE256), padded(bytes([1, 2]), bytes([3, 4])), MASK24, size=124),
         [3, 252, 21, 0, 4, 251, 28, 255, 1, 254, 7, 255, 2, 253, 14, 0], "icotool"),
        ("negative height: top-down rows", dib(4, 2, 24, b"", ROWS24, MASK24, stored_height=-4), shown24(True),
         "icotool"),
        ("bytes after the AND mask", dib(4, 2, 24, b"", ROWS24, MASK24) + b"\xff" * 8, shown24(), "convert"),
    ]


@pytest.mark.parametrize("kind", [1, 2], ids=["icon", "cursor"])
@pytest.mark.parametrize("case", field_cases(), ids=[c[0] for c in field_cases()])
def test_bitmap_entry_fields(core, tmp_path, case, kind):
    _, payload, want, _ = case
    image, _ = open_bytes(core, tmp_path, container(payload, kind, 4, 2), "f.ico" if kind == 1 else "f.cur")
    assert image.mode == "RGBA"
    assert list(image.tobytes_unpacked()) == want


@pytest.mark.parametrize("case", field_cases(), ids=[c[0] for c in field_cases()])
def test_bitmap_entry_fields_as_an_outside_reader_shows_them(core, tmp_path, case):
    _, payload, want, tool = case
    image, path = open_bytes(core, tmp_path, container(payload, 1, 4, 2), "g.ico")
    assert list(image.tobytes_unpacked()) == want
    if tool == "convert":
        if not HAVE_CONVERT:
            pytest.skip("the convert tool is not installed")
        assert list(magick_rgba(path)) == want
        return
    if not HAVE_ICOTOOL:
        pytest.skip("icotool is not installed")
    out = tmp_path / "out"
    out.mkdir()
    subprocess.run(["icotool", "-x", "-o", str(out), str(path)], check=True, capture_output=True)
    (png,) = out.iterdir()
    extracted = core.Image.open(str(png)).convert("RGBA").tobytes_unpacked()
    # icotool stores the colour of a transparent pixel as it likes: compare alpha there.
    for i in range(0, len(want), 4):
        assert extracted[i + 3] == want[i + 3]
        if want[i + 3]:
            assert list(extracted[i:i + 3]) == want[i:i + 3]


def busy_entry(bits, side=32, mask=True):
    """A side x side entry of busy colour bytes (all alpha bytes zero at 32 bits, so the
    mask decides there too), with an all-clear AND mask or none at all."""
    stride = (side * bits // 8 + 3) // 4 * 4
    xor = bytearray((i * 151 + i // 7) & 255 for i in range(stride * side))
    if bits == 32:
        xor[3::4] = bytes(len(xor) // 4)
    table = table_bytes(TABLE256[:2 ** bits]) if bits <= 8 else b""
    return dib(side, side, bits, table, bytes(xor), bytes(4 * side) if mask else b"")


@pytest.mark.parametrize("kind", [1, 2], ids=["icon", "cursor"])
@pytest.mark.parametrize("bits", [1, 4, 8, 16, 24, 32])
def test_an_entry_without_its_and_mask_is_opaque(core, tmp_path, bits, kind):
    suffix = ".ico" if kind == 1 else ".cur"
    without, path = open_bytes(core, tmp_path, container(busy_entry(bits, mask=False), kind, 32, 32, 1, bits),
                               "without" + suffix)
    clear, _ = open_bytes(core, tmp_path, container(busy_entry(bits), kind, 32, 32, 1, bits), "clear" + suffix)
    assert without.mode == clear.mode == "RGBA"
    pixels = without.tobytes_unpacked()
    assert set(pixels[3::4]) == {255}
    assert pixels == clear.tobytes_unpacked()
    assert any(busy_entry(bits, mask=False)[-4 * 32:])  # its last bytes, read as a mask, would clear pixels
    if HAVE_WINICONTOPAM and kind == 1 and bits != 32:
        # (It reads icons only, and takes a 32-bit entry's zero alpha bytes as its alpha.)
        pam = subprocess.run(["winicontopam", str(path)], check=True, capture_output=True).stdout
        theirs = pam.split(b"ENDHDR\n", 1)[1]
        assert theirs[3::4] == pixels[3::4]
        # It widens a 16-bit entry's 5-bit channels otherwise: their own bits are the top bits of both.
        shift = 3 if bits == 16 else 0
        assert [v >> shift for i, v in enumerate(theirs) if i % 4 != 3] == \
            [v >> shift for i, v in enumerate(pixels) if i % 4 != 3]
