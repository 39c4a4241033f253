"""The font handle layer against what the font files say.

`lettrine_dump record` opens a face through the handle layer as the text
layer does (`LT_Open_Memory_Face`), prints its face record, and runs the
charmap, size, character and kerning operations. fontTools reads the
same SFNT fonts as a black box (the table directory, the raw table bytes,
the cmap subtables, the kern pairs, the CFF Top DICT and the strike
records); the PCF files of xfonts-base are read with `struct` by the
bitmap-font tests' reader. Expected values are derived here from the
table rules, not from the engine."""

import gzip
import pathlib
import struct

import pytest
from fontTools.ttLib import TTCollection, TTFont

from test_bitmap_fonts_oracle import ALL_PCF, Pcf, dump, facts
from test_font_faces_oracle import FACES, FONT_FILES

DEJAVU = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")


def open_font(path, index):
    if path.suffix.lower() == ".ttc":
        return TTCollection(str(path)).fonts[index]
    return TTFont(str(path))


def record(path, *args):
    return facts(dump("record", path, *args))


def numbers(line):
    return [int(v) for v in line.split()]


def tag(text):
    return int.from_bytes(text.encode("latin-1"), "big")


# Encoding tags by (platform, encoding), transcribed from the table rule.
WINDOWS_TAGS = ["symb", "unic", "sjis", "gb  ", "big5", "wans", "joha"]
ADOBE_TAGS = ["ADOB", "ADBE", "ADBC", "lat1"]


def expected_tag(platform, encoding, bdf_or_pcf=False):
    if platform == 0:
        return "-" if bdf_or_pcf else "'unic'"
    if platform == 1:
        return "'armn'" if encoding == 0 else "-"
    if platform == 2:
        return "'unic'"
    if platform == 3:
        if encoding < len(WINDOWS_TAGS):
            return f"'{WINDOWS_TAGS[encoding]}'"
        return "'unic'" if encoding == 10 else "-"
    if platform == 7 and encoding < len(ADOBE_TAGS):
        return f"'{ADOBE_TAGS[encoding]}'"
    return "-"


def kern_value(font, left, right):
    """The first horizontal format 0 pair in file order, or 0."""
    for sub in font["kern"].kernTables:
        pairs = getattr(sub, "kernTable", {})
        if (left, right) in pairs:
            return pairs[(left, right)]
    return 0


def scaled_kerning(units, size_26_6, upem):
    """A nominal size's 16.16 scale applied to a kern value, then the
    ppem rule below 25 pixels."""
    x_scale = (size_26_6 * 65536 + upem // 2) // upem
    ppem = (size_26_6 + 32) >> 6
    p = units * x_scale
    v = (p + (-1 if p < 0 else 0) + 0x8000) >> 16
    if ppem < 25:
        v = (1 if v > 0 else -1 if v < 0 else 0) * ((abs(v) * ppem + 12) // 25)
    return v


@pytest.mark.skipif(not DEJAVU.exists(), reason="DejaVuSans is not installed")
def test_dejavu_sans_at_825():
    got = record(DEJAVU, "--select", "unic", "--char-size", 825, "--chars", "41,56")
    assert got["select"] == ["'unic' 0 4"]
    assert got["char_size"] == ["825 0"]
    x_ppem, y_ppem, x_scale = numbers(got["size_metrics"][0])[:3]
    assert (x_ppem, y_ppem, x_scale) == (13, 13, (825 * 65536 + 1024) // 2048)
    assert got["glyph"] == ["65 36", "86 57"]
    font = TTFont(str(DEJAVU))
    units = font["kern"].kernTables[0][("A", "V")]
    assert units == -131
    assert f"65 86 {scaled_kerning(units, 825, 2048)}" in got["kern"]
    assert scaled_kerning(units, 825, 2048) == -28


KERN_FONTS = [p for p in FONT_FILES if p.suffix.lower() == ".ttf" and ("DejaVu" in p.name or "Liberation" in p.name)]
KERN_TEXT = "AVTWYLPFo.,yrwa'"


@pytest.mark.parametrize("path", KERN_FONTS, ids=lambda p: p.name)
def test_pair_kerning_equals_the_kern_table_scaled(path):
    font = TTFont(str(path))
    if "kern" not in font:
        pytest.skip("no kern table")
    cmap = font.getBestCmap()
    upem = font["head"].unitsPerEm
    chars = [c for c in KERN_TEXT if ord(c) in cmap]
    codes = ",".join(f"{ord(c):X}" for c in chars)
    for size in (825, 1600, 3200):  # 13, 25 and 50 ppem
        got = record(path, "--select", "unic", "--char-size", size, "--chars", codes)
        kerns = {tuple(numbers(v)[:2]): numbers(v)[2] for v in got["kern"]}
        nonzero = 0
        for a in chars:
            for b in chars:
                units = kern_value(font, cmap[ord(a)], cmap[ord(b)])
                nonzero += units != 0
                assert kerns[(ord(a), ord(b))] == scaled_kerning(units, size, upem), (a, b, size)
        assert nonzero > 0


def raw(font, table_tag):
    return font.reader[table_tag] if table_tag in font.reader else None


def expected_head(data):
    v = struct.unpack_from(">iiiiHHIIIIhhhhHHhhh", data)
    return list(v)


def expected_maxp(data):
    version, glyphs = struct.unpack_from(">iH", data)
    if version >> 16 == 0:
        return [version, glyphs] + [0] * 13
    padded = data[:32] + bytes(max(0, 32 - len(data)))
    fields = list(struct.unpack_from(">iH13H", padded))
    fields[9] = max(fields[9], 64)  # maxFunctionDefs
    return fields


def expected_metrics_header(data):
    v = struct.unpack_from(">ihhhHhhhhhh8xhH", data)
    return list(v)


def expected_strikes(font, location):
    os2 = font["OS/2"] if "OS/2" in font else None
    upem = font["head"].unitsPerEm
    avg, em = (os2.xAvgCharWidth, upem) if os2 is not None and os2.version != 0xFFFF and upem else (1, 1)
    out = []
    for strike in font[location].strikes:
        s = strike.bitmapSizeTable
        if s.ppemX == 0 or s.ppemY == 0:
            continue
        asc, desc = s.hori.ascender, s.hori.descender
        if desc > 0 and s.hori.minAfterBL < 0:
            desc = -desc
        if asc == 0 and desc == 0:
            asc, desc = s.vert.ascender, s.vert.descender
            if asc == 0 and desc == 0:
                asc = s.ppemY
        height = asc - desc or s.ppemY
        n = avg * s.ppemX + em // 2
        width = n // em if n >= 0 else -(-n // em)  # truncating toward zero
        out.append(f"{height} {width} {s.ppemY * 64} {s.ppemX * 64} {s.ppemY * 64}")
    return out


@pytest.mark.parametrize("path,face", FACES, ids=lambda v: v.name if isinstance(v, pathlib.Path) else str(v))
def test_face_record_matches_the_font_tables(path, face):
    font = open_font(path, face)
    got = record(path, "--face", face)
    assert got["num_glyphs"] == [str(font["maxp"].numGlyphs)]
    cvt = font.reader.tables.get("cvt ")
    assert got["stream_pos"] == [str(cvt.offset if cvt is not None else 0)]
    assert numbers(got["style_map"][0])[0] == font["maxp"].numGlyphs

    assert numbers(got["head"][0]) == expected_head(raw(font, "head"))
    assert numbers(got["maxp"][0]) == expected_maxp(raw(font, "maxp"))
    assert numbers(got["hhea"][0]) == expected_metrics_header(raw(font, "hhea"))
    if "vhea" in font.reader:
        assert numbers(got["vhea"][0]) == expected_metrics_header(raw(font, "vhea"))
    else:
        assert "vhea" not in got
    post = raw(font, "post")
    assert numbers(got["post"][0]) == list(struct.unpack_from(">iihhIIIII", post))
    if "PCLT" in font.reader:
        pclt = raw(font, "PCLT")
        v = list(struct.unpack_from(">iIHHHHHH16s8s6sbbB", pclt))
        assert numbers(got["pclt"][0]) == v[:8] + v[11:]
        assert got["pclt_strings"] == [" ".join(b.hex().upper() for b in v[8:11])]
    else:
        assert "pclt" not in got
    if "OS/2" in font:
        o = font["OS/2"]
        assert numbers(got["os2"][0]) == [o.version, o.xAvgCharWidth, o.usWeightClass, o.fsType, o.fsSelection,
                                          o.sTypoAscender, o.sTypoDescender, o.sTypoLineGap, o.usWinAscent,
                                          o.usWinDescent, o.ulUnicodeRange1, getattr(o, "ulCodePageRange1", 0)]

    kept = [t for t in font["cmap"].tables if t.format in (4, 6, 12, 13, 14)]
    expected_charmaps = [
        f"{expected_tag(t.platformID, t.platEncID)} {t.platformID} {t.platEncID} {t.format} "
        f"{0xFFFFFFFF if t.format == 14 else t.language}" for t in kept]
    assert got.get("charmap", []) == expected_charmaps

    if "CFF " in font:
        top = font["CFF "].cff.topDictIndex[0]
        for key, attr in (("ps_version", "version"), ("ps_notice", "Notice"), ("ps_full_name", "FullName"),
                          ("ps_family_name", "FamilyName"), ("ps_weight", "Weight")):
            assert got[key] == [getattr(top, attr, None) or "-"], key
    else:
        assert "ps_version" not in got

    location = next((t for t in ("CBLC", "EBLC", "bloc") if t in font.reader), None)
    if location and any(t in font.reader for t in ("CBDT", "EBDT", "bdat")):
        assert got.get("available_size", []) == expected_strikes(font, location)
    elif "sbix" not in font.reader:
        assert "available_size" not in got
    names = {n.nameID for n in font["name"].names}
    if 1 in names:
        assert got["family"] != ["-"]


def expected_pcf_size(pcf, h, descender):
    """The property rule of bitmap fonts; a PCF file has no SIZE line."""
    def number(name):
        return next((v for n, v in pcf.properties if n == name and not isinstance(v, str)), None)

    clamp = lambda v, lo, hi: max(lo, min(v, hi))
    y_max = min(h + descender, 32767)
    asc = number("FONT_ASCENT")
    dsc = number("FONT_DESCENT")
    ascent = clamp(asc if asc is not None else y_max, 0, 32767)
    descent = clamp(dsc if dsc is not None else -descender, 0, 32767)
    height = ascent + descent
    avg = number("AVERAGE_WIDTH")
    if avg is not None:
        width = 32767 if abs(avg) > 327665 else (abs(avg) + 5) // 10
    else:
        width = clamp((2 * height + 1) // 3, 0, 32767)
    points = number("POINT_SIZE")
    if points is not None:
        size = 32767 if abs(points) > 328898 else (abs(points) * 460800 + 36135) // 72270
    else:
        size = width * 64

    def resolution(name):
        v = number(name)
        return min(v, 32767) if v is not None and v >= 0 else 0

    x_res, y_res = resolution("RESOLUTION_X"), resolution("RESOLUTION_Y")
    pixels = number("PIXEL_SIZE")
    if pixels is not None:
        y_ppem = 0x1FFFC0 if abs(pixels) >= 32768 else abs(pixels) * 64
    else:
        y_ppem = (size * y_res + 36) // 72 if y_res else size
    x_ppem = (x_res * y_ppem + y_res // 2) // y_res if x_res and y_res else y_ppem
    return f"{min(height, 32767)} {width} {size} {x_ppem} {y_ppem}"


def test_pcf_faces_list_their_one_strike(tmp_path):
    if not ALL_PCF:
        pytest.skip("xfonts-base is not installed")
    for path in ALL_PCF:
        data = gzip.decompress(path.read_bytes())
        pcf_path = tmp_path / "font.pcf"
        pcf_path.write_bytes(data)
        pcf = Pcf(data)
        got = record(pcf_path, "--select", "unic")
        w, h, lsb, descender = pcf.pixel_size()
        assert got["available_size"] == [expected_pcf_size(pcf, h, descender)], path.name
        platform = 3 if pcf.unicode() else 0
        encoding = 1 if pcf.unicode() else 0
        assert got["charmap"] == [f"{expected_tag(platform, encoding, True)} {platform} {encoding} -1 0"], path.name
        # 'unic' takes any Unicode-platform charmap, tagged or not.
        assert got["select"] == ["'unic' 0 0"], path.name
        assert got["family"] == [pcf.family()], path.name
