"""Small PNG files built byte by byte for the tests (zlib from Python's standard
library, chunks and CRCs written here)."""

import struct
import zlib


def chunk(kind, payload):
    body = kind + payload
    return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, depth, colour_type, rows, chunks_before_idat=(), idat=None, chunks_after_idat=()):
    """A PNG of unfiltered `rows` (bytes each, without filter bytes). `idat`
    replaces the compressed image data when given. Each extra chunk is (type,
    payload), or raw chunk bytes written as they are (a chunk with a bad CRC)."""
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    if idat is None:
        idat = zlib.compress(b"".join(b"\x00" + r for r in rows))

    def written(extra):
        return b"".join(c if isinstance(c, bytes) else chunk(*c) for c in extra)

    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + written(chunks_before_idat)
    return out + chunk(b"IDAT", idat) + written(chunks_after_idat) + chunk(b"IEND", b"")


def chunks_of(data):
    """(type, payload) of every chunk of a PNG file."""
    out, at = [], 8
    while at + 8 <= len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        out.append((data[at + 4:at + 8], data[at + 8:at + 8 + length]))
        at += 12 + length
    return out
