#!/usr/bin/env python3
"""Builds the embedded default outline font, vellum/font/data/default_sans.ttf.

It is DejaVu Sans (Debian package fonts-dejavu-core), cut down with fontTools
to the 113 characters the default font carries, rescaled to 1000 units per
em, without hinting programs, with two Unicode character maps only, and given
the fixed header figures the text layer's default font has. The Bitstream Vera licence that DejaVu inherits
asks that a modified font carry neither "Bitstream" nor "Vera" in its name:
the result is called "Vellum Default Sans". The licence text goes beside the
font (default_sans.LICENSE).

Glyphs whose advance is wider than the fixed maximum advance are narrowed,
and glyphs reaching outside the fixed head box are scaled about the origin
until they fit; the script prints each one. The output is byte-for-byte the
same on every run with the same fontTools and source font.

    python3 scripts/fonts/make_default_outline_font.py [SOURCE.ttf] [OUT.ttf]
"""

import io
import pathlib
import sys

from fontTools import subset
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.scaleUpem import scale_upem
from fontTools.ttLib.tables._c_m_a_p import cmap_format_4

ROOT = pathlib.Path(__file__).resolve().parents[2]
SOURCE = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
OUT = ROOT / "vellum/font/data/default_sans.ttf"
LICENCE_SOURCE = pathlib.Path("/usr/share/doc/fonts-dejavu-core/copyright")

CHARACTERS = (list(range(0x20, 0x7F)) + [0xA9, 0xAB, 0xB0, 0xB1, 0xB4, 0xB7, 0xBB, 0x2018, 0x2019, 0x201C,
                                         0x201D, 0x2026, 0x2039, 0x203A, 0x2044, 0x2122, 0xFB01, 0xFB02])
assert len(CHARACTERS) == 113

UPEM = 1000
HEAD_BOX = (-150, -210, 945, 800)
MAX_ADVANCE = 952
# 2020-01-01 00:00:00 UTC in seconds since 1904-01-01, the head table's epoch.
STAMP = 3660681600
FAMILY = "Vellum Default Sans"


def log(text):
    print(text)


def subset_font(source):
    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.hinting = False
    options.notdef_outline = True
    options.recalc_timestamp = False
    # Only the characters asked for: no glyphs reached through substitutions.
    options.layout_closure = False
    options.drop_tables += ["kern", "fpgm", "prep", "cvt ", "hdmx", "LTSH", "VDMX", "FFTM", "DSIG", "meta",
                            "MATH"]
    font = TTFont(str(source), recalcTimestamp=False)
    sub = subset.Subsetter(options)
    # The two empty glyphs classic TrueType fonts carry after .notdef.
    sub.populate(glyphs=[".null", "nonmarkingreturn"], unicodes=CHARACTERS)
    sub.subset(font)
    return font


def scale_glyph(glyf, name, sx, sy):
    glyph = glyf[name]
    if glyph.isComposite():
        for comp in glyph.components:
            comp.x = round(comp.x * sx)
            comp.y = round(comp.y * sy)
        return
    if glyph.numberOfContours == 0:
        return
    coords = glyph.coordinates
    for i in range(len(coords)):
        x, y = coords[i]
        coords[i] = (round(x * sx), round(y * sy))


def fit_glyphs(font):
    glyf = font["glyf"]
    hmtx = font["hmtx"]
    order = font.getGlyphOrder()
    # Composites follow their components, so simple glyphs are fitted first.
    names = sorted(order, key=lambda n: (glyf[n].isComposite(), order.index(n)))
    for name in names:
        advance, lsb = hmtx[name]
        if advance > MAX_ADVANCE:
            factor = MAX_ADVANCE / advance
            if not glyf[name].isComposite():
                scale_glyph(glyf, name, factor, 1.0)
            log(f"narrowed {name}: advance {advance} -> {MAX_ADVANCE}")
            hmtx[name] = (MAX_ADVANCE, lsb)
    for name in names:
        glyph = glyf[name]
        glyph.recalcBounds(glyf)
        if getattr(glyph, "numberOfContours", 0) == 0 and not glyph.isComposite():
            continue
        factors = [1.0]
        if glyph.xMin < HEAD_BOX[0]:
            factors.append(HEAD_BOX[0] / glyph.xMin)
        if glyph.yMin < HEAD_BOX[1]:
            factors.append(HEAD_BOX[1] / glyph.yMin)
        if glyph.xMax > HEAD_BOX[2]:
            factors.append(HEAD_BOX[2] / glyph.xMax)
        if glyph.yMax > HEAD_BOX[3]:
            factors.append(HEAD_BOX[3] / glyph.yMax)
        factor = min(factors)
        if factor < 1.0:
            box = (glyph.xMin, glyph.yMin, glyph.xMax, glyph.yMax)
            # Rounding may leave a unit outside: shrink until it fits.
            while True:
                scale_glyph(glyf, name, factor, factor)
                glyph.recalcBounds(glyf)
                if (glyph.xMin >= HEAD_BOX[0] and glyph.yMin >= HEAD_BOX[1] and glyph.xMax <= HEAD_BOX[2]
                        and glyph.yMax <= HEAD_BOX[3]):
                    break
                assert not glyph.isComposite(), f"composite {name} outside the head box"
                factor = 0.99
            log(f"scaled {name} to fit the head box: {box} -> "
                f"{(glyph.xMin, glyph.yMin, glyph.xMax, glyph.yMax)}")
        lsb = glyph.xMin if hasattr(glyph, "xMin") else 0
        hmtx[name] = (hmtx[name][0], lsb)


def set_names(font):
    name = font["name"]
    copyright_text = name.getDebugName(0) or ""
    name.names = []
    records = {
        0: copyright_text + " DejaVu changes are in public domain. Cut down and renamed for vellum.",
        1: FAMILY,
        2: "Regular",
        3: FAMILY + " Regular",
        4: FAMILY,
        5: "Version 1.0",
        6: "VellumDefaultSans",
        9: "DejaVu fonts team (glyphs); vellum developers (subset)",
        13: "See default_sans.LICENSE: the Bitstream Vera licence with DejaVu's public-domain changes.",
    }
    for name_id, text in records.items():
        name.setName(text, name_id, 3, 1, 0x409)
        name.setName(text, name_id, 1, 0, 0)


def set_cmap(font):
    """The two Unicode maps, (0,3) and (3,1), both format 4. No Macintosh
    byte-encoding map (format 0): the engine reads only the Unicode ones
    and logs a warning for every format-0 subtable it skips, which every
    text call with the default font would otherwise write."""
    mapping = font.getBestCmap()
    tables = []
    for platform, encoding in ((0, 3), (3, 1)):
        table = cmap_format_4(4)
        table.platformID = platform
        table.platEncID = encoding
        table.language = 0
        table.cmap = dict(mapping)
        tables.append(table)
    font["cmap"].tables = tables


def set_figures(font):
    head = font["head"]
    head.xMin, head.yMin, head.xMax, head.yMax = HEAD_BOX
    head.created = head.modified = STAMP
    head.fontRevision = 1.0
    hhea = font["hhea"]
    hhea.ascent, hhea.descent, hhea.lineGap = 970, -230, 0
    hhea.advanceWidthMax = MAX_ADVANCE
    os2 = font["OS/2"]
    os2.version = 3
    os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap = 770, -230, 200
    os2.usWinAscent, os2.usWinDescent = 970, 230
    os2.sxHeight, os2.sCapHeight = 530, 690
    os2.usWeightClass, os2.usWidthClass = 400, 5
    os2.achVendID = "VLLM"
    for field, value in (("ulCodePageRange1", 1), ("ulCodePageRange2", 0), ("usDefaultChar", 0),
                         ("usBreakChar", 32), ("usMaxContext", 2)):
        if not hasattr(os2, field):
            setattr(os2, field, value)
    post = font["post"]
    post.formatType = 2.0
    post.italicAngle = 0
    gasp = newTable("gasp")
    gasp.version = 1
    gasp.gaspRange = {0xFFFF: 2}
    font["gasp"] = gasp
    stamp = newTable("FFTM")
    stamp.version = 1
    stamp.FFTimeStamp = stamp.sourceCreated = stamp.sourceModified = STAMP
    font["FFTM"] = stamp


def build(source, out):
    font = subset_font(source)
    scale_upem(font, UPEM)
    fit_glyphs(font)
    set_names(font)
    set_cmap(font)
    set_figures(font)
    buffer = io.BytesIO()
    # The head box above is the font's own figure: keep it as set.
    font.recalcBBoxes = False
    font.recalcTimestamp = False
    font.save(buffer, reorderTables=True)
    data = buffer.getvalue()
    out.write_bytes(data)
    out.with_suffix(".LICENSE").write_text(LICENCE_SOURCE.read_text())
    log(f"wrote {out} ({len(data)} bytes, {len(font.getGlyphOrder())} glyphs)")


if __name__ == "__main__":
    src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else SOURCE
    dst = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else OUT
    build(src, dst)
