"""PNG chunks the pixels do not need (texts, profile, colour and size hints, time,
EXIF): a chunk that cannot be read, whatever is wrong with it, leaves the image to
open and load with the pixels of its twin, the same file without that chunk. A bad
CRC before the image data stays refused at `open`, as docs/limits.md says."""

import io
import shutil
import struct
import subprocess
import zlib

import pytest

from netpbm import pnm_rgb
from png_fixtures import chunk, png

PALETTE = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 40, 50, 60])

# (name, colour type, rows, chunks the image itself needs before IDAT)
IMAGES = [
    ("rgb", 2, [bytes(range(0, 12)), bytes(range(200, 212))], []),
    ("grey", 0, [b"\x01\x80\xff\x07", b"\x10\x20\x30\x40"], []),
    ("palette", 3, [b"\x00\x01\x02\x03", b"\x03\x02\x01\x00"], [(b"PLTE", PALETTE)]),
]


def image_file(image, before=(), after=()):
    _, colour_type, rows, needed = image
    return png(len(rows[0]) // (3 if colour_type == 2 else 1), len(rows), 8, colour_type, rows,
               chunks_before_idat=list(needed) + list(before), chunks_after_idat=list(after))


def seen(core, data):
    """Everything a user reads of an opened file: mode and size after `open`, then
    pixels, palette, the info entries and the file a PNG save writes."""
    im = core.Image.open(io.BytesIO(data))
    head = (im.mode, im.size)
    im.load()
    out = io.BytesIO()
    im.save(out, "PNG")
    palette = im.getpalette_with_input("RGB") if im.mode == "P" else None
    return head, im.tobytes_unpacked(), palette, im.compatibility_info(), im.getexif(), out.getvalue()


def text(keyword, body):
    return keyword + b"\0" + body


ZLIB_HELLO = zlib.compress(b"hello")
DAMAGED = ZLIB_HELLO[:-1] + bytes([ZLIB_HELLO[-1] ^ 1])  # the Adler-32 does not match


# -- iCCP and zTXt of another compression method ----------------------------------------

@pytest.mark.parametrize("where", ["before", "after"])
@pytest.mark.parametrize("kind", [b"iCCP", b"zTXt"])
@pytest.mark.parametrize("image", IMAGES, ids=[i[0] for i in IMAGES])
def test_other_compression_method_loads_like_the_twin(core, tmp_path, image, kind, where):
    twin = seen(core, image_file(image))
    for method in (1, 255):
        extra = [(kind, b"Name\0" + bytes([method]) + ZLIB_HELLO)]
        data = image_file(image, extra if where == "before" else (), extra if where == "after" else ())
        assert seen(core, data) == twin, method
        if shutil.which("pngtopam") is None:
            continue
        path = tmp_path / "method.png"
        path.write_bytes(data)
        shown = pnm_rgb(subprocess.run(["pngtopam", str(path)], capture_output=True, check=True).stdout)
        rgb = core.Image.open(str(path)).convert("RGB").tobytes_unpacked()
        assert shown == [tuple(rgb[i:i + 3]) for i in range(0, len(rgb), 3)]


def icon_of(png_bytes, width, height):
    """An ICO file of one entry whose image is the PNG `png_bytes`."""
    return (struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", width, height, 0, 0, 1, 32, len(png_bytes), 22)
            + png_bytes)


@pytest.mark.parametrize("where", ["before", "after"])
@pytest.mark.parametrize("kind", [b"iCCP", b"zTXt"])
def test_icon_whose_png_has_another_compression_method_loads_like_the_twin(core, kind, where):
    # The icon reader decodes a PNG entry with the same decoder.
    rows = [bytes(range(16)), bytes(range(100, 116))]
    extra = [(kind, b"Name\0\x01" + ZLIB_HELLO)]

    def icon(before=(), after=()):
        return icon_of(png(4, 2, 8, 6, rows, chunks_before_idat=before, chunks_after_idat=after), 4, 2)

    data = icon(extra, ()) if where == "before" else icon((), extra)
    assert seen(core, data) == seen(core, icon())


# -- the walk: every metadata chunk, each way it can be wrong ---------------------------

def tiff_exif(ifd_offset, entries=b"", count=None):
    n = len(entries) // 12 if count is None else count
    return b"MM\0*" + struct.pack(">I", ifd_offset) + struct.pack(">H", n) + entries + b"\0\0\0\0"


def iccp_of(profile):
    return text(b"ICC", b"\0" + zlib.compress(profile))


# (chunk type, name of the fault, payload). Each loads as its twin, before IDAT and after.
UNREADABLE = [
    (b"tEXt", "no separator", b"Title only"),
    (b"tEXt", "empty", b""),
    (b"tEXt", "empty keyword", text(b"", b"x")),
    (b"tEXt", "keyword over 79 bytes", text(b"k" * 200, b"x")),
    (b"tEXt", "bytes outside Latin-1 text", text(b"\x01\xff", b"\x00\x07\xfe")),
    (b"zTXt", "method 1", text(b"Title", b"\x01" + ZLIB_HELLO)),
    (b"zTXt", "method 1, no data", text(b"Title", b"\x01")),
    (b"zTXt", "damaged stream", text(b"Title", b"\0" + DAMAGED)),
    (b"zTXt", "stream cut short", text(b"Title", b"\0" + ZLIB_HELLO[:5])),
    (b"zTXt", "no method byte", text(b"Title", b"")),
    (b"zTXt", "no separator", b"Title"),
    (b"zTXt", "empty", b""),
    (b"iTXt", "method 1", text(b"Title", b"\x01\x01en\0T\0" + ZLIB_HELLO)),
    (b"iTXt", "flag 2", text(b"Title", b"\x02\0en\0T\0hello")),
    (b"iTXt", "damaged stream", text(b"Title", b"\x01\0en\0T\0" + DAMAGED)),
    (b"iTXt", "no language end", text(b"Title", b"\x01\0en")),
    (b"iTXt", "empty", b""),
    (b"iCCP", "method 1", text(b"ICC", b"\x01" + ZLIB_HELLO)),
    (b"iCCP", "method 1, no data", text(b"ICC", b"\x01")),
    (b"iCCP", "damaged stream", text(b"ICC", b"\0" + DAMAGED)),
    (b"iCCP", "not a profile", iccp_of(b"hello")),
    (b"iCCP", "profile size past its data", iccp_of(struct.pack(">I", 0xFFFFFFF0) + b"\0" * 124)),
    (b"iCCP", "no separator", b"ICC"),
    (b"iCCP", "empty", b""),
    (b"pHYs", "8 bytes", struct.pack(">II", 2835, 2835)),
    (b"pHYs", "10 bytes", struct.pack(">IIBB", 2835, 2835, 1, 0)),
    (b"pHYs", "empty", b""),
    (b"pHYs", "unit 7", struct.pack(">IIB", 2835, 2835, 7)),
    (b"pHYs", "zero density", struct.pack(">IIB", 0, 0, 1)),
    (b"pHYs", "density past 2^31", struct.pack(">IIB", 0xFFFFFFFF, 0x80000000, 1)),
    (b"gAMA", "3 bytes", b"\0\xb1\x8f"),
    (b"gAMA", "5 bytes", b"\0\0\xb1\x8f\0"),
    (b"gAMA", "empty", b""),
    (b"gAMA", "zero", b"\0\0\0\0"),
    (b"gAMA", "past 2^31", b"\xff\xff\xff\xff"),
    (b"cHRM", "31 bytes", b"\0\0\x7a\x26" * 7 + b"\0\0\x7a"),
    (b"cHRM", "33 bytes", b"\0\0\x7a\x26" * 8 + b"\0"),
    (b"cHRM", "empty", b""),
    (b"cHRM", "all zero", b"\0" * 32),
    (b"cHRM", "past 2^31", b"\xff" * 32),
    (b"sRGB", "intent 4", b"\x04"),
    (b"sRGB", "intent 255", b"\xff"),
    (b"sRGB", "empty", b""),
    (b"sRGB", "2 bytes", b"\0\0"),
    (b"sBIT", "empty", b""),
    (b"sBIT", "5 bytes", b"\x08" * 5),
    (b"sBIT", "zero bits", b"\0\0\0"),
    (b"sBIT", "more bits than the depth", b"\x09\x10\xff"),
    (b"tIME", "6 bytes", b"\x07\xea\x01\x01\0\0"),
    (b"tIME", "8 bytes", b"\x07\xea\x01\x01\0\0\0\0"),
    (b"tIME", "empty", b""),
    (b"tIME", "month 13, day 32, hour 24, second 61", b"\x07\xea\x0d\x20\x18\x3c\x3d"),
    (b"eXIf", "empty", b""),
    (b"eXIf", "not a TIFF header", b"Exif\0\0junk"),
    (b"eXIf", "directory past the end", tiff_exif(0x7FFFFFF0)),
    (b"eXIf", "entry count past the end", tiff_exif(8, count=0xFFFF)),
    (b"eXIf", "value past the end", tiff_exif(8, struct.pack(">HHII", 0x010F, 2, 400, 0x7FFFFFF0))),
    (b"eXIf", "unknown byte order", b"XX\0*\0\0\0\x08\0\0"),
]

# A readable chunk of each type, for the files that hold one beside a broken one or
# hold it twice (each type may appear once).
READABLE = {
    b"tEXt": text(b"Title", b"hello"),
    b"zTXt": text(b"Title", b"\0" + ZLIB_HELLO),
    b"iTXt": text(b"Title", b"\x01\0en\0T\0" + ZLIB_HELLO),
    b"iCCP": iccp_of(b"profile"),
    b"pHYs": struct.pack(">IIB", 2835, 2835, 1),
    b"gAMA": struct.pack(">I", 45455),
    b"cHRM": struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000),
    b"sRGB": b"\0",
    b"sBIT": b"\x05\x06\x05",
    b"tIME": b"\x07\xea\x07\x04\0\0\0",
    b"eXIf": tiff_exif(8),
}


def bad_crc(kind, payload):
    raw = bytearray(chunk(kind, payload))
    raw[-1] ^= 1
    return bytes(raw)


def walk_cases():
    """(name, the extra chunks) of every file of the walk."""
    for kind, fault, payload in UNREADABLE:
        yield f"{kind.decode()} {fault}", [(kind, payload)]
        yield f"{kind.decode()} {fault}, after a readable one", [(kind, READABLE[kind]), (kind, payload)]
    for kind, payload in READABLE.items():
        yield f"{kind.decode()} twice", [(kind, payload), (kind, payload)]


def test_every_metadata_chunk_that_cannot_be_read_loads_like_the_twin(core):
    # One table for the whole walk, so that every failing case is listed at once.
    failures = []

    def like_twin(name, data, twin):
        try:
            got = seen(core, data)
        except Exception as e:  # noqa: BLE001 - the table names every case that fails
            failures.append(f"{name}: {type(e).__name__} {e}")
            return
        if got != twin:
            failures.append(f"{name}: differs from its twin")

    for image in IMAGES:
        twin = seen(core, image_file(image))
        for name, extra in walk_cases():
            like_twin(f"{image[0]}, {name}, before IDAT", image_file(image, before=extra), twin)
            like_twin(f"{image[0]}, {name}, after IDAT", image_file(image, after=extra), twin)
        # A bad CRC: after the image data the chunk is passed over; before it the file
        # stays refused at open, as the limits page names.
        for kind, payload in READABLE.items():
            name = f"{image[0]}, {kind.decode()} with a bad CRC"
            like_twin(f"{name} after IDAT", image_file(image, after=[bad_crc(kind, payload)]), twin)
            try:
                core.Image.open(io.BytesIO(image_file(image, before=[bad_crc(kind, payload)])))
                failures.append(f"{name} before IDAT: opens")
            except ValueError as e:
                if str(e) != "memory":
                    failures.append(f"{name} before IDAT: {e}")
    assert not failures, "\n".join(failures)
