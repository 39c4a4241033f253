"""Writes colour-v0.ttf and colour-v1.ttf: small TrueType faces with colour
tables made by fontTools' colour builders, for the face record's colour
tests and as seeds for the colour-table fuzz target.

colour-v0.ttf: CPAL version 0 (two palettes of three colours) and a
version-0 COLR (glyph A: layers B/0, C/1; glyph B: layer C/2).
colour-v1.ttf: CPAL version 1 (palette types, palette labels 256/257,
entry labels 258-260) and a version-1 COLR whose glyphs use every paint
format (glyph names name them), both clip box formats and a layer shared
by two layer lists.

    python3 tests/data/fonts/colour_tables.py tests/data/fonts"""

import pathlib
import sys

from fontTools.colorLib.builder import buildCOLR, buildCPAL
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

SOLID = {"Format": 2, "PaletteIndex": 1, "Alpha": 0.5}
LINE = {"Extend": 1, "ColorStop": [{"StopOffset": 0.0, "PaletteIndex": 0, "Alpha": 1.0},
                                   {"StopOffset": 1.0, "PaletteIndex": 2, "Alpha": 0.25}]}
VARLINE = {"Extend": 2, "ColorStop": [{"StopOffset": 0.5, "PaletteIndex": 1, "Alpha": 1.0, "VarIndexBase": 7}]}


def glyph_paint(child=SOLID):
    return {"Format": 10, "Glyph": "box", "Paint": child}


def paints():
    g = glyph_paint()
    return {
        "p01": {"Format": 1, "Layers": [g, {"Format": 11, "Glyph": "p02"}]},
        "p02": SOLID,
        "p03": {"Format": 3, "PaletteIndex": 0, "Alpha": 1.0, "VarIndexBase": 1},
        "p04": {"Format": 10, "Glyph": "box", "Paint": {"Format": 4, "ColorLine": LINE, "x0": 1, "y0": 2,
                                                         "x1": 3, "y1": -4, "x2": 5, "y2": 6}},
        "p05": {"Format": 10, "Glyph": "box", "Paint": {"Format": 5, "ColorLine": VARLINE, "x0": 1, "y0": 2,
                                                         "x1": 3, "y1": 4, "x2": 5, "y2": 6, "VarIndexBase": 9}},
        "p06": {"Format": 10, "Glyph": "box", "Paint": {"Format": 6, "ColorLine": LINE, "x0": 10, "y0": 20,
                                                         "r0": 30, "x1": 40, "y1": 50, "r1": 60}},
        "p08": {"Format": 10, "Glyph": "box", "Paint": {"Format": 8, "ColorLine": LINE, "centerX": 7,
                                                         "centerY": 8, "startAngle": 45, "endAngle": 90}},
        "p11": {"Format": 11, "Glyph": "p02"},
        "p12": {"Format": 12, "Paint": g, "Transform": {"xx": 1.5, "yx": 0, "xy": 0.25, "yy": 1, "dx": 10,
                                                         "dy": -20}},
        "p14": {"Format": 14, "Paint": g, "dx": 100, "dy": -200},
        "p16": {"Format": 16, "Paint": g, "scaleX": 0.5, "scaleY": 1.5},
        "p18": {"Format": 18, "Paint": g, "scaleX": 0.5, "scaleY": 1.5, "centerX": 3, "centerY": 4},
        "p20": {"Format": 20, "Paint": g, "scale": 0.75},
        "p22": {"Format": 22, "Paint": g, "scale": 0.75, "centerX": 5, "centerY": 6},
        "p24": {"Format": 24, "Paint": g, "angle": 45},
        "p26": {"Format": 26, "Paint": g, "angle": -90, "centerX": 7, "centerY": 8},
        "p28": {"Format": 28, "Paint": g, "xSkewAngle": 22.5, "ySkewAngle": -45},
        "p30": {"Format": 30, "Paint": g, "xSkewAngle": 22.5, "ySkewAngle": -45, "centerX": 9,
                "centerY": 10},
        "p32": {"Format": 32, "SourcePaint": g, "CompositeMode": 3, "BackdropPaint": SOLID},
        # The same two layers again: the builder shares them in the layer list.
        "shared": {"Format": 1, "Layers": [g, {"Format": 11, "Glyph": "p02"}]},
    }


def build(path, colr, cpal, names):
    fb = FontBuilder(1000, isTTF=True)
    order = [".notdef", "box"] + names
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41 + i: n for i, n in enumerate(names)})
    pen = TTGlyphPen(None)
    pen.moveTo((0, 0))
    pen.lineTo((0, 500))
    pen.lineTo((500, 500))
    pen.lineTo((500, 0))
    pen.closePath()
    box = pen.glyph()
    fb.setupGlyf({n: (box if n == "box" else TTGlyphPen(None).glyph()) for n in order})
    fb.setupHorizontalMetrics({n: (600, 0) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Colour", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    fb.font["CPAL"] = cpal
    fb.font["COLR"] = colr
    fb.save(str(path))


def main(out):
    out = pathlib.Path(out)
    palettes = [[(1.0, 0.0, 0.0, 1.0), (0.0, 1.0, 0.0, 0.5), (0.0, 0.0, 1.0, 0.0)],
                [(0.2, 0.4, 0.6, 0.8), (1.0, 1.0, 1.0, 1.0), (0.0, 0.0, 0.0, 1.0)]]
    v0 = buildCOLR({"A": [("B", 0), ("C", 1)], "B": [("C", 2)]}, version=0)
    build(out / "colour-v0.ttf", v0, buildCPAL(palettes), ["A", "B", "C"])
    p = paints()
    clips = {("p02",): (0, 0, 500, 500), ("p04", "p06"): (-10, -20, 30, 40)}
    v1 = buildCOLR(p, version=1, clipBoxes={g: box for gs, box in clips.items() for g in gs})
    # A variable clip box (format 2) for p08.
    from fontTools.ttLib.tables import otTables as ot
    clip = ot.ClipBox()
    clip.Format = 2
    clip.xMin, clip.yMin, clip.xMax, clip.yMax = 1, 2, 3, 4
    clip.VarIndexBase = 42
    v1.table.ClipList.clips["p08"] = clip
    cpal = buildCPAL(palettes, paletteTypes=[1, 2])
    cpal.paletteLabels = [256, 257]
    cpal.paletteEntryLabels = [258, 259, 260]
    build(out / "colour-v1.ttf", v1, cpal, list(p))


if __name__ == "__main__":
    main(sys.argv[1])
