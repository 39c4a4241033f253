"""Type 1, CID-keyed Type 1 and Type 42 fonts opened by the font engine.

The Type 1 fonts of fonts-urw-base35 (the X11 .pfb copies) are read by
fontTools as a black box: the engine must report NimbusSans' names and, for
every glyph of every one of these fonts, exactly the points fontTools
decodes. Their glyphs call subroutines only to replace hints, which draw
nothing, so each glyph is whole without running them. Glyphs built with seac
(fontTools composes the base and accent glyphs) or with flex are refused by
the engine and would be checked for the refusal instead; these fonts have
none. NimbusSans' glyphs load through the glyph loader scaled as fontTools'
points scaled by hand: plainly with MulFix, or grid-fitted with the coarse
Type 1 scale. The other fonts are written here: a Type 42 wrapper of
DejaVuSans, whose glyphs must equal the TrueType face's, a CID font in its
hexadecimal form, a multiple-master PFB enciphered with the published Type 1
cipher written out below, and a PFB of glyphs the engine draws or refuses,
read by fontTools too."""

import io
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
TYPE1_DIR = pathlib.Path("/usr/share/fonts/X11/Type1")
NIMBUS_PFB = TYPE1_DIR / "NimbusSans-Regular.pfb"
# The Type 1 fonts of fonts-urw-base35; the tests of the ones not installed are skipped.
URW_TYPE1 = ["C059-BdIta", "C059-Bold", "C059-Italic", "C059-Roman", "D050000L", "NimbusMonoPS-Bold",
             "NimbusMonoPS-BoldItalic", "NimbusMonoPS-Italic", "NimbusMonoPS-Regular", "NimbusRoman-Bold",
             "NimbusRoman-BoldItalic", "NimbusRoman-Italic", "NimbusRoman-Regular", "NimbusSans-Bold",
             "NimbusSans-BoldItalic", "NimbusSans-Italic", "NimbusSans-Regular", "NimbusSansNarrow-Bold",
             "NimbusSansNarrow-BoldOblique", "NimbusSansNarrow-Oblique", "NimbusSansNarrow-Regular", "P052-Bold",
             "P052-BoldItalic", "P052-Italic", "P052-Roman", "StandardSymbolsPS", "URWBookman-Demi",
             "URWBookman-DemiItalic", "URWBookman-Light", "URWBookman-LightItalic", "URWGothic-Book",
             "URWGothic-BookOblique", "URWGothic-Demi", "URWGothic-DemiOblique", "Z003-MediumItalic"]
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


def operators(charstring):
    charstring.decompile()
    return [t for t in charstring.program if isinstance(t, str)]


def uses_flex(charstring, subrs):
    """Whether fontTools' reading of the glyph reaches OtherSubr 0, 1 or 2:
    called inline, or through the subroutines of those numbers (the ones
    the font's Subrs 0 to 2 hold, which every such font writes)."""
    program = charstring.program
    for i, token in enumerate(program):
        if token == "callothersubr" and program[i - 1] in (0, 1, 2):
            return True
        if token == "callsubr" and program[i - 1] in (0, 1, 2) and len(subrs) > 2:
            return True
    return False


@pytest.mark.parametrize("name", URW_TYPE1)
def test_type1_glyphs_equal_the_oracle_decoding(name):
    """Every glyph of the font, its points and advance as fontTools reads them."""
    path = TYPE1_DIR / f"{name}.pfb"
    if not path.exists():
        pytest.skip(f"{path} is not installed (fonts-urw-base35)")
    font = T1Font(str(path))
    font.parse()
    charstrings = font.font["CharStrings"]
    subrs = font.font["Private"].get("Subrs", [])
    ours = outlines(path)
    assert len(ours) == len(charstrings)
    by_name = {g["name"]: g for g in ours.values()}
    compared, calling, excluded = 0, 0, []
    for glyph in charstrings.keys():
        charstring = charstrings[glyph]
        ops = operators(charstring)
        g = by_name[glyph]
        if "seac" in ops:
            excluded.append(glyph)  # fontTools composes the two glyphs; the engine refuses the glyph
            assert g.get("error") == "Invalid glyph outline: Type 1 charstring seac unsupported", glyph
            continue
        if uses_flex(charstring, subrs):
            excluded.append(glyph)
            assert g.get("error") == "Invalid glyph outline: Type 1 charstring flex unsupported", glyph
            continue
        assert "error" not in g, (glyph, g["error"])
        assert g["contours"] == recorded_contours(charstring), glyph
        assert g["advance"] == str(charstring.width), glyph
        compared += 1
        calling += "callsubr" in ops
    # These fonts build no glyph with seac or flex, and a tenth or more of
    # their glyphs replace hints through a subroutine.
    assert excluded == []
    assert compared == len(charstrings)
    assert calling * 10 > len(charstrings)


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
    for gid, name in enumerate(type1_glyph_order(charstrings)):
        charstring = charstrings[name]
        charstring.decompile()
        points = [p for contour in recorded_contours(charstring) for p in contour]
        assert "error" not in unhinted[gid] and "error" not in grid[gid], (name, unhinted[gid], grid[gid])
        assert unhinted[gid]["points"] == [(mul_fix(x, scale), mul_fix(y, scale), t) for x, y, t in points], name
        assert unhinted[gid]["advance"] == mul_fix(charstring.width, scale), name
        assert grid[gid]["points"] == [(grid_scaled(x, factor), grid_scaled(y, factor), t) for x, y, t in points], name
        assert grid[gid]["advance"] == (grid_scaled(charstring.width, factor) + 32) & ~63, name
    assert len(unhinted) == len(grid) == len(charstrings)


def test_a_type1_line_draws_through_imagefont(core):
    """A line of NimbusSans through ImageFont: every glyph of it calls the
    hint-replacement subroutine or none, and one refused glyph would fail
    the whole line. Drawn, it is its glyphs drawn one by one at their
    advances, each of them inked."""
    if not NIMBUS_PFB.exists():
        pytest.skip("fonts-urw-base35 is not installed")
    font = core.ImageFont.truetype(str(NIMBUS_PFB), 40)
    text = "Hamburgefonstiv 0123 AVA"
    line = core.ImageDraw(core.Image.new("L", (520, 60), 0))
    line.text((0, 0), text, 255, font=font)
    assert line.image.getbbox(False)[1:] == line.textbbox((0, 0), text, font=font)[1:] == (13, 491, 52)
    one_by_one = core.ImageDraw(core.Image.new("L", (520, 60), 0))
    for i, ch in enumerate(text):
        x = one_by_one.textlength(text[:i], font=font)
        one_by_one.text((x, 0), ch, 255, font=font)
        alone = core.ImageDraw(core.Image.new("L", (60, 60), 0))
        alone.text((0, 0), ch, 255, font=font)
        assert (alone.image.getbbox(False) is None) == (ch == " "), ch
    assert line.image.tobytes_unpacked() == one_by_one.image.tobytes_unpacked()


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


def pfb(clear, glyphs, subrs=()):
    """glyphs: name -> plain charstring bytes (4 leading bytes added here);
    subrs: the plain subroutines 0, 1, ... likewise. The private part is
    laid out as shipped fonts lay it out, so that a PostScript reading of it
    (fontTools') works too: the Private dictionary defines RD, ND and NP and
    stays open while the CharStrings are defined with them."""
    private = (b"dup /Private 8 dict dup begin\n/RD {string currentfile exch readstring pop} executeonly def\n"
               b"/ND {noaccess def} executeonly def\n/NP {noaccess put} executeonly def\n/lenIV 4 def\n")
    if subrs:
        private += b"/Subrs %d array\n" % len(subrs)
        for index, plain in enumerate(subrs):
            cipher = encrypt(b"\0\0\0\0" + plain, 4330)
            private += b"dup %d %d RD " % (index, len(cipher)) + cipher + b" NP\n"
        private += b"ND\n"
    private += b"2 index /CharStrings %d dict dup begin\n" % len(glyphs)
    for name, plain in glyphs.items():
        cipher = encrypt(b"\0\0\0\0" + plain, 4330)
        private += b"/%s %d RD " % (name.encode(), len(cipher)) + cipher + b" ND\n"
    private += (b"end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n"
                b"mark currentfile closefile\n")
    return (segment(1, clear.encode()) + segment(2, encrypt(b"seed" + private, 55665)) +
            segment(1, b"0" * 64 + b"\ncleartomark\n") + b"\x80\x03")


def test_clear_text_with_raw_eexec_data_is_refused(core, tmp_path):
    """Only the PFB form is read: the same font as PFA (its eexec part in
    hexadecimal) or as clear text followed by the raw eexec bytes, like the
    .t1 copies of fonts-urw-base35, is refused by the engine with its
    reason and by ImageFont.truetype with OSError "broken file"."""
    clear = ("%!PS-AdobeFont-1.0: Test-Forms 001.000\n/FontName /Test-Forms def\n/FontBBox {0 0 500 700} def\n"
             "currentfile eexec\n")
    written = pfb(clear, {".notdef": number(0) + number(500) + b"\x0d\x0e"})
    segments, at = [], 0
    while written[at + 1] != 3:
        size = int.from_bytes(written[at + 2:at + 6], "little")
        segments.append(written[at + 6:at + 6 + size])
        at += 6 + size
    text, eexec, trailer = segments
    hexadecimal = b"\n".join(eexec[i:i + 32].hex().encode() for i in range(0, len(eexec), 32))
    files = {"pfb": written, "pfa": text + hexadecimal + b"\n" + trailer, "raw": text + eexec + trailer}
    for form, data in files.items():
        (tmp_path / f"font.{form}").write_bytes(data)
    paths = [tmp_path / "font.pfa", tmp_path / "font.raw"] + ([NIMBUS_T1] if NIMBUS_T1.exists() else [])
    # The font itself opens, in the PFB form.
    assert info(tmp_path / "font.pfb")["format"] == ["Type 1"]
    assert core.ImageFont.truetype(str(tmp_path / "font.pfb"), 20).get_name()[0] == "Test-Forms"
    for path in paths:
        r = run("info", path)
        assert (r.returncode, r.stderr.strip()) == (
            1, "Invalid TrueType font: Type 1 eexec private dictionary is missing"), path
        with pytest.raises(OSError, match="^broken file$"):
            core.ImageFont.truetype(str(path), 20)
        with pytest.raises(OSError, match="^broken file$"):
            core.ImageFont.truetype(io.BytesIO(path.read_bytes()), 20)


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


def test_a_refused_glyph_fails_the_whole_string(core, tmp_path):
    """Glyphs that call subroutines of hints only draw, point for point as
    fontTools reads them; one whose subroutine draws, that uses flex or that
    is built with seac is refused: lettrine_dump prints the engine's reason,
    and every string holding it raises OSError "invalid outline" when drawn
    or measured. The CharStrings list .notdef third, so the face swaps it
    with the first entry."""
    clear = ("%!PS-AdobeFont-1.0: Test-Subrs 001.000\n10 dict begin\n/FontName /Test-Subrs def\n/FontType 1 def\n"
             "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontBBox {0 0 600 700} def\n"
             "/Encoding StandardEncoding def\ncurrentdict end\ncurrentfile eexec\n")

    def ops(*codes):
        return b"".join(number(c) if isinstance(c, int) else c for c in codes)

    hsbw, rmoveto, hlineto, vlineto, rrcurveto = b"\x0d", b"\x15", b"\x06", b"\x07", b"\x08"
    closepath, callsubr, ret, endchar = b"\x09", b"\x0a", b"\x0b", b"\x0e"
    hstem, callothersubr, pop, seac = b"\x01", b"\x0c\x10", b"\x0c\x11", b"\x0c\x06"

    def box(*call, width=500):
        return ops(0, width + 100, hsbw, 50, 0, rmoveto, width, hlineto, *call, 700, vlineto, -width, hlineto,
                   closepath, endchar)

    subrs = [ops(3, 0, callothersubr, pop, pop, b"\x0c\x21", ret), ops(0, 1, callothersubr, ret),
             ops(0, 2, callothersubr, ret), ops(ret), ops(3, 1, 3, callothersubr, pop, callsubr, ret),
             ops(100, hlineto, ret)]
    # name: (charstring, the character that reaches it, the engine's refusal or None for a glyph that draws)
    glyphs = {
        "A": (box(), "A", None),
        "H": (box(4, callsubr, 0, 70, hstem), "H", None),  # replaces its hints through OtherSubr 3
        ".notdef": (box(width=300), None, None),
        "D": (box(5, callsubr), "D", "Type 1 charstring subroutine draws"),
        "F": (box(1, callsubr), "F", "Type 1 charstring flex unsupported"),
        "acute": (ops(0, 300, hsbw, 100, 750, rmoveto, 100, 0, 50, 80, 0, 30, rrcurveto, -150, hlineto, closepath,
                      endchar), None, None),
        # Aacute: the acute (standard code 194) moved by (100, 150) over the A (65).
        "uni00C1": (ops(0, 600, hsbw, 50, 100, 150, 65, 194, seac, endchar), "\u00c1",
                    "Type 1 charstring seac unsupported"),
    }
    path = tmp_path / "subrs.pfb"
    path.write_bytes(pfb(clear, {name: glyph[0] for name, glyph in glyphs.items()}, subrs))
    oracle = T1Font(str(path))
    oracle.parse()
    charstrings = oracle.font["CharStrings"]
    assert list(charstrings.keys()) == list(glyphs)
    # fontTools builds the seac glyph of two glyphs the font has: refused, it is not one that draws nothing.
    pen = RecordingPen()
    charstrings["uni00C1"].draw(pen)
    assert [(op, args[0]) for op, args in pen.value] == [("addComponent", "A"), ("addComponent", "acute")]

    ours = outlines(path)
    # A glyph's index is its CharStrings position, but for .notdef and the
    # glyph listed first, which change places.
    assert [ours[gid]["name"] for gid in sorted(ours)] == [".notdef", "H", "A", "D", "F", "acute", "uni00C1"]
    by_name = {g["name"]: g for g in ours.values()}
    for name, (_, _, refusal) in glyphs.items():
        g = by_name[name]
        if refusal:
            assert g.get("error") == "Invalid glyph outline: " + refusal, name
            continue
        assert "error" not in g, (name, g["error"])
        assert g["contours"] == recorded_contours(charstrings[name]), name
        assert g["advance"] == str(charstrings[name].width), name

    font = core.ImageFont.truetype(io.BytesIO(path.read_bytes()), 20)
    d = core.ImageDraw(core.Image.new("L", (100, 30), 0))
    d.text((0, 0), "AH", 255, font=font)
    assert d.image.getbbox(False) == (1, 0, 23, 14)  # two 500 x 700 boxes at 20 px
    refused = [char for _, char, refusal in glyphs.values() if refusal]
    for text in [t for char in refused for t in (char, "AH" + char, char + "A")]:
        for call in (lambda: d.text((0, 0), text, 255, font=font), lambda: font.getbbox_with_options(text),
                     lambda: d.textlength(text, font=font)):
            with pytest.raises(OSError, match="^invalid outline$"):
                call()
