"""Files the decoders refuse are refused where and as the limits page says,
and the page lists nothing that no file here shows.

Each row of `refused_jpeg_gif_webp` and `refused_png_tiff_bmp_ico` builds a
file of one class. The row must be refused at its call with its exception and
text; the page's entry for its format must name the class (by the phrase
below) under that call, with the text where it is not the usual one; and
every item the page lists must be named by a row of its format and call.
Data of no format the module reads is refused as the page's opening says, and
sweeps of a field over its values hold its refusals to those the rows show."""

import random

import pytest

import refused_jpeg_gif_webp
import refused_png_tiff_bmp_ico
from refused_files import USUAL, outcome, refusal_entries

ROWS = refused_jpeg_gif_webp.ROWS + refused_png_tiff_bmp_ico.ROWS

# How the page names each class.
PHRASES = {
    "jpeg-separate-scans": "a baseline file of more than one scan",
    "jpeg-no-eoi": "end-of-image marker is missing",
    "jpeg-two-components": "frames of 2 components",
    "jpeg-five-components": "of more than 4",
    "jpeg-height-from-dnl": "given by a DNL segment",
    "jpeg-fractional-sampling": "fractional chroma sampling",
    "jpeg-arithmetic": "arithmetic coding",
    "jpeg-12-bit": "12-bit samples",
    "jpeg-lossless": "lossless (SOF3) coding",
    "jpeg-over-1000-scans": "more than 1,000 scans",
    "jpeg-no-huffman-tables": "without Huffman tables",
    "jpeg-segment-past-end": "a segment whose length runs past the end of the file, before the frame header",
    "jpeg-second-frame": "a second frame header",
    "jpeg-second-frame-after-scan": "a second frame header after the scan data",
    "jpeg-third-byte-not-ff": "a byte other than 0xFF right after the start-of-image marker",
    "gif-no-trailer": "without its trailer",
    "gif-cut-in-later-extension": "a stream cut inside a block that is not image data",
    "gif-cut-in-later-descriptor": "a stream cut inside a block that is not image data",
    "gif-cut-in-local-colour-table": "a stream cut inside a block that is not image data",
    "gif-cut-before-code-size": "a stream cut inside a block that is not image data",
    "gif-cut-in-later-image-data": "without its trailer",
    "gif-code-size-one": "an LZW minimum code size of 0, 1 or 9 to 12",
    "gif-code-size-above-eight": "an LZW minimum code size of 0, 1 or 9 to 12",
    "gif-code-size-zero": "an LZW minimum code size of 0, 1 or 9 to 12",
    "gif-stray-byte": "a byte other than 0x21, 0x2C or 0x3B where a block must begin",
    "gif-control-block-size": "a Graphic Control Extension whose block size is not 4",
    "gif-version": 'a version other than "87a" and "89a"',
    "gif-later-image-short": "an image whose data ends before its pixels do, the first or a later one",
    "gif-first-image-short": "an image whose data ends before its pixels do, the first or a later one",
    "gif-code-not-in-table": "an LZW code that the code table does not hold yet",
    "gif-empty-screen-and-image": "a logical screen that, with the images on it, is still 0 pixels wide or high",
    "gif-empty-image": "an image 0 pixels wide or high where the screen is not",
    "gif-large-logical-screen": "logical screen of more than 178,956,970 pixels",
    "webp-animation-large-canvas": "animation canvas of more than 178,956,970 pixels",
    "webp-odd-chunk-without-pad": "a chunk of odd size without the pad byte",
    "webp-extended-short-tail": "too few for a chunk header",
    "png-ancillary-crc-before-idat": "bad CRC on an ancillary chunk",
    "png-index-past-palette": "a palette index past the palette's end",
    "png-cut-in-first-idat": "a file cut inside its first IDAT chunk",
    "png-cut-in-later-idat": "a file cut inside a later IDAT chunk",
    "png-empty-frame": "a frame control (fcTL) chunk before the image data whose frame is 0 pixels wide or high",
    "tiff-compression-ccitt-g4": "Group 4",
    "tiff-bigtiff": "BigTIFF",
    "tiff-planar": "planar files of two or more samples",
    "tiff-float-predictor": "the floating-point predictor",
    "tiff-rgb-16bit": "16-bit RGB",
    "tiff-grey-alpha-16bit": "grey with alpha other than 8-bit",
    "tiff-whiteiszero-alpha": "8-bit BlackIsZero (16-bit, or WhiteIsZero)",
    "tiff-cmyk-alpha": "CMYK with alpha",
    "tiff-rgb-two-extra-samples": "more than one extra sample",
    "tiff-cielab": "CIELab",
    "tiff-separated-two-inks": "separated inks other than CMYK",
    "tiff-grey-12bit": "not a power of two (12-bit)",
    "tiff-grey-64bit-float": "of 64 bits",
    "tiff-grey-complex": "other than integer, floating point or void (complex)",
    "tiff-rgb-signed": "signed or floating-point samples other than grey ones",
    "tiff-palette-signed": "signed or floating-point samples other than grey ones",
    "tiff-grey-8bit-float": "8-bit floating-point grey",
    "tiff-grey-signed-whiteiszero": "grey stored WhiteIsZero",
    "tiff-mixed-sample-formats": "samples of different formats in one pixel",
    "tiff-palette-16bit": "palettes of 16-bit indices",
    "tiff-palette-alpha": "or with alpha",
    "tiff-short-colour-map": "ColorMap holds fewer colours than its indices can name",
    "tiff-tiled-1bit": "tiles of samples narrower than a byte",
    "tiff-width-as-text": "ImageWidth, ImageLength, TileWidth or TileLength entry",
    "tiff-height-of-type-0": "ImageWidth, ImageLength, TileWidth or TileLength entry",
    "tiff-tile-width-as-text": "ImageWidth, ImageLength, TileWidth or TileLength entry",
    "tiff-tile-height-of-type-0": "ImageWidth, ImageLength, TileWidth or TileLength entry",
    "tiff-tile-size-missing": "without both a TileWidth and a TileLength",
    "tiff-tile-size-zero": "a TileWidth or TileLength of 0",
    "tiff-rows-per-strip-zero": "a RowsPerStrip of 0",
    "bmp-rle-ends-early": "RLE data that ends",
    "bmp-2bit": "(2-bit",
    "bmp-os2-16-byte-header": "header is shorter than 40 bytes",
    "bmp-os2-rle24": "OS/2 RLE24",
    "bmp-embedded-png": "a JPEG or PNG inside",
    "bmp-4bit-grey-table": "the sixteen darkest greys",
    "bmp-wider-than-16384": "a side of more than 16,384 pixels",
    "bmp-bitfields-empty-mask": "a colour mask of 0",
    "bmp-index-past-table": "a palette index past the colour table",
    "bmp-table-over-256": "colour table holds more than 256 entries",
    "bmp-alpha-bitfields": "compression 6, alpha bit fields",
    "ico-256-images": "more than 255 images",
    "ico-2bit": "2 bits a pixel",
    "ico-index-past-table": "an index past its colour table",
    "ico-png-index-past-palette": "a PNG image with a palette index past its palette",
    "ico-bitmap-short": "a bitmap image whose data ends before its pixels do",
    "ico-stated-size-short": "size in the directory is smaller than its bitmap needs",
    "ico-png-empty-frame": "a PNG image whose frame control chunk gives a frame 0 pixels wide or high",
    "avif": "every file",
}


INTRO, ENTRIES = refusal_entries()


@pytest.mark.parametrize("row", ROWS, ids=[row.name for row in ROWS])
def test_refused_where_and_as_the_page_says(core, tmp_path, row):
    path = tmp_path / "file"
    path.write_bytes(row.build())
    if row.call == "open":
        with pytest.raises(row.exc) as info:
            core.Image.open(str(path))
    else:
        image = core.Image.open(str(path))
        with pytest.raises(row.exc) as info:
            image.load()
    assert type(info.value) is row.exc and str(info.value) == row.text

    items = [item for item in ENTRIES[row.fmt].get(row.call, []) if PHRASES[row.name] in item]
    assert len(items) == 1, f"{row.fmt} at {row.call} should name {PHRASES[row.name]!r} once"
    if (row.exc, row.text) == USUAL[row.call]:
        assert f'{row.exc.__name__} "{row.text}"' in INTRO
    else:
        # An item may quote the texts of several fields after one exception name.
        assert row.exc.__name__ in items[0] and f'"{row.text}"' in items[0], items[0]


def test_every_listed_class_is_shown_by_a_file():
    assert set(PHRASES) == {row.name for row in ROWS}
    for fmt, calls in ENTRIES.items():
        for call, items in calls.items():
            for item in items:
                assert any(row.fmt == fmt and row.call == call and PHRASES[row.name] in item for row in ROWS), \
                    f"{fmt} at {call}: no file shows {item!r}"


# Data of no format the module reads: the page says so once, before the formats.
UNRECOGNISED = {
    "text": b"A text file, not an image.\n" * 4,
    "random bytes": random.Random(136).randbytes(300),
    "netpbm": b"P6\n2 1\n255\n" + bytes(6),
    "Photoshop": b"8BPS\x00\x01" + bytes(20),
    "empty": b"",
}


@pytest.mark.parametrize("data", UNRECOGNISED.values(), ids=list(UNRECOGNISED))
def test_unrecognised_data_is_refused_as_the_page_says(core, tmp_path, data):
    path = tmp_path / "file"
    path.write_bytes(data)
    with pytest.raises(ValueError) as info:
        core.Image.open(str(path))
    assert type(info.value) is ValueError and str(info.value) == "memory"
    said = INTRO.split(". ")[1]  # the sentence after "Files the decoders refuse."
    assert said.startswith("Data in no format the module reads") and 'at `Image.open` with ValueError "memory"' in said


# A field swept over its values finds every refusal it holds, not only the one a row
# shows: each value must load, or be refused as a row of the page is.

def refused_as(name):
    """The outcome the row of this name shows; the page must name its class there."""
    row = next(row for row in ROWS if row.name == name)
    assert any(PHRASES[name] in item for item in ENTRIES[row.fmt].get(row.call, [])), \
        f"{row.fmt} at {row.call} does not name {PHRASES[name]!r}"
    return row.call, row.exc.__name__, row.text


def sweep(core, tmp_path, cases):
    """Each (label, file, expected outcome): the outcomes that differ, as (label, got, expected)."""
    wrong = []
    for label, data, expected in cases:
        path = tmp_path / "file"
        path.write_bytes(data)
        got = outcome(core, path)
        if got != expected:
            wrong.append((label, got, expected))
    return wrong


def test_every_third_jpeg_byte_loads_but_those_listed(core, tmp_path):
    # A byte put right after the start-of-image marker: 0xFF is a fill byte before the
    # first marker; any other makes the file unrecognised.
    build = refused_jpeg_gif_webp.jpeg_with_third_byte
    cases = [(byte, build(byte), ("loads", "RGB") if byte == 0xFF else refused_as("jpeg-third-byte-not-ff"))
             for byte in range(256)]
    assert sweep(core, tmp_path, cases) == []


@pytest.mark.parametrize("progressive", [False, True], ids=["baseline", "progressive"])
def test_a_second_frame_after_the_scan_is_refused_as_listed(core, tmp_path, progressive):
    cases = [(progressive, refused_jpeg_gif_webp.jpeg_second_frame_after_scan(progressive),
              refused_as("jpeg-second-frame-after-scan"))]
    assert sweep(core, tmp_path, cases) == []


@pytest.mark.parametrize("code_size", range(0, 13))
def test_every_gif_code_size_loads_but_those_listed(core, tmp_path, code_size):
    # 13 and more cannot start below the 12-bit code limit, which every reader refuses.
    path = tmp_path / "a.gif"
    path.write_bytes(refused_jpeg_gif_webp.gif_of_code_size(code_size))
    listed = code_size < 2 or code_size > 8
    assert outcome(core, path) == (refused_as("gif-code-size-zero") if listed else ("loads", "P"))


@pytest.mark.parametrize("before_first_image", [True, False], ids=["before the image", "after the image"])
def test_every_gif_block_byte_loads_but_those_listed(core, tmp_path, before_first_image):
    # The introducers themselves start other blocks: the rows of cut blocks show those.
    build = refused_jpeg_gif_webp.gif_with_stray_byte
    cases = [(byte, build(byte, before_first_image), refused_as("gif-stray-byte"))
             for byte in range(256) if byte not in (0x21, 0x2C, 0x3B)]
    twin = refused_jpeg_gif_webp.gif_of_version(b"89a")  # the same stream without the byte
    assert sweep(core, tmp_path, [("none", twin, ("loads", "P"))] + cases) == []


def test_every_gif_control_block_size_loads_but_those_listed(core, tmp_path):
    # Block sizes around the format's 4, the fields cut short or padded with zeros.
    cases = [(size, refused_jpeg_gif_webp.gif_with_control_block_size(size),
              refused_as("gif-control-block-size") if size != 4 else ("loads", "P")) for size in range(9)]
    assert sweep(core, tmp_path, cases) == []


def test_every_gif_version_loads_but_those_listed(core, tmp_path):
    versions = [b"87a", b"89a", b"89b", b"88a", b"87b", b"90a", b"89A", b"   "]
    cases = [(version, refused_jpeg_gif_webp.gif_of_version(version),
              ("loads", "P") if version in (b"87a", b"89a") else refused_as("gif-version")) for version in versions]
    assert sweep(core, tmp_path, cases) == []


@pytest.mark.parametrize("layout", list(refused_jpeg_gif_webp.ODD_CHUNK_LAYOUTS))
def test_every_webp_chunk_layout_loads_padded_but_not_without_its_pads(core, tmp_path, layout):
    cases = [(padded, refused_jpeg_gif_webp.webp_of_odd_chunks(layout, padded),
              ("loads", "RGBA") if padded else refused_as("webp-odd-chunk-without-pad")) for padded in (True, False)]
    assert sweep(core, tmp_path, cases) == []


@pytest.mark.parametrize("extended", [False, True], ids=["simple", "extended"])
def test_every_webp_tail_length_loads_but_those_listed(core, tmp_path, extended):
    # Bytes after the last chunk that the RIFF size counts: none, fewer than a chunk
    # header, and a whole header of an empty unknown chunk.
    tails = [b"", b"\0", b"ab", b"abc", b"ABCD\0\0\0", b"ABCD\0\0\0\0"]
    cases = [(len(tail), refused_jpeg_gif_webp.webp_with_tail(extended, tail),
              refused_as("webp-extended-short-tail") if extended and 0 < len(tail) < 8 else ("loads", "RGBA"))
             for tail in tails]
    assert sweep(core, tmp_path, cases) == []


def table_lengths(depth):
    """Colour table lengths up to the depth's number of indices: short ones, and the full one."""
    indices = 2 ** depth
    return sorted({1, 2, indices // 2 + 1, indices - 1, indices})


# A palette PNG in a file of its own, or as the image of an icon, and its row.
PNG_CONTAINERS = {"PNG": (refused_png_tiff_bmp_ico.indexed_png, "png-index-past-palette"),
                  "ICO": (refused_png_tiff_bmp_ico.png_icon, "ico-png-index-past-palette")}


@pytest.mark.parametrize("container", list(PNG_CONTAINERS))
@pytest.mark.parametrize("depth", [1, 2, 4, 8])
def test_every_png_palette_length_loads_but_those_listed(core, tmp_path, depth, container):
    # Every index of the depth is used; palettes of every length up to the depth's.
    build, row = PNG_CONTAINERS[container]
    cases = [(entries, build(depth, entries), refused_as(row) if entries < 2 ** depth else ("loads", "P"))
             for entries in table_lengths(depth)]
    assert sweep(core, tmp_path, cases) == []


# Run-length coding where the depth has it: RLE8 (1), RLE4 (2).
BMP_LAYOUTS = [(1, 0), (4, 0), (4, 2), (8, 0), (8, 1)]


@pytest.mark.parametrize("depth, compression", BMP_LAYOUTS, ids=[f"{d}-bit-{c}" for d, c in BMP_LAYOUTS])
def test_every_bmp_colour_table_length_loads_but_those_listed(core, tmp_path, depth, compression):
    # Every index of the depth is used; tables of every length up to the depth's.
    cases = [(entries, refused_png_tiff_bmp_ico.indexed_bmp(depth, entries, compression),
              refused_as("bmp-index-past-table") if entries < 2 ** depth else ("loads", "P"))
             for entries in table_lengths(depth)]
    assert sweep(core, tmp_path, cases) == []


@pytest.mark.parametrize("kind", [1, 2], ids=["icon", "cursor"])
@pytest.mark.parametrize("depth", [1, 4, 8])
def test_every_icon_colour_table_length_loads_but_those_listed(core, tmp_path, depth, kind):
    # Every index of the depth is used; an 8-bit image opens whatever its table's length.
    cases = [(entries, refused_png_tiff_bmp_ico.indexed_icon(depth, entries, kind),
              refused_as("ico-index-past-table") if depth < 8 and entries < 2 ** depth else ("loads", "RGBA"))
             for entries in table_lengths(depth)]
    assert sweep(core, tmp_path, cases) == []


@pytest.mark.parametrize("depth", [1, 2, 4, 8])
def test_every_tiff_colour_map_length_loads_but_those_listed(core, tmp_path, depth):
    # ColorMaps of every length up to the depth's, and one colour longer.
    cases = [(entries, refused_png_tiff_bmp_ico.tiff_palette(depth, entries),
              refused_as("tiff-short-colour-map") if entries < 2 ** depth else ("loads", "P"))
             for entries in table_lengths(depth) + [2 ** depth + 1]]
    assert sweep(core, tmp_path, cases) == []


def lzw_outcome(first, second):
    """What the two codes after clear make of a 2 x 1 image of code size 2, its
    end code after them (indices 0 to 3, clear 4, end 5; 6 is made by the first
    pixel): which row's refusal, or that it loads."""
    if first in (6, 7) or (first == 4 and second in (6, 7)) or (first < 4 and second == 7):
        return "gif-code-not-in-table"  # named before the table holds it
    if first < 4 and (second < 4 or second == 6):
        return None  # both pixels (a code of 6 repeats the first, one more than needed)
    return "gif-first-image-short"  # clear or end where a pixel was due: one pixel at most


def test_every_pair_of_first_gif_codes_loads_but_those_listed(core, tmp_path):
    cases = []
    for first in range(8):
        for second in range(8):
            row = lzw_outcome(first, second)
            cases.append(((first, second), refused_jpeg_gif_webp.gif_of_codes([4, first, second, 5]),
                          refused_as(row) if row else ("loads", "P")))
    assert sweep(core, tmp_path, cases) == []


def test_every_gif_screen_and_image_size_loads_but_those_listed(core, tmp_path):
    # Sides of 0 and 1, the image at the corner or one pixel in (which widens the screen).
    cases = []
    for screen in [(0, 0), (0, 1), (1, 0), (1, 1), (2, 2)]:
        for image in [(0, 0), (0, 1), (1, 0), (1, 1)]:
            for at in (0, 1):
                width, height = max(screen[0], at + image[0]), max(screen[1], at + image[1])
                if width == 0 or height == 0:
                    expected = refused_as("gif-empty-screen-and-image")
                elif 0 in image:
                    expected = refused_as("gif-empty-image")
                else:
                    expected = ("loads", "P")
                cases.append(((screen, image, at), refused_jpeg_gif_webp.gif_of_sizes(screen, image, at, at), expected))
    assert sweep(core, tmp_path, cases) == []


# The size tags' rows, by tag; types 1 to 13 of classic TIFF but BYTE (left to
# the TIFF field tests), type 0 and types TIFF does not define.
SIZE_TAG_ROWS = {256: "tiff-width-as-text", 257: "tiff-height-of-type-0",
                 322: "tiff-tile-width-as-text", 323: "tiff-tile-height-of-type-0"}
FIELD_TYPES = [0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 16384]


@pytest.mark.parametrize("tag", list(SIZE_TAG_ROWS))
def test_every_tiff_size_field_type_loads_but_those_listed(core, tmp_path, tag):
    # Each row refuses its tag, by the tag's name, whatever the type that cannot hold it.
    build = refused_png_tiff_bmp_ico.tiff_with_size_type
    cases = [(typ, build(tag, typ), ("loads", "L") if typ in (3, 4) else refused_as(SIZE_TAG_ROWS[tag]))
             for typ in FIELD_TYPES]
    assert sweep(core, tmp_path, cases) == []
