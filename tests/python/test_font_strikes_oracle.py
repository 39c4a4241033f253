"""Embedded bitmap strikes decode to the bitmaps fontTools reads.

A strike is built with fontTools at test time: image format 1 (byte-aligned,
small metrics), format 5 (bit-aligned, metrics in the index subtable) and the
compound formats 8 and 9. `lettrine_dump bitmap FONT GLYPH` writes the
engine's decoding as PBM; fontTools' rows (its components ORed at their
offsets for compounds) are the oracle. Real fonts: wqy-zenhei's third face
has format 5 and format 7 images, NotoColorEmoji colour format 17 images."""

import io
import os
import pathlib
import subprocess

import pytest
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables.E_B_D_T_ import EbdtComponent

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("VELLUM_BUILD_DIR", ROOT / "build"))
DUMP = BUILD / "tools" / "lettrine_dump" / "lettrine_dump"
ZENHEI = pathlib.Path("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc")
EMOJI = pathlib.Path("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf")

A = ["@@@..", "@.@.@", "@@@@@"]
B = ["@.........", ".@......@.", "..@@@@@@.."]
LINE_METRICS = "".join(f'<{k} value="{v}"/>' for k, v in [
    ("ascender", 7), ("descender", -2), ("widthMax", 12), ("caretSlopeNumerator", 1), ("caretSlopeDenominator", 0),
    ("caretOffset", 0), ("minOriginSB", 0), ("minAdvanceSB", 0), ("maxBeforeBL", 7), ("minAfterBL", -2),
    ("pad1", 0), ("pad2", 0)])


def big_metrics(h, w, advance):
    return (f'<BigGlyphMetrics><height value="{h}"/><width value="{w}"/><horiBearingX value="0"/>'
            f'<horiBearingY value="{h}"/><horiAdvance value="{advance}"/><vertBearingX value="0"/>'
            '<vertBearingY value="0"/><vertAdvance value="0"/></BigGlyphMetrics>')


def small_metrics(h, w, advance):
    return (f'<SmallGlyphMetrics><height value="{h}"/><width value="{w}"/><BearingX value="0"/>'
            f'<BearingY value="{h}"/><Advance value="{advance}"/></SmallGlyphMetrics>')


def bitwise(rows):
    body = "".join(f'<row value="{r}"/>' for r in rows)
    return f'<bitwiseimagedata bitDepth="1" height="{len(rows)}" width="{len(rows[0])}">{body}</bitwiseimagedata>'


def subtable(fmt, gid, name, index_format=1, extra=""):
    return (f'<eblc_index_sub_table_{index_format} imageFormat="{fmt}" firstGlyphIndex="{gid}" '
            f'lastGlyphIndex="{gid}">{extra}<glyphLoc id="{gid}" name="{name}"/></eblc_index_sub_table_{index_format}>')


STRIKE_TTX = f"""<?xml version="1.0" encoding="UTF-8"?>
<ttFont sfntVersion="\\x00\\x01\\x00\\x00" ttLibVersion="4.0">
<EBLC><header version="2.0"/><strike index="0"><bitmapSizeTable>
<sbitLineMetrics direction="hori">{LINE_METRICS}</sbitLineMetrics>
<sbitLineMetrics direction="vert">{LINE_METRICS}</sbitLineMetrics>
<colorRef value="0"/><startGlyphIndex value="1"/><endGlyphIndex value="4"/><ppemX value="9"/><ppemY value="9"/>
<bitDepth value="1"/><flags value="1"/></bitmapSizeTable>
{subtable(1, 1, "A")}
{subtable(5, 2, "B", 2, '<imageSize value="4"/>' + big_metrics(3, 10, 11))}
{subtable(8, 3, "C")}
{subtable(9, 4, "D")}
</strike><strike index="1"><bitmapSizeTable>
<sbitLineMetrics direction="hori">{LINE_METRICS}</sbitLineMetrics>
<sbitLineMetrics direction="vert">{LINE_METRICS}</sbitLineMetrics>
<colorRef value="0"/><startGlyphIndex value="1"/><endGlyphIndex value="1"/><ppemX value="16"/><ppemY value="16"/>
<bitDepth value="8"/><flags value="1"/></bitmapSizeTable>
{subtable(1, 1, "A")}
</strike></EBLC>
<EBDT><header version="2.0"/><strikedata index="0">
<ebdt_bitmap_format_1 name="A">{small_metrics(3, 5, 6)}{bitwise(A)}</ebdt_bitmap_format_1>
<ebdt_bitmap_format_5 name="B">{bitwise(B)}</ebdt_bitmap_format_5>
<ebdt_bitmap_format_8 name="C">{small_metrics(6, 12, 12)}</ebdt_bitmap_format_8>
<ebdt_bitmap_format_9 name="D">{big_metrics(4, 9, 9)}</ebdt_bitmap_format_9>
</strikedata><strikedata index="1">
<ebdt_bitmap_format_1 name="A">{small_metrics(2, 3, 4)}<rawimagedata>00 7f ff 10 20 30</rawimagedata></ebdt_bitmap_format_1>
</strikedata></EBDT></ttFont>
"""


def component(name, x, y):
    c = EbdtComponent()
    c.name, c.xOffset, c.yOffset = name, x, y
    return c


@pytest.fixture(scope="module")
def strike_font(tmp_path_factory):
    order = [".notdef", "A", "B", "C", "D"]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41 + i: g for i, g in enumerate(order[1:])})
    glyphs = {}
    for g in order:
        pen = TTGlyphPen(None)
        pen.moveTo((0, 0))
        pen.lineTo((0, 500))
        pen.lineTo((500, 500))
        pen.closePath()
        glyphs[g] = pen.glyph()
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({g: (600, 0) for g in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Strike Test", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    fb.font.importXML(io.StringIO(STRIKE_TTX))
    # Compound components are set here: fontTools cannot read them from XML.
    data = fb.font["EBDT"].strikeData[0]
    data["C"].componentArray = [component("A", 3, 0), component("B", 1, 2)]
    data["D"].componentArray = [component("A", 0, 0), component("A", 4, 1)]
    path = tmp_path_factory.mktemp("strike") / "strike.ttf"
    fb.font.save(str(path))
    return path


def ours(path, glyph, *args):
    r = subprocess.run([str(DUMP), "bitmap", str(path), str(glyph), *map(str, args)], capture_output=True)
    assert r.returncode == 0, r.stderr.decode()
    magic, comment, size, body = r.stdout.split(b"\n", 3)
    assert magic == b"P4"
    width, rows = map(int, size.split())
    pitch = (width + 7) // 8
    return comment.decode(), [body[i * pitch:(i + 1) * pitch] for i in range(rows)]


def oracle_rows(font, name, strike=0):
    """fontTools' rows of a glyph, byte-aligned, components ORed in place."""
    glyph = font["EBDT"].strikeData[strike][name]
    metrics = getattr(glyph, "metrics", None)
    if metrics is None:  # bit-aligned images keep their metrics in the index subtable
        metrics = next(s.metrics for s in font["EBLC"].strikes[strike].indexSubTables if name in s.names)
    components = getattr(glyph, "componentArray", None)
    if not components:
        return metrics, [glyph.getRow(r, bitDepth=1, metrics=metrics) for r in range(metrics.height)]
    width = metrics.width
    target = [0] * metrics.height
    for c in components:
        _, rows = oracle_rows(font, c.name, strike)
        cw = len(rows[0]) * 8
        for y, row in enumerate(rows):
            bits = int.from_bytes(row, "big")
            target[c.yOffset + y] |= bits << (width + 7) // 8 * 8 - cw >> c.xOffset
    pitch = (width + 7) // 8
    return metrics, [v.to_bytes(pitch, "big") for v in target]


@pytest.mark.parametrize("glyph,name", [(1, "A"), (2, "B"), (3, "C"), (4, "D")], ids=["fmt1", "fmt5", "fmt8", "fmt9"])
def test_fonttools_strike_decodes_to_fonttools_rows(strike_font, glyph, name):
    font = TTFont(str(strike_font))
    metrics, expected = oracle_rows(font, name)
    comment, rows = ours(strike_font, glyph)
    assert rows == expected
    advance = getattr(metrics, "horiAdvance", getattr(metrics, "Advance", None))
    assert comment.endswith(f"advance {advance}")
    # Hand-checked pictures, so that a shared misreading cannot pass.
    if name == "A":
        assert rows == [b"\xe0", b"\xa8", b"\xf8"]
    if name == "C":
        assert rows[0] == bytes([0b00011100, 0]) and rows[3] == bytes([0b00100000, 0b01000000])


def test_grey_strike_is_written_as_pgm(strike_font):
    r = subprocess.run([str(DUMP), "bitmap", str(strike_font), "1", "--strike", "1"], capture_output=True)
    assert r.returncode == 0, r.stderr.decode()
    magic, comment, size, maxval, body = r.stdout.split(b"\n", 4)
    assert (magic, size, maxval) == (b"P5", b"3 2", b"255")
    assert body == TTFont(str(strike_font))["EBDT"].strikeData[1]["A"].imageData == bytes.fromhex("007fff102030")


def test_wqy_zenhei_strikes(tmp_path):
    font = TTFont(str(ZENHEI), fontNumber=2)
    strike = font["EBLC"].strikes[0]
    fmt5 = next(s for s in strike.indexSubTables if s.imageFormat == 5)
    fmt7 = next(s for s in strike.indexSubTables if s.imageFormat == 7)
    for name in fmt5.names[:3]:
        _, expected = oracle_rows(font, name)
        _, rows = ours(ZENHEI, font.getGlyphID(name), "--face", 2)
        assert rows == expected, name
    r = subprocess.run([str(DUMP), "bitmap", str(ZENHEI), str(font.getGlyphID(fmt7.names[0])), "--face", "2"],
                       capture_output=True)
    assert (r.returncode, r.stderr.decode().strip()) == (
        1, "Invalid TrueType font: unsupported embedded bitmap image format 7")


def test_colour_emoji_glyph_format():
    font = TTFont(str(EMOJI), lazy=True)
    gid = font.getGlyphID(font.getBestCmap()[0x1F600])
    r = subprocess.run([str(DUMP), "bitmap", str(EMOJI), str(gid)], capture_output=True)
    assert (r.returncode, r.stderr.decode().strip()) == (
        1, "Invalid TrueType font: unsupported embedded bitmap image format 17")
