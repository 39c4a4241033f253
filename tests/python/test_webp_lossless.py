"""Lossless WebP saves from Python: every mode the encoder accepts reopens with exactly the
pixels the encoder prepared (RGB or RGBA; fully transparent pixels keep no colour), the files
pass the webp tools, and metadata travels in the extended form."""

import io
import random
import shutil
import struct
import subprocess

import pytest

from png_fixtures import png

TOOLS = all(shutil.which(t) for t in ("dwebp", "webpinfo", "webpmux"))
needs_tools = pytest.mark.skipif(not TOOLS, reason="the webp command-line tools are not installed")

W, H = 23, 13
N = W * H
PALETTE = bytes(range(48))
TRNS = bytes([0, 128, 255, 64])


def raw_of(mode):
    if mode == "1":
        return bytes((y * 7 + x * 13) % 256 for y in range(H) for x in range((W + 7) // 8))
    if mode == "I;16":
        return struct.pack(f"<{N}H", *((i * 523) % 700 for i in range(N)))
    bands = {"L": 1, "LA": 2, "RGB": 3}.get(mode, 4)
    data = bytearray((i * 37 + (i // (W * bands)) * 11) % 256 for i in range(N * bands))
    if mode == "RGBA":
        for i in range(N):
            data[4 * i + 3] = (i * 29) % 256 if i % 5 else 0
    if mode == "LA":
        for i in range(N):
            data[2 * i + 1] = 255 if i % 3 else 128
    return bytes(data)


def make(core, mode):
    if mode == "P":
        rows = [bytes((x + y) % 16 for x in range(W)) for y in range(H)]
        return core.Image.open(io.BytesIO(png(W, H, 8, 3, rows, [(b"PLTE", PALETTE), (b"tRNS", TRNS)])))
    return core.Image.frombytes(mode, (W, H), raw_of(mode))


def prepared(mode):
    """The pixels the encoder codes, as (mode, bytes), written out from the conversion rules."""
    raw = raw_of(mode)
    if mode == "1":
        row = (W + 7) // 8
        bits = [(raw[y * row + x // 8] >> (7 - x % 8)) & 1 for y in range(H) for x in range(W)]
        return "RGB", bytes(v for b in bits for v in (255 * b,) * 3)
    if mode == "L":
        return "RGB", bytes(v for b in raw for v in (b, b, b))
    if mode == "I;16":
        return "RGB", bytes(v for s in struct.unpack(f"<{N}H", raw) for v in (min(s, 255),) * 3)
    if mode == "LA":
        return "RGBA", bytes(v for i in range(N) for v in (raw[2 * i],) * 3 + (raw[2 * i + 1],))
    if mode == "RGB":
        return "RGB", raw
    if mode == "CMYK":
        out = bytearray()
        for i in range(N):
            c = raw[4 * i:4 * i + 4]
            out += bytes(((255 - c[j]) * (255 - c[3]) + 127) // 255 for j in range(3))
        return "RGB", bytes(out)
    if mode == "RGBA":
        return "RGBA", bytes(v for i in range(N) for v in (raw[4 * i:4 * i + 4] if raw[4 * i + 3] else bytes(4)))
    if mode == "P":
        out = bytearray()
        for y in range(H):
            for x in range(W):
                k = (x + y) % 16
                a = TRNS[k] if k < len(TRNS) else 255
                out += bytes(PALETTE[3 * k:3 * k + 3]) + bytes([a]) if a else bytes(4)
        return "RGBA", bytes(out)
    raise AssertionError(mode)


MODES = ["1", "L", "LA", "P", "RGB", "RGBA", "CMYK", "I;16"]


def visible(mode, data):
    """RGBA bytes with the colour of fully transparent pixels cleared: the encoder keeps none."""
    if mode != "RGBA":
        return data
    return bytes(v for i in range(0, len(data), 4) for v in (data[i:i + 4] if data[i + 3] else bytes(4)))


def dwebp_rgba(tmp_path, data):
    src, out = tmp_path / "d.webp", tmp_path / "d.pam"
    src.write_bytes(data)
    subprocess.run(["dwebp", "-quiet", str(src), "-pam", "-o", str(out)], check=True)
    pam = out.read_bytes()
    return pam[pam.index(b"ENDHDR\n") + 7:]


def to_rgba(mode, pixels):
    if mode == "RGBA":
        return pixels
    return b"".join(pixels[i:i + 3] + b"\xff" for i in range(0, len(pixels), 3))


@pytest.mark.parametrize("mode", MODES)
def test_every_mode_reopens_with_the_prepared_pixels(core, tmp_path, mode):
    image = make(core, mode)
    path = tmp_path / "out.webp"
    image.save(str(path), None, lossless=True)
    data = path.read_bytes()
    buf = io.BytesIO()
    image.save(buf, "WEBP", lossless=True, quality=3, method=0)  # play no part
    assert buf.getvalue() == data
    assert data[12:16] == b"VP8L"
    want_mode, want = prepared(mode)
    back = core.Image.open(str(path))
    assert (back.mode, back.size) == (want_mode, (W, H))
    assert visible(back.mode, back.tobytes_unpacked()) == want
    if TOOLS:
        assert visible("RGBA", dwebp_rgba(tmp_path, data)) == to_rgba(want_mode, want)
        info = subprocess.run(["webpinfo", str(path)], capture_output=True, text=True).stdout
        assert "No error detected" in info


@pytest.mark.parametrize("size", [(1, 1), (3, 2), (16384, 1), (1, 300)])
def test_edge_sizes_round_trip(core, tmp_path, size):
    rng = random.Random(size[0] * 7 + size[1])
    raw = bytes(rng.randrange(256) for _ in range(size[0] * size[1] * 4))
    buf = io.BytesIO()
    core.Image.frombytes("RGBA", size, raw).save(buf, "WEBP", lossless=True)
    want = bytes(v for i in range(0, len(raw), 4) for v in (raw[i:i + 4] if raw[i + 3] else bytes(4)))
    back = core.Image.open(io.BytesIO(buf.getvalue()))
    assert visible(back.mode, back.tobytes_unpacked()) == want
    if TOOLS:
        assert visible("RGBA", dwebp_rgba(tmp_path, buf.getvalue())) == want


@needs_tools
def test_metadata_and_opaque_alpha_flag(core, tmp_path):
    icc, exif, xmp = b"profile" * 3, b"Exif\x00\x00MM\x00*" + bytes(300), b"<x:xmpmeta/>"
    path = tmp_path / "meta.webp"
    opaque = core.Image.frombytes("RGBA", (5, 4), bytes([1, 2, 3, 255]) * 20)
    opaque.save(str(path), None, lossless=True, icc_profile=icc, exif=exif, xmp=xmp)
    data = path.read_bytes()
    assert data[12:16] == b"VP8X"
    assert data[20] & 0x10 == 0  # every pixel opaque: no alpha flag
    assert data[20] & 0x2C == 0x2C
    assert "No error detected" in subprocess.run(["webpinfo", str(path)], capture_output=True, text=True).stdout
    for what, want in (("icc", icc), ("exif", exif[6:]), ("xmp", xmp)):
        out = tmp_path / what
        subprocess.run(["webpmux", "-get", what, str(path), "-o", str(out)], check=True, capture_output=True)
        assert out.read_bytes() == want, what
    back = core.Image.open(str(path))
    assert (back.mode, back.tobytes_unpacked()) == ("RGB", bytes([1, 2, 3]) * 20)
    translucent = tmp_path / "t.webp"
    core.Image.frombytes("RGBA", (5, 4), bytes([1, 2, 3, 9]) * 20).save(str(translucent), None, lossless=True, xmp=xmp)
    assert translucent.read_bytes()[20] & 0x10 == 0x10
