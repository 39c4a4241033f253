"""Small TrueType fonts made with fontTools for the ImageFont tests.

Every glyph is a box (or nothing), so the expected advances, boxes and
kerning follow from the numbers given here."""

import io
import struct

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._k_e_r_n import KernTable_format_0


def box_glyph(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    if x1 > x0 and y1 > y0:
        pen.moveTo((x0, y0))
        pen.lineTo((x0, y1))
        pen.lineTo((x1, y1))
        pen.lineTo((x1, y0))
        pen.closePath()
    return pen.glyph()


def build_font(glyphs, cmap, upem=1000, ascent=800, descent=-200, kern=None, cmap_tables=None, family="Boxes"):
    """glyphs: {name: (advance, (x0, y0, x1, y1))} with ".notdef" first;
    cmap: {code: name}; kern: {(left, right): value} in font units."""
    order = list(glyphs)
    fb = FontBuilder(upem, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf({name: box_glyph(*box) for name, (_, box) in glyphs.items()})
    fb.setupHorizontalMetrics({name: (adv, box[0]) for name, (adv, box) in glyphs.items()})
    fb.setupHorizontalHeader(ascent=ascent, descent=descent)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=ascent, sTypoDescender=descent, usWinAscent=ascent, usWinDescent=-descent)
    fb.setupPost()
    font = fb.font
    if kern:
        table = newTable("kern")
        table.version = 0
        sub = KernTable_format_0()
        sub.version, sub.coverage, sub.format = 0, 1, 0
        sub.kernTable = dict(kern)
        table.kernTables = [sub]
        font["kern"] = table
    if cmap_tables is not None:
        font["cmap"].tables = cmap_tables(font)
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


LETTERS = {
    ".notdef": (500, (50, 0, 450, 700)),
    "space": (300, (0, 0, 0, 0)),
    "A": (600, (0, 0, 600, 700)),
    "V": (600, (0, 0, 600, 700)),
    "I": (200, (50, 0, 150, 700)),
    "wide": (3000, (0, 0, 3000, 700)),
}
LETTER_CMAP = {0x20: "space", ord("A"): "A", ord("V"): "V", ord("I"): "I", ord("W"): "wide"}


def kern_font(value=-80):
    """A 1000-unit font whose kern table gives the pair "AV" `value`."""
    return build_font(LETTERS, LETTER_CMAP, kern={("A", "V"): value})


def huge_advance_font(advance_units):
    glyphs = dict(LETTERS)
    glyphs["A"] = (advance_units, (0, 0, 600, 700))
    return build_font(glyphs, LETTER_CMAP)


def legacy_cmap_font():
    """A font whose only maps are (1,0) and (3,0): no Unicode map."""
    from fontTools.ttLib.tables._c_m_a_p import cmap_format_4, cmap_format_6

    def tables(font):
        mac = cmap_format_6(6)
        mac.platformID, mac.platEncID, mac.language = 1, 0, 0
        mac.cmap = {ord("A"): "A"}
        sym = cmap_format_4(4)
        sym.platformID, sym.platEncID, sym.language = 3, 0, 0
        sym.cmap = {0xF041: "A", 0xF049: "I"}
        return [mac, sym]

    return build_font(LETTERS, LETTER_CMAP, cmap_tables=tables)


def table_directory(data):
    """{tag: (record offset in the file, table offset, length)} of face 0."""
    count = struct.unpack_from(">H", data, 4)[0]
    out = {}
    for i in range(count):
        at = 12 + 16 * i
        tag, _, offset, length = struct.unpack_from(">4sIII", data, at)
        out[tag.decode("latin-1")] = (at, offset, length)
    return out


def with_table_past_end(data, tag, overrun=1):
    """The font with the directory length of `tag` grown so that the table
    ends `overrun` bytes past the end of the file."""
    at, offset, _ = table_directory(data)[tag]
    patched = bytearray(data)
    struct.pack_into(">I", patched, at + 12, len(data) - offset + overrun)
    return bytes(patched)


def read(data):
    return TTFont(io.BytesIO(data))


LINE_METRICS = ("<ascender value=\"2\"/><descender value=\"0\"/><widthMax value=\"2\"/>"
                "<caretSlopeNumerator value=\"0\"/><caretSlopeDenominator value=\"0\"/><caretOffset value=\"0\"/>"
                "<minOriginSB value=\"0\"/><minAdvanceSB value=\"0\"/><maxBeforeBL value=\"0\"/>"
                "<minAfterBL value=\"0\"/><pad1 value=\"0\"/><pad2 value=\"0\"/>")


def colour_strike_font(ppem, pixels):
    """A font whose "A" (a box outline) also has a 32-bit BGRA strike at
    `ppem`: `pixels` is a list of rows of premultiplied (b, g, r, a)."""
    rows, width = len(pixels), len(pixels[0])
    raw = " ".join(f"{v:02x}" for row in pixels for px in row for v in px)
    ttx = f"""<?xml version="1.0" encoding="UTF-8"?>
<ttFont sfntVersion="\\x00\\x01\\x00\\x00" ttLibVersion="4.0">
<CBLC><header version="3.0"/><strike index="0"><bitmapSizeTable>
<sbitLineMetrics direction="hori">{LINE_METRICS}</sbitLineMetrics>
<sbitLineMetrics direction="vert">{LINE_METRICS}</sbitLineMetrics>
<colorRef value="0"/><startGlyphIndex value="1"/><endGlyphIndex value="1"/><ppemX value="{ppem}"/>
<ppemY value="{ppem}"/><bitDepth value="32"/><flags value="1"/></bitmapSizeTable>
<eblc_index_sub_table_1 imageFormat="1" firstGlyphIndex="1" lastGlyphIndex="1"><glyphLoc id="1" name="A"/>
</eblc_index_sub_table_1>
</strike></CBLC>
<CBDT><header version="3.0"/><strikedata index="0">
<cbdt_bitmap_format_1 name="A"><SmallGlyphMetrics><height value="{rows}"/><width value="{width}"/>
<BearingX value="0"/><BearingY value="{rows}"/><Advance value="{width}"/></SmallGlyphMetrics>
<rawimagedata>{raw}</rawimagedata></cbdt_bitmap_format_1>
</strikedata></CBDT></ttFont>
"""
    order = [".notdef", "A"]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({ord("A"): "A"})
    fb.setupGlyf({".notdef": box_glyph(0, 0, 0, 0), "A": box_glyph(0, 0, 500, 500)})
    fb.setupHorizontalMetrics({".notdef": (500, 0), "A": (600, 0)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Colour Strike", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    fb.font.importXML(io.StringIO(ttx))
    out = io.BytesIO()
    fb.font.save(out)
    return out.getvalue()
