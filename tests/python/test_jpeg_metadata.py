"""What a JPEG holds beside its pixels (APPn and COM segments, the EXIF, ICC and XMP
payloads), damaged, of an unknown version, of a wrong count or length, or pointing outside
the file: the file opens, loads and saves (as TIFF, which takes every mode a JPEG opens in)
with the pixels of its twin without that segment, and djpeg's where it is installed;
`compatibility_info()` and `getexif()` answer, reporting an EXIF block only as the bytes of
an APP1 segment that begins "Exif\\0\\0". What stays refused is what docs/limits.md names.
"""

import functools
import io
import struct

import pytest

from jpeg_fixtures import chunks, djpeg_pixels, rebuild, segment

SIZE = (37, 21)

LAYOUTS = {
    "grey": ("L", {}),
    "4:2:0": ("RGB", {"subsampling": "4:2:0"}),
    # Restart markers: the data is cut into segments and decoded by the generic path.
    "4:4:4, restarts": ("RGB", {"subsampling": "4:4:4", "restart_marker_rows": 1}),
    "CMYK": ("CMYK", {}),
    "progressive 4:2:0": ("RGB", {"subsampling": "4:2:0", "progressive": True}),
}


@functools.cache
def _saved(core, layout):
    mode, options = LAYOUTS[layout]
    w, h = SIZE
    bands = len(mode)
    data = bytes((x * 255 // (w - 1) + 97 * b + (60 if (x // 5 + y // 4) % 3 == 0 else 0) + y * 5) % 256
                 for y in range(h) for x in range(w) for b in range(bands))
    out = io.BytesIO()
    core.Image.frombytes(mode, SIZE, data).save(out, "JPEG", **options)
    return out.getvalue()


def _exif(tiff):
    return segment(0xE1, b"Exif\x00\x00" + tiff)


def _ifd(order, entries, offset=8):
    """A TIFF header and one directory of (tag, type, count, value) entries."""
    e = "<" if order == b"II" else ">"
    out = order + struct.pack(e + "HI", 42, offset) + struct.pack(e + "H", len(entries))
    return out + b"".join(struct.pack(e + "HHII", *entry) for entry in entries) + bytes(4)


# (case, segments put after the file's own JFIF segment), by the four ways to break one.
BEFORE_THE_FRAME = [
    # A value that lies outside the file.
    ("EXIF directory past the end", _exif(b"II*\x00" + struct.pack("<I", 0xFFFFFF00))),
    ("EXIF orientation values past the end", _exif(_ifd(b"MM", [(0x112, 3, 3, 0x7FFFFFF0)]))),
    ("JFIF thumbnail larger than its segment", segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\xff\xff")),
    # A wrong count or length.
    ("EXIF directory of 65535 entries", _exif(b"II*\x00" + struct.pack("<IH", 8, 0xFFFF) + bytes(6))),
    ("COM of length 0", b"\xff\xfe\x00\x00"),
    ("APP5 of length 1", b"\xff\xe5\x00\x01"),
    ("APP1 shorter than its payload", b"\xff\xe1\x00\x04Exif\x00\x00abcdefgh"),
    ("ICC chunk 3 of 2", segment(0xE2, b"ICC_PROFILE\x00\x03\x02\x00\x00\x10\x00acsp")),
    # An unknown method or version.
    ("EXIF byte order XX", _exif(b"XX*\x00" + struct.pack("<I", 8))),
    ("EXIF version 43", _exif(b"II+\x00" + struct.pack("<I", 8) + bytes(8))),
    ("EXIF orientation 9", _exif(_ifd(b"II", [(0x112, 3, 1, 9)]))),
    ("JFIF version 9.9", segment(0xE0, b"JFIF\x00\x09\x09\x07\x00\x00\x00\x00\x00\x00")),
    ("Adobe version 99", segment(0xEE, b"Adobe\x00\x63\x00\x00\x00\x00\x01")),
    ("APP14 of another writer", segment(0xEE, b"Photoshop 3.0\x00")),
    # A damaged payload.
    ("EXIF of one byte", _exif(b"I")),
    ("EXIF header alone", segment(0xE1, b"Exif\x00\x00")),
    ("XMP cut short", segment(0xE1, b"http://ns.adobe.com/xap/1.0/\x00<x:xmpmeta <<")),
    ("ICC profile of no chunks", segment(0xE2, b"ICC_PROFILE\x00\x00\x00")),
    ("COM of binary bytes", segment(0xFE, bytes(range(255)))),
]


def _check_twin(core, data, twin, layout):
    mode = LAYOUTS[layout][0]
    want = core.Image.open(io.BytesIO(twin)).tobytes_unpacked()
    im = core.Image.open(io.BytesIO(data))
    assert (im.format, im.mode, im.size) == ("JPEG", mode, SIZE)
    got = im.tobytes_unpacked()
    assert got == want
    if mode != "CMYK":
        oracle = djpeg_pixels(data)
        if oracle is not None:
            assert got == oracle
    out = io.BytesIO()
    im.save(out, "TIFF")
    assert core.Image.open(io.BytesIO(out.getvalue())).tobytes_unpacked() == want
    return im


@pytest.mark.parametrize("added", [c[1] for c in BEFORE_THE_FRAME], ids=[c[0] for c in BEFORE_THE_FRAME])
def test_metadata_before_the_frame(core, added):
    # A guard: these files opened with their twin's pixels before the walk.
    twin = _saved(core, "4:2:0")
    pieces = chunks(twin)
    data = pieces[0] + pieces[1] + added + b"".join(pieces[2:])
    im = _check_twin(core, data, twin, "4:2:0")
    # The payload as its length field gives it; the file's own segments hold no APP1.
    payload = added[4:2 + int.from_bytes(added[2:4], "big")] if added[:2] == b"\xff\xe1" else b""
    exif = payload if payload.startswith(b"Exif\x00\x00") and len(payload) > 6 else b""
    assert im.getexif() == exif
    assert im.compatibility_info().get("exif", b"") == exif
    # No readable orientation: nothing is turned.
    turned = core.ops_exif_transpose(im)
    assert (turned.size, turned.tobytes_unpacked()) == (SIZE, im.tobytes_unpacked())


# Segments without pixels between the scan's data and the EOI. Other readers pass over
# them; a baseline file holding one was refused at load.
AFTER_THE_SCAN = [
    ("COM", segment(0xFE, b"written after the scan")),
    # An FF D9 inside the payload, as a thumbnail carries, is not the end of the file.
    ("EXIF with an FF D9 inside", _exif(_ifd(b"II", [(0x10E, 2, 4, 0x00D9FF00)]) + b"\xff\xd8\xff\xd9")),
    ("ICC and COM with fill bytes", segment(0xE2, b"ICC_PROFILE\x00\x01\x01") + b"\xff\xff" + segment(0xFE, b"x")),
]


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("added", [c[1] for c in AFTER_THE_SCAN], ids=[c[0] for c in AFTER_THE_SCAN])
def test_metadata_after_the_scan(core, layout, added):
    twin = _saved(core, layout)
    _check_twin(core, rebuild(twin, before_eoi=added), twin, layout)


def test_refusals_the_limits_page_names_stay(core):
    twin = _saved(core, "4:2:0")
    scan = next(c for c in chunks(twin) if c[1] == 0xDA)
    comment = segment(0xFE, b"between the scans")
    # A baseline file of more than one scan, a comment between them.
    im = core.Image.open(io.BytesIO(rebuild(twin, before_eoi=comment + scan)))
    with pytest.raises(OSError, match="^cannot load this image$"):
        im.load()
    # A file whose end-of-image marker is missing: a segment after the scan runs past the end.
    im = core.Image.open(io.BytesIO(twin[:-2] + b"\xff\xe1\x10\x00Exif"))
    with pytest.raises(OSError, match="^cannot load this image$"):
        im.load()
    # A segment before the frame that runs past the end holds the rest of the file: no reader
    # finds an image in it.
    pieces = chunks(twin)
    with pytest.raises(ValueError, match="^memory$"):
        core.Image.open(io.BytesIO(pieces[0] + pieces[1] + b"\xff\xe1\xff\xf0" + b"".join(pieces[2:])))
