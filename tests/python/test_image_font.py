"""ImageFont: loading outline fonts, measuring text and rendering masks.

Expected metrics come from fontTools reading the same font files (hmtx,
hhea, kern) and from the box fonts of outline_font_fixtures, whose glyphs
are rectangles of known size. Rendered masks are checked by their
properties only (no other rasteriser is consulted)."""

import io
import math
import pathlib
import threading
import time

import pytest
from fontTools.ttLib import TTFont

from outline_font_fixtures import colour_strike_font, huge_advance_font, kern_font, legacy_cmap_font, with_table_past_end

DEJAVU = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
LIBERATION = pathlib.Path("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf")
NOTO_EMOJI = pathlib.Path("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf")
INTER_VAR = pathlib.Path("/usr/share/fonts/truetype/inter-vf/Inter.var.ttf")
DEFAULT_FONT = pathlib.Path(__file__).resolve().parents[2] / "vellum/font/data/default_sans.ttf"


@pytest.fixture(scope="module")
def Font(core):
    return core.ImageFont


@pytest.fixture(scope="module")
def kern_bytes():
    return kern_font(-80)


def open_bytes(Font, data, size, **kw):
    return Font.truetype(io.BytesIO(data), size, **kw)


def pixels(image):
    return image.tobytes_unpacked()


# ---- loading ------------------------------------------------------------------------


@pytest.mark.parametrize("size, text", [(0, "0"), (-2.5, "-2.5"), (float("nan"), "NaN"), (-3, "-3"),
                                        (float("-inf"), "-inf"), (1e-46, "0")])
def test_size_not_above_zero_is_refused(Font, size, text):
    with pytest.raises(ValueError, match=f"^font size must be greater than 0, not {re_escape(text)}$"):
        Font.truetype(str(DEJAVU), size)


def re_escape(text):
    import re
    return re.escape(text)


def test_sizes_are_single_precision(Font):
    assert Font.truetype(str(DEJAVU), 12).get_size() == 12.0
    assert Font.truetype(str(DEJAVU), 12.3).get_size() == 12.300000190734863


def test_fractional_size_is_truncated_in_26_6(Font):
    # 12.49375 px is 799.6 in 26.6, asked for as 799: 12 pixels per em,
    # where a rounded 800 would give 13.
    assert Font.truetype(str(DEJAVU), 12.49375).x_ppem == 12
    assert Font.truetype(str(DEJAVU), 12.5).y_ppem == 13


@pytest.mark.parametrize("index, error, message", [
    (-1, OverflowError, None),
    (2**63, OSError, "^invalid argument$"),
    (2**64, OverflowError, None),
    (1, OSError, None),
])
def test_bad_face_index(Font, index, error, message):
    with pytest.raises(error, match=message):
        Font.truetype(str(DEJAVU), 12, index)


def test_named_instance_index_opens_the_face(Font):
    font = Font.truetype(str(INTER_VAR), 20, 0x10000)
    assert font.glyphs == Font.truetype(str(INTER_VAR), 20).glyphs


@pytest.mark.parametrize("tag", ["hhea", "head", "cmap", "hmtx"])
def test_table_running_past_the_end_is_an_unknown_format(Font, kern_bytes, tag):
    data = with_table_past_end(kern_bytes, tag, overrun=1)
    with pytest.raises(OSError, match="^unknown file format$"):
        open_bytes(Font, data, 12)
    # Exactly at the end is fine.
    open_bytes(Font, with_table_past_end(kern_bytes, tag, overrun=0), 12)


def test_not_a_font(Font):
    with pytest.raises(OSError, match="^unknown file format$"):
        open_bytes(Font, b"this is not a font file at all", 12)
    with pytest.raises(OSError):
        open_bytes(Font, b"", 12)


def test_truncated_font_is_refused_quickly(Font):
    data = DEJAVU.read_bytes()
    began = time.perf_counter()
    # Cut inside the table directory, or so that tables run past the end.
    for cut, message in ((12, "invalid stream operation"), (200, "invalid stream operation"),
                         (len(data) // 3, "unknown file format")):
        with pytest.raises(OSError, match=f"^{message}$"):
            open_bytes(Font, data[:cut], 12)
    # One byte short of the end, the tables the loader checks still fit:
    # the font opens and draws.
    font = open_bytes(Font, data[:-1], 12)
    assert ink_box(font.render_with_options("Hello")[0]) is not None
    assert time.perf_counter() - began < 5


@pytest.mark.parametrize("encoding, expected", [
    ("unic", OSError("invalid charmap handle")),
    ("symb", "symbol"),
    ("abcd", "default"),
    ("unicode", "default"),
    ("", "default"),
])
def test_encoding_tags(Font, encoding, expected):
    data = legacy_cmap_font()
    if isinstance(expected, Exception):
        with pytest.raises(type(expected), match=f"^{expected}$"):
            open_bytes(Font, data, 100, encoding=encoding)
        return
    font = open_bytes(Font, data, 100, encoding=encoding)
    # "I" is 20 px wide, "A" 60 px; through the symbol map U+F049 is "I".
    if expected == "symbol":
        assert font.getlength("\uf049") == 20 * 64
    else:
        assert font.getlength("\uf049") != 20 * 64


def test_big5_on_a_font_without_it(Font):
    with pytest.raises(OSError, match="^invalid argument$"):
        open_bytes(Font, legacy_cmap_font(), 12, encoding="big5")


def test_file_arguments(Font, tmp_path):
    data = DEJAVU.read_bytes()
    assert open_bytes(Font, data, 12).family == "DejaVu Sans"
    assert Font.truetype(DEJAVU, 12).family == "DejaVu Sans"  # os.PathLike
    assert Font.truetype(str(DEJAVU).encode(), 12).family == "DejaVu Sans"

    class ReadsStr:
        def read(self):
            return "not bytes"

    class ReadFails:
        def read(self):
            raise ZeroDivisionError("boom")

    class ReadsList:
        def read(self):
            return list(data)

    with pytest.raises(TypeError, match="^font must be a file path or file-like object$"):
        Font.truetype(12345, 10)
    with pytest.raises(TypeError):
        Font.truetype(ReadsStr(), 10)
    with pytest.raises(ZeroDivisionError, match="boom"):
        Font.truetype(ReadFails(), 10)
    assert Font.truetype(ReadsList(), 10).family == "DejaVu Sans"
    missing = tmp_path / "missing.ttf"
    with pytest.raises(OSError, match=r"^Cannot read font file: No such file or directory \(os error 2\)$"):
        Font.truetype(str(missing), 10)
    with pytest.raises(ValueError, match="^embedded null byte$"):
        Font.truetype("a\0b.ttf", 10)


def test_the_class_has_no_constructor(Font):
    with pytest.raises(TypeError, match="cannot create 'vellum._core.ImageFont' instances"):
        Font()


def test_signatures(Font):
    assert Font.truetype.__text_signature__ == '(fp, size, index=0, encoding="", layout_engine=None)'
    assert Font.font_variant.__text_signature__ == "($self, size=None)"
    assert Font.getlength.__text_signature__ == "($self, text)"
    assert Font.getbbox_with_options.__text_signature__ == (
        "($self, text, mode=None, direction=None, features=None, language=None, stroke_width=0.0, anchor=None)")


def test_huge_sizes_fail_or_work_quickly(Font):
    began = time.perf_counter()
    for size in (1e6, 1e30, float("inf")):
        try:
            font = Font.truetype(str(DEJAVU), size)
        except OSError:
            continue
        font.getbbox_with_options("A")
    assert time.perf_counter() - began < 5


# ---- the default font ---------------------------------------------------------------


def test_load_default(Font):
    font = Font.load_default()
    assert font.get_size() == 10.0
    assert Font.load_default(None).get_size() == 10.0
    assert Font.load_default(20).get_size() == 20.0
    assert font.get_name() == ("Vellum Default Sans", "Regular")
    assert font.glyphs == 116
    assert font.is_scalable
    assert font.font_format == "TrueType"
    # It has no kerning table: pairs are the sum of their glyphs.
    assert font.getlength("AV") == font.getlength("A") + font.getlength("V")
    with pytest.raises(ValueError):
        Font.load_default(0)


def test_default_font_figures():
    f = TTFont(str(DEFAULT_FONT))
    assert sorted(t for t in f.keys() if t != "GlyphOrder") == sorted(
        ["GDEF", "GPOS", "GSUB", "OS/2", "cmap", "gasp", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name",
         "post", "FFTM"])
    assert len(f.getGlyphOrder()) == 116
    head, hhea, os2, post = f["head"], f["hhea"], f["OS/2"], f["post"]
    assert head.unitsPerEm == 1000
    assert (head.xMin, head.yMin, head.xMax, head.yMax) == (-150, -210, 945, 800)
    assert (hhea.ascent, hhea.descent, hhea.lineGap, hhea.advanceWidthMax) == (970, -230, 0, 952)
    assert max(adv for adv, _ in f["hmtx"].metrics.values()) <= 952
    assert os2.version == 3
    assert (os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap) == (770, -230, 200)
    assert (os2.usWinAscent, os2.usWinDescent, os2.sxHeight, os2.sCapHeight) == (970, 230, 530, 690)
    assert (os2.usWeightClass, os2.usWidthClass) == (400, 5)
    assert (post.formatType, post.italicAngle) == (2.0, 0)
    assert f["gasp"].gaspRange == {0xFFFF: 2}
    # Only the two Unicode maps: a format 0 map would be skipped with a
    # warning on every text call with the default font.
    assert [(t.platformID, t.platEncID, t.format) for t in f["cmap"].tables] == [(0, 3, 4), (3, 1, 4)]
    assert f["cmap"].getcmap(0, 3).cmap == f["cmap"].getcmap(3, 1).cmap
    codes = set(range(0x20, 0x7F)) | {0xA9, 0xAB, 0xB0, 0xB1, 0xB4, 0xB7, 0xBB, 0x2018, 0x2019, 0x201C, 0x201D,
                                     0x2026, 0x2039, 0x203A, 0x2044, 0x2122, 0xFB01, 0xFB02}
    assert set(f["cmap"].getcmap(3, 1).cmap) == codes
    assert f["name"].getDebugName(2) == "Regular"
    glyf = f["glyf"]
    for name in f.getGlyphOrder():
        glyph = glyf[name]
        if glyph.numberOfContours:
            glyph.recalcBounds(glyf)
            assert -150 <= glyph.xMin and glyph.xMax <= 945 and -210 <= glyph.yMin and glyph.yMax <= 800
    assert (DEFAULT_FONT.parent / "default_sans.LICENSE").read_text().count("Bitstream Vera") >= 1


# ---- metrics against fontTools ------------------------------------------------------


def mulfix(a, b):
    p = a * b
    return (p + (-1 if p < 0 else 0) + 0x8000) >> 16 if p >= 0 else -((-p + 0x8000) >> 16)


def scale_of(size, upem):
    return (size * 64 * 65536 + upem // 2) // upem


@pytest.mark.parametrize("path", [DEJAVU, LIBERATION, DEFAULT_FONT], ids=lambda p: p.name)
@pytest.mark.parametrize("size", [10, 13, 40])
def test_getmetrics_follows_hhea(Font, path, size):
    f = TTFont(str(path))
    upem, asc, desc = f["head"].unitsPerEm, f["hhea"].ascent, f["hhea"].descent
    scale = scale_of(size, upem)
    ascender = (mulfix(asc, scale) + 63) & ~63
    descender = mulfix(desc, scale) & ~63
    font = Font.truetype(str(path), size)
    assert font.getmetrics() == ((ascender + 32) >> 6, -((descender + 32) >> 6))
    assert (font.ascent, font.descent) == font.getmetrics()
    assert font.x_ppem == font.y_ppem == size


@pytest.mark.parametrize("path", [DEJAVU, LIBERATION, DEFAULT_FONT], ids=lambda p: p.name)
def test_getlength_follows_hmtx(Font, path):
    f = TTFont(str(path))
    upem = f["head"].unitsPerEm
    cmap = f.getBestCmap()
    text = "The quick brown fox jumps over 12 lazy dogs!"
    font = Font.truetype(str(path), 200)
    for ch in set(text):
        expected = f["hmtx"][cmap[ord(ch)]][0] * 200 / upem
        assert abs(font.getlength(ch) / 64 - expected) <= 1, ch
    kern = kern_pairs(f)
    total = sum(f["hmtx"][cmap[ord(c)]][0] for c in text) * 200 / upem
    pairs = sum(kern.get((cmap[ord(a)], cmap[ord(b)]), 0) for a, b in zip(text, text[1:]))
    assert abs(font.getlength(text) / 64 - total) <= len(text) + abs(pairs) * 200 / upem / 64 + 1


def kern_pairs(f):
    if "kern" not in f:
        return {}
    pairs = {}
    for sub in f["kern"].kernTables:
        for k, v in getattr(sub, "kernTable", {}).items():
            pairs.setdefault(k, v)
    return pairs


def expected_kerning(units, size, upem):
    """26.6 kerning after the ppem rule, rounded to whole pixels and added to
    the pen as 1/64 pixel units."""
    v = mulfix(units, scale_of(size, upem))
    if size < 25:
        v = (1 if v > 0 else -1) * ((abs(v) * size + 12) // 25) if v else 0
    return (v + 32) >> 6


def test_av_kerning_at_20_px(Font, kern_bytes):
    font = open_bytes(Font, kern_bytes, 20)
    # -80 units scale to -102 (26.6), the ppem rule gives -82, rounded -1:
    # "V" moves left by 1/64 pixel.
    assert expected_kerning(-80, 20, 1000) == -1
    assert font.getlength("AV") - font.getlength("A") - font.getlength("V") == -1
    # The first glyph and pairs with the missing glyph are never kerned.
    assert font.getlength("VA") == font.getlength("V") + font.getlength("A")


@pytest.mark.parametrize("path", [DEJAVU, LIBERATION], ids=lambda p: p.name)
@pytest.mark.parametrize("size", [12, 20, 48, 200])
def test_kerning_follows_the_kern_table(Font, path, size):
    f = TTFont(str(path))
    upem = f["head"].unitsPerEm
    cmap = f.getBestCmap()
    pairs = kern_pairs(f)
    font = Font.truetype(str(path), size)
    checked = 0
    for a, b in ["AV", "To", "LT", "Yo", "AT", "av", "P.", "VA"]:
        units = pairs.get((cmap[ord(a)], cmap[ord(b)]), 0)
        assert font.getlength(a + b) - font.getlength(a) - font.getlength(b) == expected_kerning(units, size, upem)
        checked += units != 0
    assert checked > 0


# ---- layout, boxes and anchors ------------------------------------------------------


def test_box_of_a_box_glyph(Font, kern_bytes):
    font = open_bytes(Font, kern_bytes, 100)
    # "I": ink from 5 to 15 px, 70 px tall; ascender 80 px; advance 20 px.
    assert font.getbbox_with_options("I") == (0.0, 10.0, 20.0, 80.0)
    assert font.getsize("I") == ((20, 70), (0, 10))
    assert font.getlength("I") == 20 * 64
    assert font.getlength_with_options("I") == 20.0
    assert font.getlength("") == 0
    assert font.getsize("") == ((0, 0), (0, 0))
    assert font.getbbox_with_options("") == (0.0, 0.0, 0.0, 0.0)


@pytest.mark.parametrize("anchor, box", [
    ("la", (0, 10, 20, 80)),
    ("rs", (-20, -70, 0, 0)),
    ("ms", (-10, -70, 10, 0)),
    ("lt", (0, 0, 20, 70)),
    ("lb", (0, -70, 20, 0)),
    ("lm", (0, -40, 20, 30)),
    ("ld", (0, -90, 20, -20)),
])
def test_anchors(Font, kern_bytes, anchor, box):
    font = open_bytes(Font, kern_bytes, 100)
    assert font.getbbox_with_options("I", anchor=anchor) == tuple(float(v) for v in box)


def test_anchor_on_the_empty_box(Font, kern_bytes):
    font = open_bytes(Font, kern_bytes, 100)
    assert font.getbbox_with_options("", anchor="ms") == (0.0, -80.0, 0.0, -80.0)


@pytest.mark.parametrize("anchor, message", [("xx", "bad anchor specified: xx"), ("l", "bad anchor specified: l"),
                                             ("lx", "bad anchor specified: lx"), ("las", "bad anchor specified: las")])
def test_bad_anchors(Font, kern_bytes, anchor, message):
    font = open_bytes(Font, kern_bytes, 100)
    with pytest.raises(ValueError, match=f"^{message}$"):
        font.getbbox_with_options("I", anchor=anchor)
    with pytest.raises(ValueError, match=f"^{message}$"):
        font.render_with_options("I", anchor=anchor)


def test_advance_of_32768_pixels_is_refused(Font):
    # 3000 units at 11,000 px is 33,000 px: past 0x200000 in 26.6.
    font = open_bytes(Font, huge_advance_font(3000), 11000)
    with pytest.raises(OSError, match="^invalid argument$"):
        font.getlength("A")
    assert font.getlength("I") == 2200 * 64


def test_options_of_measurement(Font, kern_bytes):
    font = open_bytes(Font, kern_bytes, 100)
    plain = font.getbbox_with_options("AI")
    assert font.getbbox_with_options("AI", stroke_width=2) == (plain[0] - 2, plain[1] - 2, plain[2] + 2, plain[3] + 2)
    assert font.getbbox_with_options("AI", stroke_width=True) == (plain[0] - 1, plain[1] - 1, plain[2] + 1,
                                                                 plain[3] + 1)
    assert font.getbbox_with_options("AI", mode="") == plain
    assert font.getbbox_with_options("AI", mode="1") == plain
    assert font.getlength_with_options("AI", mode="1") == font.getlength("AI") / 64
    with pytest.raises(TypeError):
        font.getbbox_with_options("a", stroke_width=None)
    with pytest.raises(TypeError):
        font.getbbox_with_options("a", mode=1)


LIBRAQM = "setting text direction, language or font features is not supported without libraqm"


@pytest.mark.parametrize("kwargs", [{"features": []}, {"features": "liga"}, {"features": [1]}, {"direction": ""},
                                    {"direction": "ltr"}, {"language": "en"}])
def test_shaping_options_are_refused(Font, kern_bytes, kwargs):
    font = open_bytes(Font, kern_bytes, 20)
    for call in (font.getbbox_with_options, font.getlength_with_options, font.render_with_options,
                 font.getmask2_image_with_options, font.getmask_alpha_with_options):
        with pytest.raises(KeyError) as info:
            call("a", **kwargs)
        assert info.value.args[0] == LIBRAQM


def test_text_arguments(Font):
    font = Font.truetype(str(DEJAVU), 30)
    assert font.getbbox_with_options(123) == font.getbbox_with_options("123")
    assert font.getbbox_with_options(b"\xe9") == font.getbbox_with_options("\u00e9")
    assert font.getlength_with_options(b"\xe9t\xe9") == font.getlength_with_options("\u00e9t\u00e9")
    assert font.getlength_with_options(b"") == 0.0
    with pytest.raises(TypeError):
        font.getlength(b"abc")
    with pytest.raises(TypeError):
        font.getsize(7)

    class Unprintable:
        def __str__(self):
            raise ZeroDivisionError("no text")

    with pytest.raises(ZeroDivisionError):
        font.getbbox_with_options(Unprintable())


def test_character_limit(Font, kern_bytes):
    font = open_bytes(Font, kern_bytes, 10)
    too_many = "I" * 1_000_001
    for call in (font.getlength, font.getsize, font.getbbox_with_options, font.getlength_with_options,
                 font.render_with_options, font.getmask2_image_with_options, font.getmask_alpha_with_options):
        with pytest.raises(ValueError, match="^too many characters in string$"):
            call(too_many)
    with pytest.raises(ValueError, match="^too many characters in string$"):
        font.get_transposed_mask_image(too_many, None)
    assert font.getlength("I" * 1_000_000) > 0


# ---- masks --------------------------------------------------------------------------


def ink_box(image):
    """The box of the non-zero pixels of an "L" image, or None."""
    width, height = image.size
    data = image.tobytes_unpacked()
    xs = [i % width for i, v in enumerate(data) if v]
    ys = [i // width for i, v in enumerate(data) if v]
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1) if xs else None


@pytest.mark.parametrize("path", [DEJAVU, LIBERATION, DEFAULT_FONT], ids=lambda p: p.name)
@pytest.mark.parametrize("text", ["Hello, World!", "AVATAR jq|", "\u00e9l\u00e8ve"])
def test_ink_lies_inside_the_box(Font, path, text):
    f = TTFont(str(path))
    if not all(ord(c) in f.getBestCmap() for c in text):
        pytest.skip("characters not in the font")
    for size in (9, 24, 61):
        font = Font.truetype(str(path), size)
        image, (dx, dy) = font.render_with_options(text)
        assert image.mode == "L"
        x0, y0, x1, y1 = font.getbbox_with_options(text)
        ink = ink_box(image)
        assert ink is not None
        assert x0 <= ink[0] + dx and ink[2] + dx <= x1
        assert y0 <= ink[1] + dy and ink[3] + dy <= y1


def test_box_font_mask_is_exact(Font, kern_bytes):
    font = open_bytes(Font, kern_bytes, 100)
    image, offset = font.render_with_options("I")
    assert offset == (0, 10)
    assert image.size == (20, 70)
    # A 10-px-wide, 70-px-tall bar from x = 5.
    assert ink_box(image) == (5, 0, 15, 70)
    assert set(image.tobytes_unpacked()) == {0, 255}


def test_coverage_grows_with_size(Font):
    sums = []
    for size in (8, 12, 20, 33, 50):
        image, _ = Font.truetype(str(DEJAVU), size).render_with_options("Sample")
        sums.append(sum(image.tobytes_unpacked()))
    assert sums == sorted(sums) and len(set(sums)) == len(sums)


def test_monochrome_masks_hold_two_values(Font):
    font = Font.truetype(str(DEJAVU), 17)
    for call in (lambda: font.render_with_options("Sample Q&A", mode="1")[0],
                 lambda: font.getmask2_image_with_options("Sample Q&A", mode="1")[0],
                 lambda: font.getmask_alpha_with_options("Sample Q&A", mode="1")):
        image = call()
        assert image.mode == "L"
        assert set(image.tobytes_unpacked()) == {0, 255}
    grey, _ = font.render_with_options("Sample Q&A")
    assert len(set(grey.tobytes_unpacked())) > 2


def test_repeated_calls_are_identical(Font):
    font = Font.truetype(str(DEJAVU), 23)
    text = "Repeated text, repeated glyphs: eee"
    first = font.render_with_options(text)
    for _ in range(3):
        again = font.render_with_options(text)
        assert again[1] == first[1] and again[0].size == first[0].size
        assert again[0].tobytes_unpacked() == first[0].tobytes_unpacked()
    # A fresh font (empty cache) gives the same mask.
    fresh = Font.truetype(str(DEJAVU), 23).render_with_options(text)
    assert fresh[0].tobytes_unpacked() == first[0].tobytes_unpacked()


def test_empty_text_masks(Font):
    font = Font.load_default()
    image, offset = font.render_with_options("")
    assert image.mode == "L" and image.size == (0, 0) and offset == (0, 0)
    assert font.getmask_alpha_with_options("").size == (0, 0)
    with pytest.raises(ValueError, match="^image dimensions cannot be zero: 0\u00d70$"):
        font.render_with_options("", mode="RGBA")


def test_colour_mask_takes_the_ink(Font, kern_bytes):
    font = open_bytes(Font, kern_bytes, 100)
    image, offset = font.render_with_options("I", mode="RGBA", ink=4278190335)
    assert image.mode == "RGBA" and offset == (0, 10)
    data = image.tobytes_unpacked()
    painted = {tuple(data[i:i + 4]) for i in range(0, len(data), 4) if data[i + 3]}
    assert painted == {(255, 0, 0, 255)}
    grey, _ = font.render_with_options("I", mode="rgba")
    assert grey.mode == "L"


def test_colour_mask_of_grey_coverage(Font):
    font = Font.truetype(str(DEJAVU), 15)
    image, _ = font.render_with_options("a", mode="RGBA", ink=0x00336699)
    grey, _ = font.render_with_options("a")
    data = image.tobytes_unpacked()
    for i, v in enumerate(grey.tobytes_unpacked()):
        px = tuple(data[4 * i:4 * i + 4])
        assert px == ((0x99, 0x66, 0x33, v) if v else (0, 0, 0, 0))


def test_colour_strike_gives_a_colour_mask(Font):
    # Premultiplied BGRA pixels of a 2 x 2 strike at 20 ppem.
    strike = [[(40, 80, 120, 128), (255, 0, 0, 255)], [(0, 0, 0, 0), (0, 0, 0, 255)]]
    font = open_bytes(Font, colour_strike_font(20, strike), 20)
    image, offset = font.render_with_options("A", mode="RGBA", ink=0xFF00FF00)
    assert image.mode == "RGBA" and image.size == (2, 2)
    # The glyph's own colours, un-premultiplied; the ink is not used.
    assert image.tobytes_unpacked() == bytes([239, 159, 79, 128, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 255])
    # A grey mask turns the colours into coverage: alpha less luminance.
    grey, _ = font.render_with_options("A")
    luma = (40 * 40 * 4731 + 80 * 80 * 46868 + 120 * 120 * 13937) >> 16
    assert grey.tobytes_unpacked() == bytes([128 - luma // 128, 255 - ((255 * 255 * 4731) >> 16) // 255, 0, 255])


def test_png_colour_strikes_load_without_image(Font):
    # The engine lays out colour glyphs whose strike image it cannot decode
    # (PNG) by their metrics alone: the text has its advance but no ink.
    font = Font.truetype(str(NOTO_EMOJI), 109)
    assert font.is_scalable is False
    assert font.getlength("\U0001F600") > 0
    image, offset = font.render_with_options("\U0001F600")
    box = font.getbbox_with_options("\U0001F600")
    assert box[1] == box[3] and image.size == (box[2] - box[0], 0) and offset == (box[0], box[1])
    with pytest.raises(ValueError, match="^image dimensions cannot be zero"):
        font.render_with_options("\U0001F600", mode="RGBA")
    # A size without a strike is refused by the engine.
    with pytest.raises(OSError, match="^invalid pixel size$"):
        Font.truetype(str(NOTO_EMOJI), 20)


def test_byte_text_is_latin1(Font):
    font = Font.truetype(str(DEJAVU), 20)
    a = font.getmask2_image_with_options(b"\xc9")
    b = font.getmask2_image_with_options("\u00c9")
    assert a[1] == b[1] and a[0].tobytes_unpacked() == b[0].tobytes_unpacked()
    c = font.getmask2_image_with_options(b"\xc9", start=(0.5, 0.0))
    d = font.getmask2_image_with_options("\u00c9", start=(0.5, 0.0))
    assert c[1] == d[1] and c[0].tobytes_unpacked() == d[0].tobytes_unpacked()


def test_start_argument(Font, kern_bytes):
    font = open_bytes(Font, kern_bytes, 100)
    base, _ = font.render_with_options("I")
    half, _ = font.render_with_options("I", start=(0.5, 0))
    assert half.size == (base.size[0] + 1, base.size[1])
    same, _ = font.render_with_options("I", start=(1, 2))
    assert same.size == (21, 72)
    for bad in ([1, 2], (1,), (1, "x"), 3.0):
        with pytest.raises(TypeError, match=r"^render\(\) argument 11 must be 2-item sequence, not float$"):
            font.render_with_options("I", start=bad)
    with pytest.raises(ValueError, match="^bad image size$"):
        font.render_with_options("AI", start=(-100, 0))


def test_huge_start_is_refused_before_allocating(Font, kern_bytes):
    font = open_bytes(Font, kern_bytes, 100)
    with pytest.raises(ValueError, match="exceeds MAX_PIXELS"):
        font.render_with_options("I", start=(2.0e9, 0))
    with pytest.raises(ValueError, match="exceeds MAX_PIXELS"):
        font.render_with_options("I", start=(0, 1e300))


def test_has_args_flags(Font, kern_bytes):
    font = open_bytes(Font, kern_bytes, 30)
    with pytest.raises(TypeError):
        font.getmask2_image_with_options("A", has_args=1)
    plain = font.getmask2_image_with_options("A")
    flagged = font.getmask2_image_with_options("A", has_args=True, has_kwargs=True)
    assert plain[1] == flagged[1] and plain[0].tobytes_unpacked() == flagged[0].tobytes_unpacked()


def test_mask_forms_agree(Font):
    font = Font.truetype(str(DEJAVU), 19)
    text = "Agree?"
    two, offset = font.getmask2_image_with_options(text)
    alpha = font.getmask_alpha_with_options(text)
    rendered, offset2 = font.render_with_options(text)
    assert offset == offset2
    assert two.tobytes_unpacked() == alpha.tobytes_unpacked() == rendered.tobytes_unpacked()
    anchored, aoff = font.render_with_options(text, anchor="ms")
    assert anchored.tobytes_unpacked() == two.tobytes_unpacked()
    assert aoff == (int(font.getbbox_with_options(text, anchor="ms")[0]),
                    int(font.getbbox_with_options(text, anchor="ms")[1]))


def test_transposed_masks(Font):
    font = Font.truetype(str(DEJAVU), 21)
    plain = font.get_transposed_mask_image("Ab", None)
    turned = font.get_transposed_mask_image("Ab", "ROTATE_90")
    assert turned.size == (plain.size[1], plain.size[0])
    flipped = font.get_transposed_mask_image("Ab", "FLIP_LEFT_RIGHT")
    w, h = plain.size
    data, fdata = plain.tobytes_unpacked(), flipped.tobytes_unpacked()
    assert all(fdata[y * w + x] == data[y * w + (w - 1 - x)] for y in range(h) for x in range(w))
    with pytest.raises(ValueError, match="^Unknown transpose method: rotate_90. Use FLIP_LEFT_RIGHT"):
        font.get_transposed_mask_image("Ab", "rotate_90")
    with pytest.raises(TypeError):
        font.get_transposed_mask_image("Ab", 1)


# ---- variants, names, threads -------------------------------------------------------


def test_font_variant(Font):
    font = Font.truetype(str(DEJAVU), 12)
    big = font.font_variant(size=30)
    assert big.get_size() == 30.0
    assert (big.family, big.style, big.glyphs) == (font.family, font.style, font.glyphs)
    same = font.font_variant()
    assert same is not font and same.getmetrics() == font.getmetrics() and same.get_size() == 12.0
    assert font.get_size() == 12.0
    other = font.font_variant_with_options(font_bytes=LIBERATION.read_bytes())
    assert other.family == "Liberation Sans" and other.get_size() == 12.0
    assert font.font_variant_with_options(encoding="").family == "DejaVu Sans"
    with pytest.raises(ValueError):
        font.font_variant(size=-1)
    with pytest.raises(OSError, match="^invalid argument$"):
        font.font_variant_with_options(index=2**63)
    with pytest.raises(TypeError):
        font.font_variant_with_options(font_bytes="text")


def test_names_and_properties(Font):
    font = Font.truetype(str(DEJAVU), 40)
    assert font.get_name() == ("DejaVu Sans", "Book")
    assert (font.family, font.style) == font.get_name()
    f = TTFont(str(DEJAVU))
    assert font.glyphs == f["maxp"].numGlyphs
    assert font.is_scalable is True
    assert isinstance(font.height, int) and font.height > 0
    with pytest.raises(AttributeError):
        font.family = "x"


def test_other_thread_is_refused(Font):
    font = Font.load_default()
    outcome = {}

    def use():
        try:
            font.getlength("A")
        except BaseException as error:  # noqa: BLE001
            outcome["error"] = error

    worker = threading.Thread(target=use)
    worker.start()
    worker.join()
    assert isinstance(outcome.get("error"), RuntimeError)
    assert "_core::PyFont is unsendable, but sent to another thread" in str(outcome["error"])
    assert font.getlength("A") > 0


def test_font_dropped_on_another_thread_is_reported_and_kept(Font, monkeypatch):
    import gc
    import sys
    gc.collect()  # earlier tests' garbage must not report while the hook listens
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", seen.append)
    made = []
    worker = threading.Thread(target=lambda: made.append(Font.load_default()))
    worker.start()
    worker.join()
    made.clear()
    assert len(seen) == 1
    assert type(seen[0].exc_value) is RuntimeError
    assert str(seen[0].exc_value) == "_core::PyFont is unsendable, but is being dropped on another thread"


def test_reentrant_call_while_loading_fails_cleanly(Font):
    font = Font.load_default()

    class Sneaky:
        def __str__(self):
            # The font is under a shared borrow here: another reader works.
            return "x" * (font.getlength("A") // 64)

    assert font.getbbox_with_options(Sneaky()) == font.getbbox_with_options("x" * (font.getlength("A") // 64))


def test_default_font_is_rebuilt_byte_for_byte(tmp_path):
    import subprocess
    import sys
    source = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
    if not source.exists():
        pytest.skip("fonts-dejavu-core is not installed")
    script = DEFAULT_FONT.parents[3] / "scripts/fonts/make_default_outline_font.py"
    out = tmp_path / "default_sans.ttf"
    run = subprocess.run([sys.executable, str(script), str(source), str(out)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert out.read_bytes() == DEFAULT_FONT.read_bytes()
    # The script says which glyphs it had to change.
    assert "narrowed" in run.stdout and "scaled" in run.stdout
