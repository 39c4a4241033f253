"""The font engine's reading of real font files equals fontTools' reading.

lettrine_dump prints what the engine reads (every mapped code point of each
charmap, the metrics, the OS/2 fields, the glyph names, the name records);
fontTools reads the same tables as a black box. Fonts come from Debian
packages that scripts/setup.sh installs."""

import os
import pathlib
import subprocess

import pytest
from fontTools.ttLib import TTFont

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("VELLUM_BUILD_DIR", ROOT / "build"))
DUMP = BUILD / "tools" / "lettrine_dump" / "lettrine_dump"

FONTS = pathlib.Path("/usr/share/fonts/truetype")
DEJAVU = FONTS / "dejavu" / "DejaVuSans.ttf"
LIBERATION = FONTS / "liberation2" / "LiberationSans-Regular.ttf"
ZENHEI = FONTS / "wqy" / "wqy-zenhei.ttc"

FACES = [(DEJAVU, 0), (LIBERATION, 0), (ZENHEI, 0), (ZENHEI, 1), (ZENHEI, 2)]
FACE_IDS = [f"{p.stem}-{i}" for p, i in FACES]

_fonts = {}


def oracle(path, face):
    key = (path, face)
    if key not in _fonts:
        _fonts[key] = TTFont(str(path), fontNumber=face, lazy=True)
    return _fonts[key]


def dump(*args):
    run = subprocess.run([str(DUMP), *map(str, args)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return run.stdout.splitlines()


def dump_map(path, face, charmap):
    lines = dump("cmap", path, "--face", face, "--charmap", charmap)
    out = {}
    for line in lines:
        code, gid = line.split(" -> ")
        out[int(code[2:], 16)] = int(gid)
    return out


def test_dejavu_sans_facts():
    # The table facts come first; what the opened face reports follows.
    lines = dump("info", DEJAVU)
    assert "format TrueType" in lines[15:]
    assert lines[:15] == [
        "size 759720", "faces 1", "tables 20", "upem 2048", "flags 0x1F", "glyphs 6253",
        "charmap (0,3) f4", "charmap (0,4) f12", "charmap (1,0) f6", "charmap (3,1) f4", "charmap (3,10) f12",
        "default 4", "family DejaVu Sans", "subfamily Book", "postscript DejaVuSans",
    ]
    assert "U+0041 -> 36" in dump("cmap", DEJAVU)


@pytest.mark.parametrize("path,face", FACES, ids=FACE_IDS)
def test_every_code_point_of_every_charmap(path, face):
    font = oracle(path, face)
    kept = [t for t in font["cmap"].tables if t.format in (4, 6, 12, 13, 14)]
    info = [line for line in dump("info", path, "--face", face) if line.startswith("charmap ")]
    assert info == [f"charmap ({t.platformID},{t.platEncID}) f{t.format}" for t in kept]
    for index, sub in enumerate(kept):
        if sub.format == 14:
            continue
        expected = {code: font.getGlyphID(name) for code, name in sub.cmap.items()}
        expected = {code: gid for code, gid in expected.items() if gid != 0}
        assert dump_map(path, face, index) == expected, f"charmap {index} format {sub.format}"


@pytest.mark.parametrize("path,face", FACES, ids=FACE_IDS)
def test_horizontal_metrics(path, face):
    font = oracle(path, face)
    hmtx = font["hmtx"].metrics
    expected = [f"{gid} {hmtx[name][0]} {hmtx[name][1]}" for gid, name in enumerate(font.getGlyphOrder())]
    assert dump("hmtx", path, "--face", face) == expected


OS2_FIELDS = [
    "version", "xAvgCharWidth", "usWeightClass", "usWidthClass", "fsType", "ySubscriptXSize",
    "ySubscriptYSize", "ySubscriptXOffset", "ySubscriptYOffset", "ySuperscriptXSize", "ySuperscriptYSize",
    "ySuperscriptXOffset", "ySuperscriptYOffset", "yStrikeoutSize", "yStrikeoutPosition", "sFamilyClass",
    "ulUnicodeRange1", "ulUnicodeRange2", "ulUnicodeRange3", "ulUnicodeRange4", "fsSelection",
    "usFirstCharIndex", "usLastCharIndex", "sTypoAscender", "sTypoDescender", "sTypoLineGap", "usWinAscent",
    "usWinDescent", "ulCodePageRange1", "ulCodePageRange2", "sxHeight", "sCapHeight", "usDefaultChar",
    "usBreakChar", "usMaxContext", "usLowerOpticalPointSize", "usUpperOpticalPointSize",
]
PANOSE = ["bFamilyType", "bSerifStyle", "bWeight", "bProportion", "bContrast", "bStrokeVariation",
          "bArmStyle", "bLetterForm", "bMidline", "bXHeight"]


@pytest.mark.parametrize("path,face", FACES, ids=FACE_IDS)
def test_os2_fields(path, face):
    table = oracle(path, face)["OS/2"]
    ours = dict(line.split(" ", 1) for line in dump("os2", path, "--face", face))
    compared = [f for f in OS2_FIELDS if hasattr(table, f)]
    assert len(compared) >= 30
    for field in compared:
        assert int(ours[field]) == getattr(table, field), field
    assert ours["panose"] == bytes(getattr(table.panose, f) for f in PANOSE).hex().upper()
    assert ours["achVendID"] == table.achVendID.encode("latin-1").hex().upper()


@pytest.mark.parametrize("path,face", FACES, ids=FACE_IDS)
def test_post_header_and_glyph_names(path, face):
    # A fresh reading: fontTools hands the post names over to the font's
    # glyph order once something asks for that.
    table = TTFont(str(path), fontNumber=face, lazy=True)["post"]
    lines = dump("post", path, "--face", face)
    head = dict(line.split(" ", 1) for line in lines[:4])
    assert int(head["version"], 16) == round(table.formatType * 65536)
    assert int(head["underlinePosition"]) == table.underlinePosition
    assert int(head["underlineThickness"]) == table.underlineThickness
    assert int(head["isFixedPitch"]) == table.isFixedPitch
    names = [line.split(" ", 1)[1] for line in lines[4:]]
    if table.formatType == 2.0:
        theirs = list(table.glyphOrder)
        assert len(names) == len(theirs)
        for index, (ours, their) in enumerate(zip(names, theirs)):
            if ours != their:
                # fontTools renames a repeated name ("uni00AD" -> "uni00AD.1"); the file holds the repeat.
                assert ours in names[:index] and their.startswith(ours) and their[len(ours)] in ".#", (index, ours)
    else:
        assert names == []


def printable(text):
    return "".join(c if 0x20 <= ord(c) <= 0x7F else "?" for c in text)


@pytest.mark.parametrize("path,face", FACES, ids=FACE_IDS)
def test_name_records(path, face):
    table = oracle(path, face)["name"]
    records = [line.split(" ") for line in dump("names", path, "--face", face) if line.startswith("record ")]
    expected = [r for r in table.names if len(r.string) > 0]
    assert [(int(r[1]), int(r[2]), int(r[3]), int(r[4])) for r in records] == [
        (r.nameID, r.platformID, r.platEncID, r.langID) for r in expected]
    for ours, theirs in zip(records, expected):
        raw = theirs.string if isinstance(theirs.string, bytes) else theirs.toBytes()
        assert ours[5] == raw.hex().upper()
        if theirs.platformID in (0, 3):
            text = raw.decode("utf-16-be", errors="replace").split("\0")[0]
            decoded = " ".join(ours[6:]) if len(ours) > 6 else ""
            # Our decoding is per 16-bit unit: each half of a surrogate pair is one "?".
            assert decoded == "".join(printable(c) if ord(c) < 0x10000 else "??" for c in text)


@pytest.mark.parametrize("path,face", [(DEJAVU, 0), (ZENHEI, 1)], ids=["DejaVuSans", "zenhei-1"])
def test_face_wide_lookup_asks_format_12_then_format_4(path, face):
    tables = oracle(path, face)["cmap"].tables
    order = [t for t in tables if t.format == 12] + [t for t in tables if t.format == 4]
    expected = {}
    for sub in order:
        for code, name in sub.cmap.items():
            if code not in expected and (sub.format == 12 or code < 0x10000):
                expected[code] = oracle(path, face).getGlyphID(name)
    expected = {code: gid for code, gid in expected.items() if gid != 0}
    got = {}
    for line in dump("cmap", path, "--face", face, "--char-index"):
        code, gid = line.split(" -> ")
        got[int(code[2:], 16)] = int(gid)
    assert got == expected


def test_collection_faces_and_errors(tmp_path):
    assert dump("info", ZENHEI, "--face", 2)[:3] == ["size 16791251", "faces 3", "tables 21"]
    cases = [
        (["info", ZENHEI, "--face", 3], "Invalid TrueType font: face index 3 out of range for 3 face(s)"),
        (["info", DEJAVU, "--face", 1], "Invalid TrueType font: face index 1 out of range for 1 face(s)"),
    ]
    apple = tmp_path / "apple.ttf"
    apple.write_bytes(b"true" + bytes(12))
    cases.append((["info", apple], "Invalid TrueType font: unknown sfVersion: 0x74727565"))
    empty = tmp_path / "empty.ttf"
    empty.write_bytes(b"\x00\x01\x00\x00" + bytes(8))
    cases.append((["names", empty], "SFNT stream has no table records"))
    for args, message in cases:
        run = subprocess.run([str(DUMP), *map(str, args)], capture_output=True, text=True)
        assert run.returncode == 1, args
        assert run.stderr.strip() == message
        assert run.stdout == ""
    bad = subprocess.run([str(DUMP), "frobnicate", DEJAVU], capture_output=True, text=True)
    assert bad.returncode == 2
