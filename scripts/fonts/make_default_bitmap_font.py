#!/usr/bin/env python3
"""Builds the embedded default bitmap font: a VLMfont descriptor and its glyph
sheet, a 1-bit grey PNG, from the 6-pixel-wide misc-fixed ISO 8859-1 face of
the X11 misc fonts (public domain; Debian's xfonts-base installs it).

    python3 scripts/fonts/make_default_bitmap_font.py [OUT_DIR] [--font PCF_GZ]

OUT_DIR defaults to vellum/font/default_bitmap/, where the two files are
committed (`default.vlm`, `default.png`); CMake embeds them. The output
depends only on the face, so running the script again reproduces the
committed bytes (the PNG is compressed with Python's zlib at level 9).

The figures are fixed: byte values 32-126 and 161-255 get a glyph (190
records, advance 6, no vertical advance); ink is kept between 9 rows above
the baseline and 2 rows below it, so the line is 11 rows high with the
baseline at row 9; the other 66 records are zero. Rows above that band
(accents of capitals) are clipped; the script lists the glyphs that lost
rows. Each glyph's box is trimmed to its ink and the boxes are packed onto a
sheet of exactly 798 x 20 pixels; the script fails if they do not fit, or
if the kept ink does not span the whole band.

Only the standard library is used. The PCF reader below reads just the three
tables needed (metrics, bitmaps, encodings).
"""

import argparse
import gzip
import pathlib
import struct
import sys
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
# The 12-pixel face: its ASCII glyphs fit the 11 kept rows whole (the 13-pixel
# one loses the tops of brackets and parentheses).
DEFAULT_FONT = "/usr/share/fonts/X11/misc/6x12-ISO8859-1.pcf.gz"
OUT_DIR = ROOT / "vellum" / "font" / "default_bitmap"

SHEET_WIDTH, SHEET_HEIGHT = 798, 20
ADVANCE = 6
TOP, BOTTOM = -9, 2  # kept rows: TOP <= y < BOTTOM relative to the baseline
CODES = list(range(32, 127)) + list(range(161, 256))

# PCF table types and format bits.
PCF_METRICS, PCF_BITMAPS, PCF_BDF_ENCODINGS = 1 << 2, 1 << 3, 1 << 5
PCF_COMPRESSED_METRICS = 0x100
PCF_BYTE_MSB = 1 << 2
PCF_BIT_MSB = 1 << 3


class Pcf:
    """The glyphs of a PCF file: per code, its metrics and its ink rows."""

    def __init__(self, data):
        if data[:4] != b"\x01fcp":
            raise ValueError("not a PCF file")
        (count,) = struct.unpack_from("<i", data, 4)
        self.data = data
        self.tables = {}
        for i in range(count):
            kind, fmt, size, offset = struct.unpack_from("<4i", data, 8 + 16 * i)
            # A table's stated size may run past the end of the file (the
            # last one's padding); reads are bounds-checked by struct.
            if offset < 0 or offset >= len(data):
                raise ValueError("PCF table out of the file")
            self.tables[kind] = (fmt, offset)
        for kind in (PCF_METRICS, PCF_BITMAPS, PCF_BDF_ENCODINGS):
            if kind not in self.tables:
                raise ValueError(f"PCF table {kind} missing")
        self.metrics = self._metrics()
        self.bitmaps = self._bitmaps()
        self.encoding = self._encodings()

    def _table(self, kind):
        fmt, offset = self.tables[kind]
        (stored,) = struct.unpack_from("<i", self.data, offset)
        if stored != fmt:
            raise ValueError("PCF table format does not match its entry")
        return fmt, offset + 4, ">" if fmt & PCF_BYTE_MSB else "<"

    def _metrics(self):
        fmt, pos, order = self._table(PCF_METRICS)
        out = []
        if fmt & PCF_COMPRESSED_METRICS:
            (n,) = struct.unpack_from(order + "h", self.data, pos)
            pos += 2
            for i in range(n):
                lsb, rsb, width, ascent, descent = (b - 0x80 for b in self.data[pos + 5 * i:pos + 5 * i + 5])
                out.append((lsb, rsb, width, ascent, descent))
        else:
            (n,) = struct.unpack_from(order + "i", self.data, pos)
            pos += 4
            for i in range(n):
                out.append(struct.unpack_from(order + "5h", self.data, pos + 12 * i))
        return out

    def _bitmaps(self):
        fmt, pos, order = self._table(PCF_BITMAPS)
        (n,) = struct.unpack_from(order + "i", self.data, pos)
        offsets = struct.unpack_from(order + f"{n}i", self.data, pos + 4)
        sizes = struct.unpack_from(order + "4i", self.data, pos + 4 + 4 * n)
        base = pos + 4 + 4 * n + 16
        pad = 1 << (fmt & 3)
        unit = 1 << ((fmt >> 4) & 3)
        blob = self.data[base:base + sizes[fmt & 3]]
        swap = bool(fmt & PCF_BYTE_MSB) != bool(fmt & PCF_BIT_MSB) and unit > 1
        glyphs = []
        for index in range(n):
            lsb, rsb, _, ascent, descent = self.metrics[index]
            width, height = rsb - lsb, ascent + descent
            stride = (width + 8 * pad - 1) // (8 * pad) * pad
            rows = []
            for y in range(height):
                start = offsets[index] + y * stride
                row = bytearray(blob[start:start + stride])
                if len(row) != stride:
                    raise ValueError("PCF bitmap out of its table")
                if swap:
                    for u in range(0, stride, unit):
                        row[u:u + unit] = row[u:u + unit][::-1]
                if not fmt & PCF_BIT_MSB:
                    row = bytearray(int(f"{b:08b}"[::-1], 2) for b in row)
                rows.append([(row[x >> 3] >> (7 - (x & 7))) & 1 for x in range(width)])
            glyphs.append(rows)
        return glyphs

    def _encodings(self):
        fmt, pos, order = self._table(PCF_BDF_ENCODINGS)
        min2, max2, min1, max1, _default = struct.unpack_from(order + "5h", self.data, pos)
        count = (max2 - min2 + 1) * (max1 - min1 + 1)
        indices = struct.unpack_from(order + f"{count}H", self.data, pos + 10)
        if min1 != 0 or max1 != 0:
            raise ValueError("expected a single-byte face")
        return {code: indices[code - min2] for code in range(min2, max2 + 1) if indices[code - min2] != 0xFFFF}

    def ink(self, code):
        """(x, y) of every ink pixel of the code's glyph, relative to the pen
        on the baseline (y downward)."""
        index = self.encoding[code]
        lsb, _, width, ascent, _ = self.metrics[index]
        if width != ADVANCE:
            raise ValueError(f"glyph {code} advances {width}, not {ADVANCE}")
        return [(lsb + x, y - ascent) for y, row in enumerate(self.bitmaps[index]) for x, bit in enumerate(row) if bit]


def trimmed_glyphs(pcf):
    """Per code: (x0, y0, x1, y1, pixel set) of its ink inside the kept rows;
    and the codes that lost rows."""
    glyphs, clipped = {}, []
    for code in CODES:
        ink = pcf.ink(code)
        kept = [(x, y) for x, y in ink if TOP <= y < BOTTOM]
        if len(kept) != len(ink):
            clipped.append(code)
        if any(x < 0 or x >= ADVANCE for x, _ in kept):
            raise ValueError(f"glyph {code} draws outside its cell")
        if kept:
            xs, ys = [x for x, _ in kept], [y for _, y in kept]
            glyphs[code] = (min(xs), min(ys), max(xs) + 1, max(ys) + 1, set(kept))
        else:
            glyphs[code] = None
    return glyphs, clipped


def pack(glyphs):
    """Places every inked box on the sheet: shelves filled tallest first. The
    position of each box's top-left corner, by code."""
    boxes = sorted((c for c, g in glyphs.items() if g), key=lambda c: (-(glyphs[c][3] - glyphs[c][1]), c))
    places, shelf_y, shelf_h, x = {}, 0, 0, 0
    for code in boxes:
        x0, y0, x1, y1, _ = glyphs[code]
        w, h = x1 - x0, y1 - y0
        if x + w > SHEET_WIDTH:
            shelf_y, x, shelf_h = shelf_y + shelf_h, 0, 0
        if shelf_h == 0:
            shelf_h = h
        if shelf_y + shelf_h > SHEET_HEIGHT:
            raise SystemExit(f"the glyphs do not fit a {SHEET_WIDTH} x {SHEET_HEIGHT} sheet")
        places[code] = (x, shelf_y)
        x += w
    return places


def png(width, height, rows):
    """A 1-bit grey PNG of the rows (lists of 0/1), filter 0 on every row."""
    def chunk(kind, payload):
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))

    raw = bytearray()
    for row in rows:
        raw.append(0)
        for x in range(0, width, 8):
            byte = 0
            for bit in range(8):
                if x + bit < width and row[x + bit]:
                    byte |= 0x80 >> bit
            raw.append(byte)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def build(pcf):
    glyphs, clipped = trimmed_glyphs(pcf)
    places = pack(glyphs)
    sheet = [[0] * SHEET_WIDTH for _ in range(SHEET_HEIGHT)]
    records = [(0,) * 10 for _ in range(256)]
    for code in CODES:
        g = glyphs[code]
        if g is None:
            records[code] = (ADVANCE, 0, 0, 0, 0, 0, 0, 0, 0, 0)
            continue
        x0, y0, x1, y1, pixels = g
        sx, sy = places[code]
        for x, y in pixels:
            sheet[sy + y - y0][sx + x - x0] = 1
        records[code] = (ADVANCE, 0, x0, y0, x1, y1, sx, sy, sx + x1 - x0, sy + y1 - y0)
    if min(r[3] for r in records) != TOP or max(r[5] for r in records) != BOTTOM:
        raise SystemExit(f"the glyphs do not span rows {TOP} to {BOTTOM}: the line height would not be {BOTTOM - TOP}")
    table = b"".join(struct.pack(">10h", *r) for r in records)
    descriptor = b"VLMfont\n;;;;;;10;\nDATA\n" + table
    return descriptor, png(SHEET_WIDTH, SHEET_HEIGHT, sheet), clipped


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir", nargs="?", default=str(OUT_DIR))
    parser.add_argument("--font", default=DEFAULT_FONT)
    args = parser.parse_args()
    pcf = Pcf(gzip.decompress(pathlib.Path(args.font).read_bytes()))
    descriptor, sheet, clipped = build(pcf)
    out = pathlib.Path(args.out_dir)
    out.mkdir(parents=True, exist_ok=True)
    (out / "default.vlm").write_bytes(descriptor)
    (out / "default.png").write_bytes(sheet)
    if clipped:
        names = ", ".join(f"{c} ({bytes([c]).decode('latin-1')})" for c in clipped)
        print(f"rows above {-TOP} clipped: {names}", file=sys.stderr)
    print(f"{out / 'default.vlm'}: {len(descriptor)} bytes; {out / 'default.png'}: {len(sheet)} bytes")


if __name__ == "__main__":
    main()
