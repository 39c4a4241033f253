"""JPEG, GIF and WebP files that the decoders refuse, one row a class: most of
them well-formed, a few cut short or breaking a rule of their format.

Every builder makes its file here, a few hundred bytes (the JPEG of 1,135 scans
about 12 KB): flat JPEG images coded by hand, GIF streams with a trivial LZW
code, WebP containers around one-colour lossless bitstreams. Only the arithmetic-coded JPEG is
carried as bytes, since its coder is not worth writing for one row.
"""

import struct

from refused_files import at_load, at_open

PIXEL_LIMIT = ": images of more than 178956970 pixels are not decoded"
GIF_EMPTY = "GIF frame dimensions must be nonzero"


# ---- JPEG ---------------------------------------------------------------------------------
#
# The images are flat: every block holds its DC term alone, so a scan is a run of
# DC differences and end-of-block codes under small tables of our own.

def _segment(code, payload=b""):
    return bytes([0xFF, code]) + struct.pack(">H", len(payload) + 2) + payload


class _JpegBits:
    """Entropy-coded bits, most significant first, with 0x00 after every 0xFF."""

    def __init__(self):
        self.acc, self.count, self.out = 0, 0, bytearray()

    def put(self, value, length):
        for i in range(length - 1, -1, -1):
            self.acc = self.acc << 1 | (value >> i) & 1
            self.count += 1
            if self.count == 8:
                self.out += b"\xff\x00" if self.acc == 0xFF else bytes([self.acc])
                self.acc = self.count = 0

    def done(self):
        if self.count:
            self.put((1 << (8 - self.count)) - 1, 8 - self.count)  # pad with one-bits
        return bytes(self.out)


def _huffman(table_class, symbols):
    """A DHT segment giving every symbol a code of one length (never all one-bits), and the codes."""
    length = len(symbols).bit_length()
    counts = bytearray(16)
    counts[length - 1] = len(symbols)
    codes = {s: (i, length) for i, s in enumerate(symbols)}
    return _segment(0xC4, bytes([table_class << 4]) + counts + bytes(symbols)), codes


def _put_difference(bits, codes, value):
    size = abs(value).bit_length()
    bits.put(*codes[size])
    bits.put(value if value >= 0 else value + (1 << size) - 1, size)


def _frame(code, precision, width, height, count, sampling=None):
    sampling = sampling or [0x11] * count
    return _segment(code, struct.pack(">BHHB", precision, height, width, count)
                    + b"".join(bytes([c, sampling[c - 1], 0]) for c in range(1, count + 1)))


def _scan_header(components, ss=0, se=63, ah=0, al=0):
    return _segment(0xDA, bytes([len(components)]) + b"".join(bytes([c, 0]) for c in components)
                    + bytes([ss, se, ah << 4 | al]))


_DQT_ONES = _segment(0xDB, b"\x00" + b"\x01" * 64)
_DC_TERMS = (24, -16, 8, 4, -4)  # block DC terms of components 1 to 5


def _jpeg_dct(frame_code, precision, scans, width=8, height=8, sampling=None, stated_height=None, after_scan=b""):
    """A flat DCT image; `scans` lists the components of each scan (their count is
    the highest one named), `sampling` gives each component's factors (one byte, H
    and V) where they are not all 1 x 1. The frame may state another height than
    the image's (0 for a height given by a DNL segment, which `after_scan` holds)."""
    count = max(c for scan in scans for c in scan)
    sampling = sampling or [0x11] * count
    h_max, v_max = max(f >> 4 for f in sampling), max(f & 15 for f in sampling)
    dc_table, dc_codes = _huffman(0, [0] + sorted({abs(v).bit_length() for v in _DC_TERMS}))
    ac_table, ac_codes = _huffman(1, [0x00])
    mcus = ((width + 8 * h_max - 1) // (8 * h_max)) * ((height + 8 * v_max - 1) // (8 * v_max))
    body = b""
    for components in scans:
        bits = _JpegBits()
        # An interleaved scan codes each component's H x V blocks per unit; a scan of
        # one component codes its blocks one by one (here as many as its units hold).
        for unit in range(mcus):
            for c in components:
                per_unit = (sampling[c - 1] >> 4) * (sampling[c - 1] & 15)
                for b in range(per_unit):
                    _put_difference(bits, dc_codes, _DC_TERMS[c - 1] if unit == 0 and b == 0 else 0)
                    bits.put(*ac_codes[0x00])
        body += _scan_header(components) + bits.done() + after_scan
    frame_height = height if stated_height is None else stated_height
    return (b"\xff\xd8" + _DQT_ONES + _frame(frame_code, precision, width, frame_height, count, sampling)
            + dc_table + ac_table + body + b"\xff\xd9")


def jpeg_separate_scans():
    # Baseline, one scan per component: a baseline frame is decoded from its first
    # scan alone, and the second scan's header stands where the end of the image
    # is expected.
    return _jpeg_dct(0xC0, 8, [[1], [2], [3]])


def jpeg_without_eoi():
    # The file ends with the scan's data: the end-of-image marker never comes.
    return _jpeg_dct(0xC0, 8, [[1, 2, 3]])[:-2]


def jpeg_two_components():
    return _jpeg_dct(0xC0, 8, [[1, 2]])


def jpeg_five_components():
    # A scan holds at most four components, so the fifth has a scan of its own.
    return _jpeg_dct(0xC0, 8, [[1, 2, 3, 4], [5]])


def jpeg_height_from_dnl():
    # The frame states height 0; the DNL segment after the first scan gives it.
    return _jpeg_dct(0xC0, 8, [[1, 2, 3]], stated_height=0, after_scan=_segment(0xDC, struct.pack(">H", 8)))


def jpeg_fractional_sampling():
    # Luma 3 x 1, chroma 2 x 1: chroma has two thirds of luma's resolution across.
    return _jpeg_dct(0xC0, 8, [[1, 2, 3]], width=24, sampling=[0x31, 0x21, 0x21])


def jpeg_twelve_bit():
    # Extended sequential with 12-bit samples: only 8-bit frames are known, so the
    # header probe finds no frame header before the scan.
    return _jpeg_dct(0xC1, 12, [[1, 2, 3]])


def jpeg_lossless():
    # Lossless (predictive) coding, 8-bit grey, predictor "left": the first sample is
    # coded against 128, every other one repeats its neighbour.
    width = height = 8
    table, codes = _huffman(0, [0, 6])
    bits = _JpegBits()
    for n in range(width * height):
        _put_difference(bits, codes, 40 if n == 0 else 0)
    return (b"\xff\xd8" + _frame(0xC3, 8, width, height, 1) + table
            + _scan_header([1], ss=1, se=0) + bits.done() + b"\xff\xd9")


def jpeg_arithmetic():
    # An 8 x 8 grey ramp coded with arithmetic coding (frame type SOF9) by an outside
    # encoder; its statistical coder is not reproduced here.
    return bytes.fromhex(
        "ffd8ffe000104a46494600010100000100010000ffdb0043000806060706050807070709090"
        "80a0c140d0c0b0b0c1912130f141d1a1f1e1d1a1c1c20242e2720222c231c1c2837292c3031"
        "3434341f27393d38323c2e333432ffc9000b080008000801011100ffcc000600101005ffda0"
        "008010100003f00fe7526c6ce47f80420ffd9")


def jpeg_many_scans():
    # Progressive, 1,135 scans: each AC coefficient of each component in a band of
    # its own, sent with its low 5 bits dropped and then refined bit by bit. The
    # parser refuses a file of more than 1,000 scans, since every scan costs a pass
    # over the whole image.
    dc_table, dc_codes = _huffman(0, [0] + sorted({abs(v).bit_length() for v in _DC_TERMS}))
    ac_table, ac_codes = _huffman(1, [0x00])
    bits = _JpegBits()
    for c in (1, 2, 3):
        _put_difference(bits, dc_codes, _DC_TERMS[c - 1])
    body = _scan_header([1, 2, 3], 0, 0) + bits.done()
    eob = _JpegBits()
    eob.put(*ac_codes[0x00])  # the one block of an 8 x 8 component has no AC term left
    eob = eob.done()
    for c in (1, 2, 3):
        for k in range(1, 64):
            body += _scan_header([c], k, k, 0, 5) + eob
            for al in range(4, -1, -1):
                body += _scan_header([c], k, k, al + 1, al) + eob
    return (b"\xff\xd8" + _DQT_ONES + _frame(0xC2, 8, 8, 8, 3) + dc_table + ac_table
            + body + b"\xff\xd9")


def jpeg_without_huffman_tables():
    # A Motion-JPEG frame: no DHT segment, its scan coded with the example tables
    # of the JPEG standard, which readers of such frames assume. Two grey blocks,
    # DC terms 40 and 0, under the luminance codes (DC size 6: 1110, end of block: 1010).
    bits = _JpegBits()
    bits.put(0b1110, 4)
    bits.put(40, 6)
    bits.put(0b1010, 4)
    bits.put(0b1110, 4)
    bits.put(-40 + 63, 6)
    bits.put(0b1010, 4)
    return (b"\xff\xd8" + _DQT_ONES + _segment(0xC0, struct.pack(">BHHB", 8, 8, 16, 1) + b"\x01\x11\x00")
            + _scan_header([1]) + bits.done() + b"\xff\xd9")



def jpeg_segment_past_end():
    # An APP1 segment between the start of the image and the frame header whose
    # length (60,000) runs past the end of the file: the frame and the scan lie
    # inside what it claims.
    whole = _jpeg_dct(0xC0, 8, [[1, 2, 3]])
    return whole[:2] + b"\xff\xe1" + struct.pack(">H", 60000) + whole[2:]


def jpeg_of_frame_size(width, height):
    """The flat 8 x 8 image under a frame header stating another size."""
    return _jpeg_dct(0xC0, 8, [[1, 2, 3]]).replace(_frame(0xC0, 8, 8, 8, 3), _frame(0xC0, 8, width, height, 3))


def jpeg_second_frame():
    # The frame header twice, one after the other, before the tables and the scan.
    frame = _frame(0xC0, 8, 8, 8, 3)
    whole = _jpeg_dct(0xC0, 8, [[1, 2, 3]])
    at = whole.index(frame) + len(frame)
    return whole[:at] + frame + whole[at:]


def jpeg_second_frame_after_scan(progressive=False):
    # The frame header again between the scan's data and the end of the image, where the
    # header check, which stops at the first scan, does not look.
    code = 0xC2 if progressive else 0xC0
    whole = _jpeg_dct(code, 8, [[1, 2, 3]])
    return whole[:-2] + _frame(code, 8, 8, 8, 3) + whole[-2:]


def jpeg_with_third_byte(byte):
    """The flat image with one byte put right after its start-of-image marker."""
    whole = _jpeg_dct(0xC0, 8, [[1, 2, 3]])
    return whole[:2] + bytes([byte]) + whole[2:]

# ---- GIF ----------------------------------------------------------------------------------

_PALETTE = bytes([0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255])  # four colours


def lzw_of_roots(indices, code_size=2):
    """Every index as a root code after a clear code, so no code ever widens; then the end code."""
    clear = 1 << code_size
    codes = [c for i in indices for c in (clear, i)] + [clear + 1]
    value = sum(c << (i * (code_size + 1)) for i, c in enumerate(codes))
    return value.to_bytes((len(codes) * (code_size + 1) + 7) // 8, "little")


def _gif_image(width, height, indices, left=0, top=0, code_size=2):
    data = lzw_of_roots(indices, code_size)
    blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
    return b"\x2c" + struct.pack("<HHHHB", left, top, width, height, 0) + bytes([code_size]) + blocks + b"\x00"


def _gif(images, screen=(4, 4), trailer=True):
    header = b"GIF89a" + struct.pack("<HHBBB", *screen, 0x81, 0, 0) + _PALETTE
    return header + b"".join(images) + (b"\x3b" if trailer else b"")


_GIF_FIRST = _gif_image(4, 4, [i % 4 for i in range(16)])


def gif_without_trailer():
    # The stream ends after its last image, without the 0x3B byte; the decoder walks
    # to the trailer and meets the end of the file instead.
    return _gif([_GIF_FIRST], trailer=False)


def gif_later_image_cut_short():
    # The second image's codes stop (with the end code) after 8 of its 16 pixels.
    # Only the first image is returned, but every image is checked.
    return _gif([_GIF_FIRST, _gif_image(4, 4, [1] * 8)])


def _cut_after_first(tail):
    """The first image whole, then `tail`, where the stream ends."""
    return _gif([_GIF_FIRST], trailer=False) + tail


_DESCRIPTOR = b"\x2c" + struct.pack("<HHHHB", 0, 0, 4, 4, 0)


def gif_cut_in_later_extension():
    # A graphic control extension after the first image, cut after its block size byte.
    return _cut_after_first(b"\x21\xf9\x04")


def gif_cut_in_later_descriptor():
    return _cut_after_first(_DESCRIPTOR[:5])


def gif_cut_in_local_colour_table():
    # The second image's descriptor announces a two-colour local table; half of it is there.
    return _cut_after_first(_DESCRIPTOR[:-1] + b"\x80" + bytes(3))


def gif_cut_before_code_size():
    return _cut_after_first(_DESCRIPTOR)


def gif_cut_in_later_image_data():
    # The second image's first data block is cut: headers whole, data short.
    return _cut_after_first(_gif_image(4, 4, [1] * 16)[:14])


def gif_of_code_size(code_size):
    """A two-colour image coded with the given LZW minimum code size (at 1, codes of 2
    bits: the two indices, clear 2 and end 3); the format asks for 2 to 8. At 0 the
    one root code is index 0 (clear is 1), so the image has that colour alone, in
    codes of 1 bit (clear, 0, clear, 0, ..., and an end code cut to its low bit)."""
    colours = min(2, 1 << code_size)
    return _gif([_gif_image(4, 4, [i % colours for i in range(16)], code_size=code_size)])


def gif_with_stray_byte(byte, before_first_image=False):
    """A byte that is not 0x21 (extension), 0x2C (image) or 0x3B (trailer) where a
    block must begin: before the image, or after the whole image and before the trailer."""
    if before_first_image:
        return _gif([bytes([byte]) + _GIF_FIRST])
    return _gif([_GIF_FIRST + bytes([byte])])


def gif_with_control_block_size(size):
    """A Graphic Control Extension (before the image) whose block size byte says `size`,
    with as many bytes: its four fields cut to that length, or followed by zeros as a
    writer pads a longer block."""
    fields = bytes([0, 10, 0, 0])  # no transparency, a delay of 10, index 0
    return _gif([b"\x21\xf9" + bytes([size]) + fields[:size].ljust(size, b"\0") + b"\x00" + _GIF_FIRST])


def gif_of_version(version):
    """The first image under the signature "GIF" and the given three-byte version."""
    return b"GIF" + version + _gif([_GIF_FIRST])[6:]



def gif_of_codes(codes, size=(2, 1), screen=None):
    """One image of `size` on a screen as large (or of the size `screen`), coded
    with LZW minimum code size 2 (codes of 3 bits: indices 0 to 3, clear 4, end 5,
    then the table's entries from 6 on, as they are made) by the given `codes`."""
    value = sum(c << (3 * i) for i, c in enumerate(codes))
    data = value.to_bytes((3 * len(codes) + 7) // 8, "little")
    image = b"\x2c" + struct.pack("<HHHHB", 0, 0, *size, 0) + b"\x02" + bytes([len(data)]) + data + b"\x00"
    return _gif([image], screen=screen or size)


def gif_code_not_in_table():
    # The first code after clear is 7: only 0 to 5 exist then (the first entry
    # made, 6, follows the first pixel).
    return gif_of_codes([4, 7, 1, 5])


def gif_first_image_short():
    # The only image's codes stop (with the end code) after 8 of its 16 pixels.
    return _gif([_gif_image(4, 4, [1] * 8)])


def gif_of_sizes(screen, image, left=0, top=0, later=()):
    """One image of the size `image` (every pixel index 0) at (left, top) on a
    logical screen of the size `screen`, then images of the sizes `later` at (0, 0)."""
    first = _gif_image(*image, [0] * (image[0] * image[1]), left, top)
    return _gif([first] + [_gif_image(w, h, [0] * (w * h)) for w, h in later], screen=screen)

def gif_large_logical_screen():
    # A 4 x 4 image on a 20000 x 10000 logical screen: the first image is placed on
    # the whole screen, which is more pixels than any decoder takes.
    return _gif([_GIF_FIRST], screen=(20000, 10000))


# ---- WebP ---------------------------------------------------------------------------------

def _lossless_one_colour(width, height, rgba=(255, 0, 0, 255)):
    """A lossless bitstream whose five prefix codes hold one symbol each: no pixel bits."""
    value, count = 0, 0

    def put(v, n):
        nonlocal value, count
        value |= v << count
        count += n

    put(0x2F, 8)
    put(width - 1, 14)
    put(height - 1, 14)
    put(1, 1)  # alpha used
    put(0, 3)  # version
    put(0, 3)  # no transform, no colour cache, no meta prefix codes
    red, green, blue, alpha = rgba
    for symbol in (green, red, blue, alpha, 0):
        put(0b101, 3)  # simple code, one symbol, coded in 8 bits
        put(symbol, 8)
    return value.to_bytes((count + 7) // 8, "little")


def _chunk(kind, payload):
    return kind + struct.pack("<I", len(payload)) + payload + b"\x00" * (len(payload) & 1)


def _riff(*chunks):
    body = b"WEBP" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def _vp8x_fields(width, height, flags):
    return bytes([flags, 0, 0, 0]) + (width - 1).to_bytes(3, "little") + (height - 1).to_bytes(3, "little")


def _vp8x(width, height, flags):
    return _chunk(b"VP8X", _vp8x_fields(width, height, flags))


# Layouts of chunks, (kind, payload), each with one chunk of odd size or more: the
# lossless bitstream (13 bytes, or 14 with a byte the decoder never reads) and an
# unknown or EXIF chunk (3 bytes). A chunk that lacks its pad byte ends the file or
# is followed by another chunk.
_BITSTREAM = (b"VP8L", _lossless_one_colour(3, 2))
_EVEN_BITSTREAM = (b"VP8L", _lossless_one_colour(3, 2) + b"\x00")
_EXTENDED = (b"VP8X", _vp8x_fields(3, 2, 0x10))   # alpha
_WITH_EXIF = (b"VP8X", _vp8x_fields(3, 2, 0x18))  # alpha, EXIF
ODD_CHUNK_LAYOUTS = {
    "simple": [_BITSTREAM],
    "extended": [_EXTENDED, _BITSTREAM],
    "unknown chunk before the image": [_EXTENDED, (b"ABCD", b"abc"), _EVEN_BITSTREAM],
    "bitstream before an unknown chunk": [_EXTENDED, _BITSTREAM, (b"ABCD", b"\x00bc")],
    "EXIF after the image": [_WITH_EXIF, _EVEN_BITSTREAM, (b"EXIF", b"abc")],
}


def webp_of_odd_chunks(layout, padded):
    """A file of the given layout whose chunks of odd size are followed by their pad
    byte, or not (the RIFF size counting the bytes there are)."""
    chunks = ODD_CHUNK_LAYOUTS[layout]
    if padded:
        return _riff(*[_chunk(kind, payload) for kind, payload in chunks])
    return _riff(*[kind + struct.pack("<I", len(payload)) + payload for kind, payload in chunks])


def webp_with_tail(extended, tail):
    """The one-colour lossless image, in the simple form or behind a VP8X chunk, with
    `tail` bytes after its last chunk that the RIFF size counts."""
    chunks = ([_chunk(*_EXTENDED)] if extended else []) + [_chunk(*_EVEN_BITSTREAM)]
    body = b"WEBP" + b"".join(chunks) + tail
    return b"RIFF" + struct.pack("<I", len(body)) + body


def webp_lossy(width, height):
    """A simple file of a VP8 key frame header stating the size (sides of 14 bits),
    its first partition empty: enough to be opened, never decoded."""
    frame = b"\x10\x00\x00\x9d\x01\x2a" + struct.pack("<HH", width, height) + bytes(8)
    return _riff(_chunk(b"VP8 ", frame))


def webp_lossless(width, height, canvas=None):
    """The one-colour lossless image of the size, in the simple form, or behind a
    VP8X chunk stating the canvas size `canvas`."""
    bitstream = _chunk(b"VP8L", _lossless_one_colour(width, height))
    return _riff(_vp8x(*canvas, 0x10), bitstream) if canvas else _riff(bitstream)


def webp_animation(frame, bitstream, canvas=(4, 4)):
    """An animation of one frame whose ANMF chunk states the size `frame` and
    whose lossless bitstream is of the size `bitstream`."""
    anmf = (bytes(6) + (frame[0] - 1).to_bytes(3, "little") + (frame[1] - 1).to_bytes(3, "little")
            + (100).to_bytes(3, "little") + b"\x00" + _chunk(b"VP8L", _lossless_one_colour(*bitstream)))
    return _riff(_vp8x(*canvas, 0x12), _chunk(b"ANIM", b"\xff\xff\xff\xff\x00\x00"), _chunk(b"ANMF", anmf))


def webp_animation_large_canvas():
    # One 3 x 2 frame on a 16384 x 16384 animation canvas: the decoded image is the
    # whole canvas, above the decoders' pixel limit.
    frame = (b"\x00" * 6 + (3 - 1).to_bytes(3, "little") + (2 - 1).to_bytes(3, "little")
             + (100).to_bytes(3, "little") + b"\x00" + _chunk(b"VP8L", _lossless_one_colour(3, 2)))
    return _riff(_vp8x(16384, 16384, 0x12), _chunk(b"ANIM", b"\xff\xff\xff\xff\x00\x00"),
                 _chunk(b"ANMF", frame))


ROWS = [
    at_load("jpeg-separate-scans", "JPEG", jpeg_separate_scans),
    at_load("jpeg-no-eoi", "JPEG", jpeg_without_eoi),
    at_open("jpeg-two-components", "JPEG", jpeg_two_components),
    at_open("jpeg-five-components", "JPEG", jpeg_five_components),
    at_open("jpeg-height-from-dnl", "JPEG", jpeg_height_from_dnl),
    at_load("jpeg-fractional-sampling", "JPEG", jpeg_fractional_sampling,
            "unsupported Jpeg: decode: unsupported JPEG sampling layout"),
    at_open("jpeg-arithmetic", "JPEG", jpeg_arithmetic),
    at_open("jpeg-12-bit", "JPEG", jpeg_twelve_bit),
    at_open("jpeg-lossless", "JPEG", jpeg_lossless),
    at_load("jpeg-over-1000-scans", "JPEG", jpeg_many_scans),
    at_load("jpeg-no-huffman-tables", "JPEG", jpeg_without_huffman_tables),
    at_load("gif-no-trailer", "GIF", gif_without_trailer),
    at_load("gif-later-image-short", "GIF", gif_later_image_cut_short),
    at_open("gif-cut-in-later-extension", "GIF", gif_cut_in_later_extension),
    at_open("gif-cut-in-later-descriptor", "GIF", gif_cut_in_later_descriptor),
    at_open("gif-cut-in-local-colour-table", "GIF", gif_cut_in_local_colour_table),
    at_open("gif-cut-before-code-size", "GIF", gif_cut_before_code_size),
    at_load("gif-cut-in-later-image-data", "GIF", gif_cut_in_later_image_data),
    at_load("gif-code-size-one", "GIF", lambda: gif_of_code_size(1)),
    at_load("gif-code-size-above-eight", "GIF", lambda: gif_of_code_size(9)),
    at_load("gif-code-size-zero", "GIF", lambda: gif_of_code_size(0)),
    at_open("gif-stray-byte", "GIF", lambda: gif_with_stray_byte(0x00)),
    at_open("gif-control-block-size", "GIF", lambda: gif_with_control_block_size(5)),
    at_open("gif-version", "GIF", lambda: gif_of_version(b"89b")),
    at_open("gif-large-logical-screen", "GIF", gif_large_logical_screen,
            "GIF frame expands beyond Vellum's decompression-bomb limit" + PIXEL_LIMIT),
    at_open("webp-animation-large-canvas", "WebP", webp_animation_large_canvas,
            "WebP dimensions exceed decoder limits" + PIXEL_LIMIT),
    at_open("webp-odd-chunk-without-pad", "WebP", lambda: webp_of_odd_chunks("simple", padded=False)),
    at_open("webp-extended-short-tail", "WebP", lambda: webp_with_tail(True, b"abc")),
    at_open("jpeg-segment-past-end", "JPEG", jpeg_segment_past_end),
    at_open("jpeg-second-frame", "JPEG", jpeg_second_frame),
    at_load("jpeg-second-frame-after-scan", "JPEG", jpeg_second_frame_after_scan),
    at_open("jpeg-third-byte-not-ff", "JPEG", lambda: jpeg_with_third_byte(0x00)),
    at_load("gif-code-not-in-table", "GIF", gif_code_not_in_table),
    at_load("gif-first-image-short", "GIF", gif_first_image_short),
    at_open("gif-empty-screen-and-image", "GIF", lambda: gif_of_sizes((0, 0), (0, 0)), GIF_EMPTY),
    at_load("gif-empty-image", "GIF", lambda: gif_of_sizes((1, 1), (0, 1)), "invalid Gif dimensions: decode: " + GIF_EMPTY),
]
