"""Lossless WebP saves that use the colour-indexing or subtract-green transform: each reopens
exactly (here and in dwebp), for every packing density and the widths around its groups, with
and without transparent black among the colours."""

import io
import random
import shutil
import subprocess

import pytest

TOOLS = all(shutil.which(t) for t in ("dwebp", "webpinfo"))

NONE, SUBTRACT_GREEN, PALETTE = None, 2, 3


def colours(n, with_zero, rng):
    out = [(0, 0, 0, 0)] if with_zero else []
    seen = set(out)
    while len(out) < n:
        c = (rng.randrange(256), rng.randrange(256), rng.randrange(256), rng.choice((255, 255, 128, 7)))
        if c not in seen:
            seen.add(c)
            out.append(c)
    return out


def picture(w, h, palette, rng):
    """Every palette colour at least once (while room), the rest drawn at random."""
    cells = [palette[i % len(palette)] for i in range(w * h)]
    rng.shuffle(cells)
    return bytes(v for c in cells for v in c)


def first_transform(data):
    """The type of the first transform of a simple lossless file, or None."""
    assert data[12:16] == b"VP8L"
    bits = data[25]
    return (bits >> 1) & 3 if bits & 1 else None


def check_round_trip(core, tmp_path, w, h, rgba):
    buf = io.BytesIO()
    core.Image.frombytes("RGBA", (w, h), rgba).save(buf, "WEBP", lossless=True)
    data = buf.getvalue()
    back = core.Image.open(io.BytesIO(data))
    assert back.size == (w, h)
    got = back.tobytes_unpacked()
    if back.mode == "RGB":
        assert all(rgba[i + 3] == 255 for i in range(0, len(rgba), 4))
        assert got == bytes(v for i in range(0, len(rgba), 4) for v in rgba[i:i + 3])
    else:
        assert got == rgba
    if TOOLS:
        src, out = tmp_path / "t.webp", tmp_path / "t.pam"
        src.write_bytes(data)
        subprocess.run(["dwebp", "-quiet", str(src), "-pam", "-o", str(out)], check=True)
        pam = out.read_bytes()
        assert pam[pam.index(b"ENDHDR\n") + 7:] == rgba
        info = subprocess.run(["webpinfo", str(src)], capture_output=True, text=True).stdout
        assert "No error detected" in info
    return data


@pytest.mark.parametrize("n", [1, 2, 3, 4, 5, 16])
@pytest.mark.parametrize("with_zero", [False, True])
def test_small_palettes_bundle_at_every_width(core, tmp_path, n, with_zero):
    rng = random.Random(n * 2 + with_zero)
    pal = colours(n, with_zero and n > 1, rng)
    for w in range(1, 10):
        rgba = picture(w, 3, pal, rng)
        data = check_round_trip(core, tmp_path, w, 3, rgba)
        assert first_transform(data) == PALETTE, w


@pytest.mark.parametrize("n", [17, 18, 20, 100, 256])
@pytest.mark.parametrize("with_zero", [False, True])
def test_large_palettes(core, tmp_path, n, with_zero):
    rng = random.Random(n * 2 + with_zero)
    pal = colours(n, with_zero, rng)
    for w, h in ((48, 30), (7, 41)):
        rgba = picture(w, h, pal, rng)
        data = check_round_trip(core, tmp_path, w, h, rgba)
        # Scattered colours from a small set: the palette coding is far the cheapest.
        assert first_transform(data) == PALETTE, (w, h)
        # Transparent black is left out of a table of 18 or more (these colours change direction
        # in some channel, so it is moved last); its pixels index past the table.
        table_size = (((data[25] >> 3) | (data[26] << 5)) & 0xFF) + 1
        assert table_size == (n - 1 if with_zero and n >= 18 else n)


def test_many_colours_and_green_correlated_pictures(core, tmp_path):
    rng = random.Random(5)
    w, h = 40, 30
    noise = bytes(rng.randrange(256) for _ in range(w * h * 4))
    noise = bytes(v for i in range(0, len(noise), 4) for v in (noise[i:i + 4] if noise[i + 3] else bytes(4)))
    assert first_transform(check_round_trip(core, tmp_path, w, h, noise)) in (NONE, SUBTRACT_GREEN)
    # Red and blue follow green: subtract-green flattens them.
    grey = bytearray()
    for _ in range(w * h):
        g = rng.randrange(256)
        grey += bytes(((g + 3) % 256, g, (g + 250) % 256, 255))
    assert first_transform(check_round_trip(core, tmp_path, w, h, bytes(grey))) == SUBTRACT_GREEN


def test_transparent_pixels_share_one_colour(core, tmp_path):
    # Fully transparent pixels of many colours keep none of it: one colour, coded as a palette.
    rng = random.Random(9)
    rgba = bytes(v for _ in range(50) for v in (rng.randrange(256), rng.randrange(256), rng.randrange(256), 0))
    buf = io.BytesIO()
    core.Image.frombytes("RGBA", (10, 5), rgba).save(buf, "WEBP", lossless=True)
    assert first_transform(buf.getvalue()) == PALETTE
    back = core.Image.open(io.BytesIO(buf.getvalue()))
    assert back.tobytes_unpacked() == bytes(200)


def test_few_colour_rgb_image(core, tmp_path):
    # An opaque RGB image of 12 colours is saved with the colour-indexing transform.
    rows = bytes((x * 5 + y) % 12 for y in range(9) for x in range(13))
    image = core.Image.frombytes("L", (13, 9), rows).convert("RGB")
    buf = io.BytesIO()
    image.save(buf, "WEBP", lossless=True)
    assert first_transform(buf.getvalue()) == PALETTE
    assert core.Image.open(io.BytesIO(buf.getvalue())).tobytes_unpacked() == image.tobytes_unpacked()
