"""Type 1, CID-keyed Type 1 and Type 42 fonts opened by the font engine.

NimbusSans-Regular.pfb (the X11 Type 1 copy of fonts-urw-base35) is read by
fontTools as a black box: the engine must report its names and, for every
glyph whose charstring calls no subroutine and no OtherSubr, exactly the
points fontTools decodes; the glyphs that call one fail with the engine's
error naming the operator. Its glyphs load through the glyph loader scaled
as fontTools' points scaled by hand: plainly with MulFix, or grid-fitted
with the coarse Type 1 scale. The other fonts are written here: a Type 42
wrapper of DejaVuSans, whose glyphs must equal the TrueType face's, a CID
font in its hexadecimal form, and a multiple-master PFB enciphered with the
published Type 1 cipher written out below."""

import os
import pathlib
import subprocess

import pytest
from fontTools.pens.recordingPen import RecordingPen
from fontTools.t1Lib import T1Font
from fontTools.ttLib import TTFont

from glyph_load_text import mul_fix, nominal_scale, parse_loads, type1_glyph_order

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("VELLUM_BUILD_DIR", ROOT / "build"))
DUMP = BUILD / "tools" / "lettrine_dump" / "lettrine_dump"
NIMBUS_PFB = pathlib.Path("/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb")
NIMBUS_T1 = pathlib.Path("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1")
DEJAVU = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")


def run(*args):
    return subprocess.run([str(DUMP), *map(str, args)], capture_output=True, text=True)


def info(path, *args):
    r = run("info", path, *args)
    assert r.returncode == 0, r.stderr
    out = {}
    for line in r.stdout.splitlines():
        key, _, value = line.partition(" ")
        out.setdefault(key, []).append(value)
    return out


def outlines(path):
    """gid -> {"name", "error" or "contours" (lists of (x, y, tag)), "advance", "text"}."""
    r = run("outline", path, "all")
    assert r.returncode == 0, r.stderr
    glyphs, g = {}, None
    for line in r.stdout.splitlines():
        words = line.split()
        if words[0] == "glyph":
            g = glyphs[int(words[1])] = {"points": [], "ends": [], "lines": [line]}
            if words[2] == "error":
                g["error"] = line.split(" error ", 1)[1]
            else:
                g["advance"] = words[-1]
            continue
        g["lines"].append(line)
        if words[0] == "name":
            g["name"] = words[1]
        elif words[0] == "ends":
            g["ends"] = [int(v) for v in words[1:]]
        elif words[0] == "pt":
            g["points"].append(tuple(int(v) for v in words[1:4]))
    for g in glyphs.values():
        start, g["contours"] = 0, []
        for end in g["ends"]:
            g["contours"].append(g["points"][start:end + 1])
            start = end + 1
    return glyphs


def recorded_contours(charstring):
    """fontTools' decoding as contours of (x, y, tag): 1 on-curve, 2 cubic control."""
    pen = RecordingPen()
    charstring.draw(pen)
    contours, current = [], None
    for op, args in pen.value:
        if op == "moveTo":
            current = [(*args[0], 1)]
        elif op == "lineTo":
            current.append((*args[0], 1))
        elif op == "curveTo":
            current += [(*args[0], 2), (*args[1], 2), (*args[2], 1)]
        else:
            assert op in ("closePath", "endPath"), op
            contours.append(current)
            current = None
    assert current is None
    return contours


@pytest.fixture(scope="module")
def nimbus():
    if not NIMBUS_PFB.exists():
        pytest.skip("fonts-urw-base35 is not installed")
    font = T1Font(str(NIMBUS_PFB))
    font.parse()
    return font


def test_nimbus_pfb_opens_with_its_dictionary(nimbus):
    got = info(NIMBUS_PFB)
    font_info = nimbus.font["FontInfo"]
    assert got["format"] == ["Type 1"]
    assert got["upem"] == ["1000"]
    assert got["glyphs"] == [str(len(nimbus.font["CharStrings"]))]
    assert got["charmap"] == ["(3,1) f0", "(7,0) f0"]
    assert got["encoding"] == ["standard"]
    assert got["fontname"] == [nimbus.font["FontName"]]
    assert got["postscript_name"] == [nimbus.font["FontName"]]
    assert got["family"] == [font_info["FamilyName"]]
    assert got["style"] == got["weight"] == [font_info["Weight"]]
    # The notice holds balanced parentheses of its own.
    assert got["notice"] == [font_info["Notice"]]
    assert got["underline_position"] == [str(font_info["UnderlinePosition"])]
    assert got["face_flags"] == ["0xA11"]
    assert got["bbox"] == [" ".join(str(v) for v in nimbus.font["FontBBox"])]
    private = nimbus.font["Private"]
    assert got["private"][1] == "BlueValues " + " ".join(str(v) for v in private["BlueValues"])
    assert "StdVW " + str(private["StdVW"][0]) in got["private"]


def test_nimbus_glyphs_equal_the_oracle_decoding(nimbus):
    charstrings = nimbus.font["CharStrings"]
    ours = outlines(NIMBUS_PFB)
    assert len(ours) == len(charstrings)
    by_name = {g["name"]: g for g in ours.values()}
    compared = 0
    for name in charstrings.keys():
        charstring = charstrings[name]
        charstring.decompile()
        operators = {t for t in charstring.program if isinstance(t, str)}
        g = by_name[name]
        if operators & {"callsubr", "callothersubr"}:
            # Every such glyph of this font reaches a subroutine call.
            assert g.get("error") == "Invalid glyph outline: Type 1 charstring op callsubr unsupported", name
            continue
        assert "error" not in g, (name, g["error"])
        assert g["contours"] == recorded_contours(charstring), name
        assert g["advance"] == str(charstring.width), name
        compared += 1
    assert compared > 600


def grid_scaled(v, factor):
    """The grid-fitted Type 1 scale: v as the integer part of a 32-bit 16.16
    value (its low 16 bits), times scale / 64 rounded, floored to 26.6."""
    fixed = ((v << 16) + 2**31) % 2**32 - 2**31
    return mul_fix(fixed, factor) >> 10


def loaded(path, size, load):
    r = run("load", path, "all", "--size", size, "--load", load)
    assert r.returncode == 0, r.stderr
    return parse_loads(r.stdout, tags=True)


@pytest.mark.parametrize("size", [9, 16, 24, 48])
def test_nimbus_loads_scale_the_oracle_points(nimbus, size):
    """Unhinted loads scale fontTools' points with MulFix; grid-fitted ones
    (the default mode) with the coarse scale, the advance rounded."""
    charstrings = nimbus.font["CharStrings"]
    scale = nominal_scale(size, 1000)
    factor = (scale + 32) // 64
    unhinted = loaded(NIMBUS_PFB, size, "none")
    grid = loaded(NIMBUS_PFB, size, "default")
    compared = 0
    for gid, name in enumerate(type1_glyph_order(charstrings)):
        charstring = charstrings[name]
        charstring.decompile()
        if {t for t in charstring.program if isinstance(t, str)} & {"callsubr", "callothersubr"}:
            assert "callsubr unsupported" in unhinted[gid]["error"], name
            assert grid[gid] == unhinted[gid], name
            continue
        points = [p for contour in recorded_contours(charstring) for p in contour]
        assert unhinted[gid]["points"] == [(mul_fix(x, scale), mul_fix(y, scale), t) for x, y, t in points], name
        assert unhinted[gid]["advance"] == mul_fix(charstring.width, scale), name
        assert grid[gid]["points"] == [(grid_scaled(x, factor), grid_scaled(y, factor), t) for x, y, t in points], name
        assert grid[gid]["advance"] == (grid_scaled(charstring.width, factor) + 32) & ~63, name
        compared += 1
    assert compared > 600


def test_clear_text_with_raw_eexec_data_is_refused():
    if not NIMBUS_T1.exists():
        pytest.skip("fonts-urw-base35 is not installed")
    r = run("info", NIMBUS_T1)
    assert (r.returncode, r.stderr.strip()) == (1, "Invalid TrueType font: Type 1 eexec private dictionary is missing")


def type42_wrapper(ttf_bytes, chunk):
    strings = []
    for at in range(0, len(ttf_bytes), chunk):
        piece = ttf_bytes[at:at + chunk].hex().upper()
        strings.append("<" + "\n".join(piece[i:i + 72] for i in range(0, len(piece), 72)) + ">")
    return ("%!PS-TrueTypeFont-1.0-2.37\n"
            "11 dict begin\n/FontName /DejaVuSans-Wrapped def\n/FontType 42 def\n"
            "/FontMatrix [1 0 0 1 0 0] def\n/FontBBox [-2090 -948 3673 2524] def\n/PaintType 0 def\n"
            "/FontInfo 6 dict dup begin\n/FamilyName (Wrapped Sans) def\n/Weight (Book) def\n"
            "/ItalicAngle -11 def\n/UnderlinePosition -130 def\n/UnderlineThickness 90 def\nend readonly def\n"
            "/Encoding StandardEncoding def\n/CharStrings 1 dict dup begin /.notdef 0 def end readonly def\n"
            "/sfnts [\n" + "\n".join(strings) + "\n] def\nFontName currentdict end definefont pop\n").encode()


def test_type42_wrapper_of_dejavu_sans(tmp_path):
    ttf = DEJAVU.read_bytes()
    wrapper = tmp_path / "DejaVuSans.t42"
    wrapper.write_bytes(type42_wrapper(ttf, 32000))
    got = info(wrapper)
    assert got["format"] == ["Type 42"]
    assert got["family"] == ["Wrapped Sans"]
    assert got["style"] == ["Book"]
    assert got["fontname"] == ["DejaVuSans-Wrapped"]
    assert got["italic_angle"] == ["-11"]
    assert got["underline_position"] == ["-130"]
    # The glyph count, PostScript name and charmaps are the TrueType face's.
    tt = TTFont(str(DEJAVU))
    assert got["glyphs"] == [str(tt["maxp"].numGlyphs)]
    assert got["postscript_name"] == [tt["name"].getDebugName(6)]
    assert got["charmap"] == [f"({t.platformID},{t.platEncID}) f{t.format}" for t in tt["cmap"].tables
                              if t.format in (4, 6, 12, 13, 14)]
    assert got["face_flags"] == ["0xA11"]
    # Every glyph loads exactly as the TrueType face's.
    wrapped = run("outline", wrapper, "all")
    direct = run("outline", DEJAVU, "all")
    assert wrapped.returncode == direct.returncode == 0
    assert wrapped.stdout == direct.stdout
    assert wrapped.stdout.count("\nglyph ") + 1 == tt["maxp"].numGlyphs
    # The table commands read the carried SFNT data.
    for command in ("cmap", "hmtx", "names"):
        assert run(command, wrapper).stdout == run(command, DEJAVU).stdout, command


def cid_font(count, data):
    return ("%!PS-Adobe-3.0 Resource-CIDFont\n%%DocumentNeededResources: ProcSet (CIDInit)\n"
            "/CIDInit /ProcSet findresource begin\n20 dict begin\n/CIDFontName /Test-Identity def\n"
            "/CIDFontType 0 def\n/CIDSystemInfo 3 dict dup begin\n/Registry (Adobe) def\n"
            "/Ordering (Identity) def\n/Supplement 0 def\nend def\n/FontBBox [-100 -200 1100 900] def\n"
            "/FDArray 1 array dup 0 14 dict begin /FontName /Test-Identity-Regular def end put\n"
            f"/CIDMapOffset 0 def\n/FDBytes 1 def\n/GDBytes 2 def\n/CIDCount {count} def\n"
            f"%%BeginData: {len(data)} Hex Bytes\n(Hex) {len(data) // 2} StartData {data}>\n%%EndData\n").encode()


def test_cid_keyed_font_opens_with_cidcount_empty_glyphs(tmp_path):
    path = tmp_path / "identity.cid"
    path.write_bytes(cid_font(4, "00" * 12))
    got = info(path)
    assert got["format"] == ["CID Type 1"]
    assert got["glyphs"] == ["4"]
    assert got["cid"] == ["Adobe Identity 0 4"]
    assert got["face_flags"] == ["0x1811"]
    assert "charmap" not in got
    glyphs = outlines(path)
    assert sorted(glyphs) == [0, 1, 2, 3]
    assert all(g["lines"][0].split()[2] == "empty" for g in glyphs.values())
    # One map entry short.
    path.write_bytes(cid_font(4, "00" * 11))
    r = run("info", path)
    assert r.stderr.strip() == "Invalid TrueType font: CID Type 1 CIDMap is truncated"


def encrypt(plain, key):
    """The published Type 1 cipher: c = p ^ (r >> 8), r = (c + r) * 52845 + 22719."""
    out, r = bytearray(), key
    for p in plain:
        c = p ^ (r >> 8)
        out.append(c)
        r = ((c + r) * 52845 + 22719) & 0xFFFF
    return bytes(out)


def segment(kind, body):
    return bytes([0x80, kind]) + len(body).to_bytes(4, "little") + body


def pfb(clear, glyphs):
    """glyphs: name -> plain charstring bytes (4 leading bytes added here)."""
    private = b"dup /Private 5 dict dup begin\n/lenIV 4 def\nend\n2 index /CharStrings %d dict dup begin\n" % len(glyphs)
    for name, plain in glyphs.items():
        cipher = encrypt(b"\0\0\0\0" + plain, 4330)
        private += b"/%s %d RD " % (name.encode(), len(cipher)) + cipher + b" ND\n"
    private += b"end\nend\nreadonly put\nput\nmark currentfile closefile\n"
    return (segment(1, clear.encode()) + segment(2, encrypt(b"seed" + private, 55665)) +
            segment(1, b"0" * 64 + b"\ncleartomark\n") + b"\x80\x03")


def number(v):
    if -107 <= v <= 107:
        return bytes([v + 139])
    if 108 <= v <= 1131:
        return bytes([247 + (v - 108) // 256, (v - 108) % 256])
    if -1131 <= v <= -108:
        return bytes([251 + (-v - 108) // 256, (-v - 108) % 256])
    return b"\xff" + (v & 0xFFFFFFFF).to_bytes(4, "big")


def test_multiple_master_pfb_blends_at_design_coordinates(tmp_path):
    clear = ("%!PS-AdobeFont-1.0: Test-MM 001.000\n/FontName /Test-MM def\n/FontBBox {0 -200 1000 800} def\n"
             "/BlendAxisTypes [/Weight /Width] def\n/BlendDesignPositions [[0 0] [1 0] [0 1] [1 1]] def\n"
             "/BlendDesignMap [[[100 0] [900 1]] [[300 0] [700 1]]] def\n"
             "/WeightVector [0.25 0.25 0.25 0.25] def\n/Encoding StandardEncoding def\ncurrentfile eexec\n")
    box = number(0) + number(500) + b"\x0d" + number(50) + number(0) + b"\x15" + number(400) + b"\x06"
    path = tmp_path / "mm.pfb"
    path.write_bytes(pfb(clear, {".notdef": box + b"\x0e"}))
    got = info(path)
    assert got["face_flags"] == ["0xB11"]
    assert got["mm_axis"] == ["Weight 100 900", "Width 300 700"]
    assert got["mm_weights"] == ["16384 16384 16384 16384"]
    moved = info(path, "--move", "500,400")
    # Weight halfway, width a quarter: (1-.5)(1-.25), .5(1-.25), (1-.5).25, .5 .25.
    assert moved["mm_weights"] == ["24576 24576 8192 8192"]
    assert moved["face_flags"] == ["0x8B11"]  # VARIATION
    r = run("outline", path, "0")
    assert r.returncode == 0, r.stderr
    assert [l for l in r.stdout.splitlines() if l.startswith("pt")] == ["pt 50 0 1", "pt 450 0 1"]
