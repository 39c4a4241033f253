"""Glyph outlines loaded by the font engine equal fontTools' reading of them.

`lettrine_dump outline FONT all` loads every glyph through the engine's
per-face glyph data (in font units, variations applied) and prints its
points, contour ends, components, box, side bearing and advance. fontTools
decodes the same glyf tables, and for variable fonts computes the reference
instance (varLib.instancer), as a black box."""

import math
import os
import pathlib
import subprocess

import pytest
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables.TupleVariation import TupleVariation
from fontTools.varLib import instancer
from fontTools import subset

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("VELLUM_BUILD_DIR", ROOT / "build"))
DUMP = BUILD / "tools" / "lettrine_dump" / "lettrine_dump"
DEJAVU = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
LIBERATION = pathlib.Path("/usr/share/fonts/truetype/liberation2")
INTER = pathlib.Path("/usr/share/fonts/truetype/inter-vf/Inter.var.ttf")

# fontTools keeps only these bits of a point's flag byte.
KEPT_FLAG_BITS = 0x01 | 0x40 | 0x80


def run_dump(*args):
    return subprocess.run([str(DUMP), *map(str, args)], capture_output=True, text=True)


def parse_outlines(text):
    glyphs = {}
    current = None
    for line in text.splitlines():
        word, _, rest = line.partition(" ")
        values = rest.split()
        if word == "glyph":
            gid = int(values[0])
            if values[1] == "error":
                glyphs[gid] = {"error": rest.split(" ", 2)[2]}
                current = None
                continue
            current = {
                "kind": values[1],
                "contours": int(values[3]),
                "box": tuple(int(v) for v in values[7:11]),
                "lsb": int(values[12]),
                "advance": None if values[14] == "-" else int(values[14]),
                "ends": [],
                "points": [],
                "flags": [],
                "components": [],
            }
            glyphs[gid] = current
        elif word == "ends":
            current["ends"] = [int(v) for v in values]
        elif word == "pt":
            current["points"].append((int(values[0]), int(values[1])))
            current["flags"].append(int(values[2]))
        elif word == "comp":
            current["components"].append([int(v) for v in values])
        elif word == "ins":
            current["ins"] = int(values[0])
        elif word == "path":
            current["path"] = rest
    return glyphs


def outlines(path, *args):
    run = run_dump("outline", path, "all", *args)
    assert run.returncode == 0, run.stderr
    return parse_outlines(run.stdout)


def transform_of(component):
    if not hasattr(component, "transform"):
        return [0x10000, 0, 0, 0x10000]
    (xx, xy), (yx, yy) = component.transform
    # fontTools' rows are (xx, xy) and (yx, yy) of x' = xx*x + yx*y.
    return [round(v * 0x10000) for v in (xx, yx, xy, yy)]


def check_face(path, font, ours):
    order = font.getGlyphOrder()
    glyf = font["glyf"]
    hmtx = font["hmtx"]
    counts = {"simple": 0, "composite": 0, "empty": 0}
    for gid, name in enumerate(order):
        g = ours[gid]
        assert "error" not in g, (name, g)
        counts[g["kind"]] += 1
        glyph = glyf[name]
        coords, ends, _ = glyph.getCoordinates(glyf)
        assert g["advance"] == hmtx[name][0], name
        if glyph.numberOfContours == 0:
            assert g["kind"] == "empty" and g["points"] == [] and g["lsb"] == 0, name
            continue
        assert g["ends"] == list(ends), name
        assert g["contours"] == len(ends), name
        if glyph.isComposite():
            assert g["kind"] == "composite", name
            theirs = [[order.index(c.glyphName), c.x, c.y] + transform_of(c) for c in glyph.components]
            mine = [[c[0], c[2], c[3]] + c[4:] for c in g["components"]]
            assert mine == theirs, name
            assert g["box"][1:] == (glyph.yMin, glyph.xMax, glyph.yMax), name
            exact = all(not hasattr(c, "transform") for c in glyph.components)
            for (x, y), (tx, ty) in zip(g["points"], coords):
                if exact:
                    assert (x, y) == (tx, ty), name
                else:
                    assert abs(x - tx) <= 1 and abs(y - ty) <= 1, name
            assert len(g["points"]) == len(coords), name
        else:
            assert g["kind"] == "simple", name
            assert g["points"] == [tuple(p) for p in coords], name
            assert [f & KEPT_FLAG_BITS for f in g["flags"]] == list(glyph.flags), name
            assert g["box"] == (glyph.xMin, glyph.yMin, glyph.xMax, glyph.yMax), name
            assert g["lsb"] == hmtx[name][1], name
            assert g["ins"] == len(glyph.program.getBytecode()) if hasattr(glyph, "program") else True
    return counts


FACES = [DEJAVU] + [LIBERATION / f"LiberationSans-{s}.ttf" for s in ("Regular", "Bold", "Italic", "BoldItalic")]


@pytest.mark.parametrize("path", FACES, ids=lambda p: p.name)
def test_every_glyph_loads_as_fonttools_reads_it(path):
    font = TTFont(str(path))
    counts = check_face(path, font, outlines(path))
    assert counts["simple"] > 500 and counts["composite"] > 50


def test_svg_path_of_a_known_glyph():
    # DejaVu Sans "A" is two line-only contours; "O" starts its quadratic
    # contours on an on-curve point.
    font = TTFont(str(DEJAVU))
    gid = font.getGlyphID("A")
    run = run_dump("outline", DEJAVU, gid)
    assert run.returncode == 0, run.stderr
    path = parse_outlines(run.stdout)[gid]["path"]
    coords, ends, _ = font["glyf"]["A"].getCoordinates(font["glyf"])
    first = coords[0]
    assert path.startswith(f"M{first[0]} {first[1]}L")
    assert path.count("Z") == len(ends) and "Q" not in path
    o = parse_outlines(run_dump("outline", DEJAVU, font.getGlyphID("O")).stdout)
    assert "Q" in next(iter(o.values()))["path"]


def test_bad_glyph_index_prints_the_engine_error():
    run = run_dump("outline", DEJAVU, 65535)
    assert run.returncode == 1
    assert "loca: glyph index out of range" in run.stderr


# --- variations ---------------------------------------------------------------

_inter = {}


def inter_subset():
    """Every 5th glyph of Inter (and the components they use) at its glyph
    id, so that fontTools' instance takes a fraction of a second."""
    if not _inter:
        font = TTFont(str(INTER))
        options = subset.Options()
        options.retain_gids = True
        options.notdef_outline = True
        options.glyph_names = True
        options.name_IDs = ["*"]
        options.layout_features = []
        gids = list(range(0, len(font.getGlyphOrder()), 5))
        sub = subset.Subsetter(options)
        sub.populate(gids=gids)
        sub.subset(font)
        _inter["font"] = font
        _inter["gids"] = gids
    return _inter["font"], _inter["gids"]


@pytest.mark.parametrize("location", [{"wght": 650, "slnt": -4.3}, {"wght": 100, "slnt": 0}, {"wght": 900, "slnt": -10}])
def test_varied_outlines_equal_fonttools_instances(location):
    varfont, gids = inter_subset()
    inst = instancer.instantiateVariableFont(varfont, location)
    ours = outlines(INTER, "--coords", f"{location['wght']},{location['slnt']}")
    order = varfont.getGlyphOrder()
    glyf = inst["glyf"]
    points = near_half = 0
    composites = 0
    for gid in gids:
        name = order[gid]
        g = ours[gid]
        glyph = glyf[name]
        assert abs(g["advance"] - inst["hmtx"][name][0]) <= 1, name
        if glyph.numberOfContours == 0:
            assert g["points"] == [], name
            continue
        coords, ends, _ = glyph.getCoordinates(glyf)
        assert g["ends"] == list(ends), name
        if glyph.isComposite():
            composites += 1
            offsets = [(c.x, c.y) for c in glyph.components]
            assert len(g["components"]) == len(offsets), name
            for c, (tx, ty) in zip(g["components"], offsets):
                assert abs(c[2] - tx) <= 1 and abs(c[3] - ty) <= 1, (name, c, (tx, ty))
        for (x, y), (tx, ty) in zip(g["points"], coords):
            # The engine rounds each point's summed 16.16 delta; the instance
            # rounds the float sum (and keeps composite offsets unrounded).
            assert abs(x - tx) <= 1 and abs(y - ty) <= 1, (name, (x, y), (tx, ty))
            if not glyph.isComposite():
                # Simple glyphs differ only where the float sum lies within a
                # hair of a half, on either side of which 16.16 may fall.
                for ours_v, theirs in ((x, tx), (y, ty)):
                    if ours_v != math.floor(theirs + 0.5):
                        assert abs(abs(theirs - math.floor(theirs)) - 0.5) < 0.01, (name, ours_v, theirs)
                        near_half += 1
                points += 1
    assert composites > 20 and points > 5000
    assert near_half < 0.02 * points


def test_named_instance_equals_its_coordinates():
    font = TTFont(str(INTER), lazy=True)
    axes = [a.axisTag for a in font["fvar"].axes]
    last = len(font["fvar"].instances)
    coords = font["fvar"].instances[last - 1].coordinates
    gid = font.getGlyphID(font.getBestCmap()[ord("a")])
    by_instance = run_dump("outline", INTER, gid, "--instance", last)
    by_coords = run_dump("outline", INTER, gid, "--coords", ",".join(str(coords[a]) for a in axes))
    default = run_dump("outline", INTER, gid)
    assert by_instance.returncode == 0, by_instance.stderr
    assert by_instance.stdout == by_coords.stdout
    assert by_instance.stdout != default.stdout


def build_varied_font(tmp_path, with_hvar):
    """One glyph square and a composite of it; the gvar phantom points widen
    the square's advance by 100 at wght=900, HVAR (when asked) by 40."""
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder([".notdef", "a", "b"])
    fb.setupCharacterMap({0x61: "a", 0x62: "b"})
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.lineTo((100, 500))
    pen.lineTo((400, 500))
    pen.lineTo((400, 0))
    pen.closePath()
    square = pen.glyph()
    pen = TTGlyphPen({"a": square})
    pen.addComponent("a", (1, 0, 0, 1, 50, 0))
    fb.setupGlyf({".notdef": TTGlyphPen(None).glyph(), "a": square, "b": pen.glyph()})
    fb.setupHorizontalMetrics({".notdef": (500, 0), "a": (500, 100), "b": (600, 150)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Outline Test", "styleName": "Regular"})
    fb.setupFvar([("wght", 100, 400, 900, "Weight")], [])
    peak = {"wght": (0, 1.0, 1.0)}
    fb.setupGvar({
        "a": [TupleVariation(peak, [(10, 0), (10, 20), None, None, (0, 0), (100, 0), (0, 0), (0, 0)])],
        "b": [TupleVariation(peak, [(-30, 6), (0, 0), (0, 0), (0, 0), (0, 0)])],
    })
    fb.setupOS2()
    fb.setupPost()
    if with_hvar:
        from fontTools.varLib import builder as vbuilder
        from fontTools.ttLib import newTable
        from fontTools.ttLib.tables import otTables as ot
        regions = vbuilder.buildVarRegionList([{"wght": (0, 1.0, 1.0)}], ["wght"])
        data = vbuilder.buildVarData([0], [[0], [40], [0]], optimize=False)
        hvar = ot.HVAR()
        hvar.Version = 0x00010000
        hvar.VarStore = vbuilder.buildVarStore(regions, [data])
        hvar.AdvWidthMap = None
        hvar.LsbMap = hvar.RsbMap = None
        table = newTable("HVAR")
        table.table = hvar
        fb.font["HVAR"] = table
    path = tmp_path / ("hvar.ttf" if with_hvar else "gvar.ttf")
    fb.save(str(path))
    return path


@pytest.mark.parametrize("with_hvar", [False, True])
def test_advance_takes_hvar_before_phantom_points(tmp_path, with_hvar):
    path = build_varied_font(tmp_path, with_hvar)
    varied = outlines(path, "--coords", "900")
    expected_a = 540 if with_hvar else 600
    assert varied[1]["advance"] == expected_a
    # gvar's inferred deltas move the untouched points with their neighbours.
    inst = instancer.instantiateVariableFont(TTFont(str(path)), {"wght": 900})
    coords, _, _ = inst["glyf"]["a"].getCoordinates(inst["glyf"])
    assert varied[1]["points"] == [tuple(p) for p in coords]
    assert varied[2]["components"][0][2:4] == [20, 6]
    assert varied[2]["points"][0] == (coords[0][0] + 20, coords[0][1] + 6)
    # At the default location nothing moves, gvar or not.
    plain = outlines(path, "--coords", "400")
    assert plain[1]["points"] == [(100, 0), (100, 500), (400, 500), (400, 0)]
    assert plain[1]["advance"] == 500
