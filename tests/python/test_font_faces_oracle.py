"""Opening fonts: every face of the installed Debian fonts opens, and what it
reports equals what fontTools reads plus the face-flag rules.

`lettrine_dump info` opens a face as the engine opens any font file (the
format probe, then the SFNT face builder) and prints the face's format, flag
words, metrics, strikes and, with --size, the active size. fontTools reads the
same tables as a black box; the fonts come from the Debian packages that
scripts/setup.sh installs."""

import os
import pathlib
import subprocess

import pytest
from fontTools.ttLib import TTCollection, TTFont

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("VELLUM_BUILD_DIR", ROOT / "build"))
DUMP = BUILD / "tools" / "lettrine_dump" / "lettrine_dump"

FONT_DIRS = [pathlib.Path("/usr/share/fonts/truetype"), pathlib.Path("/usr/share/fonts/opentype")]
FONT_FILES = sorted(p for d in FONT_DIRS for p in d.rglob("*") if p.suffix.lower() in (".ttf", ".otf", ".ttc"))
INTER = pathlib.Path("/usr/share/fonts/truetype/inter-vf/Inter.var.ttf")
EMOJI = pathlib.Path("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf")
ZENHEI = pathlib.Path("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc")


def faces_of(path):
    if path.suffix.lower() == ".ttc":
        return range(len(TTCollection(str(path), lazy=True).fonts))
    return range(1)


FACES = [(p, i) for p in FONT_FILES for i in faces_of(p)]


def run(*args):
    return subprocess.run([str(DUMP), *map(str, args)], capture_output=True)


def info(path, *args):
    r = run("info", path, *args)
    assert r.returncode == 0, r.stderr.decode()
    out = {}
    for line in r.stdout.decode().splitlines():
        key, _, value = line.partition(" ")
        out.setdefault(key, []).append(value)
    return out


def ascii_name(text):
    return "".join(c if 0x20 <= ord(c) <= 0x7F else "?" for c in text)


def best_name(name_table, ids):
    # Windows English first, then Macintosh Roman, as a reader of the name
    # table prefers them.
    for name_id in ids:
        for plat, enc, lang in ((3, 1, 0x409), (3, 0, 0x409), (3, 10, 0x409), (1, 0, 0)):
            rec = name_table.getName(name_id, plat, enc, lang)
            if rec is not None:
                return ascii_name(rec.toUnicode())
    return None


def expected_flags(font, raw):
    tables = set(font.reader.keys())
    flags = 0x19
    sbit_loc = next((t for t in ("CBLC", "EBLC", "bloc") if t in tables), None)
    sbit_data = any(t in tables for t in ("CBDT", "EBDT", "bdat"))
    if sbit_loc and sbit_data:
        if font[sbit_loc].strikes:
            flags |= 0x2
        if sbit_loc == "CBLC":
            flags = (flags & ~0x1) | 0x4000
    if "post" in tables and font["post"].isFixedPitch:
        flags |= 0x4
    if "CFF " in tables:
        top = font["CFF "].cff.topDictIndex[0]
        if not hasattr(top, "ROS"):
            flags |= 0x200
    elif "post" in tables and font["post"].formatType in (1.0, 2.0, 2.5):
        flags |= 0x200
    if "vhea" in tables and "vmtx" in tables:
        flags |= 0x20
    if "kern" in tables and any(getattr(t, "kernTable", None) and t.coverage & 3 == 1 and t.format == 0
                                for t in font["kern"].kernTables):
        flags |= 0x40
    if "fvar" in tables and font["fvar"].axes:
        flags |= 0x100
    if "SVG " in tables:
        flags |= 0x10000
    if raw[:4] == b"\x00\x01\x00\x00" or "glyf" in tables:
        flags |= 0x800
    return flags


def expected_line_metrics(font):
    hhea = font["hhea"]
    os2 = font["OS/2"] if "OS/2" in font else None
    from_hhea = (hhea.ascent, hhea.descent, hhea.ascent - hhea.descent + hhea.lineGap)
    if os2 is None:
        return from_hhea if (hhea.ascent or hhea.descent) else (0, 0, 0)
    typo = (os2.sTypoAscender, os2.sTypoDescender, os2.sTypoAscender - os2.sTypoDescender + os2.sTypoLineGap)
    if os2.fsSelection & 0x80:
        return typo
    if hhea.ascent or hhea.descent:
        return from_hhea
    if os2.sTypoAscender or os2.sTypoDescender:
        return typo
    return (os2.usWinAscent, -os2.usWinDescent, os2.usWinAscent + os2.usWinDescent)


@pytest.mark.parametrize("path,face", FACES, ids=[f"{p.name}-{i}" for p, i in FACES])
def test_every_installed_face_opens_and_reports_what_its_tables_say(path, face):
    font = TTFont(str(path), fontNumber=face, lazy=True)
    raw = path.read_bytes()
    ours = info(path, "--face", face)
    names = font["name"]
    wws = "OS/2" in font and font["OS/2"].fsSelection & 0x100 and font["OS/2"].version != 0xFFFF
    family = best_name(names, (16, 1) if wws else (21, 16, 1)) or "Unknown"
    style = best_name(names, (17, 2) if wws else (22, 17, 2)) or "Regular"
    assert ours["family"] == [family]
    assert ours["subfamily"] == [style]
    ps = best_name(names, (6,))
    if ps is not None:
        assert ours["postscript"] == ours["postscript_name"] == ["".join(c for c in ps if c.isascii() and c.isprintable() and c not in " %()/<>[]{}")]
    head = font["head"]
    assert ours["upem"] == [str(head.unitsPerEm)]
    assert ours["bbox"] == [f"{head.xMin} {head.yMin} {head.xMax} {head.yMax}"]
    assert ours["glyphs"] == [str(font["maxp"].numGlyphs)]
    ascender, descender, height = expected_line_metrics(font)
    assert (ours["ascender"], ours["descender"], ours["height"]) == ([str(ascender)], [str(descender)], [str(height)])
    assert ours["max_advance_width"] == [str(font["hhea"].advanceWidthMax)]
    if "post" in font:
        post = font["post"]
        assert ours["underline_thickness"] == [str(post.underlineThickness)]
        assert ours["underline_position"] == [str(post.underlinePosition - int(post.underlineThickness / 2))]
    assert ours["format"] == ["CFF" if font.sfntVersion == "OTTO" else "TrueType"]
    assert int(ours["face_flags"][0], 16) == expected_flags(font, raw)
    style_bits = (1 if head.macStyle & 2 else 0) | (2 if head.macStyle & 1 else 0)
    instances = 0
    if "fvar" in font:
        fvar = font["fvar"]
        defaults = {a.axisTag: a.defaultValue for a in fvar.axes}
        listed = any(inst.coordinates == defaults for inst in fvar.instances)
        instances = len(fvar.instances) + (0 if listed else 1)
    assert int(ours["style_flags"][0], 16) == style_bits | instances << 16


def test_strike_lines_and_colour_strike_sizes():
    emoji = info(EMOJI, "--size", 109)
    strikes = TTFont(str(EMOJI), lazy=True)["CBLC"].strikes
    assert [line.split()[:3] for line in emoji["strike"]] == [
        [str(s.bitmapSizeTable.ppemX), str(s.bitmapSizeTable.ppemY), str(s.bitmapSizeTable.bitDepth)] for s in strikes]
    # A colour-bitmap face takes only the sizes of its strikes.
    assert emoji["active_size"][0].startswith("ppem 109 109 ")
    assert info(EMOJI, "--size", 100)["active_size"] == ["refused 1"]
    assert int(emoji["face_flags"][0], 16) & 0x4001 == 0x4000
    dejavu = info("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "--size", 12)
    assert dejavu["active_size"] == ["ppem 12 12 scale 24576 24576 ascender 768 descender -192 height 896 max_advance 1408"]


def test_variable_face_instances_and_moves(tmp_path):
    fvar = TTFont(str(INTER), lazy=True)["fvar"]
    n = len(fvar.instances)
    r = run("info", INTER, "--instance", n + 1)
    assert r.returncode == 1
    assert r.stderr.decode().strip() == f"Invalid TrueType font: named instance {n + 1} is unavailable"
    # A named instance takes its own PostScript name, or the family prefix
    # and its subfamily name.
    names = TTFont(str(INTER), lazy=True)["name"]
    inst = fvar.instances[-1]
    own = names.getDebugName(inst.postscriptNameID) if inst.postscriptNameID != 0xFFFF else None
    prefix = "".join(c for c in (best_name(names, (25, 16, 1)) or "") if c.isascii() and c.isalnum())
    sub = "".join(c for c in names.getDebugName(inst.subfamilyNameID) if c.isascii() and c.isalnum())
    assert info(INTER, "--instance", n)["postscript_name"] == [own or f"{prefix}-{sub}"]
    defaults = " ".join(str(round(a.defaultValue * 65536)) for a in fvar.axes)
    moved = info(INTER, "--move", "700")
    assert int(moved["face_flags"][0], 16) & 0x8000
    assert moved["design_coords"] == [" ".join([str(700 << 16)] + defaults.split()[1:])]
    back = info(INTER, "--move", "700", "--move", "")
    assert not int(back["face_flags"][0], 16) & 0x8000
    assert back["design_coords"] == [defaults]

    # A gvar whose axis count differs from fvar's: the face opens, moving it
    # reports the error its build put aside.
    raw = bytearray(INTER.read_bytes())
    rec = TTFont(str(INTER), lazy=True).reader.tables["gvar"]
    raw[rec.offset + 4:rec.offset + 6] = (len(fvar.axes) + 1).to_bytes(2, "big")
    broken = tmp_path / "gvar-mismatch.ttf"
    broken.write_bytes(bytes(raw))
    assert info(broken)["format"] == ["TrueType"]
    r = run("info", broken, "--move", "700")
    assert r.returncode == 1
    assert r.stderr.decode().strip() == "Invalid font table: gvar axis count mismatch"


def test_probe_routes_and_refuses_broken_files(tmp_path):
    bdf = tmp_path / "font.bdf"
    bdf.write_text("\n  COMMENT made by hand\nSTARTFONT 2.1\n")
    startfont = tmp_path / "start.bdf"
    startfont.write_text("STARTFONT 2.1\nFONT x\n")
    pfb = tmp_path / "font.pfb"
    pfb.write_bytes(b"\x80\x01" + (20).to_bytes(4, "little") + b"%!PS-AdobeFont-1.0: X" + b"\0" * 40)
    lines = tmp_path / "lines"
    lines.write_bytes(b"\n" * 17)
    cases = [
        (bdf, "BDF stream is missing STARTFONT"),
        (startfont, "BDF font header is corrupted"),
        (pfb, "Invalid TrueType font: Type 1 missing FontName"),
        (lines, "Invalid file format: BDF stream ended before a complete line"),
    ]
    for path, message in cases:
        r = run("info", path)
        assert (r.returncode, r.stderr.decode().strip()) == (1, message), path.name
    r = run("info", pfb, "--face", 1)
    assert r.stderr.decode().strip() == "Invalid TrueType font: face index 1 out of range for 1 face(s)"
