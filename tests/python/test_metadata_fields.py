"""Metadata the pixels do not need, damaged the way other readers pass over: a GIF
application extension whose identifier block is stated as 0 bytes long, and a WebP
profile, EXIF, XMP or unknown chunk whose stated length runs past the end of the file.
Each file opens and loads with the pixels of its twin without that metadata.

BMP has no case here: its reader never looks at the colour-space type, the end points,
the gamma values, the intent or the profile offset and size."""

import io
import pathlib
import struct

import pytest

DATA = pathlib.Path(__file__).resolve().parent.parent / "data" / "formats"


def shown(core, data):
    """What a user sees of a file: mode, size, stored samples and the colours they stand for."""
    image = core.Image.open(io.BytesIO(data))
    image.load()
    return image.mode, image.size, image.tobytes_unpacked(), image.convert("RGBA").tobytes_unpacked()


# ---- GIF -----------------------------------------------------------------------------


def gif_block_offsets(data):
    """Offsets of the blocks of a well-formed GIF, the trailer's last."""
    packed = data[10]
    pos = 13 + ((3 << ((packed & 7) + 1)) if packed & 0x80 else 0)
    offsets = []
    while data[pos] != 0x3B:
        offsets.append(pos)
        if data[pos] == 0x21:
            pos += 2
        else:  # an image: descriptor, local table, code size
            packed = data[pos + 9]
            pos += 10 + ((3 << ((packed & 7) + 1)) if packed & 0x80 else 0) + 1
        while data[pos]:
            pos += data[pos] + 1
        pos += 1
    return offsets + [pos]


# An application extension whose first byte, the length of its identifier block, is 0:
# its sub-blocks follow at once. Read as a bare chain of sub-blocks, it would end at that
# 0 and leave its data to be taken for blocks of the stream.
GIF_EXTENSIONS = {
    "data holding the block markers": b"\x21\xff\x00" + b"\x03\x21\x2c\x3b\x00",
    "no data": b"\x21\xff\x00\x00",
    "loop extension one byte late": b"\x21\xff\x00" + b"\x0bNETSCAPE2.0" + b"\x03\x01\x00\x00\x00",
}


@pytest.mark.parametrize("extension", sorted(GIF_EXTENSIONS))
@pytest.mark.parametrize("name, where", [("rgb.gif", "first"), ("rgb.gif", "last"),
                                         ("anim.gif", "first"), ("anim.gif", "between"), ("anim.gif", "last")])
def test_gif_application_extension_with_an_identifier_of_no_bytes(core, name, where, extension):
    twin = (DATA / name).read_bytes()
    offsets = gif_block_offsets(twin)
    images = [o for o in offsets if twin[o] == 0x2C]
    at = {"first": offsets[0], "between": images[-1], "last": offsets[-1]}[where]
    data = twin[:at] + GIF_EXTENSIONS[extension] + twin[at:]
    assert shown(core, data) == shown(core, twin)


# ---- WebP ----------------------------------------------------------------------------


def webp_chunk(kind, payload):
    return kind + struct.pack("<I", len(payload)) + payload + b"\0" * (len(payload) & 1)


def webp_file(body):
    return b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WEBP" + body


def extended_body(name, flags):
    """The chunks of a fixture in the extended form (a simple file gets a VP8X chunk of its
    5 x 3 canvas), with `flags` added to the VP8X flags."""
    data = (DATA / name).read_bytes()
    body = data[12:8 + struct.unpack("<I", data[4:8])[0]]
    if body.startswith(b"VP8X"):
        return body[:8] + bytes([body[8] | flags]) + body[9:]
    canvas = (5 - 1).to_bytes(3, "little") + (3 - 1).to_bytes(3, "little")
    return webp_chunk(b"VP8X", bytes([flags, 0, 0, 0]) + canvas) + body


WEBP_KINDS = {b"ICCP": 0x20, b"EXIF": 0x08, b"XMP ": 0x04, b"ABCD": 0}


def past_the_end(kind, stated, held=b"Exif\0\0"):
    """A chunk header stating `stated` payload bytes, and the `held` bytes the file has of them."""
    return kind + struct.pack("<I", stated) + held


@pytest.mark.parametrize("kind", sorted(WEBP_KINDS))
@pytest.mark.parametrize("name", ["lossless.webp", "lossy.webp", "alpha.webp", "anim.webp"])
def test_webp_metadata_chunk_longer_than_the_file(core, name, kind):
    body = extended_body(name, WEBP_KINDS[kind])
    twin = webp_file(body)
    data = webp_file(body + past_the_end(kind, 1000))
    assert shown(core, data) == shown(core, twin)


@pytest.mark.parametrize("stated, held", [(7, b"Exif\0\0"), (8, b""), (0xFFFFFFFF, b"Exif\0\0"),
                                          (0x7FFFFFFF, b"\xff" * 301)],
                         ids=["7 of 6", "8 of 0", "2^32-1 of 6", "2^31-1 of 301"])
def test_webp_exif_chunk_of_any_length_past_the_end(core, stated, held):
    body = extended_body("alpha.webp", 0x08)
    data = webp_file(body + past_the_end(b"EXIF", stated, held))
    assert shown(core, data) == shown(core, webp_file(body))
