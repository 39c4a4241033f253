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
Small GIF, JPEG and WebP variants (progressive, restart markers, unequal
chroma sampling, interlaced, animated, alpha) are also made with the Debian
codec tools when they are installed; otherwise only the standard library is
used and the output depends on nothing but tests/data and this script.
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


def png_variant(width, height, color_type, depth, interlace, extra=b"", after=b""):
    """A small PNG whose rows use every filter type in turn; `extra` chunks go before
    the image data, `after` chunks between it and IEND."""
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
    return out + after + chunk(b"IEND", b"")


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
    # Profile and text chunks of a compression method other than 0, which are passed
    # over, before the image data and after it.
    unreadable = (chunk(b"iCCP", b"ICC\0\x01" + zlib.compress(b"profile"))
                  + chunk(b"zTXt", b"Note\0\x01" + zlib.compress(b"text")))
    for color_type, depth in ((0, 8), (2, 8), (3, 4)):  # 4-bit indices stay inside the 16-entry palette
        yield f"ct{color_type}_method1_before", png_variant(13, 9, color_type, depth, False, unreadable)
        yield f"ct{color_type}_method1_after", png_variant(13, 9, color_type, depth, False, after=unreadable)


def tiff_file(order, entries, blocks):
    """A one-page TIFF: `blocks` first, then a directory of (tag, type, values) entries
    in which the value "blocks" stands for the blocks' offsets and "counts" for their lengths,
    and ("at", offset, count) is an entry of any type whose value is at `offset`."""
    out = bytearray((b"II" if order == "<" else b"MM") + struct.pack(order + "HI", 42, 0))
    offsets = []
    for block in blocks:
        offsets.append(len(out))
        out += block + b"\0" * (len(block) & 1)
    fields, extra = [], bytearray()
    table_at = len(out)
    after_table = table_at + 2 + 12 * len(entries) + 4
    for tag, typ, values in sorted(entries, key=lambda e: e[0]):
        if isinstance(values, tuple):
            fields.append(struct.pack(order + "HHII", tag, typ, values[2], values[1]))
            continue
        # ["blocks", ...] and ["counts", ...]: the blocks' values, then those given.
        if isinstance(values, list) and values and values[0] in ("blocks", "counts"):
            head = offsets if values[0] == "blocks" else [len(b) for b in blocks]
            values = head + values[1:]
        values = offsets if values == "blocks" else [len(b) for b in blocks] if values == "counts" else values
        payload = struct.pack(order + {1: "B", 3: "H", 4: "I"}[typ] * len(values), *values)
        if len(payload) <= 4:
            field = payload.ljust(4, b"\0")
        else:
            field = struct.pack(order + "I", after_table + len(extra))
            extra += payload
        fields.append(struct.pack(order + "HHI", tag, typ, len(values)) + field)
    struct.pack_into(order + "I", out, 4, table_at)
    out += struct.pack(order + "H", len(fields)) + b"".join(fields) + b"\0\0\0\0" + extra
    return bytes(out)


def tiff_variants():
    """Small TIFFs whose header fields change what the samples mean: FillOrder 2,
    signed, half-float and unsigned 32-bit grey, WhiteIsZero 16-bit grey, tiles placed
    by the strip tags, and an 8-bit colour map."""
    flip = bytes(int(f"{b:08b}"[::-1], 2) for b in range(256))
    w, h = 19, 11

    def grey(bits, fmt=None, photometric=1, order="<", data=None, extra=()):
        row = (w * bits + 7) // 8
        data = data if data is not None else bytes((i * 29 + i // row) & 255 for i in range(row * h))
        entries = [(256, 3, [w]), (257, 3, [h]), (258, 3, [bits]), (259, 3, [1]), (262, 3, [photometric]),
                   (273, 4, "blocks"), (279, 4, "counts")]
        entries = [e for e in entries if e[0] not in {t for t, _, _ in extra}] + list(extra)  # extra replaces
        if fmt:
            entries.append((339, 3, [fmt]))
        return tiff_file(order, entries, [data])

    bilevel = bytes((i * 37) & 255 for i in range(3 * h))
    yield "fill_order_1bit_deflate", tiff_file("<", [(256, 3, [w]), (257, 3, [h]), (259, 3, [8]), (266, 3, [2]),
                                                      (273, 4, "blocks"), (279, 4, "counts")],
                                               [bytes(flip[b] for b in zlib.compress(bilevel))])
    yield "signed8", grey(8, 2)
    yield "signed16_be", grey(16, 2, order=">")
    # Half floats differenced along each row, as Predictor 2 stores them.
    words = [(i * 2741) & 0xFFFF for i in range(w * h)]
    diffs = struct.pack("<%dH" % (w * h), *[(v - (words[i - 1] if i % w else 0)) & 0xFFFF
                                            for i, v in enumerate(words)])
    yield "half_predictor", tiff_file("<", [(256, 3, [w]), (257, 3, [h]), (258, 3, [16]), (259, 3, [8]),
                                            (262, 3, [1]), (273, 4, "blocks"), (279, 4, "counts"), (317, 3, [2]),
                                            (339, 3, [3])], [zlib.compress(diffs)])
    yield "unsigned32", grey(32)
    yield "white16", grey(16, photometric=0)
    tiles = [bytes((t * 50 + i) & 255 for i in range(16 * 16)) for t in range(2)]
    yield "tiles_by_strip_tags", tiff_file("<", [(256, 3, [20]), (257, 3, [9]), (258, 3, [8]), (262, 3, [1]),
                                                 (322, 3, [16]), (323, 3, [16]), (273, 4, "blocks"),
                                                 (279, 4, "counts")], tiles)
    yield "colour_map_8bit", grey(8, photometric=3, extra=[(320, 3, [i % 256 for i in range(768)])])
    # Fields that change nothing in the pixels: void samples (beside unsigned ones), one
    # sample stored one plane a sample, per-sample values past the samples, a Predictor
    # of uncompressed blocks.
    rgb = bytes((i * 53 + i // 57) & 255 for i in range(3 * w * h))
    yield "void_rgb", tiff_file(">", [(256, 3, [w]), (257, 3, [h]), (258, 3, [8, 8, 8]), (259, 3, [1]),
                                      (262, 3, [2]), (273, 4, "blocks"), (277, 3, [3]), (279, 4, "counts"),
                                      (339, 3, [4, 1, 4])], [rgb])
    yield "void16", grey(16, 4)
    grey_tiles = [zlib.compress(bytes((t * 70 + i * 3) & 255 for i in range(16 * 16))) for t in range(2)]
    yield "one_plane_planar_tiles", tiff_file("<", [(256, 3, [20]), (257, 3, [9]), (258, 3, [8]), (259, 3, [8]),
                                                    (262, 3, [1]), (284, 3, [2]), (322, 3, [16]), (323, 3, [16]),
                                                    (324, 4, "blocks"), (325, 4, "counts")], grey_tiles)
    yield "values_past_samples", grey(8, extra=[(258, 3, [8, 16])])
    yield "predictor_of_raw", grey(8, extra=[(317, 3, [3])])
    # Metadata and private values outside the file, read as absent: past its end, and
    # from inside it running past the end; a colour map short of its indices (refused).
    yield "values_past_the_end", grey(8, extra=[(282, 5, ("at", 1 << 24, 1)), (305, 2, ("at", 1 << 24, 24)),
                                                (34675, 7, ("at", 0xFFFFFFF0, 560)), (65000, 7, ("at", 1 << 24, 40))])
    yield "values_running_past_the_end", tiff_file(">", [(256, 3, [w]), (257, 3, [h]), (258, 3, [8, 8, 8]),
                                                         (262, 3, [2]), (273, 4, "blocks"), (277, 3, [3]),
                                                         (279, 4, "counts"), (270, 2, ("at", 8, 1 << 16)),
                                                         (34675, 7, ("at", 8, 1 << 20))], [rgb])
    yield "colour_map_short", grey(8, photometric=3, extra=[(320, 3, [i * 257 for i in range(195)])])
    # Sizes stored as BYTE; a tag given twice, read from its first entry (entries of one
    # tag stay in the order given): ImageWidth good then of an unknown type, ImageLength
    # good then ASCII, and a bad first size before a good one (refused).
    yield "byte_sizes", grey(8, order=">", extra=[(256, 1, [w]), (257, 1, [h])])
    yield "byte_tile_sizes", tiff_file("<", [(256, 1, [20]), (257, 3, [9]), (258, 3, [8]), (262, 3, [1]),
                                             (322, 1, [16]), (323, 1, [16]), (324, 4, "blocks"),
                                             (325, 4, "counts")], tiles)
    yield "width_twice_good_then_bad", grey(8, extra=[(256, 3, [w]), (256, 16384, ("at", 2, 1)),
                                                      (257, 3, [h]), (257, 2, ("at", 8, 24))])
    yield "width_twice_bad_then_good", grey(8, order=">", extra=[(256, 2, ("at", 8, 4)), (256, 3, [w])])
    # Orientation entries in the file's own directory, read by their type and count: a
    # big-endian LONG, a SHORT of three values, a count of 0 and an UNDEFINED entry whose
    # value fields hold 6.
    yield "orientation_long_be", grey(8, order=">", extra=[(274, 4, [6])])
    yield "orientation_short_count3", grey(8, extra=[(274, 3, [6, 1, 1])])
    yield "orientation_count0", grey(8, extra=[(274, 3, ("at", 6, 0))])
    yield "orientation_undefined", grey(8, extra=[(274, 7, ("at", 6, 1))])
    # Offset and byte-count lists longer than the image's strips or tiles: the values past
    # them (past the end of the file, 0, or another block) are not read.
    strips = [bytes((i * 41 + r) & 255 for i in range(w * 4)) for r in range(0, h, 4)]
    strips[-1] = strips[-1][:w * (h % 4)]
    yield "strips_lists_longer", tiff_file("<", [(256, 3, [w]), (257, 3, [h]), (258, 3, [8]), (262, 3, [1]),
                                                 (273, 4, ["blocks", 0xFFFFFF00, 0]), (278, 3, [4]),
                                                 (279, 4, ["counts", 0xFFFFFFF0, 0])], strips)
    yield "strips_deflate_counts_longer", tiff_file(">", [(256, 3, [w]), (257, 3, [h]), (258, 3, [8]), (259, 3, [8]),
                                                          (262, 3, [1]), (273, 4, "blocks"), (278, 3, [4]),
                                                          (279, 4, ["counts", 7, 0, 1 << 30])],
                                                    [zlib.compress(s) for s in strips])
    palette_tiles = [zlib.compress(bytes((t * 60 + i * 5) & 255 for i in range(16 * 16))) for t in range(4)]
    yield "tiles_six_of_four", tiff_file("<", [(256, 3, [32]), (257, 3, [32]), (258, 3, [8]), (259, 3, [8]),
                                               (262, 3, [3]), (320, 3, [(i * 151 & 255) * 257 for i in range(768)]),
                                               (322, 3, [16]), (323, 3, [16]), (324, 4, ["blocks", 0xFFFFFF00, 8]),
                                               (325, 4, ["counts", 64, 0xFFFFFFF0])], palette_tiles)
    yield "tiles_by_strip_tags_longer", tiff_file("<", [(256, 3, [20]), (257, 3, [9]), (258, 3, [8]),
                                                        (262, 3, [1]), (322, 3, [16]), (323, 3, [16]),
                                                        (273, 4, ["blocks", 0]), (279, 4, ["counts", 0])], tiles)


def bmp_variants():
    """Run-length coded bitmaps whose rows are coded wider than the image, the last run
    of a row absolute (cut at the row end), and runs after it on the same row."""
    def rle(width, rows, bits, top_down=False):
        table = b"".join(bytes([(i * 53) & 255, (i * 97) & 255, (i * 29) & 255, 0]) for i in range(1 << bits))
        stream = b"".join(row + b"\0\0" for row in rows) + b"\0\1"
        info = struct.pack("<IiiHHIIiiII", 40, width, -len(rows) if top_down else len(rows), 1, bits,
                           2 if bits == 4 else 1, len(stream), 0, 0, 0, 0)
        at = 14 + 40 + len(table)
        return b"BM" + struct.pack("<IHHI", at + len(stream), 0, 0, at) + info + table + stream

    def absolute(indices, bits):
        if bits == 4:
            padded = list(indices) + [0] * (len(indices) % 2)
            data = bytes(padded[i] << 4 | padded[i + 1] for i in range(0, len(padded), 2))
        else:
            data = bytes(indices)
        return bytes([0, len(indices)]) + data + b"\0" * (len(data) % 2)

    yield "rle4_three_by_two.bmp", rle(3, [absolute([1, 2, 1, 2], 4), bytes([3, 0x33])], 4)
    yield "rle8_three_by_two.bmp", rle(3, [absolute([1, 2, 1, 2], 8), bytes([3, 3])], 8)
    for bits in (4, 8):
        rows = [absolute([(x + y) % 15 for x in range(5 + y % 3)], bits) for y in range(6)]
        yield f"rle{bits}_rows_coded_wider.bmp", rle(5, rows, bits)
        rows = [bytes([1, 0x11]) + absolute([2, 3, 4, 5, 6, 7, 8, 9, 10], bits) + bytes([2, 0x44])
                + absolute([5, 6, 7], bits) for _ in range(4)]
        yield f"rle{bits}_runs_after_the_row_end.bmp", rle(7, rows, bits, top_down=True)


def ico_variants():
    """Small icons and cursors whose bitmap entry ends before its AND mask (or half-way
    through it)."""
    def entry(kind, width, height, bits, table, xor, mask):
        payload = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, bits, 0, 0, 0, 0, 0, 0) + table + xor + mask
        return struct.pack("<HHHBBBBHHII", 0, kind, 1, width, height, 0, 0, 1, bits, len(payload), 22) + payload

    table = b"".join(bytes([i, 255 - i, (i * 7) & 255, 0]) for i in range(256))
    yield "no_mask_8bit.ico", entry(1, 16, 16, 8, table, bytes((i * 31) & 255 for i in range(256)), b"")
    yield "no_mask_24bit.cur", entry(2, 8, 8, 24, b"", bytes((i * 13) & 255 for i in range(8 * 24)), b"")
    yield "half_mask_1bit.ico", entry(1, 32, 32, 1, table[:8], bytes((i * 97) & 255 for i in range(128)), bytes(64))


def gif_variants():
    """The committed GIFs with an application extension whose identifier block is stated as
    0 bytes long (its data holding the three block markers) before the first image and
    before the trailer."""
    extension = b"\x21\xff\x00" + b"\x03\x21\x2c\x3b\x00"
    for name in ("rgb.gif", "anim.gif"):
        data = (DATA / "formats" / name).read_bytes()
        packed = data[10]
        start = 13 + ((3 << ((packed & 7) + 1)) if packed & 0x80 else 0)
        stem = name.rsplit(".", 1)[0]
        yield f"{stem}_app_id0_first.gif", data[:start] + extension + data[start:]
        yield f"{stem}_app_id0_last.gif", data[:-1] + extension + data[-1:]
    # No colour table at all, and a control block marking index 1 transparent: a 3 x 1 grey
    # image of the indices 0, 1, 2 (LZW code size 2: clear, 0, 1, 2, end) whose value 1 is its
    # colour key.
    yield "no_table_transparent.gif", (b"GIF89a" + struct.pack("<HHBBB", 3, 1, 0, 0, 0)
                                       + bytes([0x21, 0xF9, 4, 1, 0, 0, 1, 0])
                                       + b"\x2c" + struct.pack("<HHHHB", 0, 0, 3, 1, 0)
                                       + bytes([2, 2, 0x44, 0x54, 0]) + b"\x3b")


def webp_variants():
    """The committed extended WebPs with a profile, EXIF, XMP or unknown chunk last whose
    stated length runs past the end of the file."""
    for name in ("alpha.webp", "anim.webp"):
        data = (DATA / "formats" / name).read_bytes()
        body = data[12:8 + struct.unpack("<I", data[4:8])[0]]
        for kind in (b"ICCP", b"EXIF", b"XMP ", b"ABCD"):
            body_plus = body + kind + struct.pack("<I", 1000) + b"Exif\0\0"
            label = kind.decode().strip().lower()
            yield (f"{name.rsplit('.', 1)[0]}_{label}_past_end.webp",
                   b"RIFF" + struct.pack("<I", 4 + len(body_plus)) + b"WEBP" + body_plus)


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
    harness from clear text and private text (with Subrs), dictionary text
    with a multiple-master description, single charstrings, and a Type 42
    wrapper and a CID font as whole files."""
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
    callsubr, ret, callothersubr, pop = b"\x0a", b"\x0b", b"\x0c\x10", b"\x0c\x11"
    glyphs["C"] = type1_charstring([0, 500, hsbw, 0, 0, rmoveto, 100, hlineto, 4, callsubr, 1, 2, b"\x01",
                                    5, 1, 3, callothersubr, pop, callsubr, 100, vlineto, closepath, endchar])
    subrs = [[3, 0, callothersubr, pop, pop, b"\x0c\x21", ret], [0, 1, callothersubr, ret],
             [0, 2, callothersubr, ret], [ret], [3, 1, 3, callothersubr, pop, callsubr, ret],
             [10, 20, b"\x01", 30, 40, b"\x03", ret]]
    private = (b"dup /Private 9 dict dup begin /lenIV 4 def /BlueValues [-15 0 480 495] def\n"
               b"/BlueScale 0.04 def /StdHW [50] def /StemSnapV [60 70.5] def /ForceBold true def\n"
               b"/Subrs %d array\n" % len(subrs))
    for index, program in enumerate(subrs):
        cipher = type1_cipher(b"\0\0\0\0" + type1_charstring(program), 4330)
        private += b"dup %d %d RD " % (index, len(cipher)) + cipher + b" NP\n"
    private += b"ND\nend\n2 index /CharStrings %d dict dup begin\n" % len(glyphs)
    for name, plain in glyphs.items():
        cipher = type1_cipher(b"\0\0\0\0" + plain, 4330)
        private += b"/%s %d RD " % (name.encode(), len(cipher)) + cipher + b" ND\n"
    private += b"end\nend\nmark currentfile closefile\n"
    yield "pfb_parts", b"\x01" + struct.pack("<HI", len(clear), 0x01F40000) + clear + private
    yield "dictionary", b"\x02\x04" + clear + private
    for name, plain in glyphs.items():
        yield f"charstring_{name}", b"\x03" + plain
    # Subroutines cut from the input after each return byte: 0 holds hints, 1 is empty.
    yield "charstring_subrs", b"\x03" + type1_charstring([0, 500, hsbw, 0, callsubr, 1, callsubr, 0, 0, rmoveto,
                                                           10, hlineto, endchar, ret, 1, 2, b"\x01", ret])
    hexed = "\n".join(f"<{ttf[i:i + 64].hex()}>" for i in range(0, len(ttf), 64))
    type42 = (b"%!PS-TrueTypeFont-1.0\n/FontName /Seed42 def /FontType 42 def /FontBBox [0 0 1 1] def\n"
              b"/sfnts [" + hexed.encode() + b"] def\n")
    yield "type42", b"\x00" + type42
    cid = (b"%!PS-Adobe-3.0 Resource-CIDFont\n/FontName /Seed-CID def /FontBBox [0 0 1000 1000] def\n"
           b"/Registry (Adobe) def /Ordering (Identity) def /Supplement 0 def\n"
           b"/CIDCount 4 def /FDBytes 1 def /GDBytes 2 def\n(Hex) 12 StartData " + b"00" * 12 + b">\n")
    yield "cid", b"\x00" + cid


def jpeg_two_frame_seeds(jpeg):
    """JPEG files built from a baseline grey file whose header walk (segments skipped by
    their lengths) and full parse (a DQT read by its contents, a DRI by its fixed size)
    meet different frame headers: (2564, 1) for the walk, three other sizes for the
    parse. They once opened at one size and decoded at another."""
    segments, p = [], 2
    while p + 4 <= len(jpeg) and jpeg[p + 1] != 0xDA:
        length = int.from_bytes(jpeg[p + 2:p + 4], "big")
        segments.append(jpeg[p:p + 2 + length])
        p += 2 + length
    scan = jpeg[p:]
    others = b"".join(seg for seg in segments if seg[1] != 0xC0)

    def sof0(width, height):
        return b"\xff\xc0\x00\x0b\x08" + struct.pack(">HH", height, width) + b"\x01\x01\x11\x00"

    table = (sof0(2564, 1) + bytes(64))[:64]
    for width, height in ((13000, 13000), (259, 102), (4, 2)):
        frame = sof0(width, height)
        dri = b"\xff\xdd" + struct.pack(">H", 4 + len(frame)) + b"\0\0" + frame
        yield f"two_frames_{width}x{height}.jpg", b"\xff\xd8" + others + b"\xff\xdb\x00\x03\x03" + table + dri + scan


def jpeg_marker_seeds(colour_jpegs):
    """JPEG files built from baseline and progressive colour files by editing their markers:
    each row of the colour-space rule (JFIF beside an Adobe segment of transform 0, the ids
    'R', 'G', 'B' without either, an Adobe segment between progressive scans), APPn and COM
    segments between a baseline scan's data and the EOI, one holding an FF D9, DNL, DHT, DQT
    and DRI segments after the last scan's data, TEM markers and a DAC segment there, a DQT
    redefined between progressive scans, and frame components that share an id (1, 2, 1 or
    1, 2, 3, 1, and all of them 1) in the frame and scan headers."""

    def pieces(data):
        out, p = [data[:2]], 2
        while p + 4 <= len(data) and data[p] == 0xFF and data[p + 1] != 0xD9:
            end = p + 2 + int.from_bytes(data[p + 2:p + 4], "big")
            if data[p + 1] == 0xDA:
                while end + 1 < len(data) and not (data[end] == 0xFF and data[end + 1] not in (0, *range(0xD0, 0xD8))):
                    end += 1
            out.append(data[p:end])
            p = end
        return out, data[p:]

    def segment(code, payload):
        return bytes([0xFF, code]) + struct.pack(">H", len(payload) + 2) + payload

    jfif = segment(0xE0, b"JFIF\0\1\1\0\0\1\0\1\0\0")
    adobe0 = segment(0xEE, b"Adobe\0\x64\0\0\0\0\0")
    rgb_ids = {1: 82, 2: 71, 3: 66}

    def renamed(p, ids):
        """The segment with each component id in `ids` (frame header, scan header) replaced."""
        if p[1] in (0xC0, 0xC2):
            count, first, step = p[9], 10, 3
        elif p[1] == 0xDA:
            count, first, step = p[4], 5, 2
        else:
            return p
        p = bytearray(p)
        for i in range(count):
            p[first + step * i] = ids.get(p[first + step * i], p[first + step * i])
        return bytes(p)

    for name, data in colour_jpegs:
        parts, tail = pieces(data)
        kept = [p for p in parts[1:] if p[1] != 0xE0]
        stem = name.rsplit(".", 1)[0]
        yield f"{stem}_jfif_adobe0.jpg", parts[0] + jfif + adobe0 + b"".join(kept) + tail
        yield f"{stem}_rgb_ids.jpg", parts[0] + b"".join(renamed(p, rgb_ids) for p in kept) + tail
        first = next(i for i, p in enumerate(kept) if p[1] == 0xDA)
        yield (f"{stem}_adobe0_after_scan.jpg",
               parts[0] + b"".join(kept[:first + 1]) + adobe0 + b"".join(kept[first + 1:]) + tail)
        trailer = segment(0xE1, b"Exif\0\0\xff\xd8\xff\xd9") + b"\xff" + segment(0xFE, b"after the scan")
        yield f"{stem}_metadata_after_scan.jpg", b"".join(parts) + trailer + tail
        # Tables a reader must not apply to the scans before them.
        dqt = segment(0xDB, b"\0" + bytes([50]) * 64)
        own_dht = next(p for p in parts if p[1] == 0xC4)
        tables = segment(0xDC, struct.pack(">H", 8)) + own_dht + dqt + segment(0xDD, b"\0\1")
        yield f"{stem}_tables_after_scan.jpg", b"".join(parts) + tables + tail
        scans = [i for i, p in enumerate(parts) if p[1] == 0xDA]
        if len(scans) > 1:
            yield (f"{stem}_dqt_between_scans.jpg",
                   b"".join(parts[:scans[0] + 1]) + dqt + b"".join(parts[scans[0] + 1:]) + tail)
        # A temporary-use marker (no length) and arithmetic conditioning, which a Huffman
        # scan has no use for.
        tem_dac = b"\xff\x01" + segment(0xCC, b"\x00\x11\x10\x05") + b"\xff\xff\x01"
        yield f"{stem}_tem_dac_after_scan.jpg", b"".join(parts) + tem_dac + tail
        # Components that share an id: each scan entry takes the first of its id not yet
        # taken by the scan.
        frame = next(p for p in parts if p[1] in (0xC0, 0xC2))
        own = [frame[10 + 3 * i] for i in range(frame[9])]
        for label, ids in (("shared_ids", [1, 2, 3][:len(own) - 1] + [1]), ("all_ids_one", [1] * len(own))):
            yield f"{stem}_{label}.jpg", b"".join(renamed(p, dict(zip(own, ids))) for p in parts) + tail
        # EXIF orientation entries read by their type and count: a big-endian LONG, a SHORT
        # of three values stored at an offset, a count of 0 and an UNDEFINED entry.
        for label, order, entry, values in (("long_be", ">", (4, 1, 6), b""),
                                            ("short_count3", "<", (3, 3, 26), struct.pack("<3H", 6, 1, 1)),
                                            ("count0", "<", (3, 0, 6), b""), ("undefined", ">", (7, 1, 6 << 16), b"")):
            mark = b"MM" if order == ">" else b"II"
            ifd = struct.pack(order + "HHHII", 1, 274, *entry) + b"\0\0\0\0"
            tiff = mark + struct.pack(order + "HI", 42, 8) + ifd + values
            yield f"{stem}_orientation_{label}.jpg", parts[0] + segment(0xE1, b"Exif\0\0" + tiff) + b"".join(parts[1:]) + tail


def tool_made_images():
    """(name, bytes) of small GIF, JPEG and WebP variants made by the Debian codec tools
    from a generated picture: progressive and restart-marker JPEGs, unequal chroma
    sampling, interlaced and animated GIFs, lossy, lossless, alpha and animated WebPs, a
    TIFF with associated alpha.
    Tools that are not installed are passed over."""
    import shutil
    import subprocess
    import tempfile

    w, h = 37, 23
    rgb = bytes(((x * 7 + y * 3) ^ (x * y)) & 0xFF for y in range(h) for x in range(w) for _ in range(3))
    rgb = bytes((v + i % 3 * 80) & 0xFF for i, v in enumerate(rgb))
    ppm = b"P6\n%d %d\n255\n" % (w, h) + rgb
    pam = (b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (w, h)
           + b"".join(rgb[3 * i:3 * i + 3] + bytes([(i * 11) & 0xFF]) for i in range(w * h)))
    made = []
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        (tmp / "in.ppm").write_bytes(ppm)
        (tmp / "in.pam").write_bytes(pam)

        def run(name, args, stdin=None):
            if shutil.which(args[0]) is None:
                return None
            out = subprocess.run(args, input=stdin, capture_output=True, cwd=tmp)
            if out.returncode != 0:
                return None
            data = out.stdout or (tmp / name).read_bytes() if (out.stdout or (tmp / name).exists()) else None
            if data:
                made.append((name, data))
            return data

        for name, opts in (("progressive", ["-progressive"]), ("restart", ["-restart", "1"]),
                           ("sample_2x2_1x2_1x1", ["-sample", "2x2,1x2,1x1"]), ("grey_prog", ["-grayscale", "-progressive"]),
                           ("optimized_q30", ["-optimize", "-quality", "30"])):
            run(f"cjpeg_{name}.jpg", ["cjpeg", *opts, "in.ppm"])
        quantised = subprocess.run(["pnmquant", "64", "in.ppm"], capture_output=True, cwd=tmp).stdout \
            if shutil.which("pnmquant") else b""
        gif = run("ppmtogif.gif", ["ppmtogif"], stdin=quantised) if quantised else None
        if gif:
            (tmp / "a.gif").write_bytes(gif)
            run("gifsicle_interlaced.gif", ["gifsicle", "--interlace", "a.gif"])
            run("gifsicle_animated.gif", ["gifsicle", "--loopcount=0", "--delay", "5", "a.gif", "--rotate-90", "a.gif"])
        for name, opts, src in (("lossy", ["-q", "60"], "in.ppm"), ("lossless", ["-lossless"], "in.ppm"),
                                ("alpha", ["-q", "50", "-alpha_q", "70"], "in.pam")):
            run(f"cwebp_{name}.webp", ["cwebp", "-quiet", *opts, src, "-o", f"cwebp_{name}.webp"])
        # CMYK, stored as YCCK, baseline and progressive.
        run("convert_cmyk.jpg", ["convert", "in.ppm", "-colorspace", "CMYK", "jpg:-"])
        run("convert_cmyk_progressive.jpg", ["convert", "in.ppm", "-colorspace", "CMYK", "-interlace", "JPEG", "jpg:-"])
        # Associated alpha, whose colours the TIFF decoder divides back out.
        run("convert_associated_alpha.tif", ["convert", "in.pam", "-define", "tiff:alpha=associated", "-compress", "lzw",
                                             "-define", "tiff:predictor=2", "convert_associated_alpha.tif"])
        if (tmp / "cwebp_lossy.webp").exists() and (tmp / "cwebp_alpha.webp").exists():
            run("img2webp_animated.webp", ["img2webp", "-loop", "0", "-lossy", "cwebp_lossy.webp", "-d", "80",
                                           "-lossless", "cwebp_alpha.webp", "-o", "img2webp_animated.webp"])
    return made


def font_seeds():
    """(name, bytes) of small fonts built with fontTools when it is installed: a
    TrueType font with hinting programs (fpgm, prep, cvt and glyph instructions), a
    variable TrueType font (fvar, avar, gvar), a CFF font and a CFF2 font."""
    try:
        from fontTools.fontBuilder import FontBuilder
        from fontTools.pens.t2CharStringPen import T2CharStringPen
        from fontTools.pens.ttGlyphPen import TTGlyphPen
        from fontTools.ttLib import newTable
        from fontTools.ttLib.tables import ttProgram
        from fontTools.ttLib.tables.TupleVariation import TupleVariation
    except ImportError:
        return []
    import array
    import io

    order = [".notdef", "A", "B", "C"]
    cmap = {0x41: "A", 0x42: "B", 0x43: "C"}

    def draw(pen, g):
        # A box, a triangle with a curve, and a box with a hole.
        if g == "A":
            pen.moveTo((50, 0)); pen.lineTo((550, 0)); pen.lineTo((300, 700)); pen.closePath()
        elif g == "B":
            pen.moveTo((60, 0)); pen.lineTo((60, 700)); pen.qCurveTo((500, 700), (500, 350)) if hasattr(pen, "qCurveTo") and \
                isinstance(pen, TTGlyphPen) else pen.curveTo((300, 700), (500, 600), (500, 350))
            pen.lineTo((500, 0)); pen.closePath()
        elif g == "C":
            pen.moveTo((50, 0)); pen.lineTo((50, 600)); pen.lineTo((550, 600)); pen.lineTo((550, 0)); pen.closePath()
            pen.moveTo((150, 100)); pen.lineTo((450, 100)); pen.lineTo((450, 500)); pen.lineTo((150, 500)); pen.closePath()
        else:
            pen.moveTo((0, 0)); pen.lineTo((0, 500)); pen.lineTo((400, 500)); pen.lineTo((400, 0)); pen.closePath()

    def program(code):
        p = ttProgram.Program()
        p.fromBytecode(bytes(code))
        return p

    def finish(fb):
        fb.setupCharacterMap(cmap)
        fb.setupHorizontalMetrics({g: (600, 40) for g in order})
        fb.setupHorizontalHeader(ascent=800, descent=-200)
        fb.setupNameTable({"familyName": "Seed", "styleName": "Regular"})
        fb.setupOS2(sTypoAscender=800, usWinAscent=800, usWinDescent=200)
        fb.setupPost()
        out = io.BytesIO()
        fb.save(out)
        return out.getvalue()

    def truetype(variable):
        fb = FontBuilder(1000, isTTF=True)
        fb.setupGlyphOrder(order)
        glyphs = {}
        for g in order:
            pen = TTGlyphPen(None)
            draw(pen, g)
            glyphs[g] = pen.glyph()
        fb.setupGlyf(glyphs)
        fb.setupNameTable({"familyName": "Seed", "styleName": "Regular"})
        if variable:
            fb.setupFvar(axes=[("wght", 100, 400, 900, "Weight"), ("wdth", 50, 100, 150, "Width")],
                         instances=[{"location": {"wght": 900, "wdth": 100}, "stylename": "Black"}])
            variations = {}
            for g in order:
                n = len(glyphs[g].coordinates) + 4  # and the four phantom points
                variations[g] = [TupleVariation({"wght": (0, 1, 1)}, [(20, 0)] * n),
                                 TupleVariation({"wdth": (-1, -1, 0)}, [(-10, 5)] * n)]
            fb.setupGvar(variations)
            avar = newTable("avar")
            avar.segments = {"wght": {-1.0: -1.0, 0.0: 0.0, 0.5: 0.7, 1.0: 1.0}, "wdth": {-1.0: -1.0, 0.0: 0.0, 1.0: 1.0}}
            fb.font["avar"] = avar
        else:
            # FDEF 0: round the point on the stack; prep: a CVT cut-in and a CVT write; glyph
            # programs: touch, move, interpolate, shift, delta and IUP in both directions.
            fpgm = [0xB0, 0, 0x2C, 0x2F, 0x2D]
            prep = [0xB0, 68, 0x1D, 0xB1, 0, 64, 0x44, 0x4B, 0xB0, 12, 0x50, 0x58, 0x18, 0x1B, 0x7D, 0x59]
            glyph_code = [0x01, 0xB0, 0, 0x2F, 0xB1, 1, 0, 0xC0 | 0x1D, 0xB0, 2, 0x39, 0xB1, 3, 0, 0x2B,
                          0x00, 0xB1, 0, 0, 0x3F, 0xB2, 0x12, 1, 1, 0x5D, 0x30, 0x31]
            fb.font["fpgm"] = newTable("fpgm")
            fb.font["fpgm"].program = program(fpgm)
            fb.font["prep"] = newTable("prep")
            fb.font["prep"].program = program(prep)
            fb.font["cvt "] = newTable("cvt ")
            fb.font["cvt "].values = array.array("h", [0, 80, 700])
            for g in order[1:]:
                fb.font["glyf"][g].program = program(glyph_code)
            fb.setupMaxp()
            maxp = fb.font["maxp"]
            maxp.maxFunctionDefs, maxp.maxStackElements, maxp.maxStorage = 4, 64, 8
            maxp.maxTwilightPoints, maxp.maxZones, maxp.maxSizeOfInstructions = 4, 2, 64
        return finish(fb)

    def cff(version2):
        fb = FontBuilder(1000, isTTF=False)
        fb.setupGlyphOrder(order)
        charstrings = {}
        for g in order:
            pen = T2CharStringPen(None if version2 else 600, None, CFF2=version2)
            draw(pen, g)
            charstrings[g] = pen.getCharString()
        if version2:
            fb.setupCFF2(charstrings)
        else:
            fb.setupCFF("SeedCFF", {"FullName": "Seed CFF"}, charstrings, {})
        return finish(fb)

    made = []
    for name, build in (("hinted.ttf", lambda: truetype(False)), ("variable.ttf", lambda: truetype(True)),
                        ("cff.otf", lambda: cff(False)), ("cff2.otf", lambda: cff(True))):
        try:
            made.append((name, build()))
        except Exception as error:  # a fontTools version without one of the builders
            print(f"font seed {name} not made: {error}", file=sys.stderr)
    return made


def sfnt_tables(font):
    """{tag: bytes} of an SFNT file's tables."""
    (count,) = struct.unpack(">H", font[4:6])
    tables = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", font[12 + 16 * i:28 + 16 * i])
        tables[tag.decode("latin-1")] = font[offset:offset + length]
    return tables


def bytecode_seeds():
    """Seeds of the bytecode harness: nine limit bytes (storage, functions, instruction
    definitions, stack, glyphs, twilight points, flags, ppem, CVT count), the CVT values,
    then a font program, a CVT program and a glyph program, each after its length."""
    fpgm = bytes([0xB0, 0, 0x2C, 0x20, 0x2F, 0x2D, 0xB0, 1, 0x2C, 0xB0, 3, 0x17, 0x39, 0x2D])
    prep = bytes([0xB0, 68, 0x1D, 0xB1, 0, 64, 0x44, 0x4B, 0xB0, 12, 0x50, 0x58, 0x18, 0x1B, 0x7D, 0x59,
                  0xB1, 1, 7, 0x42, 0xB0, 1, 0x43, 0x21])
    glyph = bytes([0x01, 0xB0, 0, 0x2B, 0xB1, 1, 0, 0xDD, 0x10, 0xB2, 4, 2, 1, 0xB0, 1, 0x2B, 0x00,
                   0xB1, 0, 1, 0x3F, 0xB1, 3, 64, 0x38, 0xB2, 0x12, 1, 1, 0x5D, 0x30, 0x31])
    cvt = struct.pack(">hhh", 0, 80, 700)
    for flags in (0, 1, 4, 6):
        head = bytes([8, 4, 2, 64, 4, 4, flags, 12, 3]) + cvt
        yield f"programs_flags{flags}", head + bytes([len(fpgm)]) + fpgm + bytes([len(prep)]) + prep + glyph


def webp_encode_seeds():
    """Seeds of the WebP writer harness: width and height bytes, a layout byte (the
    harness's list: L1, P8, L8, La8, Rgb8, Rgba8, Cmyk8, L16, then layouts the writer
    refuses), a flag byte (1 lossless, 2 quality byte, 4 method byte, 8 metadata, 16
    palette, 32 noisy pixels past the input, 64 few levels), the bytes those flags ask
    for, then pixels."""
    gradient = bytes((i * 37 + (i >> 4) * 11) & 0xFF for i in range(512))
    for layout in range(9):
        for lossless in (0, 1):
            flags = lossless | 2 | 4 | 32
            head = bytes([23, 17, layout, flags, 90, 6 if lossless else 2])
            yield f"layout{layout}_{'lossless' if lossless else 'lossy'}", head + gradient
    # A palette image with translucent entries and metadata; a flat, few-level picture.
    palette = bytes([7, 5, 1, 1 | 8 | 16, 0x85, 1, 2, 3, 4, 5, 0xC3, 9, 9, 9, 0x82, 7, 8, 3]) + gradient
    yield "palette_metadata", palette
    yield "levels", bytes([40, 40, 5, 64 | 2, 30, 2]) + gradient
    # Described pictures (flag 128): sides to 512 (512 x 256 pixels at most; a taller
    # picture is cut to that), a gradient per colour channel, noisy boxes
    # and an alpha plane. The first two were written wrong by a lossless writer that coded
    # prefix codes for a group no tile used.
    for name, args in {
        "grey_alpha_noisy_middle": (160, 120, 3, True, 88, 2, 3, 0x9DD6, [(60, -3, 148)],
                                    [(85, 85, 127, 127)], (0, 0, 255, 255)),
        "colour_alpha_noisy_middle": (160, 120, 5, True, 86, 1, 2, 0xD82B,
                                      [(73, 53, 155), (-34, 13, 203), (96, -15, 26)],
                                      [(85, 85, 127, 127)], (0, 0, 255, 255)),
        "opaque_noisy_boxes": (512, 256, 4, True, 75, 4, 8, 0x1234, [(40, 20, 10), (-20, 30, 200), (5, 5, 90)],
                               [(10, 20, 60, 40), (200, 100, 255, 255), (0, 230, 40, 255), (128, 0, 30, 90)],
                               (0, 0, 0, 0)),
        "grey_opaque_alpha_with_noisy_block": (96, 64, 3, True, 50, 6, 1 | 2 << 1 | 2 << 4, 0x0F0F,
                                               [(-50, 70, 30)], [(0, 0, 80, 255), (160, 40, 255, 200)],
                                               (64, 64, 128, 128)),
        "smooth_alpha": (200, 150, 5, True, 100, 0, 1 << 1 | 1 << 4, 0x4242, [(30, 0, 0), (0, 30, 0), (15, 15, 0)],
                         [(90, 90, 40, 40)], (0, 0, 0, 0)),
        "binary_alpha_lossy": (200, 150, 5, False, 60, 4, 3 << 1 | 3 << 4, 0xBEEF,
                               [(12, 7, 100), (-7, 12, 50), (3, -3, 200)],
                               [(0, 0, 100, 100), (100, 100, 255, 255), (30, 200, 60, 30)], (40, 40, 160, 160)),
    }.items():
        yield f"described_{name}", described_webp_picture(*args)


def described_webp_picture(w, h, layout, lossless, quality, method, shape, noise, gradients, boxes, alpha_box):
    """A WebP writer seed whose picture is described rather than given: width and height
    bytes (their low eight bits), the layout, the flags (128 described, 2 quality, 4 method,
    1 lossless), quality and method, the high bits of the sides, a shape byte (1 grey, the
    number of noisy boxes in bits 1-3, the alpha plane's kind in bits 4-6: noisy, smooth,
    opaque with a noisy box, only 0 and 255, noisy with zeros), a 16-bit noise seed, then per
    colour channel its slopes across and down (signed, 32nds of a level per pixel) and base,
    four bytes per noisy box and four for the alpha plane's box (each 256ths of the picture:
    left, top, then the width and height of what remains)."""
    flags = 128 | 2 | 4 | (1 if lossless else 0)
    head = bytes([(w - 1) & 0xFF, (h - 1) & 0xFF, layout, flags, quality, method, (w - 1) >> 8, (h - 1) >> 8,
                  shape, noise & 0xFF, noise >> 8])
    return head + bytes(v & 0xFF for g in gradients for v in g) + bytes(v for b in boxes for v in b) + bytes(alpha_box)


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


def committed_files():
    """(name, bytes, format) of every file under tests/data."""
    for path in sorted(DATA.rglob("*")):
        if path.is_file():
            data = path.read_bytes()
            yield path.relative_to(DATA).as_posix().replace("/", "_"), data, sniff(data)


# ---- drawing and text programs ---------------------------------------------
# Encoders of the values fuzz/draw_fuzz.cpp and fuzz/text_draw_fuzz.cpp read
# (their Reader methods, in the same order), so that seeds start from real
# drawings on every image mode instead of from parameters read out of place.

DRAW_MODE_COUNT = 18  # fuzz/draw_checks.hpp MODES


def u32le(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def draw_coord(v):
    """A coordinate in -8 .. 47 (Reader::coord of the drawing harness)."""
    assert -8 <= v <= 47
    return bytes([v + 8])


def draw_ink(v):
    return b"\x00" if v is None else b"\x01" + u32le(v)


def draw_number(v):
    return bytes([0]) + struct.pack("<h", int(v * 16))


def draw_image(mode_index, w, h, seed):
    out = bytes([mode_index, w, h]) + u32le(seed)
    return out + (b"\x00" if mode_index == 2 else b"")  # "P": no palette


def draw_box(fill, outline, box, width):
    return draw_ink(fill) + draw_ink(outline) + b"".join(draw_coord(v) for v in box) + bytes([width])


def draw_seeds():
    """One drawing program of every shape kind and a bitmap stamp per mode."""
    calls = [
        bytes([0]) + b"".join(draw_coord(v) for v in (1, 2, 17, 9)) + u32le(0x80FF4020) + bytes([3]),
        bytes([1]) + draw_box(0x11223344, 0xFFEEDDCC, (2, 2, 12, 9), 2),
        bytes([2]) + draw_box(0x40302010, 0x80808080, (0, 1, 19, 11), 1) + draw_number(3.5),
        bytes([3]) + draw_box(None, 0xC0FF0000, (3, 1, 15, 11), 2),
        bytes([4]) + draw_ink(0x7F00FF00) + draw_ink(0x10101010) + draw_coord(9) + draw_coord(6)
        + bytes([0, 5]) + bytes([1]),
        bytes([5]) + draw_ink(0x33445566) + draw_ink(None) + bytes([1, 4])
        + b"".join(draw_coord(v) for v in (0, 0, 15, 2, 9, 11, 2, 8)),
        bytes([6]) + draw_ink(0xFF0000FF) + b"".join(draw_coord(v) for v in (1, 1, 18, 11)) + bytes([2])
        + draw_number(-30) + draw_number(200),
        bytes([7]) + draw_box(0x20406080, 0x0A0B0C0D, (2, 0, 16, 12), 3) + draw_number(10) + draw_number(300)
        + bytes([1]),
        bytes([8]) + draw_box(0x99887766, 0x55443322, (0, 0, 18, 12), 1) + draw_number(-45) + draw_number(45)
        + bytes([0]),
        bytes([9]) + u32le(0xFFFFFFFF) + bytes([3]) + b"".join(draw_coord(v) for v in (0, 0, 5, 5, -1, 3)),
        # A bitmap: an "L" mask of 4 x 3 of mixed values at (3, 2) with an ink.
        bytes([11]) + bytes([1, 4, 3]) + b"".join(bytes([0, v]) for v in (0, 64, 128, 255) * 3)
        + draw_coord(3) + draw_coord(2) + draw_ink(0xC8643210),
        bytes([13]),
    ]
    for mode_index in range(DRAW_MODE_COUNT):
        for draw_mode in (b"\x00", b"\x02"):  # the image's own mode, or "RGBA"
            head = draw_image(mode_index, 20, 13, 0x9E3779B9 + mode_index) + draw_mode
            # At most ten calls a program: the shapes in two programs, each
            # followed by the stamp and an evaluation midway.
            for part, chosen in enumerate((calls[:5] + calls[10:], calls[5:10] + calls[10:])):
                program = bytes([len(chosen) - 1]) + b"".join(b"\x01" + c for c in chosen)
                yield f"mode{mode_index}_{draw_mode[0]}_{part}", head + program


def text_draw_seeds():
    """Text and multiline text on every mode, plain, anchored and stroked."""
    for face in range(5):
        for mode_index in range(DRAW_MODE_COUNT):
            head = bytes([face, 20, 0]) + bytes([mode_index, 48, 30]) + u32le(0x12345678 + mode_index)
            head += b"\x00" if mode_index == 2 else b""
            head += b"\x01" + b"\x00"  # no drawing mode of its own; no shape under the text
            text = b"AVgj" + bytes([0x20 + ord(c) - 0x20 for c in "Hi"])
            calls = []
            for anchor, stroke, multiline in ((0, 0, False), (128 + 7, 0, True), (128 + 1, 150 + 4, False)):
                call = bytes([anchor, stroke, 1]) + u32le(0xFF2040A0)
                call += bytes([40, 40])  # x, y = 8, 8
                chars = b"".join(bytes([c - 0x20]) for c in text)
                if multiline:
                    chars = chars[:3] + bytes([160]) + chars[3:]
                call += bytes([len(text) + (1 if multiline else 0)]) + chars
                call += bytes([1, 3]) if multiline else b"\x00"
                call += b"\x00" + bytes([32, 32, 72, 52])  # grey mask; window (0, 0)-(40, 20)
                call += b"\x00"  # evaluate after the call
                calls.append(call)
            yield f"face{face}_mode{mode_index}", head + bytes([len(calls) - 1]) + b"".join(calls)


def build(out_dir):
    files = list(committed_files())
    by_format = {}
    for name, data, fmt in files:
        if fmt:
            by_format.setdefault(fmt, []).append((name, data))
    variants = list(png_variants())
    by_format.setdefault("png", []).extend((f"gen_{n}.png", d) for n, d in variants)
    for name, data in tiff_variants():
        files.append((f"gen_{name}.tif", data, "tiff"))
        by_format.setdefault("tiff", []).append((f"gen_{name}.tif", data))
    for name, data in bmp_variants():
        files.append((f"gen_{name}", data, "bmp"))
        by_format.setdefault("bmp", []).append((f"gen_{name}", data))
    for name, data in ico_variants():
        files.append((f"gen_{name}", data, "ico"))
        by_format.setdefault("ico", []).append((f"gen_{name}", data))
    for fmt, variants in (("gif", gif_variants()), ("webp", webp_variants())):
        for name, data in variants:
            files.append((f"gen_{name}", data, fmt))
            by_format.setdefault(fmt, []).append((f"gen_{name}", data))
    for name, data in tool_made_images():
        fmt = sniff(data)
        if fmt:
            files.append((f"tool_{name}", data, fmt))
            by_format.setdefault(fmt, []).append((f"tool_{name}", data))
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
    # Files whose header and full parse disagree about the frame.
    grey_jpeg = next((d for n, d in by_format.get("jpeg", []) if "gray" in n or "grey" in n), None)
    if grey_jpeg:
        for name, data in jpeg_two_frame_seeds(grey_jpeg):
            by_format["jpeg"].append((name, data))
            add("jpeg", name, data)
            add("decode", name, data)
            add("core_open", name, b"\x10\x03" + data)
    # Files whose markers decide the colour space, and segments after a scan's data.
    colour_jpegs = [(n, d) for n, d in by_format.get("jpeg", [])
                    if n in ("formats_rgb.jpg", "formats_progressive.jpg", "tool_convert_cmyk.jpg",
                             "tool_convert_cmyk_progressive.jpg")]
    for name, data in list(jpeg_marker_seeds(colour_jpegs)):
        by_format["jpeg"].append((name, data))
        add("jpeg", name, data)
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

    # Font harnesses: whole fonts (the bitmap and committed fonts come with the files
    # below); the outline harness takes a form byte first (0: a whole SFNT, 2: a CFF table,
    # 3: a CFF2 table); the variation harness an axis count, a glyph count and four
    # coordinates before the table; the bytecode harness its own layout.
    for name, font in font_seeds():
        for target in ("memory_face", "glyph_load", "face_record"):
            add(target, name, font)
        add("glyph_outline", name, b"\x00" + font)
        tables = sfnt_tables(font)
        if "CFF " in tables:
            add("glyph_outline", name + ".cff", b"\x02" + tables["CFF "])
        if "CFF2" in tables:
            add("glyph_outline", name + ".cff2", b"\x03" + tables["CFF2"])
        for tag in ("fvar", "avar", "gvar", "HVAR", "MVAR"):
            if tag in tables:
                coords = struct.pack(">hhhh", 0x2000, -0x3000, 0x4000, 0)
                add("var_tables", f"{name}.{tag}", bytes([2, 4]) + coords + tables[tag])
    for name, data in bytecode_seeds():
        add("bytecode", name, data)

    # The WebP writer harness: generated images of every layout, both kinds of file.
    for name, data in webp_encode_seeds():
        add("webp_encode", name, data)

    # Colour tables: a selector byte (even CPAL, odd COLR) and an axis
    # count byte, then the table as the fontTools-made faces carry it.
    for face in ("colour-v0.ttf", "colour-v1.ttf"):
        tables = sfnt_tables((ROOT / "tests" / "data" / "fonts" / face).read_bytes())
        for selector, tag in ((0, "CPAL"), (1, "COLR")):
            if tag in tables:
                add("colour_tables", f"{face}_{tag}", bytes([selector, 0]) + tables[tag])

    # Drawing and text through the image core: a program per image mode in
    # the layout the two harnesses read (see draw_seeds and text_draw_seeds).
    for name, data in draw_seeds():
        add("draw", name, data)
    for name, data in text_draw_seeds():
        add("text_draw", name, data)

    # Harnesses that take everything from parameters (raw images, pipelines,
    # fonts and outlines made of input bytes) start from the files as they
    # are: any bytes are as good a start as others there.
    # (The font harnesses above keep these as well.)
    font_targets = {"memory_face", "glyph_load", "face_record", "glyph_outline", "var_tables", "bytecode"}
    for source in sorted((ROOT / "fuzz").glob("*_fuzz.cpp")):
        target = source.name[: -len("_fuzz.cpp")]
        if target not in seeds or target in font_targets:
            for name, data, _ in files:
                add(target, name, data)

    # Inputs that once failed a harness, kept as
    # tests/data/fuzz-regressions/TARGET-what-it-was.ext: given to that
    # harness too where it does not take every file of tests/data already.
    for path in sorted((DATA / "fuzz-regressions").glob("*")):
        target = path.name.split("-", 1)[0]
        data = path.read_bytes()
        if (ROOT / "fuzz" / f"{target}_fuzz.cpp").exists() and data not in seeds.get(target, {}).values():
            add(target, "regression_" + path.stem, data)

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
