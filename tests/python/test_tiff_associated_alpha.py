"""TIFFs with associated alpha (ExtraSamples 1) open with straight colours.

Such a file stores each colour sample multiplied by its alpha. It opens as
"RGBA" or "LA" like any other, so the colours are divided back: c x 255 / a,
rounded half up and limited to 255, and 0 where a is 0. Files are made here
from known samples: by a small writer of strips or tiles in either byte order
(raw or Deflate with the predictor), and by the module's own writer (LZW,
Deflate and PackBits) with its ExtraSamples entry turned to 1.
"""

import io
import shutil
import struct
import subprocess
import zlib
from fractions import Fraction
from random import Random

import pytest
from tiff_fixtures import Builder, differenced, directories

# (colour, alpha) pairs the rule has to get right: alpha 0, 1, 64 and 255,
# colours above their alpha (the quotient passes 255), halves that round up.
PAIRS = [(0, 0), (77, 0), (0, 1), (1, 1), (2, 1), (16, 64), (50, 64), (64, 64), (200, 64), (14, 64),
         (1, 2), (127, 255), (255, 255), (0, 255), (3, 5), (254, 255), (99, 128), (128, 128)]
WIDTH, HEIGHT = 20, 18  # four 16 x 16 tiles, three of them cut by the edges


def straight(c, a):
    """The colour an associated sample stands for."""
    if a == 0:
        return 0
    return min(255, int(Fraction(c * 255, a) + Fraction(1, 2)))


def associated_samples(mode):
    """(stored bytes, straight bytes) of a WIDTH x HEIGHT image of `mode`."""
    stored, expected = bytearray(), bytearray()
    for i in range(WIDTH * HEIGHT):
        c, a = PAIRS[i % len(PAIRS)]
        colours = [c] if mode == "LA" else [c, (c * 3 + i) % (a + 1), a - c if a >= c else 255]
        stored += bytes(colours + [a])
        expected += bytes([straight(v, a) for v in colours] + [a])
    return bytes(stored), bytes(expected)


def tiff_file(mode, samples, *, big_endian=False, deflate=False, tile=None):
    """A one-page TIFF of `samples` (WIDTH x HEIGHT, 8 bits), associated alpha,
    in one strip or in tile x tile tiles, raw or Deflate with the predictor."""
    channels = 2 if mode == "LA" else 4

    def block(rows):  # rows of one strip or tile
        if not deflate:
            return b"".join(rows)
        return zlib.compress(differenced(b"".join(rows), len(rows[0]), 8, channels, "<"))

    rows = [samples[y * WIDTH * channels:(y + 1) * WIDTH * channels] for y in range(HEIGHT)]
    if tile is None:
        blocks = [block(rows)]
    else:
        blocks = []
        for ty in range(0, HEIGHT, tile):
            for tx in range(0, WIDTH, tile):
                part = [rows[y][tx * channels:(tx + tile) * channels] if y < HEIGHT else b""
                        for y in range(ty, ty + tile)]
                blocks.append(block([r.ljust(tile * channels, b"\x99") for r in part]))
    b = Builder(">" if big_endian else "<")
    offsets = [b.blob(x) for x in blocks]
    entries = [(256, 4, [WIDTH]), (257, 4, [HEIGHT]), (258, 3, [8] * channels), (259, 3, [8 if deflate else 1]),
               (262, 3, [1 if mode == "LA" else 2]), (277, 3, [channels]), (338, 3, [1])]
    if deflate:
        entries.append((317, 3, [2]))
    if tile is None:
        entries += [(273, 4, offsets), (278, 4, [HEIGHT]), (279, 4, [len(x) for x in blocks])]
    else:
        entries += [(322, 3, [tile]), (323, 3, [tile]), (324, 4, offsets), (325, 4, [len(x) for x in blocks])]
    b.ifd(sorted(entries), first=True)
    return b.bytes()


def extra_samples_entry(data):
    """(position of the value, value) of the first page's ExtraSamples."""
    page = directories(data)[0]
    k = next(k for k, entry in enumerate(page.entries) if entry[0] == 338)
    assert page.entries[k][1:3] == (3, 1)
    return page.offset + 2 + 12 * k + 8, page.ints(338)[0]


def saved_as_associated(core, mode, samples, **options):
    """The module's own TIFF of `samples` with its ExtraSamples turned to 1."""
    out = io.BytesIO()
    core.Image.frombytes(mode, (WIDTH, HEIGHT), samples).save(out, "TIFF", **options)
    data = bytearray(out.getvalue())
    at, value = extra_samples_entry(data)
    assert value == 2
    data[at:at + 2] = struct.pack("<H", 1)  # the module writes little-endian files
    return bytes(data)


FILES = {
    "strip": lambda core, mode, s: tiff_file(mode, s),
    "strip-big-endian": lambda core, mode, s: tiff_file(mode, s, big_endian=True),
    "tiles-deflate-predictor": lambda core, mode, s: tiff_file(mode, s, deflate=True, tile=16),
    "tiles-deflate-predictor-big-endian": lambda core, mode, s: tiff_file(mode, s, big_endian=True, deflate=True,
                                                                           tile=16),
    "lzw-predictor": lambda core, mode, s: saved_as_associated(core, mode, s, compression="tiff_lzw", predictor=True),
    "deflate-predictor": lambda core, mode, s: saved_as_associated(core, mode, s, compression="tiff_deflate",
                                                                   predictor=True),
    "packbits": lambda core, mode, s: saved_as_associated(core, mode, s, compression="packbits"),
}


@pytest.mark.parametrize("mode", ["RGBA", "LA"])
@pytest.mark.parametrize("kind", list(FILES))
def test_associated_alpha_opens_with_straight_colours(core, tmp_path, mode, kind):
    stored, expected = associated_samples(mode)
    path = tmp_path / "assoc.tif"
    path.write_bytes(FILES[kind](core, mode, stored))
    want = core.Image.frombytes(mode, (WIDTH, HEIGHT), expected)

    im = core.Image.open(str(path))
    assert (im.mode, im.getbands(), im.size) == (mode, tuple(mode), (WIDTH, HEIGHT))
    # Every road the decoded pixels take: a crop or thumbnail of the image not
    # yet loaded, then the load itself.
    box = (3, 13, 19, 17)
    assert core.Image.open(str(path)).crop(box).tobytes_unpacked() == want.crop(box).tobytes_unpacked()
    small, small_want = core.Image.open(str(path)), want.copy()
    small.thumbnail((7, 7), 1)
    small_want.thumbnail((7, 7), 1)
    assert small.tobytes_unpacked() == small_want.tobytes_unpacked()
    im.load()
    assert im.tobytes_unpacked() == expected


@pytest.mark.parametrize("mode", ["RGBA", "LA"])
def test_saving_writes_unassociated_alpha_that_reopens_as_opened(core, tmp_path, mode):
    stored, expected = associated_samples(mode)
    src = tmp_path / "assoc.tif"
    src.write_bytes(tiff_file(mode, stored, deflate=True))
    out = tmp_path / "again.tif"
    core.Image.open(str(src)).save(str(out), "TIFF")
    assert extra_samples_entry(out.read_bytes())[1] == 2
    assert core.Image.open(str(out)).tobytes_unpacked() == expected


@pytest.mark.skipif(shutil.which("convert") is None, reason="the convert tool is not installed")
@pytest.mark.parametrize("mode", ["RGBA", "LA"])
def test_within_one_of_an_outside_reader(core, tmp_path, mode):
    """The `convert` tool writes associated alpha from random straight pixels and reads
    its own file back; where alpha is not 0 the two readings agree within 1."""
    rng = Random(127)
    side = 48
    pixels = bytearray()
    for _ in range(side * side):
        a = rng.choice([1, 2, 3, rng.randrange(256), rng.randrange(256), 255])
        pixels += bytes(rng.randrange(256) for _ in range(len(mode) - 1)) + bytes([a])
    png = tmp_path / "straight.png"
    core.Image.frombytes(mode, (side, side), bytes(pixels)).save(str(png), "PNG")
    tif = tmp_path / "assoc.tif"
    subprocess.run(["convert", str(png), "-depth", "8", "-define", "tiff:alpha=associated", str(tif)], check=True)
    ours = core.Image.open(str(tif))
    assert ours.mode == mode
    raw = "graya" if mode == "LA" else "rgba"
    theirs = subprocess.run(["convert", str(tif), "-depth", "8", f"{raw}:-"], check=True,
                            capture_output=True).stdout
    got = ours.tobytes_unpacked()
    assert len(got) == len(theirs)
    n = len(mode)
    worst = max(abs(got[i] - theirs[i]) for i in range(len(got)) if theirs[i - i % n + n - 1] != 0)
    assert worst <= 1
