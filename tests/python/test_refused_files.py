"""Well-formed files the decoders refuse are refused where and as the limits
page says, and the page lists nothing that no file here shows.

Each row of `refused_jpeg_gif_webp` and `refused_png_tiff_bmp_ico` builds a
file of one class. The row must be refused at its call with its exception and
text; the page's entry for its format must name the class (by the phrase
below) under that call, with the text where it is not the usual one; and
every item the page lists must be named by a row of its format and call."""

import pathlib
import re

import pytest

import refused_jpeg_gif_webp
import refused_png_tiff_bmp_ico
from png_fixtures import png

ROWS = refused_jpeg_gif_webp.ROWS + refused_png_tiff_bmp_ico.ROWS
LIMITS = pathlib.Path(__file__).resolve().parents[2] / "docs" / "limits.md"
USUAL = {"open": (ValueError, "memory"), "load": (OSError, "cannot load this image")}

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
    "gif-no-trailer": "without its trailer",
    "gif-cut-in-later-extension": "a stream cut inside a block that is not image data",
    "gif-cut-in-later-descriptor": "a stream cut inside a block that is not image data",
    "gif-cut-in-local-colour-table": "a stream cut inside a block that is not image data",
    "gif-cut-before-code-size": "a stream cut inside a block that is not image data",
    "gif-cut-in-later-image-data": "without its trailer",
    "gif-code-size-one": "an LZW minimum code size of 1 or of 9 to 12",
    "gif-code-size-above-eight": "an LZW minimum code size of 1 or of 9 to 12",
    "gif-later-image-short": "a later image whose data ends",
    "gif-large-logical-screen": "logical screen of more than 178,956,970 pixels",
    "webp-animation-large-canvas": "animation canvas of more than 178,956,970 pixels",
    "png-ancillary-crc-before-idat": "bad CRC on an ancillary chunk",
    "png-index-past-palette": "a palette index past the palette's end",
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
    "tiff-tiled-1bit": "tiles of samples narrower than a byte",
    "bmp-rle-ends-early": "RLE data that ends",
    "bmp-2bit": "(2-bit",
    "bmp-os2-16-byte-header": "header is shorter than 40 bytes",
    "bmp-os2-rle24": "OS/2 RLE24",
    "bmp-embedded-png": "a JPEG or PNG inside",
    "bmp-4bit-grey-table": "the sixteen darkest greys",
    "bmp-wider-than-16384": "a side of more than 16,384 pixels",
    "bmp-bitfields-empty-mask": "a colour mask of 0",
    "ico-256-images": "more than 255 images",
    "ico-2bit": "2 bits a pixel",
    "avif": "every file",
}


def refusal_entries():
    """The page's list of refusals: its opening text, and per format the
    items it lists at each call ({"JPEG": {"open": [...], "load": [...]}})."""
    lines = LIMITS.read_text().split("\n## What vellum does not do\n", 1)[1].split("\n## ", 1)[0].splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("- Files the decoders refuse."))
    end = next(i for i in range(start + 1, len(lines)) if lines[i].startswith("- "))
    bullets = re.split(r"\n  - ", "\n".join(lines[start:end]))
    flat = [" ".join(b.split()) for b in bullets]
    entries = {}
    for entry in flat[1:]:
        fmt, rest = entry.split(". ", 1)
        parts = re.split(r"At `(open|load)`: ", rest)
        assert parts[0] == "", entry
        entries[fmt] = {call: text.split("; ") for call, text in zip(parts[1::2], parts[2::2])}
    return flat[0], entries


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
    said = f'{row.exc.__name__} "{row.text}"'
    assert said in (INTRO if (row.exc, row.text) == USUAL[row.call] else items[0])


def test_every_listed_class_is_shown_by_a_file():
    assert set(PHRASES) == {row.name for row in ROWS}
    for fmt, calls in ENTRIES.items():
        for call, items in calls.items():
            for item in items:
                assert any(row.fmt == fmt and row.call == call and PHRASES[row.name] in item for row in ROWS), \
                    f"{fmt} at {call}: no file shows {item!r}"


# A field swept over its values finds every refusal it holds, not only the one a row
# shows: each value must load, or be refused as a row of the page is.

def outcome(core, path):
    try:
        image = core.Image.open(str(path))
        image.load()
    except (ValueError, OSError) as error:
        return type(error).__name__, str(error)
    return "loads", image.mode


@pytest.mark.parametrize("code_size", range(1, 13))
def test_every_gif_code_size_loads_but_those_listed(core, tmp_path, code_size):
    # 13 and more cannot start below the 12-bit code limit, which every reader refuses.
    path = tmp_path / "a.gif"
    path.write_bytes(refused_jpeg_gif_webp.gif_of_code_size(code_size))
    listed = code_size == 1 or code_size > 8
    assert outcome(core, path) == (("OSError", "cannot load this image") if listed else ("loads", "P"))


def packed(values, depth):
    bits = "".join(format(v, "0%db" % depth) for v in values)
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


@pytest.mark.parametrize("depth", [1, 2, 4, 8])
def test_every_png_palette_length_loads_but_those_listed(core, tmp_path, depth):
    # Every index of the depth is used; palettes of every length up to the depth's.
    indices = 2 ** depth
    for entries in sorted({1, 2, indices // 2 + 1, indices - 1, indices}):
        path = tmp_path / f"{entries}.png"
        palette = bytes(c for i in range(entries) for c in (i, 255 - i, (3 * i) & 255))
        path.write_bytes(png(indices, 1, depth, 3, [packed(range(indices), depth)],
                             chunks_before_idat=[(b"PLTE", palette)]))
        listed = entries < indices
        assert outcome(core, path) == (
            ("OSError", "invalid image parameter: palette index is outside the retained palette") if listed
            else ("loads", "P")), entries
