"""Every reader refuses a header announcing more than 178,956,970 pixels when
the file is opened, before anything is allocated for it, with the same
ValueError: the reader's reason and "images of more than 178956970 pixels are
not decoded". The files are tiny hostile headers built here."""

import struct
import zlib

import pytest

LIMIT_TEXT = ": images of more than 178956970 pixels are not decoded"


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(w, h):
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(b"\0" * 64))
            + chunk(b"IEND", b""))


def jpeg(w, h):
    sof = b"\xff\xc0" + struct.pack(">HBHHB", 11, 8, h, w, 1) + b"\x01\x11\x00"
    sos = b"\xff\xda" + struct.pack(">HB", 8, 1) + b"\x01\x00\x00\x3f\x00"
    return b"\xff\xd8" + sof + sos + b"\x00" * 8 + b"\xff\xd9"


def gif(w, h):
    screen = struct.pack("<HHBBB", w, h, 0, 0, 0)
    image = b"," + struct.pack("<HHHHB", 0, 0, w, h, 0) + b"\x02\x02\x44\x01\x00"
    return b"GIF89a" + screen + image + b";"


def riff_chunk(kind, data):
    return kind + struct.pack("<I", len(data)) + data + b"\0" * (len(data) % 2)


def riff(*chunks):
    body = b"WEBP" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def vp8l(w, h):
    return riff_chunk(b"VP8L", b"\x2f" + struct.pack("<I", (w - 1) | ((h - 1) << 14)) + b"\0" * 15)


def webp_extended(w, h):
    canvas = b"\0\0\0\0" + (w - 1).to_bytes(3, "little") + (h - 1).to_bytes(3, "little")
    return riff(riff_chunk(b"VP8X", canvas), vp8l(2, 2))


def webp_lossless(w, h):
    return riff(vp8l(w, h))


def webp_lossy(w, h):
    # A key frame whose first partition (9 bytes) follows the header.
    frame = b"\x30\x01\x00" + b"\x9d\x01\x2a" + struct.pack("<HH", w, h) + b"\0" * 22
    return riff(riff_chunk(b"VP8 ", frame))


def tiff(w, h):
    entries = [(256, 4, w), (257, 4, h), (258, 3, 8), (259, 3, 1), (262, 3, 1), (273, 4, 8), (277, 3, 1),
               (278, 4, h), (279, 4, 1)]
    ifd = struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        ifd += struct.pack("<HHII", tag, kind, 1, value) if kind == 4 else struct.pack("<HHIHH", tag, kind, 1, value, 0)
    return b"II*\0" + struct.pack("<I", 8) + ifd + b"\0\0\0\0"


def dib(w, h):
    return struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, 0, 2835, 2835, 0, 0)


def bmp(w, h):
    header = dib(w, h)
    return b"BM" + struct.pack("<IHHI", 14 + len(header), 0, 0, 14 + len(header)) + header


def ico(payload):
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(payload), 22) + payload


def ico_dib(w, h):
    # The stored height counts the colour bitmap and the mask.
    return ico(struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0, 0, 0, 0, 0, 0))


# (name, file, reason the reader gives)
OVER = [
    ("PNG", png(20000, 20000), "PNG dimensions exceed"),
    ("PNG one row", png(178956971, 1), "PNG dimensions exceed"),
    ("JPEG", jpeg(20000, 20000), "JPEG dimensions exceed"),
    ("GIF", gif(20000, 20000), "GIF frame expands beyond"),
    ("WebP extended", webp_extended(20000, 20000), "WebP dimensions exceed"),
    ("WebP lossless", webp_lossless(16384, 16384), "WebP dimensions exceed"),
    ("WebP lossy", webp_lossy(16383, 16383), "WebP dimensions exceed"),
    ("TIFF", tiff(20000, 20000), "TIFF dimensions exceed"),
    ("TIFF one row", tiff(178956971, 1), "TIFF dimensions exceed"),
    ("BMP", bmp(20000, 20000), "BMP image exceeds"),
    ("BMP at its largest sides", bmp(16384, 16384), "BMP image exceeds"),
    ("ICO of a PNG", ico(png(20000, 20000)), "PNG dimensions exceed"),
    ("ICO of a bitmap", ico_dib(16384, 16384), "ICO image exceeds"),
    # Past the bitmap's supported sides as well: still named for the pixel limit.
    ("ICO of a bitmap 20000", ico_dib(20000, 20000), "ICO image exceeds"),
    ("ICO of a bitmap 65535", ico_dib(65535, 65535), "ICO image exceeds"),
]


@pytest.mark.parametrize("name,data,reason", OVER, ids=[c[0] for c in OVER])
def test_headers_over_the_limit_are_refused_on_open(core, tmp_path, name, data, reason):
    path = tmp_path / "hostile"
    path.write_bytes(data)
    with pytest.raises(ValueError) as raised:
        core.Image.open(str(path))
    text = str(raised.value)
    assert text.startswith(reason) and text.endswith(LIMIT_TEXT), text
    assert "set_max_pixels" not in text


# Headers at the limit or just under it open (their size is read, no pixels).
UNDER = [
    ("PNG", png(178956970, 1), (178956970, 1)),
    ("PNG square", png(13377, 13377), (13377, 13377)),
    ("JPEG", jpeg(13377, 13377), (13377, 13377)),
    ("GIF", gif(13377, 13377), (13377, 13377)),
    ("TIFF", tiff(178956970, 1), (178956970, 1)),
    ("WebP lossless", webp_lossless(13377, 13377), (13377, 13377)),
    ("BMP", bmp(13377, 13377), (13377, 13377)),
]


@pytest.mark.parametrize("name,data,size", UNDER, ids=[c[0] for c in UNDER])
def test_headers_at_the_limit_open(core, tmp_path, name, data, size):
    path = tmp_path / "large"
    path.write_bytes(data)
    assert core.Image.open(str(path)).size == size


def test_the_buffer_limit_message_is_the_checked_dimensions_text(core):
    with pytest.raises(ValueError) as raised:
        core.Image.new("L", (20000, 20000))
    assert str(raised.value) == ("image size 400000000 exceeds MAX_PIXELS (268435456) \u2014 "
                                 "increase limit with CheckedDims::set_max_pixels()")
