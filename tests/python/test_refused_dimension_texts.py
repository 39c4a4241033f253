"""The texts a file meets where a reader refuses one of its size fields.

The table below holds a file for each way a size field can be wrong in each
reader (a side of 0, a size missing, of a type that holds no size, one size
disagreeing with another, over the pixel limit), the call that refuses it and
its text exactly, with a twin that loads where one helps. A refusal's text must
be the usual one for its call or one the limits page quotes in its format's
item; a pixel-limit text must be one the page's "Pixel limits" section gives.
So a reader that starts to give another text fails here. Every size text in the
readers' sources is met by a file of the table, or listed below as one no file
can reach, with the reason.
"""

import io
import pathlib
import re
from dataclasses import dataclass
from typing import Callable

import pytest

import refused_jpeg_gif_webp as jgw
import refused_png_tiff_bmp_ico as ptbi
from refused_files import USUAL, outcome, refusal_entries, section

ROOT = pathlib.Path(__file__).resolve().parents[2]
PIXEL_LIMIT = ": images of more than 178956970 pixels are not decoded"
INVALID_TYPE = "TIFF {} has an invalid field type"
TILES_MISSING = "TIFF tile dimensions are missing"
TILES_ZERO = "invalid Tiff dimensions: decode: TIFF tile dimensions must be nonzero"
ROWS_ZERO = "invalid Tiff dimensions: decode: TIFF rows per strip must be nonzero"
GIF_EMPTY = "GIF frame dimensions must be nonzero"
APNG_EMPTY = "APNG frame dimensions must be non-zero"


@dataclass(frozen=True)
class Case:
    fmt: str                    # the format's name on the limits page
    label: str
    build: Callable[[], bytes]
    got: tuple                  # (call, exception name, text), or ("loads", mode)
    pixel_limit: bool = False   # a text of the pixel limit, given by "Pixel limits"


def at_open(fmt, label, build, text="memory", pixel_limit=False):
    return Case(fmt, label, build, ("open", "ValueError", text), pixel_limit)


def at_load(fmt, label, build, text="cannot load this image", pixel_limit=False):
    return Case(fmt, label, build, ("load", "OSError", text), pixel_limit)


def loads(fmt, label, build, mode):
    return Case(fmt, label, build, ("loads", mode))


def grey_tiff(width, height, tags=None, types=None):
    return ptbi.tiff(width, height, ptbi.samples(1, 8, 1) | (tags or {}), [ptbi.ramp(8)], types=types)


def tiles_by_strip_tags(tile_width):
    # Tile sizes beside the strip tags, as some old writers placed tiles.
    return ptbi.tiff(16, 16, ptbi.samples(1, 8, 1) | {322: [tile_width], 323: [16]}, [ptbi.ramp(256)])


def bmp_of_size(width, height):
    return ptbi.bmp(ptbi.info_header(width, height, 24), b"", bytes(64))


def apng_in_icon(width, height):
    return ptbi.ico([(16, 16, 32, ptbi.grey_png(chunks_before_idat=ptbi.animation_control(width, height)))])


CASES = [
    # PNG: the IHDR size, and the frame control chunk of the default image.
    at_open("PNG", "IHDR width 0", lambda: ptbi.png_of_size(0, 16)),
    at_open("PNG", "IHDR height 0", lambda: ptbi.png_of_size(16, 0)),
    at_open("PNG", "IHDR 20000 x 20000", lambda: ptbi.png_of_size(20000, 20000),
            "PNG dimensions exceed Vellum's decompression-bomb limit" + PIXEL_LIMIT, pixel_limit=True),
    loads("PNG", "fcTL of the IHDR size", lambda: ptbi.grey_png(chunks_before_idat=ptbi.animation_control(16, 16)), "L"),
    at_load("PNG", "fcTL width 0", lambda: ptbi.grey_png(chunks_before_idat=ptbi.animation_control(0, 16)),
            "invalid Png dimensions: decode: " + APNG_EMPTY),
    at_load("PNG", "fcTL height 0", lambda: ptbi.grey_png(chunks_before_idat=ptbi.animation_control(16, 0)),
            "invalid Png dimensions: decode: " + APNG_EMPTY),
    at_load("PNG", "fcTL width 0 without acTL", lambda: ptbi.grey_png(chunks_before_idat=ptbi.animation_control(0, 16)[1:]),
            "invalid Png dimensions: decode: " + APNG_EMPTY),
    # GIF: the logical screen and each image's size.
    at_open("GIF", "0 x 0 image on a 0 x 0 screen", lambda: jgw.gif_of_sizes((0, 0), (0, 0)), GIF_EMPTY),
    at_open("GIF", "0 x 1 image on a 0 x 0 screen", lambda: jgw.gif_of_sizes((0, 0), (0, 1)), GIF_EMPTY),
    loads("GIF", "1 x 1 image on a 0 x 0 screen", lambda: jgw.gif_of_sizes((0, 0), (1, 1)), "P"),
    at_load("GIF", "0 x 1 image on a 1 x 1 screen", lambda: jgw.gif_of_sizes((1, 1), (0, 1)),
            "invalid Gif dimensions: decode: " + GIF_EMPTY),
    at_load("GIF", "0 x 0 image at (3, 3) on a 0 x 0 screen", lambda: jgw.gif_of_sizes((0, 0), (0, 0), 3, 3),
            "invalid Gif dimensions: decode: " + GIF_EMPTY),
    at_load("GIF", "a later image 1 x 0", lambda: jgw.gif_of_sizes((1, 1), (1, 1), later=[(1, 0)]),
            "invalid Gif dimensions: decode: " + GIF_EMPTY),
    at_open("GIF", "20000 x 10000 screen", jgw.gif_large_logical_screen,
            "GIF frame expands beyond Vellum's decompression-bomb limit" + PIXEL_LIMIT, pixel_limit=True),
    at_open("GIF", "20000 x 10000 image on a 1 x 1 screen", lambda: jgw.gif_of_codes([4, 0, 5], (20000, 10000), (1, 1)),
            "GIF frame expands beyond Vellum's decompression-bomb limit" + PIXEL_LIMIT, pixel_limit=True),
    # JPEG: the frame header's size (a height of 0 waits for a DNL segment).
    at_open("JPEG", "frame width 0", lambda: jgw.jpeg_of_frame_size(0, 8)),
    at_open("JPEG", "frame height 0", lambda: jgw.jpeg_of_frame_size(8, 0)),
    at_open("JPEG", "frame 65535 x 65535", lambda: jgw.jpeg_of_frame_size(65535, 65535),
            "JPEG dimensions exceed Vellum's decompression-bomb limit" + PIXEL_LIMIT, pixel_limit=True),
    # WebP: the lossy and lossless sizes, the canvas and the animation frames.
    # A size the header may hold opens; its empty partition is refused when decoded.
    at_load("WebP", "lossy header 4 x 2", lambda: jgw.webp_lossy(4, 2)),
    at_open("WebP", "lossy width 0", lambda: jgw.webp_lossy(0, 2)),
    at_open("WebP", "lossy height 0", lambda: jgw.webp_lossy(4, 0)),
    at_open("WebP", "lossy 16383 x 16383", lambda: jgw.webp_lossy(16383, 16383),
            "WebP dimensions exceed decoder limits" + PIXEL_LIMIT, pixel_limit=True),
    loads("WebP", "lossless 3 x 2 on its canvas", lambda: jgw.webp_lossless(3, 2, canvas=(3, 2)), "RGBA"),
    at_open("WebP", "lossless 3 x 2 on a 4 x 2 canvas", lambda: jgw.webp_lossless(3, 2, canvas=(4, 2))),
    at_open("WebP", "lossless on a 20000 x 20000 canvas", lambda: jgw.webp_lossless(3, 2, canvas=(20000, 20000)),
            "WebP dimensions exceed decoder limits" + PIXEL_LIMIT, pixel_limit=True),
    loads("WebP", "animation frame of its bitstream's size", lambda: jgw.webp_animation((3, 2), (3, 2)), "RGBA"),
    at_load("WebP", "animation frame 3 x 2 of a 2 x 2 bitstream", lambda: jgw.webp_animation((3, 2), (2, 2))),
    at_load("WebP", "animation frame 2 x 2 of a 3 x 2 bitstream", lambda: jgw.webp_animation((2, 2), (3, 2))),
    # TIFF: the image and tile sizes, their types, and RowsPerStrip.
    at_open("TIFF", "ImageWidth 0", lambda: grey_tiff(0, 2)),
    at_open("TIFF", "ImageLength 0", lambda: grey_tiff(4, 0)),
    at_open("TIFF", "no ImageWidth", lambda: grey_tiff(4, 2, {256: None})),
    at_open("TIFF", "ImageWidth as text", lambda: grey_tiff(4, 2, types={256: ptbi.ASCII}), INVALID_TYPE.format("width")),
    at_open("TIFF", "ImageLength of type 0", lambda: grey_tiff(4, 2, types={257: 0}), INVALID_TYPE.format("height")),
    at_open("TIFF", "TileWidth of type 0", lambda: ptbi.tiff_with_size_type(322, 0), INVALID_TYPE.format("tile width")),
    at_open("TIFF", "TileLength as text", lambda: ptbi.tiff_with_size_type(323, ptbi.ASCII),
            INVALID_TYPE.format("tile height")),
    at_open("TIFF", "TileWidth as text in a file of strips", lambda: grey_tiff(4, 2, {322: [16]}, types={322: ptbi.ASCII}),
            INVALID_TYPE.format("tile width")),
    at_open("TIFF", "20000 x 20000", lambda: grey_tiff(20000, 20000),
            "TIFF dimensions exceed Vellum's decompression-bomb limit" + PIXEL_LIMIT, pixel_limit=True),
    loads("TIFF", "tile 16 x 16", lambda: ptbi.tiled_grey(16, 16), "L"),
    at_open("TIFF", "no TileWidth", lambda: ptbi.tiled_grey(None, 16), TILES_MISSING),
    at_open("TIFF", "no TileLength", lambda: ptbi.tiled_grey(16, None), TILES_MISSING),
    at_open("TIFF", "neither tile size", lambda: ptbi.tiled_grey(None, None), TILES_MISSING),
    at_open("TIFF", "TileWidth of no value", lambda: ptbi.tiff(16, 16, ptbi.samples(1, 8, 1) | {322: []},
                                                             [ptbi.ramp(256)], tile=16), TILES_MISSING),
    at_load("TIFF", "TileWidth 0", lambda: ptbi.tiled_grey(0, 16), TILES_ZERO),
    at_load("TIFF", "TileLength 0", lambda: ptbi.tiled_grey(16, 0), TILES_ZERO),
    loads("TIFF", "tiles placed by the strip tags", lambda: tiles_by_strip_tags(16), "L"),
    at_load("TIFF", "TileWidth 0, tiles placed by the strip tags", lambda: tiles_by_strip_tags(0), TILES_ZERO),
    at_load("TIFF", "tiles of 2^20 x 2^20 over a 16 x 16 image", lambda: ptbi.tiled_grey(1 << 20, 1 << 20),
            "invalid Tiff dimensions: decode: TIFF tile grid exceeds Vellum's decompression-bomb limit", pixel_limit=True),
    loads("TIFF", "RowsPerStrip 1", lambda: ptbi.strips_of_rows(1), "L"),
    loads("TIFF", "RowsPerStrip 2^32 - 1", lambda: ptbi.tiff(4, 2, ptbi.samples(1, 8, 1) | {278: [2 ** 32 - 1]},
                                                            [ptbi.ramp(8)], types={278: ptbi.LONG}), "L"),
    at_load("TIFF", "RowsPerStrip 0", lambda: ptbi.strips_of_rows(0), ROWS_ZERO),
    # BMP: the header's width and height.
    loads("BMP", "4 x 2", lambda: bmp_of_size(4, 2), "RGB"),
    at_open("BMP", "width 0", lambda: bmp_of_size(0, 2)),
    at_open("BMP", "height 0", lambda: bmp_of_size(4, 0)),
    at_open("BMP", "width -4", lambda: bmp_of_size(-4, 2)),
    at_load("BMP", "height 16385", lambda: ptbi.bmp(ptbi.info_header(1, 16385, 1, colours=2), ptbi.greys(0, 255),
                                                    bytes(4 * 16385))),
    at_load("BMP", "height -16385 (top-down)", lambda: ptbi.bmp(ptbi.info_header(1, -16385, 1, colours=2),
                                                                ptbi.greys(0, 255), bytes(4 * 16385))),
    at_open("BMP", "16384 x 16384", lambda: bmp_of_size(16384, 16384),
            "BMP image exceeds Vellum's decompression-bomb limit" + PIXEL_LIMIT, pixel_limit=True),
    # ICO: a bitmap's header, the directory's size, and a PNG image's sizes.
    loads("ICO", "bitmap 1 x 1", lambda: ptbi.icon_dib(1, 2), "RGBA"),
    at_open("ICO", "bitmap width 0", lambda: ptbi.icon_dib(0, 2)),
    at_open("ICO", "bitmap rows 0", lambda: ptbi.icon_dib(1, 0)),
    at_open("ICO", "bitmap of one row, its mask's missing", lambda: ptbi.icon_dib(1, 1)),
    at_open("ICO", "bitmap width -1", lambda: ptbi.icon_dib(-1, 2)),
    at_open("ICO", "bitmap width 16385", lambda: ptbi.icon_dib(16385, 2)),
    at_open("ICO", "bitmap of 32770 rows", lambda: ptbi.icon_dib(1, 32770)),
    at_open("ICO", "bitmap 16384 x 16384", lambda: ptbi.icon_dib(16384, 2 * 16384),
            "ICO image exceeds Vellum's decompression-bomb limit" + PIXEL_LIMIT, pixel_limit=True),
    loads("ICO", "directory saying 5 x 7 for a 2 x 2 bitmap", lambda: ptbi.ico(
        [(5, 7, 32, ptbi.icon_bitmap(2, 2, 32, b"", bytes([10, 20, 30, 255]) * 4))]), "RGBA"),
    at_open("ICO", "PNG width 0", lambda: ptbi.ico([(16, 16, 32, ptbi.png_of_size(0, 16))])),
    at_open("ICO", "PNG 20000 x 20000", lambda: ptbi.ico([(0, 0, 32, ptbi.png_of_size(20000, 20000))]),
            "PNG dimensions exceed Vellum's decompression-bomb limit" + PIXEL_LIMIT, pixel_limit=True),
    loads("ICO", "PNG with an fcTL of its size", lambda: apng_in_icon(16, 16), "L"),
    at_load("ICO", "PNG with an fcTL of width 0", lambda: apng_in_icon(0, 16), "invalid Ico dimensions: decode: " + APNG_EMPTY),
]

INTRO, ENTRIES = refusal_entries()


@pytest.mark.parametrize("case", CASES, ids=[f"{c.fmt}: {c.label}" for c in CASES])
def test_size_field_refused_with_the_text_the_page_gives(core, tmp_path, case):
    path = tmp_path / "file"
    path.write_bytes(case.build())
    assert outcome(core, path) == case.got
    if case.got[0] == "loads":
        return
    call, exc, text = case.got
    if case.pixel_limit:
        limits = section("Pixel limits")
        if call == "open":
            # The section's one text for every reader, named by the reader's reason.
            assert 'raises ValueError "{the reader\'s reason}' + PIXEL_LIMIT + '"' in limits
            assert text.endswith(PIXEL_LIMIT) and "limit" in text[:-len(PIXEL_LIMIT)]
        else:
            assert f'{exc} "{text}"' in limits
    elif text != USUAL[call][1]:
        items = [item for item in ENTRIES[case.fmt].get(call, []) if f'"{text}"' in item]
        assert len(items) == 1 and exc in items[0], f"{case.fmt} at {call} does not quote {text!r} once"
    else:
        assert (exc, text) == (USUAL[call][0].__name__, USUAL[call][1])


# The size texts of the readers' sources that no file reaches, and why.
UNREACHABLE = {
    "TIFF tile width is missing": "tiles are decoded only with both sizes: inspection refuses tile offsets or byte "
                                  "counts without them, and tiles placed by the strip tags are tiles by their sizes",
    "TIFF tile height is missing": "as the tile width",
    "TIFF directory entry-count range overflows": "a directory's offset is a 32-bit field: 2 more cannot pass 2^64",
    "PNG chunk byte range overflows": "chunks are found at 64-bit offsets of a file held in memory, by 32-bit lengths",
    "frame rectangle extends outside the sequence canvas": "composes the frames of an animation the GIF writer saves",
    "source-rectangle pixels do not match the source rectangle": "as the frame rectangle",
    "GIF canvas byte size overflows": "as the frame rectangle",
    "GIF canvas exceeds Vellum's pixel limit": "as the frame rectangle",
    "decoded pixel byte length overflows": "checks a decoder's own output, which the readers make to their sizes",
    "decoded dimensions and pixel byte length do not agree": "as the byte length",
    "sequence canvas must be non-zero and contain a frame": "frame sequences are checked only when the GIF writer "
                                                            "saves one; no call decodes a sequence",
    "source frame rectangle must be non-zero": "as the sequence canvas",
    "rendered-frame pixels do not match the sequence canvas": "as the sequence canvas",
    "frame right edge overflows": "as the sequence canvas",
    "frame bottom edge overflows": "as the sequence canvas",
}


def source_size_texts():
    """Each size text of the readers (every dimensions error outside the writers),
    as a pattern: the literal parts of its message, anything between them."""
    files = [p for d in ("png", "jpeg", "gif", "webp", "tiff", "bmp", "ico")
             for p in sorted((ROOT / "pictor" / "codecs" / d).rglob("*.cpp"))
             if "encode" not in p.relative_to(ROOT).as_posix()]
    files.append(ROOT / "pictor" / "types.cpp")
    texts = set()
    for path in files:
        source = path.read_text()
        for start in (m.end() for m in re.finditer(r"\b(?:CodecError|ImageError)::dimensions\(", source)):
            depth, at, in_string = 1, start, False
            while depth:  # to the call's closing parenthesis, strings passed over
                ch = source[at]
                if ch == '"' and source[at - 1] != "\\":
                    in_string = not in_string
                elif not in_string:
                    depth += {"(": 1, ")": -1}.get(ch, 0)
                at += 1
            parts = re.findall(r'"((?:[^"\\]|\\.)*)"', source[start:at - 1])
            assert parts, f"{path.name}: a dimensions error without a text"
            texts.add(".*".join(re.escape(p) for p in parts))
    return texts


def test_every_size_text_of_the_readers_is_met_by_a_file_or_said_unreachable():
    met = [c.got[2] for c in CASES if c.got[0] != "loads"]
    unmet = []
    for pattern in source_size_texts():
        if not any(re.search(pattern, text) for text in met) and not any(re.fullmatch(pattern, t) for t in UNREACHABLE):
            unmet.append(pattern)
    assert unmet == [], "size texts that no file here meets: give each a file, or its reason in UNREACHABLE"
    # Nothing said unreachable is met after all.
    assert [t for t in UNREACHABLE if any(t in text for text in met)] == []


# The writers' size limits: a side at the limit saves, one past it is refused with
# the text the page's "Saving" line quotes (a height's text is the width's with
# that word changed, which the page says once).
SAVE_LIMITS = [
    ("JPEG", "L", {}, 65535, "invalid Jpeg dimensions: encode: JPEG {} exceeds format limits"),
    ("GIF", "L", {}, 65535, "invalid Gif dimensions: encode: GIF {} exceeds format limits"),
    ("WEBP", "RGB", {}, 16383, "invalid WebP dimensions: encode: WebP lossy dimensions are invalid"),
    ("WEBP", "RGB", {"lossless": True}, 16384, "invalid WebP dimensions: encode: WebP lossless dimensions are invalid"),
    ("ICO", "RGBA", {}, 256, "invalid Ico dimensions: encode: ICO entries cannot exceed 256 by 256 pixels"),
]


@pytest.mark.parametrize("fmt, mode, options, side, text", SAVE_LIMITS,
                         ids=[f"{f} {o}" if o else f for f, _, o, _, _ in SAVE_LIMITS])
def test_a_side_past_a_writers_limit_is_refused_with_the_text_the_page_gives(core, fmt, mode, options, side, text):
    saving = " ".join(line for line in section("Pixel limits").split("- ") if line.startswith("Saving: JPEG"))
    assert f'OSError "{text.format("width")}"' in saving
    for axis, size in (("width", (side + 1, 1)), ("height", (1, side + 1))):
        core.Image.new(mode, (side, 1) if axis == "width" else (1, side)).save(io.BytesIO(), fmt, **options)
        with pytest.raises(OSError) as info:
            core.Image.new(mode, size).save(io.BytesIO(), fmt, **options)
        assert str(info.value) == text.format(axis)
        if text.format(axis) != text.format("width"):
            assert f'"{text.format("width")}", or "{axis}"' in saving


def test_a_jpeg_restart_interval_past_its_limit_is_refused_with_the_text_the_page_gives(core):
    text = "invalid Jpeg parameter: encode: JPEG restart interval exceeds 65535 MCUs"
    assert f'OSError "{text}"' in section("Pixel limits")
    # 128 MCUs a row of an "L" image 1,024 wide: 512 rows are 65,536 MCUs, 511 fewer.
    core.Image.new("L", (1024, 8)).save(io.BytesIO(), "JPEG", restart_marker_rows=511)
    with pytest.raises(OSError) as info:
        core.Image.new("L", (1024, 8)).save(io.BytesIO(), "JPEG", restart_marker_rows=512)
    assert str(info.value) == text
