"""CFF and CFF2 glyphs drawn by the font engine equal fontTools' decoding.

The engine's Type 2 interpreter covers a subset (moves, lines, rrcurveto and
the h/v shorthands, global subroutines, a little arithmetic); hints, local
subroutines and blending are refused. So the fixtures are shipped fonts
(URW Nimbus, Cantarell) whose glyphs fontTools decodes (a black box) and
whose charstrings are rewritten to rmoveto/rlineto/rrcurveto without hints
or subroutines, plus fonts FontBuilder makes. `lettrine_dump outline FONT
all` must give fontTools' coordinates floored to integers, and the shipped
fonts as they are must load or fail with the engine's documented error."""

import math
import os
import pathlib
import re
import subprocess

import pytest
from fontTools.fontBuilder import FontBuilder
from fontTools.misc.psCharStrings import T2CharString
from fontTools.pens.recordingPen import RecordingPen
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.ttLib import TTFont

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("VELLUM_BUILD_DIR", ROOT / "build"))
DUMP = BUILD / "tools" / "lettrine_dump" / "lettrine_dump"
NIMBUS = pathlib.Path("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf")
NIMBUS_ITALIC = pathlib.Path("/usr/share/fonts/opentype/urw-base35/NimbusRoman-Italic.otf")
CANTARELL = pathlib.Path("/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf")


def run_dump(*args):
    return subprocess.run([str(DUMP), *map(str, args)], capture_output=True, text=True)


def engine_outlines(path):
    """gid -> list of contours of (x, y, tag), or the error text."""
    run = run_dump("outline", path, "all")
    assert run.returncode == 0, run.stderr
    glyphs = {}
    gid = None
    for line in run.stdout.splitlines():
        words = line.split()
        if words[0] == "glyph":
            gid = int(words[1])
            if words[2] == "error":
                glyphs[gid] = line.split(" error ", 1)[1]
                gid = None
            else:
                glyphs[gid] = {"points": [], "ends": []}
        elif words[0] == "ends" and gid is not None:
            glyphs[gid]["ends"] = [int(v) for v in words[1:]]
        elif words[0] == "pt" and gid is not None:
            glyphs[gid]["points"].append((int(words[1]), int(words[2]), int(words[3])))
    out = {}
    for gid, g in glyphs.items():
        if isinstance(g, str):
            out[gid] = g
            continue
        contours, start = [], 0
        for end in g["ends"]:
            contours.append(g["points"][start:end + 1])
            start = end + 1
        out[gid] = contours
    return out


def reference_contours(recording):
    """fontTools' decoded segments as the engine keeps them: every point
    floored, a closing point equal to the start dropped, lone moves gone."""
    contours, current = [], None

    def flush():
        if current is None:
            return
        pts = current
        if len(pts) > 1 and pts[-1][:2] == pts[0][:2]:
            pts = pts[:-1]
        if len(pts) > 1:
            contours.append(pts)

    for op, args in recording:
        fl = [(math.floor(x), math.floor(y)) for x, y in args]
        if op == "moveTo":
            flush()
            current = [(*fl[0], 1)]
        elif op == "lineTo":
            current.append((*fl[0], 1))
        elif op == "curveTo":
            current += [(*fl[0], 2), (*fl[1], 2), (*fl[2], 1)]
        elif op in ("closePath", "endPath"):
            flush()
            current = None
        else:
            raise AssertionError(op)
    flush()
    return contours


def plain_program(recording, width=None):
    """The segments as rmoveto/rlineto/rrcurveto with relative operands."""
    program = [] if width is None else [width]
    x = y = 0
    for op, args in recording:
        if op == "moveTo":
            (nx, ny), = args
            program += [nx - x, ny - y, "rmoveto"]
            x, y = nx, ny
        elif op == "lineTo":
            (nx, ny), = args
            program += [nx - x, ny - y, "rlineto"]
            x, y = nx, ny
        elif op == "curveTo":
            for nx, ny in args:
                program += [nx - x, ny - y]
                x, y = nx, ny
            program.append("rrcurveto")
    return program + ["endchar"]


def rewrite_plain(src, dst, every=1):
    """Every charstring of `src` rewritten without hints or subroutines;
    odd glyphs carry their advance as the leading width operand."""
    font = TTFont(str(src))
    cff = font["CFF "].cff
    top = cff.topDictIndex[0]
    glyphset = font.getGlyphSet()
    recordings = {}
    for gid, name in enumerate(font.getGlyphOrder()):
        pen = RecordingPen()
        glyphset[name].draw(pen)
        recordings[name] = pen.value
        width = font["hmtx"][name][0] if gid % 2 else None
        cs = T2CharString(program=plain_program(pen.value, width), private=top.Private, globalSubrs=cff.GlobalSubrs)
        top.CharStrings[name] = cs
    cff.GlobalSubrs.items = []
    if hasattr(top.Private, "Subrs"):
        del top.Private.rawDict["Subrs"]
        del top.Private.Subrs
    font.save(str(dst))
    return font.getGlyphOrder(), recordings


@pytest.mark.parametrize("src", [NIMBUS, NIMBUS_ITALIC, CANTARELL], ids=lambda p: p.name)
def test_rewritten_glyphs_equal_fonttools(tmp_path, src):
    order, recordings = rewrite_plain(src, tmp_path / "plain.otf")
    ours = engine_outlines(tmp_path / "plain.otf")
    drawn = 0
    for gid, name in enumerate(order):
        assert not isinstance(ours[gid], str), (name, ours[gid])
        expected = reference_contours(recordings[name])
        assert ours[gid] == expected, name
        drawn += bool(expected)
    assert drawn > 200


@pytest.mark.parametrize("src", [NIMBUS, CANTARELL], ids=lambda p: p.name)
def test_shipped_fonts_fail_cleanly(src):
    # Hints and local subroutines are outside the engine's subset: every
    # glyph either draws or names the refused operator.
    ours = engine_outlines(src)
    refused = [v for v in ours.values() if isinstance(v, str)]
    assert refused, "the shipped font uses hints"
    for message in refused:
        assert re.fullmatch(r"Invalid glyph outline: CFF: Type2 op \d+ unsupported", message), message


def square_charstring(x0, y0, x1, y1, cff2=False):
    pen = T2CharStringPen(width=None if cff2 else 600, glyphSet=None, CFF2=cff2)
    pen.moveTo((x0, y0))
    pen.lineTo((x1, y0))
    pen.curveTo((x1 + 30, y0 + 10), (x1 + 30, y1 - 10), (x1, y1))
    pen.lineTo((x0, y1))
    pen.closePath()
    return pen.getCharString()


def build_cff(tmp_path, cff2=False):
    fb = FontBuilder(1000, isTTF=False)
    order = [".notdef", "a", "b"]
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x61: "a", 0x62: "b"})
    fb.setupNameTable({"familyName": "Test CFF", "styleName": "Bold"})
    charstrings = {
        ".notdef": square_charstring(50, 0, 450, 700, cff2),
        "a": square_charstring(100, -20, 500, 650, cff2),
        "b": square_charstring(10, 10, 20, 20, cff2),
    }
    if cff2:
        fb.setupFvar([("wght", 100, 400, 900, "Weight")], [])
        fb.setupCFF2(charstrings, regions=[{"wght": (0, 1.0, 1.0)}])
    else:
        fb.setupCFF("TestCFF-Bold", {"FullName": "Bold", "FamilyName": "Test CFF", "Weight": "Bold",
                                     "version": "Regular", "Notice": "made by a test",
                                     "ItalicAngle": -12.5, "UnderlinePosition": -75, "isFixedPitch": 1},
                    charstrings, {})
    fb.setupHorizontalMetrics({n: (600, 0) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupOS2()
    fb.setupPost()
    path = tmp_path / ("cff2.otf" if cff2 else "cff.otf")
    fb.save(str(path))
    return path


@pytest.mark.parametrize("cff2", [False, True])
def test_built_fonts_draw_as_fonttools_decodes(tmp_path, cff2):
    path = build_cff(tmp_path, cff2)
    font = TTFont(str(path))
    glyphset = font.getGlyphSet()
    ours = engine_outlines(path)
    for gid, name in enumerate(font.getGlyphOrder()):
        pen = RecordingPen()
        glyphset[name].draw(pen)
        assert ours[gid] == reference_contours(pen.value), name
    # The SVG path of a cubic outline: one move, lines and one curve, closed.
    run = run_dump("outline", path, 1)
    svg = next(l for l in run.stdout.splitlines() if l.startswith("path "))
    assert svg == "path M100 -20L500 -20C530 -10 530 640 500 650L100 650Z"


def test_standard_strings_read_back(tmp_path):
    lines = dict(l.split(" ", 1) for l in run_dump("cff", build_cff(tmp_path)).stdout.splitlines())
    # "Bold" and "Regular" are standard strings (SIDs 384 and 388); the
    # family name and notice live in the String INDEX.
    assert lines["fullname"] == "Bold"
    assert lines["weight"] == "Bold"
    assert lines["version"] == "Regular"
    assert lines["family"] == "Test CFF"
    assert lines["notice"] == "made by a test"
    assert lines["italic"] == str(round(-12.5 * 65536))
    assert lines["underline"] == "-75 50"
    assert lines["fixedpitch"] == "1"
    assert lines["glyphs"] == "3"


@pytest.mark.parametrize("src", [NIMBUS, CANTARELL], ids=lambda p: p.name)
def test_string_identifiers_resolve_as_fonttools_does(src):
    from fontTools.cffLib import cffStandardStrings

    run = run_dump("cff", src)
    assert run.returncode == 0, run.stderr
    ours = [l.split(" ", 2)[2] for l in run.stdout.splitlines() if l.startswith("sid ")]
    strings = TTFont(str(src))["CFF "].cff.strings
    expected = list(cffStandardStrings) + [strings[i] for i in range(391, 391 + len(strings.strings))]
    assert len(ours) == len(expected) and len(ours) > 391
    assert ours == expected


def test_cff2_blend_is_refused(tmp_path):
    path = build_cff(tmp_path, cff2=True)
    font = TTFont(str(path))
    top = font["CFF2"].cff.topDictIndex[0]
    cs = top.CharStrings["a"]
    cs.decompile()
    # One blended operand: the default 10 and one delta, then blend (16).
    cs.program = [10, 5, 1, "blend", 0, "rmoveto", 10, 0, "rlineto"]
    font.save(str(path))
    ours = engine_outlines(path)
    assert ours[1] == "Invalid glyph outline: CFF: Type2 op 16 unsupported"
    assert not isinstance(ours[2], str)
