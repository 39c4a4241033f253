#!/usr/bin/env python3
"""Builds one seed directory per fuzz target from the files under tests/data,
laid out the way each harness reads its input.

    python3 scripts/fuzz_seeds.py OUT_DIR          # writes OUT_DIR/<target>/...

Several harnesses take parameters from the first bytes of their input (the PNG
harness a CRC-repair flag, the inflate harness a limit and a header flag, the
image-model harness two operation bytes, the header harness a format
selector). A real file handed to them as it is arrives misaligned: its
signature is read as parameters and the rest no longer parses, so fuzzing
starts from almost no coverage. Here every seed gets the prefix its harness
expects, followed by a file of the format that harness reads.

Besides the committed files, a few small PNG variants (bit depths, colour
types, interlacing, ancillary chunks) and zlib streams are made here with
Python's zlib, so the PNG and inflate targets start from every row layout.
Only the standard library is used; the output depends on nothing but
tests/data and this script.
"""

import hashlib
import pathlib
import struct
import sys
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
DATA = ROOT / "tests" / "data"


def sniff(data):
    """The format of a file, by its signature (None for anything else)."""
    if data.startswith(b"\x89PNG\r\n\x1a\n"):
        return "png"
    if data.startswith(b"\xff\xd8"):
        return "jpeg"
    if data[:6] in (b"GIF87a", b"GIF89a"):
        return "gif"
    if data.startswith(b"RIFF") and data[8:12] == b"WEBP":
        return "webp"
    if data[:4] in (b"II*\0", b"MM\0*"):
        return "tiff"
    if data.startswith(b"BM"):
        return "bmp"
    if data[:4] in (b"\0\0\1\0", b"\0\0\2\0"):
        return "ico"
    return None


def chunk(kind, payload):
    body = kind + payload
    return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body))


def adam7_rows(width, height):
    """(pass width, pass height) of the seven passes, empty ones left out."""
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    out = []
    for x0, y0, dx, dy in passes:
        w = (width - x0 + dx - 1) // dx if width > x0 else 0
        h = (height - y0 + dy - 1) // dy if height > y0 else 0
        if w and h:
            out.append((w, h))
    return out


def png_variant(width, height, color_type, depth, interlace, extra=b""):
    """A small PNG whose rows use every filter type in turn."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color_type]
    bits = channels * depth
    passes = adam7_rows(width, height) if interlace else [(width, height)]
    raw = bytearray()
    n = 0
    for w, h in passes:
        row_len = (w * bits + 7) // 8
        for y in range(h):
            raw.append(n % 5)  # the filter byte: None, Sub, Up, Average, Paeth
            raw.extend((i * 37 + y * 11 + n) & 0xFF for i in range(row_len))
            n += 1
    head = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 1 if interlace else 0)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head)
    if color_type == 3:
        out += chunk(b"PLTE", bytes(range(3 * min(16, 1 << depth)))) + chunk(b"tRNS", b"\x00\x80")
    out += extra
    stream = zlib.compress(bytes(raw), 9)
    half = len(stream) // 2
    out += chunk(b"IDAT", stream[:half]) + chunk(b"IDAT", stream[half:])
    return out + chunk(b"IEND", b"")


def png_variants():
    text = chunk(b"tEXt", b"Title\0seed") + chunk(b"zTXt", b"Note\0\0" + zlib.compress(b"compressed text"))
    colour = chunk(b"gAMA", struct.pack(">I", 45455)) + chunk(b"sRGB", b"\0") + chunk(b"prVt", b"opaque")
    shapes = [(0, 1), (0, 2), (0, 4), (0, 8), (0, 16), (2, 8), (2, 16), (3, 1), (3, 2), (3, 4), (3, 8),
              (4, 8), (4, 16), (6, 8), (6, 16)]
    for color_type, depth in shapes:
        for interlace in (False, True):
            name = f"ct{color_type}_d{depth}{'_i' if interlace else ''}"
            extra = text if depth == 8 else (colour if depth == 16 else b"")
            yield name, png_variant(13, 9, color_type, depth, interlace, extra)


def type1_charstring(program):
    """Numbers and one-byte operators of a Type 1 charstring (operators as bytes)."""
    out = b""
    for item in program:
        if isinstance(item, bytes):
            out += item
        elif -107 <= item <= 107:
            out += bytes([item + 139])
        elif 108 <= item <= 1131:
            out += bytes([247 + (item - 108) // 256, (item - 108) % 256])
        elif -1131 <= item <= -108:
            out += bytes([251 + (-item - 108) // 256, (-item - 108) % 256])
        else:
            out += b"\xff" + struct.pack(">i", item)
    return out


def type1_cipher(plain, key):
    out, r = bytearray(), key
    for p in plain:
        c = p ^ (r >> 8)
        out.append(c)
        r = ((c + r) * 52845 + 22719) & 0xFFFF
    return bytes(out)


def type1_seeds(ttf):
    """Seeds of the Type 1 harness (its form byte first): a PFB made by the
    harness from clear text and private text, dictionary text with a
    multiple-master description, single charstrings, and a Type 42 wrapper
    and a CID font as whole files."""
    hsbw, rmoveto, rlineto, hlineto, vlineto = b"\x0d", b"\x15", b"\x05", b"\x06", b"\x07"
    rrcurveto, closepath, endchar, hvcurveto, vhcurveto = b"\x08", b"\x09", b"\x0e", b"\x1f", b"\x1e"
    glyphs = {
        ".notdef": type1_charstring([0, 250, hsbw, endchar]),
        "A": type1_charstring([20, 600, hsbw, 0, 0, rmoveto, 500, hlineto, 700, vlineto, -250, 40, 30, -20,
                               rrcurveto, 10, 20, 30, 40, hvcurveto, 5, 6, 7, 8, 9, vhcurveto, closepath, endchar]),
        "B": type1_charstring([0, 500, b"\x0c\x07", 1, 2, rmoveto, 3, 4, rlineto, 50, 10, 20, 3, 0, b"\x0c\x10",
                               b"\x0c\x11", b"\x0c\x11", 10, 20, b"\x0c\x21", endchar]),
    }
    clear = (b"%!PS-AdobeFont-1.0: Seed 1\n/FontInfo 3 dict dup begin /FamilyName (Seed (Family)) def\n"
             b"/Weight (Bold) def /ItalicAngle -12 def /isFixedPitch true def end readonly def\n"
             b"/FontName /Seed-Bold def /FontBBox {-10 -200 900 800} readonly def\n"
             b"/BlendAxisTypes [/Weight /Width] def /BlendDesignPositions [[0 0] [1 0] [0 1] [1 1]] def\n"
             b"/BlendDesignMap [[[100 0] [900 1]] [[300 0] [500 0.5] [700 1]]] def\n"
             b"/WeightVector [0.25 0.25 0.25 0.25] def\n"
             b"/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for dup 65 /A put readonly def\n"
             b"currentfile eexec\n")
    private = (b"dup /Private 9 dict dup begin /lenIV 4 def /BlueValues [-15 0 480 495] def\n"
               b"/BlueScale 0.04 def /StdHW [50] def /StemSnapV [60 70.5] def /ForceBold true def end\n"
               b"2 index /CharStrings 3 dict dup begin\n")
    for name, plain in glyphs.items():
        cipher = type1_cipher(b"\0\0\0\0" + plain, 4330)
        private += b"/%s %d RD " % (name.encode(), len(cipher)) + cipher + b" ND\n"
    private += b"end\nend\nmark currentfile closefile\n"
    yield "pfb_parts", b"\x01" + struct.pack("<HI", len(clear), 0x01F40000) + clear + private
    yield "dictionary", b"\x02\x04" + clear + private
    for name, plain in glyphs.items():
        yield f"charstring_{name}", b"\x03" + plain
    hexed = "\n".join(f"<{ttf[i:i + 64].hex()}>" for i in range(0, len(ttf), 64))
    type42 = (b"%!PS-TrueTypeFont-1.0\n/FontName /Seed42 def /FontType 42 def /FontBBox [0 0 1 1] def\n"
              b"/sfnts [" + hexed.encode() + b"] def\n")
    yield "type42", b"\x00" + type42
    cid = (b"%!PS-Adobe-3.0 Resource-CIDFont\n/FontName /Seed-CID def /FontBBox [0 0 1000 1000] def\n"
           b"/Registry (Adobe) def /Ordering (Identity) def /Supplement 0 def\n"
           b"/CIDCount 4 def /FDBytes 1 def /GDBytes 2 def\n(Hex) 12 StartData " + b"00" * 12 + b">\n")
    yield "cid", b"\x00" + cid


def png_idat_stream(data):
    """The joined IDAT payloads of a PNG file (a zlib stream), or None."""
    at, stream = 8, b""
    while at + 8 <= len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        if kind == b"IDAT":
            stream += data[at + 8:at + 8 + length]
        at += 12 + length
    return stream or None


def sfnt_table(data, tag):
    """The bytes of table `tag` of a single-face SFNT file, or None."""
    count = struct.unpack(">H", data[4:6])[0]
    for i in range(count):
        rec = data[12 + 16 * i: 28 + 16 * i]
        if rec[:4] == tag:
            offset, length = struct.unpack(">II", rec[8:16])
            return data[offset: offset + length]
    return None


def committed_files():
    """(name, bytes, format) of every file under tests/data."""
    for path in sorted(DATA.rglob("*")):
        if path.is_file():
            data = path.read_bytes()
            yield path.relative_to(DATA).as_posix().replace("/", "_"), data, sniff(data)


def build(out_dir):
    files = list(committed_files())
    by_format = {}
    for name, data, fmt in files:
        if fmt:
            by_format.setdefault(fmt, []).append((name, data))
    variants = list(png_variants())
    by_format.setdefault("png", []).extend((f"gen_{n}.png", d) for n, d in variants)
    images = [(n, d) for fmt in sorted(by_format) for n, d in by_format[fmt]]

    seeds = {}

    def add(target, name, data):
        seeds.setdefault(target, {})[name] = data

    # Harnesses that read a file of one format as it is (and put its
    # signature in front of anything else): their own format's files, and
    # every other file too, which reaches their refusals and fallbacks.
    for target in ("bmp", "ico", "tiff", "gif", "webp", "jpeg"):
        for name, data, _ in files:
            add(target, name, data)
    # PNG: a flag byte first (even: chunk CRCs are left as they are).
    for name, data in by_format["png"]:
        add("png", name, b"\x00" + data)
    # JPEG files also with a leading even byte: the harness then keeps the
    # frame type (a leading 0xFF, being odd, turns every frame into baseline).
    for name, data in by_format.get("jpeg", []):
        add("jpeg", name + ".asis", b"\x00" + data)
    # Detection and decoding of any file, and the image model: the latter
    # reads two operation bytes first.
    for name, data in images:
        add("decode", name, data)
        add("core_open", name, b"\x10\x03" + data)
    # JPEG, GIF and WebP headers: a selector byte (0, 1, 2) first.
    for selector, fmt in enumerate(("jpeg", "gif", "webp")):
        for name, data in by_format.get(fmt, []):
            add("header_inspect", name, bytes([selector]) + data)
    # Inflate: a 24-bit output limit, then an even byte (the stream is taken
    # as it is): IDAT streams of the PNG files and the other files deflated.
    streams = [(n, png_idat_stream(d)) for n, d in by_format["png"]]
    streams += [(n, zlib.compress(d, level)) for (n, d, _), level in zip(files, [1, 6, 9] * len(files))]
    for name, stream in streams:
        if stream:
            add("inflate", name, b"\xff\xff\xff\x00" + stream)
    # Deflate round trip: a level byte and a 16-bit row length, then data.
    for (name, data, _), level in zip(files, range(len(files))):
        add("deflate_roundtrip", name, bytes([level % 10]) + struct.pack("<H", 1 + len(data) % 97) + data[:4096])

    # Type 1: forms the harness builds from text, and wrapped TrueType data.
    ttf = next((d for n, d, _ in files if n.endswith(".ttf")), b"\0\1\0\0")
    for name, data in type1_seeds(ttf):
        add("type1", name, data)

    # Bitmap fonts: a 16-bit descriptor length, the descriptor, then the
    # sheet; the default font's descriptor with its own sheet and with small
    # PBM sheets (plain, raw, raw cut short) that its records overhang.
    font_dir = ROOT / "vellum" / "font" / "default_bitmap"
    descriptor = (font_dir / "default.vlm").read_bytes()
    for name, sheet in (("default_png", (font_dir / "default.png").read_bytes()),
                        ("plain_pbm", b"P1 4 2\n# comment\n0101\n1010\n"),
                        ("raw_pbm", b"P4 4 2\n\x5f\xaf"),
                        ("raw_pbm_cut", b"P4 8 2\r\n\x01")):
        add("vlmfont", name, struct.pack("<H", len(descriptor)) + descriptor + sheet)

    # Colour tables: a selector byte (even CPAL, odd COLR) and an axis
    # count byte, then the table as the fontTools-made faces carry it.
    for face in ("colour-v0.ttf", "colour-v1.ttf"):
        data = (ROOT / "tests" / "data" / "fonts" / face).read_bytes()
        for selector, tag in ((0, b"CPAL"), (1, b"COLR")):
            table = sfnt_table(data, tag)
            if table is not None:
                add("colour_tables", f"{face}_{tag.decode()}", bytes([selector, 0]) + table)

    # Harnesses that take everything from parameters (raw images, pipelines,
    # fonts and outlines made of input bytes) start from the files as they
    # are: any bytes are as good a start as others there.
    for source in sorted((ROOT / "fuzz").glob("*_fuzz.cpp")):
        target = source.name[: -len("_fuzz.cpp")]
        if target not in seeds:
            for name, data, _ in files:
                add(target, name, data)

    out_dir.mkdir(parents=True, exist_ok=True)
    for target, named in sorted(seeds.items()):
        target_dir = out_dir / target
        target_dir.mkdir(exist_ok=True)
        keep = set()
        for name, data in named.items():
            # Content-named files, so reruns neither duplicate nor churn.
            file_name = f"{name}.{hashlib.sha1(data).hexdigest()[:10]}"
            keep.add(file_name)
            path = target_dir / file_name
            if not path.exists():
                path.write_bytes(data)
        for stale in target_dir.iterdir():
            if stale.name not in keep:
                stale.unlink()
        print(f"{target}: {len(named)} seeds")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: scripts/fuzz_seeds.py OUT_DIR")
    build(pathlib.Path(sys.argv[1]))
