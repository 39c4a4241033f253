"""Writes hinted-seed.ttf: a small TrueType face for the glyph_load fuzz
target, built with fontTools. It has a font program, a CVT program and
control values, glyph instructions, a quadratic glyph, a composite with
USE_MY_METRICS and a grid-rounded offset, hdmx, vhea/vmtx and an overlap
flag, so that the seed reaches bytecode hinting, component scaling, hdmx
advances and vertical metrics.

    python3 tests/data/fonts/hinted_seed.py tests/data/fonts/hinted-seed.ttf"""

import array
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable
from fontTools.ttLib.tables import ttProgram
from fontTools.ttLib.tables._g_l_y_f import GlyphComponent


def program(text):
    p = ttProgram.Program()
    p.fromAssembly(text.split())
    return p


def square(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def round_glyph():
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.qCurveTo((0, 0), (0, 350))
    pen.qCurveTo((0, 700), (350, 700))
    pen.qCurveTo((700, 700), (700, 350), (350, 0))
    pen.closePath()
    return pen.glyph()


def main(path):
    names = [".notdef", "A", "O", "Adot", "space"]
    fb = FontBuilder(1024, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({0x41: "A", 0x4F: "O", 0xC0: "Adot", 0x20: "space"})
    a = square(50, 0, 650, 700)
    a.program = program("PUSHB[ ] 0 0 MIAP[1] PUSHB[ ] 2 MDAP[1] IUP[1] IUP[0]")
    o = round_glyph()
    o.program = program("")
    dot = square(300, 800, 400, 900)
    dot.program = program("")
    glyphs = {".notdef": square(0, 0, 500, 700), "A": a, "O": o, "dot": dot, "space": TTGlyphPen(None).glyph()}
    fb.setupGlyf({n: glyphs[n] for n in [".notdef", "A", "O", "space"]} | {"Adot": TTGlyphPen(None).glyph()})
    composite = fb.font["glyf"]["Adot"]
    composite.numberOfContours = -1
    first = GlyphComponent()
    first.glyphName, first.x, first.y, first.flags = "A", 0, 0, 0x0204
    second = GlyphComponent()
    second.glyphName, second.x, second.y, second.flags = "O", 37, 25, 0x0004
    composite.components = [first, second]
    fb.setupHorizontalMetrics({".notdef": (600, 0), "A": (700, 50), "O": (750, 0), "Adot": (700, 0),
                               "space": (300, 0)})
    fb.setupHorizontalHeader(ascent=900, descent=-200)
    fb.setupVerticalMetrics({n: (1100, 100) for n in names})
    fb.setupVerticalHeader(ascent=550, descent=-550)
    fb.setupNameTable({"familyName": "HintedSeed", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=900, sTypoDescender=-200)
    fb.setupPost()
    font = fb.font
    font["fpgm"] = newTable("fpgm")
    font["fpgm"].program = program("PUSHB[ ] 0 FDEF[ ] SVTCA[0] ENDF[ ]")
    font["prep"] = newTable("prep")
    font["prep"].program = program("PUSHB[ ] 0 CALL[ ] PUSHW[ ] 511 SCANCTRL[ ] PUSHB[ ] 1 SCANTYPE[ ]")
    font["cvt "] = newTable("cvt ")
    font["cvt "].values = array.array("h", [700, 0, 350])
    font["hdmx"] = newTable("hdmx")
    font["hdmx"].hdmx = {12: {n: 8 for n in names}, 16: {n: 11 for n in names}}
    font["maxp"].maxStackElements = 16
    font["maxp"].maxFunctionDefs = 1
    font["maxp"].maxStorage = 4
    font["maxp"].maxZones = 2
    font["maxp"].maxTwilightPoints = 4
    font.save(path)


if __name__ == "__main__":
    main(sys.argv[1])
