"""Bitmap fonts: the PCF files of xfonts-base open with the family, pixel
size, Unicode decision and character map that their own property and
encoding tables state, and a BDF of the same face opens with equal values.

The PCF files are gunzipped with Python's gzip and read here with `struct`
(the table directory, the properties, the first metric, the accelerators and
the encodings); `lettrine_dump info` and `cmap` open them as the engine opens
any font file."""

import gzip
import os
import pathlib
import struct
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("VELLUM_BUILD_DIR", ROOT / "build"))
DUMP = BUILD / "tools" / "lettrine_dump" / "lettrine_dump"
MISC = pathlib.Path("/usr/share/fonts/X11/misc")

ALL_PCF = sorted(MISC.glob("*.pcf.gz"))
# 6x13 and a spread of the others (sizes, charsets, byte orders).
SAMPLE = sorted({MISC / "6x13.pcf.gz", *ALL_PCF[::40]} & set(ALL_PCF))


def run(*args):
    return subprocess.run([str(DUMP), *map(str, args)], capture_output=True)


def dump(*args):
    r = run(*args)
    assert r.returncode == 0, r.stderr.decode()
    return r.stdout.decode()


def facts(text):
    out = {}
    for line in text.splitlines():
        key, _, value = line.partition(" ")
        out.setdefault(key, []).append(value)
    return out


class Pcf:
    """What a PCF file states about itself."""

    def __init__(self, data):
        count = struct.unpack_from("<I", data, 4)[0]
        self.tables = {}
        for i in range(count):
            kind, fmt, size, offset = struct.unpack_from("<IIII", data, 8 + 16 * i)
            self.tables.setdefault(kind, (fmt, offset))
        self.data = data
        self.properties = self._properties()
        self.glyphs, self.first_metric = self._metrics()
        self.font_ascent, self.font_descent = self._accelerators()
        self.codes = self._encodings()

    def _table(self, kind):
        fmt, offset = self.tables[kind]
        order = ">" if fmt & 4 else "<"
        return order, offset

    def _properties(self):
        order, at = self._table(1)
        (n,) = struct.unpack_from(order + "I", self.data, at + 4)
        strings = at + 8 + 9 * n + (-n % 4) + 4

        def text(offset):
            end = self.data.index(b"\0", strings + offset)
            return self.data[strings + offset:end].decode()

        props = []
        for j in range(n):
            name, is_string, value = struct.unpack_from(order + "iBi", self.data, at + 8 + 9 * j)
            props.append((text(name), text(value) if is_string else value))
        return props

    def _metrics(self):
        order, at = self._table(4)
        (fmt,) = struct.unpack_from("<I", self.data, at)
        if fmt & 0x100:
            (n,) = struct.unpack_from(order + "H", self.data, at + 4)
            first = [b - 0x80 for b in self.data[at + 6:at + 11]]
        else:
            (n,) = struct.unpack_from(order + "I", self.data, at + 4)
            first = list(struct.unpack_from(order + "5h", self.data, at + 8))
        return min(n, 0xFFFE), first

    def _accelerators(self):
        order, at = self._table(2)
        return struct.unpack_from(order + "ii", self.data, at + 12)

    def _encodings(self):
        order, at = self._table(32)
        first_col, last_col, first_row, last_row = struct.unpack_from(order + "4H", self.data, at + 4)
        cols = last_col - first_col + 1
        codes = {}
        for r in range(last_row - first_row + 1):
            for c in range(cols):
                (glyph,) = struct.unpack_from(order + "H", self.data, at + 14 + 2 * (r * cols + c))
                if glyph < self.glyphs:
                    codes[(first_row + r) * 256 + first_col + c] = glyph + 1
        return codes

    def string(self, name):
        return next((v for n, v in self.properties if n == name and isinstance(v, str)), None)

    def family(self):
        return self.string("FAMILY_NAME") or "PCF"

    def unicode(self):
        registry, encoding = self.string("CHARSET_REGISTRY"), self.string("CHARSET_ENCODING")
        if registry is None or encoding is None:
            return False
        registry = registry.lower()
        return registry == "iso10646" or (registry, encoding) in (("iso646.1991", "IRV"), ("iso8859", "1"))

    def pixel_size(self):
        lsb, rsb, width, ascent, descent = self.first_metric
        font_ascent = max(-32767, min(self.font_ascent, 32767))
        font_descent = max(-32767, min(self.font_descent, 32767))
        w = max(1, max(min(rsb - lsb, 32767), width))
        h = max(1, max(min(font_ascent + font_descent, 32767), min(ascent + descent, 32767)))
        return w, h, lsb, -font_descent

    def bdf(self):
        """A BDF file of the same face: its properties, its strike box and
        one zero-sized glyph per PCF glyph with that glyph's codes."""
        w, h, lsb, descender = self.pixel_size()
        by_glyph = {}
        for code, glyph in sorted(self.codes.items()):
            by_glyph.setdefault(glyph, []).append(code)
        out = ["STARTFONT 2.1", "FONT " + self.family(), "SIZE 12 75 75", f"FONTBOUNDINGBOX {w} {h} {lsb} {descender}",
               f"STARTPROPERTIES {len(self.properties)}"]
        for name, value in self.properties:
            out.append(f'{name} "{value}"' if isinstance(value, str) else f"{name} {value}")
        out += ["ENDPROPERTIES", f"CHARS {self.glyphs}"]
        for glyph in range(1, self.glyphs + 1):
            out.append(f"STARTCHAR g{glyph}")
            out += [f"ENCODING {code}" for code in by_glyph.get(glyph, [-1])]
            out += ["BBX 0 0 0 0", "BITMAP", "ENDCHAR"]
        out.append("ENDFONT")
        return "\n".join(out) + "\n"


@pytest.mark.parametrize("path", SAMPLE, ids=lambda p: p.name)
def test_pcf_opens_with_what_its_tables_state(path, tmp_path):
    data = gzip.decompress(path.read_bytes())
    pcf_path = tmp_path / "font.pcf"
    pcf_path.write_bytes(data)
    pcf = Pcf(data)
    got = facts(dump("info", pcf_path))
    w, h, lsb, descender = pcf.pixel_size()
    assert got["format"] == ["PCF"]
    assert got["family"] == [pcf.family()]
    assert got["style"] == ["Regular"]
    assert got["ppem"] == [f"{w} {h}"]
    assert got["upem"] == [str(h)]
    assert got["glyphs"] == [str(pcf.glyphs + 1)]
    assert got["charmap"] == ["(3,1) f12" if pcf.unicode() else "(0,0) f12"]
    assert got["face_flags"] == ["0x12"]
    assert got["bbox"] == [f"{lsb} {descender} {min(w + lsb, 32767)} {min(h + descender, 32767)}"]
    expected_props = [f'{n} "{v}"' if isinstance(v, str) else f"{n} i {v}" for n, v in pcf.properties]
    assert got.get("property", []) == expected_props
    cmap = dump("cmap", pcf_path)
    assert cmap == "".join(f"U+{c:04X} -> {g}\n" for c, g in sorted(pcf.codes.items()))

    bdf_path = tmp_path / "font.bdf"
    bdf_path.write_text(pcf.bdf())
    from_bdf = facts(dump("info", bdf_path))
    assert from_bdf["format"] == ["BDF"]
    for key in ("family", "style", "ppem", "upem", "glyphs", "charmap", "face_flags", "bbox", "ascender",
                "descender", "height", "max_advance_width"):
        assert from_bdf[key] == got[key], key
    # BDF types some integer properties as unsigned by name; the values agree.
    strip = lambda lines: [l.replace(" u ", " ").replace(" i ", " ") for l in lines]
    assert strip(from_bdf.get("property", [])) == strip(got.get("property", []))
    assert dump("cmap", bdf_path) == cmap


def test_6x13_is_a_unicode_face_of_13_pixels(tmp_path):
    path = tmp_path / "6x13.pcf"
    path.write_bytes(gzip.decompress((MISC / "6x13.pcf.gz").read_bytes()))
    got = facts(dump("info", path))
    assert got["family"] == ["Fixed"]
    assert got["ppem"] == ["6 13"]
    assert got["charmap"] == ["(3,1) f12"]
    assert "U+0041 -> " in dump("cmap", path)


def test_bitmap_formats_report_their_errors(tmp_path):
    cases = [
        (b"\x01fcp" + b"\0" * 4, "PCF stream has no table records"),
        (b"STARTFONT 2.1\nFONT x\nSIZE 10 75 75\nCHARS 0\nENDFONT\n", "BDF header is missing FONTBOUNDINGBOX field"),
        (b"\x00\x02" + b"\0" * 200, "Unknown file format: invalid Windows FNT file size"),
        (b"PFR0" + b"\0" * 60, "Invalid TrueType font: PFR stream operation: invalid PFR header"),
    ]
    for data, message in cases:
        path = tmp_path / "font"
        path.write_bytes(data)
        r = run("info", path)
        assert (r.returncode, r.stderr.decode().strip()) == (1, message)


def test_windows_fnt_opens_at_its_own_size_only(tmp_path):
    header = bytearray(118)
    body = b"Tiny\0" + bytes(16)
    struct.pack_into("<HI", header, 0, 0x0200, 118 + len(body))
    struct.pack_into("<HHHH", header, 68, 10, 96, 96, 10)  # points, resolutions, ascent
    struct.pack_into("<H", header, 88, 13)  # pixel height
    struct.pack_into("<HH", header, 91, 7, 9)  # average and maximum width
    header[95], header[96] = 32, 126
    struct.pack_into("<I", header, 105, 118)  # face name
    path = tmp_path / "tiny.fnt"
    path.write_bytes(bytes(header) + body)
    got = facts(dump("info", path, "--size", 13))
    assert got["format"] == ["Windows FNT"]
    assert got["family"] == ["Tiny"]
    assert got["glyphs"] == ["95"]
    assert got["active_size"][0].startswith("ppem 13 13 scale 65536 65536 ascender 640 descender -192")
    assert facts(dump("info", path, "--size", 12))["active_size"] == ["refused 1"]
