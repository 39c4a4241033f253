"""PNG, TIFF, BMP and ICO/CUR files that the decoders refuse, and an AVIF file,
which is recognised but has no decoder.

Most files keep to their format's rules; the others are cut short or hold a
size field of 0 or of a type that holds no size. Refused at `Image.open`, a
file raises ValueError "memory", at its first decode OSError "cannot load this
image", unless its row gives another text. The small writers below make the
files.
"""

import struct
import zlib

from png_fixtures import chunk, png
from refused_files import at_load, at_open
from tiff_fixtures import Builder

ASCII, SHORT, LONG = 2, 3, 4


# TIFF -------------------------------------------------------------------------------


def tiff(width, height, tags, blocks, tile=None, types=None):
    """A little-endian one-page TIFF: `tags` maps tag numbers to SHORT values, and
    `blocks` are its strips (or, with `tile`, its square tiles), stored as given.
    `types` gives a tag's entry another field type (one value): ASCII as the
    value's decimal text, any other type with the value in its 4-byte field.
    A tag mapped to None has no entry."""
    b = Builder()
    offsets = [b.blob(block) for block in blocks]
    entries = {256: [width], 257: [height]}
    if tile:
        entries.update({322: [tile], 323: [tile], 324: offsets, 325: [len(x) for x in blocks]})
    else:
        entries.update({273: offsets, 278: [height], 279: [len(x) for x in blocks]})
    entries.update(tags)

    def entry(tag, values):
        typ = (types or {}).get(tag, LONG if tag in (273, 279, 324, 325) else SHORT)
        if typ == ASCII:
            return tag, typ, b"%d\0" % values[0]
        if typ not in (SHORT, LONG):
            return tag, typ, ("at", values[0], 1)
        return tag, typ, values

    b.ifd([entry(t, v) for t, v in sorted(entries.items()) if v is not None], first=True)
    return b.bytes()


def samples(photometric, bits, count):
    """The tags of `count` samples a pixel of `bits` each."""
    return {258: [bits] * count, 262: [photometric], 277: [count]}


def ramp(n):
    return bytes(i % 256 for i in range(n))


def ccitt_g4():
    # Two white rows of 8 pixels: one vertical-mode code a row (bit 1), then the
    # end-of-facsimile block (twice 000000000001), padded to bytes.
    return tiff(8, 2, {258: [1], 259: [4], 262: [0]}, [bytes.fromhex("c0040040")])


def bigtiff():
    # 8-byte offsets: a 16-byte header, then a directory of 20-byte entries.
    w, h = 4, 2
    entries = [(256, 3, w), (257, 3, h), (258, 3, 8), (262, 3, 1), (273, 16, None), (277, 3, 1),
               (278, 3, h), (279, 16, w * h)]
    data_at = 16 + 8 + 20 * len(entries) + 8
    out = b"II" + struct.pack("<HHHQQ", 43, 8, 0, 16, len(entries))
    for tag, typ, value in entries:
        field = struct.pack("<H6x", value) if typ == 3 else struct.pack("<Q", data_at if value is None else value)
        out += struct.pack("<HHQ", tag, typ, 1) + field
    return out + struct.pack("<Q", 0) + ramp(w * h)


def planar_rgb():
    # One strip a colour plane.
    planes = [bytes([c * 100] * 8) for c in range(3)]
    return tiff(4, 2, samples(2, 8, 3) | {284: [2]}, planes)


def float_predictor():
    # Deflate with the floating-point predictor: each row's samples are split into
    # byte planes (most significant first), then byte differences are stored.
    w, h = 4, 2
    rows = b""
    for y in range(h):
        raw = struct.pack(">%df" % w, *[0.25 * (x + y) for x in range(w)])
        planes = bytes(raw[4 * i + k] for k in range(4) for i in range(w))
        rows += planes[:1] + bytes((planes[i] - planes[i - 1]) & 255 for i in range(1, len(planes)))
    return tiff(w, h, samples(1, 32, 1) | {259: [8], 317: [3], 339: [3]}, [zlib.compress(rows)])


def colour_map(entries):
    return [i * 65535 // (entries - 1) for i in range(entries)] * 3


def tiff_palette(depth, entries):
    """A 4 x 2 palette image of `depth`-bit indices (all 0) whose ColorMap holds
    `entries` colours (3 x `entries` values), however many the indices can name."""
    values = [(4099 * i + 997 * c) & 0xFFFF for c in range(3) for i in range(entries)]
    return small(samples(3, depth, 1) | {320: values}, bytes(2 * ((4 * depth + 7) // 8)))


def packed(values, depth, align=1):
    """`values` of `depth` bits each, most significant first, as a row padded to `align` bytes."""
    bits = "".join(format(v, "0%db" % depth) for v in values)
    bits += "0" * (-len(bits) % (8 * align))
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def colours(entries):
    """A colour table of `entries` distinct colours, 4 bytes each (blue, green, red, 0)."""
    return b"".join(bytes([(37 * i) & 255, (255 - 11 * i) & 255, (5 * i) & 255, 0]) for i in range(entries))



# The four size tags, by the name their texts give them.
SIZE_TAGS = {256: "width", 257: "height", 322: "tile width", 323: "tile height"}


def tiff_with_size_type(tag, typ):
    """A 16 x 16 grey TIFF, of one strip or (for a tile size tag) one tile, whose
    size tag `tag` is a lone entry of the field type `typ`."""
    tile = 16 if tag in (322, 323) else None
    return tiff(16, 16, samples(1, 8, 1), [ramp(256)], tile=tile, types={tag: typ})


def invalid_type_text(tag):
    return "TIFF %s has an invalid field type" % SIZE_TAGS[tag]


def tiled_grey(tile_width, tile_length, width=16, height=16):
    """A grey TIFF of one 16 x 16 tile whose TileWidth and TileLength (LONG) say the
    given sizes (None for no entry)."""
    sizes = {322: tile_width, 323: tile_length}
    return tiff(width, height, samples(1, 8, 1) | {t: None if v is None else [v] for t, v in sizes.items()},
                [ramp(256)], tile=16, types={322: LONG, 323: LONG})


def strips_of_rows(rows_per_strip):
    """A 4 x 2 grey TIFF of one strip whose RowsPerStrip says `rows_per_strip`."""
    return small(samples(1, 8, 1) | {278: [rows_per_strip]}, ramp(8))


# BMP --------------------------------------------------------------------------------


def bmp(info, table, pixels):
    """A bitmap file: its 14-byte header, the DIB header `info`, the colour table and the pixels."""
    at = 14 + len(info) + len(table)
    return b"BM" + struct.pack("<IHHI", at + len(pixels), 0, 0, at) + info + table + pixels


def info_header(width, height, bits, compression=0, colours=0, image_size=0, size=40, masks=b""):
    head = struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression, image_size, 2835, 2835, colours, 0)
    return (head + masks).ljust(size, b"\0")


def greys(*levels):
    return b"".join(bytes([v, v, v, 0]) for v in levels)


def indexed_bmp(depth, entries, compression=0):
    """A one-row bitmap of every index of `depth` bits in turn, beside a colour table of
    `entries` colours: uncompressed, or run-length coded (RLE8, 1; RLE4, 2), one run a pixel."""
    count = 1 << depth
    if compression == 0:
        data = packed(range(count), depth, align=4)
    else:
        data = b"".join(bytes([1, i if depth == 8 else i << 4]) for i in range(count)) + b"\x00\x01"
    return bmp(info_header(count, 1, depth, compression=compression, colours=entries, image_size=len(data)),
               colours(entries), data)


def os2_header(width, height, bits, compression=None, image_size=0):
    """An OS/2 2.x header: 16 bytes, or all 64 with a compression."""
    head = struct.pack("<IIIHH", 16 if compression is None else 64, width, height, 1, bits)
    return head if compression is None else (head + struct.pack("<II", compression, image_size)).ljust(64, b"\0")


# ICO --------------------------------------------------------------------------------


def ico(entries, kind=1):
    """An icon (kind 1) or cursor (kind 2) file of (width, height, bit count, payload) entries."""
    at = 6 + 16 * len(entries)
    out, blobs = struct.pack("<HHH", 0, kind, len(entries)), b""
    for w, h, bits, payload in entries:
        out += struct.pack("<BBBBHHII", w & 255, h & 255, 0, 0, 1, bits, len(payload), at + len(blobs))
        blobs += payload
    return out + blobs


def icon_bitmap(w, h, bits, table, xor_rows, entries=0):
    # The DIB's height counts the colour rows and the mask rows; the mask is all opaque.
    mask = bytes(((w + 31) // 32) * 4 * h)
    return struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, bits, 0, 0, 0, 0, entries, 0) + table + xor_rows + mask


def indexed_icon(depth, entries, kind=1):
    """An icon (or cursor, kind 2) of one row holding every index of `depth` bits in
    turn, beside a colour table of `entries` colours."""
    count = max(2, 1 << depth)
    row = packed([i % (1 << depth) for i in range(count)], depth, align=4)
    return ico([(count, 1, depth, icon_bitmap(count, 1, depth, colours(entries), row, entries))], kind)


def indexed_png(depth, entries):
    """A one-row palette PNG of every index of `depth` bits in turn, beside a palette of `entries` colours."""
    count = 1 << depth
    palette = bytes(c for i in range(entries) for c in (i, 255 - i, (3 * i) & 255))
    return png(count, 1, depth, 3, [packed(range(count), depth)], chunks_before_idat=[(b"PLTE", palette)])


def png_icon(depth, entries):
    """An icon whose one image is that PNG."""
    return ico([(1 << depth, 1, 32, indexed_png(depth, entries))])



def icon_32_bit(w, h, cut=0, stated=None):
    """An icon of one 32-bit bitmap with its mask, `cut` bytes short of its end,
    whose directory states `stated` bytes (the bytes there are, by default)."""
    payload = icon_bitmap(w, h, 32, b"", bytes([10, 20, 30, 255]) * (w * h))
    return stated_size(ico([(w, h, 32, payload[:len(payload) - cut])]), stated)


def icon_4_bit(stated=None):
    """A 32 x 32 icon of 4-bit indices and 16 colours (744 bytes of bitmap: header,
    colour table, pixels and mask), whose directory states `stated` bytes."""
    rows = bytes([0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF] * 2) * 32
    return stated_size(ico([(32, 32, 4, icon_bitmap(32, 32, 4, colours(16), rows, 16))]), stated)


def icon_dib(width, rows, bits=32):
    """An icon whose bitmap header states `width` and `rows` (colour and mask rows
    together), followed by 64 bytes: enough to be judged by its header alone."""
    header = struct.pack("<IiiHHIIiiII", 40, width, rows, 1, bits, 0, 0, 0, 0, 0, 0)
    return ico([(1, 1, bits, header + bytes(64))])


def stated_size(icon, stated):
    """The icon with its first entry's size field set to `stated` (when given)."""
    if stated is None:
        return icon
    return icon[:14] + struct.pack("<I", stated) + icon[18:]


# PNG and AVIF -----------------------------------------------------------------------


def png_index_past_palette():
    # A 17-entry palette and indices 0 to 19: the last three rows point past it.
    palette = bytes(c for i in range(17) for c in (15 * i, 255 - 15 * i, 7 * i))
    return png(4, 5, 8, 3, [bytes(range(4 * y, 4 * y + 4)) for y in range(5)],
               chunks_before_idat=[(b"PLTE", palette)])


def png_with_bad_ancillary_crc():
    # A cHRM chunk before the image data whose CRC is one off.
    file = png(2, 2, 8, 0, [b"\x00\xff", b"\xff\x00"])
    c = chunk(b"cHRM", struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000))
    bad = c[:-4] + struct.pack(">I", struct.unpack(">I", c[-4:])[0] ^ 1)
    return file[:33] + bad + file[33:]



def grey_png(idat_splits=(), chunks_before_idat=()):
    """A 16 x 16 grey PNG of varied rows, its compressed data split into IDAT
    chunks at the given offsets."""
    rows = [bytes((37 * x + 11 * y * y) & 255 for x in range(16)) for y in range(16)]
    data = zlib.compress(b"".join(b"\0" + r for r in rows))
    file = png(16, 16, 8, 0, rows, chunks_before_idat=chunks_before_idat, idat=data)
    if not idat_splits:
        return file
    at = file.index(b"IDAT") - 4
    bounds = [0, *idat_splits, len(data)]
    pieces = b"".join(chunk(b"IDAT", data[a:b]) for a, b in zip(bounds, bounds[1:]))
    return file[:at] + pieces + chunk(b"IEND", b"")


def png_of_size(width, height):
    """A grey PNG whose IHDR states the size, its image data one empty row: enough
    to be judged by its header alone."""
    return png(width, height, 8, 0, [b""])


def png_cut_in_idat(which):
    """The PNG of three IDAT chunks (20, 20 and the rest of the data), cut in the
    middle of the data of the IDAT chunk `which` (0 for the first)."""
    file = grey_png(idat_splits=(20, 40))
    at = -1
    for _ in range(which + 1):
        at = file.index(b"IDAT", at + 1)
    return file[:at + 4 + 10]


def animation_control(frame_width, frame_height):
    """acTL (one frame, played forever) and the fcTL of the default image, of a frame
    of the given size at (0, 0), as chunks to place before the image data."""
    fctl = struct.pack(">IIIIIHHBB", 0, frame_width, frame_height, 0, 0, 1, 10, 0, 0)
    return [(b"acTL", struct.pack(">II", 1, 0)), (b"fcTL", fctl)]


def png_empty_frame():
    # An animated PNG whose one frame, the default image, is 0 pixels wide.
    return grey_png(chunks_before_idat=animation_control(0, 16))

# A 4 x 4 AVIF (AV1 still image in an ISO-BMFF "avif" brand), 298 bytes.
AVIF = bytes.fromhex(
    "0000001c667479706176696600000000617669666d6966316d696166000000ea6d657461000000000000002168646c72"
    "000000000000000070696374000000000000000000000000000000000e7069746d00000000000100000022696c6f6300"
    "00000044400001000100000000010e0001000000000000001c0000002369696e6600000000000100000015696e666502"
    "0000000001000061763031000000006a697072700000004b6970636f00000013636f6c726e636c780002000200068000"
    "00000c6176314381000c000000001469737065000000000000000400000004000000107069786900000000030808080000"
    "001769706d61000000000000000100010481820384000000246d64617412000a0518047d8108321118000a28a2840000b0"
    "13565f40a4eb0cfc"
)


def small(tags, data):
    """A 4 x 2 TIFF of one strip."""
    return tiff(4, 2, tags, [data])


ALPHA = {338: [2]}  # one extra sample, unassociated alpha


def embedded_png():
    stream = png(2, 2, 8, 0, [b"\x00\xff", b"\xff\x00"])
    return bmp(info_header(2, 2, 0, compression=5, image_size=len(stream)), b"", stream)


def icon_of_256_images():
    image = icon_bitmap(1, 1, 32, b"", bytes([0, 0, 255, 255]))
    return ico([(1, 1, 32, image)] * 256)


EMPTY_FRAME = "APNG frame dimensions must be non-zero"
INDEX_PAST_PALETTE = "invalid image parameter: palette index is outside the retained palette"
TWO_BIT_ROWS = bytes([0x1B, 0, 0, 0, 0xE4, 0, 0, 0])  # values 0 1 2 3 and 3 2 1 0, rows of 4 bytes

ROWS = [
    # TIFF: compressions other than none, LZW, Deflate and PackBits (CCITT, JPEG, ...).
    at_open("tiff-compression-ccitt-g4", "TIFF", ccitt_g4),
    at_open("tiff-bigtiff", "TIFF", bigtiff),
    # TIFF: planar samples of two or more a pixel (PlanarConfiguration 2; one sample is one plane either way).
    at_load("tiff-planar", "TIFF", planar_rgb),
    # TIFF: the floating-point predictor (3), as float images are often written.
    at_load("tiff-float-predictor", "TIFF", float_predictor),
    # TIFF: RGB, RGBA or CMYK samples other than 8 bits (16-bit, 32-bit integer or float).
    at_open("tiff-rgb-16bit", "TIFF", lambda: small(samples(2, 16, 3), ramp(48))),
    at_open("tiff-grey-alpha-16bit", "TIFF", lambda: small(samples(1, 16, 2) | ALPHA, ramp(32))),
    at_open("tiff-whiteiszero-alpha", "TIFF", lambda: small(samples(0, 8, 2) | ALPHA, ramp(16))),
    at_open("tiff-cmyk-alpha", "TIFF", lambda: small(samples(5, 8, 5) | ALPHA, ramp(40))),
    # TIFF: more than one extra sample (RGB with alpha and one more channel).
    at_open("tiff-rgb-two-extra-samples", "TIFF", lambda: small(samples(2, 8, 5) | {338: [2, 0]}, ramp(40))),
    at_open("tiff-cielab", "TIFF", lambda: small(samples(8, 8, 3), bytes([50, 0, 0] * 8))),
    # TIFF: separated inks other than CMYK (InkSet 2, here two inks).
    at_open("tiff-separated-two-inks", "TIFF", lambda: small(samples(5, 8, 2) | {332: [2], 334: [2]}, ramp(16))),
    # TIFF: grey of a depth that is not a power of two.
    at_open("tiff-grey-12bit", "TIFF", lambda: small(samples(1, 12, 1), ramp(12))),
    # TIFF: 64-bit grey samples (here doubles).
    at_open("tiff-grey-64bit-float", "TIFF",
            lambda: small(samples(1, 64, 1) | {339: [3]}, struct.pack("<8d", *[i / 8 for i in range(8)]))),
    # TIFF: 32-bit grey whose SampleFormat is neither integer, float nor void (here complex integer).
    at_open("tiff-grey-complex", "TIFF", lambda: small(samples(1, 32, 1) | {339: [5]}, ramp(32))),
    # TIFF: signed or floating-point samples the decoder cannot give their values:
    # colour and palette samples, 8-bit floats, signed grey stored WhiteIsZero, and
    # samples of different formats in one pixel.
    at_open("tiff-rgb-signed", "TIFF", lambda: small(samples(2, 8, 3) | {339: [2, 2, 2]}, ramp(24))),
    at_open("tiff-palette-signed", "TIFF", lambda: small(samples(3, 8, 1) | {320: colour_map(256), 339: [2]}, ramp(8))),
    at_open("tiff-grey-8bit-float", "TIFF", lambda: small(samples(1, 8, 1) | {339: [3]}, ramp(8))),
    at_open("tiff-grey-signed-whiteiszero", "TIFF", lambda: small(samples(0, 16, 1) | {339: [2]}, ramp(16))),
    at_open("tiff-mixed-sample-formats", "TIFF", lambda: small(samples(2, 8, 4) | ALPHA | {339: [1, 1, 1, 2]}, ramp(32))),
    at_open("tiff-palette-16bit", "TIFF",
            lambda: small(samples(3, 16, 1) | {320: colour_map(65536)}, struct.pack("<8H", *range(0, 65536, 8192)))),
    at_open("tiff-palette-alpha", "TIFF", lambda: small(samples(3, 8, 2) | {320: colour_map(256)} | ALPHA, ramp(16))),
    # TIFF: tiles of samples narrower than a byte (here 1-bit).
    at_load("tiff-tiled-1bit", "TIFF", lambda: tiff(16, 16, samples(1, 1, 1), [bytes([0xF0, 0x0F]) * 16], tile=16)),
    # BMP: run-length data whose end-of-bitmap comes before the last row (one run fills
    # the bottom row, then end of line, end of bitmap, and padding to a 4-byte boundary).
    at_load("bmp-rle-ends-early", "BMP",
            lambda: bmp(info_header(4, 2, 8, compression=1, colours=2), greys(0, 255),
                        bytes([4, 1, 0, 0, 0, 1, 0, 0]))),
    # BMP: bit counts other than 1, 4, 8, 16, 24 and 32 (here 2; 64 too).
    at_open("bmp-2bit", "BMP", lambda: bmp(info_header(4, 2, 2, colours=4), greys(0, 85, 170, 255), TWO_BIT_ROWS)),
    # BMP: OS/2 2.x header shorter than 40 bytes (here the 16-byte form).
    at_open("bmp-os2-16-byte-header", "BMP",
            lambda: bmp(os2_header(2, 2, 1), greys(0, 255), bytes([0x40, 0, 0, 0, 0x80, 0, 0, 0]))),
    # BMP: OS/2 2.x compressions (RLE24 here, Huffman 1D too): one run of two pixels, end of bitmap.
    at_open("bmp-os2-rle24", "BMP",
            lambda: bmp(os2_header(2, 1, 24, compression=4, image_size=6), b"", bytes([2, 0x10, 0x20, 0x30, 0, 1]))),
    # BMP: a PNG (or JPEG) stream as the pixel data, with the bit count 0 such files carry.
    at_open("bmp-embedded-png", "BMP", embedded_png),
    # BMP: a 4-bit colour table of the first sixteen greys, (0, 0, 0) to (15, 15, 15).
    at_load("bmp-4bit-grey-table", "BMP",
            lambda: bmp(info_header(4, 1, 4), greys(*range(16)), bytes([0x01, 0x23, 0, 0]))),
    at_load("bmp-wider-than-16384", "BMP",
            lambda: bmp(info_header(16385, 1, 1), greys(0, 255), bytes((16385 + 31) // 32 * 4))),
    # BMP: bit fields with an empty colour mask (no blue).
    at_open("bmp-bitfields-empty-mask", "BMP", lambda: bmp(
        info_header(2, 1, 32, compression=3, size=56, masks=struct.pack("<4I", 0xFF0000, 0xFF00, 0, 0xFF000000)),
        b"", bytes([10, 20, 30, 128] * 2))),
    at_open("ico-256-images", "ICO", icon_of_256_images),
    at_open("ico-2bit", "ICO", lambda: ico([(2, 2, 2, icon_bitmap(2, 2, 2, greys(0, 85, 170, 255), TWO_BIT_ROWS))])),
    # ICO: a 4-bit image whose colour table holds 2 of the 16 colours its indices name.
    at_open("ico-index-past-table", "ICO", lambda: indexed_icon(4, 2)),
    at_load("ico-png-index-past-palette", "ICO", lambda: png_icon(4, 9), INDEX_PAST_PALETTE),
    # BMP: an 8-bit image whose colour table holds 2 colours.
    at_load("bmp-index-past-table", "BMP", lambda: indexed_bmp(8, 2), INDEX_PAST_PALETTE),
    # TIFF: a ColorMap of 195 values (65 colours) beside 8-bit indices.
    at_open("tiff-short-colour-map", "TIFF", lambda: tiff_palette(8, 65)),
    # PNG: a bad CRC on an ancillary chunk before the image data.
    at_open("png-ancillary-crc-before-idat", "PNG", png_with_bad_ancillary_crc),
    at_load("png-index-past-palette", "PNG", png_index_past_palette, INDEX_PAST_PALETTE),
    # AVIF: recognised by its signature, but not decoded.
    at_open("avif", "AVIF", lambda: AVIF),
    at_open("tiff-width-as-text", "TIFF", lambda: tiff_with_size_type(256, ASCII), invalid_type_text(256)),
    at_open("tiff-height-of-type-0", "TIFF", lambda: tiff_with_size_type(257, 0), invalid_type_text(257)),
    at_open("tiff-tile-width-as-text", "TIFF", lambda: tiff_with_size_type(322, ASCII), invalid_type_text(322)),
    at_open("tiff-tile-height-of-type-0", "TIFF", lambda: tiff_with_size_type(323, 0), invalid_type_text(323)),
    at_open("tiff-tile-size-missing", "TIFF", lambda: tiled_grey(None, 16), "TIFF tile dimensions are missing"),
    at_load("tiff-tile-size-zero", "TIFF", lambda: tiled_grey(0, 16),
            "invalid Tiff dimensions: decode: TIFF tile dimensions must be nonzero"),
    at_load("tiff-rows-per-strip-zero", "TIFF", lambda: strips_of_rows(0),
            "invalid Tiff dimensions: decode: TIFF rows per strip must be nonzero"),
    # PNG: a file that ends inside the data of its first IDAT chunk, or of a later one.
    at_open("png-cut-in-first-idat", "PNG", lambda: png_cut_in_idat(0)),
    at_load("png-cut-in-later-idat", "PNG", lambda: png_cut_in_idat(1)),
    at_load("png-empty-frame", "PNG", png_empty_frame, "invalid Png dimensions: decode: " + EMPTY_FRAME),
    at_load("ico-png-empty-frame", "ICO", lambda: ico([(16, 16, 32, png_empty_frame())]),
            "invalid Ico dimensions: decode: " + EMPTY_FRAME),
    # ICO: a 32-bit bitmap (2 x 2: 40 + 16 bytes, and its mask) one byte short of its pixels.
    at_open("ico-bitmap-short", "ICO", lambda: icon_32_bit(2, 2, cut=9)),
    # ICO: a 32 x 32 4-bit bitmap of 744 bytes whose directory states 372 (its bytes all there).
    at_open("ico-stated-size-short", "ICO", lambda: icon_4_bit(stated=372)),
    # BMP: an 8-bit bitmap whose colour table holds 257 entries.
    at_load("bmp-table-over-256", "BMP", lambda: indexed_bmp(8, 257)),
    # BMP: compression 6 (alpha bit fields) in a 56-byte header with its four masks.
    at_open("bmp-alpha-bitfields", "BMP", lambda: bmp(
        info_header(2, 1, 32, compression=6, size=56, masks=struct.pack("<4I", 0xFF0000, 0xFF00, 0xFF, 0xFF000000)),
        b"", bytes([10, 20, 30, 128] * 2))),
]
