"""TIFF strip and tile lists longer than the image's strips or tiles.

StripOffsets and StripByteCounts, or TileOffsets and TileByteCounts, may hold
more values than the image has strips or tiles (some writers leave room for
more). Each list is read up to the image's count and the values after it are
passed over, wherever they point: such a file opens, loads and saves as its
twin with exact lists, and as ImageMagick and the TIFF tools (tiffcp) show it.
Shorter lists are read as before: strips that are not there leave their rows
zero, while tiles that are not there, and byte counts short of the blocks,
refuse the file at its first decode.
"""

import io
import shutil
import subprocess

import pytest
from refused_files import opened
from test_tiff_fields import HAVE_CONVERT, lzw, magick_shows, shown_as
from tiff_fixtures import Builder

HAVE_TIFFCP = shutil.which("tiffcp") is not None
SHORT, LONG = 3, 4
WIDTH, HEIGHT = 37, 21
ROWS_PER_STRIP = 8  # 3 strips
TILE = 16  # 3 x 2 tiles
COLOUR_MAP = [((i * 151) & 255) * 257 for i in range(768)]  # 16-bit values, each v x 257
PAST_THE_END = 0xFFFFFF00


def picture():
    return bytes((x * 7 + y * 31 + (x * y) % 13) & 255 for y in range(HEIGHT) for x in range(WIDTH))


def blocks(rows, layout):
    """The raw strips of the picture, or its tiles (padding outside the image)."""
    if layout == "strips":
        step = ROWS_PER_STRIP * WIDTH
        return [rows[at:at + step] for at in range(0, len(rows), step)]
    out = []
    for ty in range(0, HEIGHT, TILE):
        for tx in range(0, WIDTH, TILE):
            block = b""
            for y in range(ty, ty + TILE):
                line = rows[y * WIDTH + tx:y * WIDTH + min(WIDTH, tx + TILE)] if y < HEIGHT else b""
                block += line.ljust(TILE, b"\x77")
            out.append(block)
    return out


def resized(values, length, spare):
    """`values` cut or lengthened to `length`, the new values taken from `spare` in turn."""
    return (values + [spare[k % len(spare)] for k in range(max(0, length - len(values)))])[:length]


def lists_tiff(palette, compression, layout, offsets_length=None, counts_length=None, rows=None):
    """The 8-bit picture (grey, or indices of a colour map) in strips or tiles, raw or
    LZW, whose offset and byte-count lists are `offsets_length` and `counts_length`
    long (the number of blocks when None). Values past the blocks point past the end
    of the file, at nothing, then at the first block, in turn. "tiles-by-strip-tags"
    places the tiles with the strip tags, as some old writers did."""
    b = Builder("<")
    stored = [lzw(x) if compression == "lzw" else x for x in blocks(rows or picture(), layout)]
    offsets = [b.blob(x) for x in stored]
    counts = [len(x) for x in stored]
    n = len(offsets)
    offsets = resized(offsets, n if offsets_length is None else offsets_length, [PAST_THE_END, 0, offsets[0]])
    counts = resized(counts, n if counts_length is None else counts_length, [0xFFFFFFF0, 0, counts[0]])
    entries = [(256, SHORT, [WIDTH]), (257, SHORT, [HEIGHT]), (258, SHORT, [8]),
               (259, SHORT, [5 if compression == "lzw" else 1]), (262, SHORT, [3 if palette else 1])]
    if layout == "strips":
        entries += [(273, LONG, offsets), (278, SHORT, [ROWS_PER_STRIP]), (279, LONG, counts)]
    else:
        tags = (273, 279) if layout == "tiles-by-strip-tags" else (324, 325)
        entries += [(322, SHORT, [TILE]), (323, SHORT, [TILE]), (tags[0], LONG, offsets), (tags[1], LONG, counts)]
    if palette:
        entries.append((320, SHORT, COLOUR_MAP))
    b.ifd(sorted(entries, key=lambda e: e[0]), first=True)
    return b.bytes()


def count(layout):
    return len(blocks(picture(), layout))


def shown(core, data):
    """What a user sees of a file: where it is refused, or its mode, size, bytes and palette."""
    image, refused = opened(core, io.BytesIO(data))
    if refused:
        return refused
    palette = image.getpalette_with_input("RGB") if image.mode == "P" else None
    return image.mode, image.size, image.tobytes_unpacked(), palette


LAYOUTS = ["strips", "tiles", "tiles-by-strip-tags"]
# Which lists are longer than the blocks: both, or one of them beside an exact other.
LONGER = {"both": (True, True), "offsets": (True, False), "byte counts": (False, True)}


# Raw blocks are sized by the geometry, their byte counts never read: a longer list of
# them alone is left to the sweep below.
LISTS = [(compression, longer) for compression in ("raw", "lzw") for longer in LONGER
         if (compression, longer) != ("raw", "byte counts")]


@pytest.mark.parametrize("extra", [1, 3])
@pytest.mark.parametrize("compression, longer", LISTS, ids=[f"{c}-{l}" for c, l in LISTS])
@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("palette", [False, True], ids=["grey", "palette"])
def test_values_past_the_blocks_are_passed_over(core, tmp_path, palette, layout, compression, longer, extra):
    n = count(layout)
    offsets_longer, counts_longer = LONGER[longer]
    edited = lists_tiff(palette, compression, layout, n + extra * offsets_longer, n + extra * counts_longer)
    twin = lists_tiff(palette, compression, layout)
    got = shown(core, edited)
    assert got[:2] == ("P" if palette else "L", (WIDTH, HEIGHT))
    assert got == shown(core, twin)
    # Saved, it is the twin's file (as PNG: a "P" image does not save as TIFF).
    image, saved_edit, saved_twin = core.Image.open(io.BytesIO(edited)), io.BytesIO(), io.BytesIO()
    image.save(saved_edit, "PNG")
    core.Image.open(io.BytesIO(twin)).save(saved_twin, "PNG")
    assert saved_edit.getvalue() == saved_twin.getvalue()
    if HAVE_CONVERT:
        (tmp_path / "edited.tif").write_bytes(edited)
        assert magick_shows(tmp_path / "edited.tif", image) == shown_as(image)


@pytest.mark.skipif(not HAVE_TIFFCP, reason="tiffcp is not installed")
@pytest.mark.parametrize("layout", ["strips", "tiles"])
@pytest.mark.parametrize("compression", ["raw", "lzw"])
def test_as_the_tiff_tools_copy_it(core, tmp_path, compression, layout):
    # tiffcp reads the blocks the image has and writes exact lists: the copy opens as the file.
    n = count(layout)
    (tmp_path / "edited.tif").write_bytes(lists_tiff(True, compression, layout, n + 2, n + 4))
    subprocess.run(["tiffcp", str(tmp_path / "edited.tif"), str(tmp_path / "copy.tif")], check=True,
                   capture_output=True)
    assert shown(core, (tmp_path / "edited.tif").read_bytes()) == shown(core, (tmp_path / "copy.tif").read_bytes())


def expected(core, compression, layout, offsets_length, counts_length):
    """What a file with lists of these lengths shows: the twin, the twin with the rows of
    missing strips zero, or a refusal at load."""
    n = count(layout)
    refused = ("load", "OSError", "cannot load this image")
    counts_read = compression == "lzw"  # raw blocks are sized by the geometry
    if layout == "strips":
        if counts_read and min(counts_length, n) != min(offsets_length, n):
            return refused
        kept = min(offsets_length, n) * ROWS_PER_STRIP * WIDTH
        rows = picture()[:kept].ljust(WIDTH * HEIGHT, b"\0")
        return shown(core, lists_tiff(False, "raw", layout, rows=rows))
    if offsets_length < n or (counts_read and counts_length < n):
        return refused
    return shown(core, lists_tiff(False, "raw", layout))


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("compression", ["raw", "lzw"])
def test_every_list_length(core, compression, layout):
    # Each list from two values short of the blocks to five past them, beside the other of
    # every such length.
    n = count(layout)
    lengths = range(n - 2, n + 6)
    wrong = []
    for offsets_length in lengths:
        for counts_length in lengths:
            got = shown(core, lists_tiff(False, compression, layout, offsets_length, counts_length))
            want = expected(core, compression, layout, offsets_length, counts_length)
            if got != want:
                wrong.append((offsets_length, counts_length, got[:3] if got[0] in ("open", "load") else "pixels"))
    assert wrong == []
