"""TIFF header fields that change what the stored bytes mean, as a user meets them.

FillOrder 2 stores the bits of every strip and tile byte least significant first;
SampleFormat says whether grey samples are unsigned, signed or floating point;
WhiteIsZero 16-bit grey counts down from white; some old writers place tiles with
the strip tags; some colour maps hold 8-bit values. Each file opens with the values
the samples stand for (or is refused at `open` where the decoder cannot give them),
the way the outside readers show it, and saves and reopens unchanged.

Other fields change nothing in the pixels: void samples (SampleFormat 4), one sample
stored "one plane a sample" (PlanarConfiguration 2), values of per-sample tags past
the samples, a Predictor under a compression that differences nothing. A file with
one opens as its twin without it.
"""

import io
import re
import shutil
import struct
import subprocess
import zlib

import pytest
from tiff_fixtures import TYPE_SIZES, Builder, differenced

HAVE_TIFFCP = shutil.which("tiffcp") is not None
HAVE_CONVERT = shutil.which("convert") is not None
FORMATS = {"I": "i", "F": "f", "I;16": "H"}


def reverse_bits(data):
    return bytes(int(f"{b:08b}"[::-1], 2) for b in data)


def lzw(data):
    """TIFF LZW: every byte as a literal code of 9 bits, a clear code before each run of
    250 (so the table never reaches the 10-bit codes), and the end code."""
    codes = []
    for at in range(0, len(data), 250):
        codes += [256] + list(data[at:at + 250])
    value = 0
    for code in codes + [257]:
        value = value << 9 | code
    bits = 9 * (len(codes) + 1)
    return (value << (-bits % 8)).to_bytes((bits + 7) // 8, "big")


def packbits(data):
    """PackBits of literal runs only: a count byte n - 1, then n bytes."""
    return b"".join(bytes([len(data[i:i + 128]) - 1]) + data[i:i + 128] for i in range(0, len(data), 128))


def grey_tiff(width, height, bits, rows, *, sample_format=None, photometric=1, order="<", fill_order=None,
              compress=None, tile=None, tile_tags=True, samples=1, planar=None, predictor=False, extra=(), stored=None):
    """A one-page TIFF of `samples` samples a pixel (grey unless `photometric` says
    otherwise) whose packed rows are `rows` (bytes, rows on bytes), in one strip or in
    square tiles; each block is differenced when `predictor` is set, then compressed by
    `compress` (zlib.compress or lzw, or None for raw), then the bits of every block byte
    are reversed when `fill_order` is 2. `sample_format` is one value for every sample,
    or a list; `extra` adds (tag, type, values) entries or replaces those written here;
    `stored`, when given, is the one strip as stored."""
    row_bytes = (width * bits * samples + 7) // 8
    size = bits // 8 * samples  # bytes of a pixel, in tiles
    if tile is None:
        blocks = [rows]
    else:
        blocks = []
        for ty in range(0, height, tile):
            for tx in range(0, width, tile):
                block = b""
                for y in range(ty, ty + tile):
                    line = rows[y * row_bytes + tx * size:y * row_bytes + min(width, tx + tile) * size] if y < height else b""
                    block += line.ljust(tile * size, b"\x77")
                blocks.append(block)
    if stored is not None:
        blocks = [stored]
    if predictor:
        blocks = [differenced(b, row_bytes if tile is None else tile * size, bits, samples, order) for b in blocks]
    if compress:
        blocks = [compress(b) for b in blocks]
    if fill_order == 2:
        blocks = [reverse_bits(b) for b in blocks]
    b = Builder(order)
    offsets = [b.blob(x) for x in blocks]
    compression = {None: 1, zlib.compress: 8, lzw: 5}[compress]
    entries = [(256, 4, [width]), (257, 4, [height]), (258, 3, [bits] * samples), (259, 3, [compression]),
               (262, 3, [photometric])]
    if samples > 1:
        entries.append((277, 3, [samples]))
    if planar:
        entries.append((284, 3, [planar]))
    if predictor:
        entries.append((317, 3, [2]))
    if fill_order:
        entries.append((266, 3, [fill_order]))
    if tile is None or not tile_tags:
        entries += [(273, 4, offsets), (279, 4, [len(x) for x in blocks])]
    if tile is None:
        entries.append((278, 4, [height]))
    else:
        entries += [(322, 3, [tile]), (323, 3, [tile])]
        if tile_tags:
            entries += [(324, 4, offsets), (325, 4, [len(x) for x in blocks])]
    if sample_format:
        entries.append((339, 3, sample_format if isinstance(sample_format, list) else [sample_format] * samples))
    given = {tag for tag, _, _ in extra}
    entries = [e for e in entries if e[0] not in given] + list(extra)  # `extra` replaces a tag written above
    # In tag order; entries of one tag (given twice in `extra`) stay in the order given.
    b.ifd(sorted(entries, key=lambda e: e[0]), first=True)
    return b.bytes()


def values(image):
    data = image.tobytes_unpacked()
    code = FORMATS[image.mode]
    return list(struct.unpack(f"<{len(data) // struct.calcsize(code)}{code}", data))


def convert_output(path, *args):
    return subprocess.run(["convert", str(path), *args], check=True, capture_output=True).stdout


# ---- FillOrder ------------------------------------------------------------------------------

@pytest.mark.parametrize("bits", [1, 2, 4, 8])
@pytest.mark.parametrize("order", ["<", ">"])
@pytest.mark.parametrize("deflate", [False, True])
def test_fill_order_two_reads_as_the_same_picture(core, tmp_path, bits, order, deflate):
    width, height = 37, 5
    rows = bytes((i * 73 + i // 5) & 255 for i in range(((width * bits + 7) // 8) * height))
    kw = dict(order=order, compress=zlib.compress if deflate else None)
    plain, lsb = tmp_path / "plain.tif", tmp_path / "lsb.tif"
    plain.write_bytes(grey_tiff(width, height, bits, rows, **kw))
    lsb.write_bytes(grey_tiff(width, height, bits, rows, fill_order=2, **kw))
    want = core.Image.open(str(plain))
    got = core.Image.open(str(lsb))
    assert (got.mode, got.size) == (want.mode, want.size)
    assert got.tobytes_unpacked() == want.tobytes_unpacked()


@pytest.mark.skipif(not (HAVE_TIFFCP and HAVE_CONVERT), reason="tiffcp and convert are not installed")
@pytest.mark.parametrize("compression", ["none", "packbits", "lzw"])
# Tiles hold whole-byte samples only (narrower ones are refused).
@pytest.mark.parametrize("depth,tiles", [(1, False), (2, False), (4, False), (8, False), (8, True)])
def test_fill_order_two_files_of_the_tiff_tools(core, tmp_path, compression, depth, tiles):
    """tiffcp rewrites a grey picture with its bits reversed; the module shows what
    the convert tool shows for it, and what it shows for the original."""
    pgm = tmp_path / "src.pgm"
    pgm.write_bytes(b"P5 61 23 255\n" + bytes((x * 89 + y * 53 + x * y) & 255 for y in range(23) for x in range(61)))
    src = tmp_path / "src.tif"
    subprocess.run(["convert", str(pgm), "-depth", str(depth), "-define", "tiff:bits-per-sample=%d" % depth, str(src)],
                   check=True)
    out = tmp_path / "lsb.tif"
    layout = ["-t", "-w", "16", "-l", "16"] if tiles else ["-r", "7"]
    subprocess.run(["tiffcp", "-c", compression, "-f", "lsb2msb", *layout, str(src), str(out)], check=True)
    ours = core.Image.open(str(out))
    grey = ours.convert("L").tobytes_unpacked()
    assert len(set(grey)) >= min(2 ** depth, 64)  # a picture whose bit order shows
    assert grey == core.Image.open(str(src)).convert("L").tobytes_unpacked()
    assert grey == convert_output(out, "-depth", "8", "gray:-")


# ---- SampleFormat ---------------------------------------------------------------------------

HALVES = [(0x0000, 0.0), (0x8000, -0.0), (0x3C00, 1.0), (0x2E66, 0.0999755859375), (0x7BFF, 65504.0),
          (0xFBFF, -65504.0), (0x0001, 2.0 ** -24), (0x03FF, 1023 * 2.0 ** -24), (0x0400, 2.0 ** -14),
          (0x7C00, float("inf")), (0xFC00, float("-inf"))]


@pytest.mark.parametrize("order", ["<", ">"])
def test_half_floats_open_as_f_with_their_values(core, tmp_path, order):
    stored = struct.pack(order + "%dH" % len(HALVES), *[h for h, _ in HALVES])
    path = tmp_path / "half.tif"
    path.write_bytes(grey_tiff(len(HALVES), 1, 16, stored, sample_format=3, order=order))
    image = core.Image.open(str(path))
    assert image.mode == "F"
    got = values(image)
    assert got == [v for _, v in HALVES]
    assert [struct.pack("<f", g)[3] >> 7 for g in got] == [h >> 15 for h, _ in HALVES]  # -0.0 keeps its sign
    # 0.1 is not a half: the file holds the nearest one, which is what opens.
    assert got[3] == struct.unpack("<e", struct.pack("<e", 0.1))[0]


def test_half_floats_with_the_predictor(core, tmp_path):
    # The differences are of the 16-bit words, undone before the words are read as floats.
    words = [h for h, _ in HALVES]
    diffs = [words[0]] + [(words[i] - words[i - 1]) & 0xFFFF for i in range(1, len(words))]
    b = Builder("<")
    at = b.blob(zlib.compress(struct.pack("<%dH" % len(diffs), *diffs)))
    b.ifd(sorted([(256, 3, [len(words)]), (257, 3, [1]), (258, 3, [16]), (259, 3, [8]), (262, 3, [1]),
                  (273, 4, [at]), (279, 4, [len(b.bytes()) - at]), (317, 3, [2]), (339, 3, [3])]), first=True)
    path = tmp_path / "half_predictor.tif"
    path.write_bytes(b.bytes())
    assert values(core.Image.open(str(path))) == [v for _, v in HALVES]


@pytest.mark.parametrize("bits,code,stored", [
    (8, "b", [-128, -1, 0, 1, 127]),
    (16, "h", [-32768, -1, 0, 1, 32767]),
    (32, "i", [-2 ** 31, -1, 0, 1, 2 ** 31 - 1]),
])
@pytest.mark.parametrize("order", ["<", ">"])
def test_signed_grey_opens_as_i_with_its_values(core, tmp_path, bits, code, stored, order):
    path = tmp_path / "signed.tif"
    path.write_bytes(grey_tiff(len(stored), 1, bits, struct.pack(order + code * len(stored), *stored),
                               sample_format=2, order=order))
    image = core.Image.open(str(path))
    assert image.mode == "I"
    assert values(image) == stored


@pytest.mark.parametrize("order", ["<", ">"])
def test_unsigned_32_bit_grey_never_turns_negative(core, tmp_path, order):
    stored = [0, 1, 2 ** 31 - 1, 2 ** 31, 3_000_000_000, 2 ** 32 - 1]
    path = tmp_path / "u32.tif"
    path.write_bytes(grey_tiff(len(stored), 1, 32, struct.pack(order + "6I", *stored), order=order))
    image = core.Image.open(str(path))
    assert image.mode == "I"
    assert values(image) == [min(v, 2 ** 31 - 1) for v in stored]


@pytest.mark.parametrize("name,bits,sample_format,photometric,spp", [
    ("8-bit float grey", 8, 3, 1, 1),
    ("1-bit signed", 1, 2, 1, 1),
    ("signed RGB", 8, 2, 2, 3),
    ("float RGBA", 8, 3, 2, 4),
    ("signed palette", 8, 2, 3, 1),
    ("signed WhiteIsZero", 16, 2, 0, 1),
    ("half WhiteIsZero", 16, 3, 0, 1),
])
def test_samples_it_cannot_give_their_values_are_refused_at_open(core, tmp_path, name, bits, sample_format,
                                                                  photometric, spp):
    b = Builder("<")
    at = b.blob(bytes(range(4 * spp * bits // 8 + 1)))
    entries = [(256, 3, [4]), (257, 3, [1]), (258, 3, [bits] * spp), (262, 3, [photometric]), (273, 4, [at]),
               (277, 3, [spp]), (339, 3, [sample_format] * spp)]
    if photometric == 3:
        entries.append((320, 3, list(range(3 * 256))))
    if spp == 4:
        entries.append((338, 3, [2]))
    b.ifd(sorted(entries), first=True)
    path = tmp_path / "refused.tif"
    path.write_bytes(b.bytes())
    with pytest.raises(ValueError, match="^memory$"):
        core.Image.open(str(path))


# ---- Fields that change nothing in the pixels -----------------------------------------------
# Each file is opened beside its twin without the field, and must show the same mode and
# bytes (and what ImageMagick shows for it, where it is installed).

COMPRESSIONS = {"raw": {}, "lzw-predictor": dict(compress=lzw, predictor=True), "deflate": dict(compress=zlib.compress)}
PICTURE_W, PICTURE_H = 37, 21


def picture(bits, samples=1):
    row = (PICTURE_W * bits * samples + 7) // 8
    return bytes((i * 73 + (i // row) * 29 + i // 11) & 255 for i in range(row * PICTURE_H))


def twins(core, tmp_path, edited, plain):
    """Opens both files; asserts they show the same picture and returns the edited one."""
    (tmp_path / "edited.tif").write_bytes(edited)
    (tmp_path / "plain.tif").write_bytes(plain)
    got, want = core.Image.open(str(tmp_path / "edited.tif")), core.Image.open(str(tmp_path / "plain.tif"))
    assert (got.mode, got.size) == (want.mode, want.size)
    assert got.tobytes_unpacked() == want.tobytes_unpacked()
    return got


def magick_shows(path, image):
    """What convert shows for the file, in the form the image's mode has."""
    form = {"L": ["-depth", "8", "gray:-"], "I;16": ["-depth", "16", "-endian", "LSB", "gray:-"],
            "RGB": ["-depth", "8", "rgb:-"], "P": ["-depth", "8", "rgb:-"], "1": ["-depth", "8", "gray:-"]}
    return convert_output(path, *form[image.mode])


def shown_as(image):
    """The image's bytes in the form `magick_shows` gives."""
    return image.convert({"P": "RGB", "1": "L"}.get(image.mode, image.mode)).tobytes_unpacked()


# Void samples (SampleFormat 4) say nothing of their meaning; every reader takes them as unsigned.
@pytest.mark.parametrize("bits,samples,photometric,mode", [(8, 1, 1, "L"), (16, 1, 1, "I;16"), (8, 3, 2, "RGB")])
@pytest.mark.parametrize("compression", sorted(COMPRESSIONS))
@pytest.mark.parametrize("tile", [None, 16])
@pytest.mark.parametrize("order", ["<", ">"])
def test_void_samples_read_as_unsigned(core, tmp_path, bits, samples, photometric, mode, compression, tile, order):
    kw = dict(photometric=photometric, samples=samples, order=order, tile=tile, **COMPRESSIONS[compression])
    rows = picture(bits, samples)
    edited = grey_tiff(PICTURE_W, PICTURE_H, bits, rows, sample_format=4, **kw)
    image = twins(core, tmp_path, edited, grey_tiff(PICTURE_W, PICTURE_H, bits, rows, sample_format=1, **kw))
    assert image.mode == mode
    # Stored little-endian in both orders: the samples' own values.
    assert image.tobytes_unpacked() == (rows if bits == 8 or order == "<" else
                                        struct.pack("<%dH" % (len(rows) // 2), *struct.unpack(">%dH" % (len(rows) // 2), rows)))
    if HAVE_CONVERT:
        assert magick_shows(tmp_path / "edited.tif", image) == shown_as(image)


def test_void_beside_unsigned_samples_is_one_format(core, tmp_path):
    rows = picture(8, 3)
    kw = dict(photometric=2, samples=3)
    image = twins(core, tmp_path, grey_tiff(PICTURE_W, PICTURE_H, 8, rows, sample_format=[1, 4, 1], **kw),
                  grey_tiff(PICTURE_W, PICTURE_H, 8, rows, **kw))
    assert image.mode == "RGB"


# With one sample a pixel, PlanarConfiguration 2 (one plane a sample) lays the bytes out as 1 does.
# (Tiles hold whole-byte samples only.)
@pytest.mark.parametrize("bits,photometric,mode,tile", [(1, 0, "1", None), (4, 1, "L", None), (8, 1, "L", None),
                                                         (16, 1, "I;16", None), (8, 3, "P", None), (8, 1, "L", 16),
                                                         (16, 1, "I;16", 16), (8, 3, "P", 16)])
@pytest.mark.parametrize("compression", ["raw", "lzw"])
def test_one_plane_planar_reads_as_contiguous(core, tmp_path, bits, photometric, mode, compression, tile):
    # A colour map of 16-bit values v x 257, which every reader takes to the byte v.
    extra = [(320, 3, [((i * 151) & 255) * 257 for i in range(768)])] if photometric == 3 else []
    kw = dict(photometric=photometric, tile=tile, extra=extra, compress=lzw if compression == "lzw" else None)
    rows = picture(bits)
    edited = grey_tiff(PICTURE_W, PICTURE_H, bits, rows, planar=2, **kw)
    image = twins(core, tmp_path, edited, grey_tiff(PICTURE_W, PICTURE_H, bits, rows, planar=1, **kw))
    assert image.mode == mode
    if HAVE_CONVERT:
        assert magick_shows(tmp_path / "edited.tif", image) == shown_as(image)


@pytest.mark.skipif(not (HAVE_TIFFCP and HAVE_CONVERT), reason="tiffcp and convert are not installed")
@pytest.mark.parametrize("palette", [False, True])
@pytest.mark.parametrize("layout", [["-c", "none"], ["-c", "lzw:2"], ["-c", "zip", "-t", "-w", "16", "-l", "16"]])
def test_one_plane_planar_files_of_the_tiff_tools(core, tmp_path, palette, layout):
    """tiffcp rewrites an 8-bit grey or palette picture one plane a sample; it opens as
    the original does and as ImageMagick shows it."""
    pgm = tmp_path / "src.pgm"
    pgm.write_bytes(b"P5 61 23 255\n" + bytes((x * 89 + y * 53 + x * y) & 255 for y in range(23) for x in range(61)))
    src = tmp_path / "src.tif"
    subprocess.run(["convert", str(pgm), *(["-type", "Palette", "-colors", "200"] if palette else []), str(src)],
                   check=True)
    out = tmp_path / "separate.tif"
    subprocess.run(["tiffcp", "-p", "separate", *layout, str(src), str(out)], check=True)
    assert struct.pack("<HHIH" if out.read_bytes()[:2] == b"II" else ">HHIH", 284, 3, 1, 2) in out.read_bytes()
    ours = core.Image.open(str(out))
    assert ours.mode == ("P" if palette else "L")
    assert shown_as(ours) == shown_as(core.Image.open(str(src)))
    assert shown_as(ours) == magick_shows(out, ours)


def test_per_sample_values_past_the_samples_are_not_read(core, tmp_path):
    # BitsPerSample and SampleFormat list a fifth value for four samples (RGBA): it
    # describes no sample.
    rows = picture(8, 4)
    kw = dict(photometric=2, samples=4)
    past = [(258, 3, [8, 8, 8, 8, 16]), (338, 3, [2]), (339, 3, [1, 1, 1, 1, 3])]
    image = twins(core, tmp_path, grey_tiff(PICTURE_W, PICTURE_H, 8, rows, extra=past, **kw),
                  grey_tiff(PICTURE_W, PICTURE_H, 8, rows, extra=[(338, 3, [2])], **kw))
    assert image.mode == "RGBA"
    if HAVE_CONVERT:
        assert convert_output(tmp_path / "edited.tif", "-depth", "8", "rgba:-") == image.tobytes_unpacked()


@pytest.mark.parametrize("compression", ["raw", "packbits"])
def test_a_predictor_under_a_compression_without_one_is_not_read(core, tmp_path, compression):
    # Uncompressed and PackBits blocks are never differenced, whatever Predictor says.
    rows = picture(8)
    extra = [(259, 3, [32773])] if compression == "packbits" else []
    stored = packbits(rows) if compression == "packbits" else None
    edited = grey_tiff(PICTURE_W, PICTURE_H, 8, rows, extra=extra + [(317, 3, [3])], stored=stored)
    image = twins(core, tmp_path, edited, grey_tiff(PICTURE_W, PICTURE_H, 8, rows, extra=extra, stored=stored))
    assert image.tobytes_unpacked() == rows
    if HAVE_CONVERT:
        assert convert_output(tmp_path / "edited.tif", "-depth", "8", "gray:-") == rows


# ---- WhiteIsZero, tiles by strip tags, 8-bit colour maps ------------------------------------

@pytest.mark.parametrize("order", ["<", ">"])
def test_white_is_zero_16_bit_grey_is_inverted(core, tmp_path, order):
    stored = [0, 1000, 32768, 65535]
    path = tmp_path / "white16.tif"
    path.write_bytes(grey_tiff(4, 1, 16, struct.pack(order + "4H", *stored), photometric=0, order=order))
    image = core.Image.open(str(path))
    assert image.mode == "I;16"
    assert values(image) == [65535 - v for v in stored]
    if HAVE_CONVERT:
        assert convert_output(path, "-depth", "16", "-endian", "LSB", "gray:-") == image.tobytes_unpacked()


@pytest.mark.parametrize("deflate", [False, True])
def test_tiles_placed_by_the_strip_tags(core, tmp_path, deflate):
    width, height = 20, 18
    rows = bytes((x * 7 + y * 13) & 255 for y in range(height) for x in range(width))
    path = tmp_path / "tiles.tif"
    path.write_bytes(grey_tiff(width, height, 8, rows, tile=16, tile_tags=False,
                               compress=zlib.compress if deflate else None))
    image = core.Image.open(str(path))
    assert (image.mode, image.size) == ("L", (width, height))
    assert image.tobytes_unpacked() == rows
    if HAVE_CONVERT:
        assert convert_output(path, "gray:-") == rows


def test_a_colour_map_of_8_bit_values(core, tmp_path):
    reds, greens, blues = [(i * 7) % 256 for i in range(256)], [(i * 3) % 256 for i in range(256)], \
        [255 - i for i in range(256)]
    indices = bytes([0, 1, 2, 3, 100, 255])
    b = Builder("<")
    at = b.blob(indices)
    b.ifd(sorted([(256, 3, [6]), (257, 3, [1]), (258, 3, [8]), (262, 3, [3]), (273, 4, [at]),
                  (320, 3, reds + greens + blues)]), first=True)
    path = tmp_path / "palette.tif"
    path.write_bytes(b.bytes())
    image = core.Image.open(str(path))
    assert image.mode == "P"
    rgb = image.convert("RGB").tobytes_unpacked()
    assert rgb == bytes(v for i in indices for v in (reds[i], greens[i], blues[i]))
    if HAVE_CONVERT:
        assert convert_output(path, "-depth", "8", "rgb:-") == rgb


# ---- Round trips ----------------------------------------------------------------------------

# Each file with the mode and values it opens with; saved in every compression, it
# reopens with them.
ROUND_TRIPS = {
    "half": (lambda: grey_tiff(len(HALVES), 1, 16, struct.pack("<%dH" % len(HALVES), *[h for h, _ in HALVES]),
                               sample_format=3), "F", [v for _, v in HALVES]),
    "signed8": (lambda: grey_tiff(5, 1, 8, struct.pack("5b", -128, -1, 0, 1, 127), sample_format=2),
                "I", [-128, -1, 0, 1, 127]),
    "signed16": (lambda: grey_tiff(5, 1, 16, struct.pack(">5h", -32768, -1, 0, 1, 32767), sample_format=2,
                                   order=">"), "I", [-32768, -1, 0, 1, 32767]),
    "unsigned32": (lambda: grey_tiff(3, 1, 32, struct.pack("<3I", 1, 2 ** 31, 2 ** 32 - 1)),
                   "I", [1, 2 ** 31 - 1, 2 ** 31 - 1]),
    "white16": (lambda: grey_tiff(3, 1, 16, struct.pack("<3H", 0, 7, 65535), photometric=0),
                "I;16", [65535, 65528, 0]),
}


@pytest.mark.parametrize("compression", ["raw", "packbits", "tiff_lzw", "tiff_deflate"])
@pytest.mark.parametrize("name", list(ROUND_TRIPS))
def test_saved_and_reopened_unchanged(core, tmp_path, name, compression):
    build, mode, want = ROUND_TRIPS[name]
    path = tmp_path / "in.tif"
    path.write_bytes(build())
    out = tmp_path / "out.tif"
    core.Image.open(str(path)).save(str(out), "TIFF", compression=compression)
    for image in (core.Image.open(str(path)), core.Image.open(str(out))):
        assert image.mode == mode
        assert values(image) == want


@pytest.mark.parametrize("name", ["fill-order", "tiles-by-strip-tags", "void-rgb", "one-plane-planar"])
def test_saved_and_reopened_unchanged_pictures(core, tmp_path, name):
    rows = bytes((i * 41 + i // 20) & 255 for i in range(20 * 18))
    rgb = bytes((i * 41 + i // 60) & 255 for i in range(3 * 20 * 18))
    build = {"fill-order": lambda: grey_tiff(20, 18, 8, rows, fill_order=2, compress=zlib.compress),
             "tiles-by-strip-tags": lambda: grey_tiff(20, 18, 8, rows, tile=16, tile_tags=False),
             "void-rgb": lambda: grey_tiff(20, 18, 8, rgb, samples=3, photometric=2, sample_format=4, compress=lzw,
                                           predictor=True),
             "one-plane-planar": lambda: grey_tiff(20, 18, 8, rows, planar=2, tile=16, compress=zlib.compress)}[name]
    mode, want = ("RGB", rgb) if name == "void-rgb" else ("L", rows)
    path = tmp_path / "in.tif"
    path.write_bytes(build())
    out = tmp_path / "out.tif"
    core.Image.open(str(path)).save(str(out), "TIFF", compression="tiff_lzw")
    for image in (core.Image.open(str(path)), core.Image.open(str(out))):
        assert (image.mode, image.tobytes_unpacked()) == (mode, want)


# ---- Entries whose value lies outside the file ----------------------------------------------
# A metadata or private entry whose value is not in the file is read as absent: the file
# opens, loads and saves as its twin without the entry (libtiff's readers warn and
# ignore it). An entry the pixels are decoded from still refuses the file.

PAST_LAYOUTS = {"grey": dict(samples=1, photometric=1), "rgb": dict(samples=3, photometric=2),
                "palette": dict(samples=1, photometric=3,
                                extra=[(320, 3, [((i * 151) & 255) * 257 for i in range(768)])])}
# (tag, field type, count) of entries the pixels do not need.
NOT_NEEDED = {"XResolution": (282, 5, 1), "Software": (305, 2, 24), "ICC profile": (34675, 7, 560),
              "private": (65000, 7, 40)}
# The tags the pixels are decoded from.
NEEDED = {"ImageWidth": 256, "ImageLength": 257, "BitsPerSample": 258, "Compression": 259, "Photometric": 262,
          "FillOrder": 266, "StripOffsets": 273, "SamplesPerPixel": 277, "RowsPerStrip": 278,
          "StripByteCounts": 279, "PlanarConfiguration": 284, "Predictor": 317, "ColorMap": 320, "TileWidth": 322,
          "TileLength": 323, "TileOffsets": 324, "TileByteCounts": 325, "ExtraSamples": 338, "SampleFormat": 339,
          "YCbCrSubSampling": 530}
BEYOND = 1 << 24  # far past the end of these small files


def saved(image, fmt, **options):
    out = io.BytesIO()
    image.save(out, fmt, **options)
    return out.getvalue()


def past_the_end_file(layout, entries=(), **kw):
    fields = dict(PAST_LAYOUTS[layout])
    given = {tag for tag, _, _ in entries}
    extra = [e for e in fields.pop("extra", []) if e[0] not in given] + list(entries)
    return grey_tiff(PICTURE_W, PICTURE_H, 8, picture(8, fields["samples"]), extra=extra, **fields, **kw)


@pytest.mark.parametrize("layout", sorted(PAST_LAYOUTS))
@pytest.mark.parametrize("name", sorted(NOT_NEEDED))
@pytest.mark.parametrize("where", ["beyond the end", "running past the end"])
@pytest.mark.parametrize("blocks", ["raw strips", "lzw-predictor strips MM", "deflate tiles", "raw tiles MM"])
def test_a_value_past_the_end_reads_as_absent(core, tmp_path, layout, name, where, blocks):
    tag, typ, count = NOT_NEEDED[name]
    # Beyond: the value starts past the end. Running past: it starts in the header and
    # claims a megabyte, over the strips and the directory.
    at, count = (BEYOND, count) if where == "beyond the end" else (8, (1 << 20) // TYPE_SIZES[typ])
    kw = dict(order=">" if blocks.endswith("MM") else "<", tile=16 if "tiles" in blocks else None,
              **COMPRESSIONS[blocks.split()[0]])
    edited = past_the_end_file(layout, [(tag, typ, ("at", at, count))], **kw)
    image = twins(core, tmp_path, edited, past_the_end_file(layout, **kw))
    assert image.mode == {"grey": "L", "rgb": "RGB", "palette": "P"}[layout]
    twin = core.Image.open(str(tmp_path / "plain.tif"))
    # Saved, no trace of the entry is left (the TIFF writer takes no palette images).
    for fmt in ("PNG",) if image.mode == "P" else ("PNG", "TIFF"):
        assert saved(image, fmt) == saved(twin, fmt)
    assert image.convert("RGB").tobytes_unpacked() == twin.convert("RGB").tobytes_unpacked()
    if HAVE_CONVERT:
        assert magick_shows(tmp_path / "edited.tif", image) == shown_as(image)


@pytest.mark.parametrize("name", sorted(NEEDED))
def test_a_value_the_pixels_need_past_the_end_is_still_refused(core, tmp_path, name):
    # The same entry (three SHORTs past the end) under a private tag number opens as the
    # file without it; under a tag the pixels are decoded from, the file is refused.
    layout = "palette" if name == "ColorMap" else "grey"
    broken = (NEEDED[name], 3, ("at", BEYOND, 3))
    plain = past_the_end_file(layout)
    twins(core, tmp_path, past_the_end_file(layout, [(65000,) + broken[1:]]), plain)
    path = tmp_path / "needed.tif"
    path.write_bytes(past_the_end_file(layout, [broken]))
    with pytest.raises(ValueError, match="^memory$"):
        core.Image.open(str(path))


# ---- A short ColorMap -----------------------------------------------------------------------

@pytest.mark.parametrize("bits,short", [(1, 5), (2, 11), (4, 47), (8, 195), (8, 767), (8, 0)])
def test_a_colour_map_short_of_its_indices_is_refused_at_open(core, tmp_path, bits, short):
    # Fewer than 3 x 2^bits values leave some index without a colour: refused at `open`
    # with the text of the other refusals there. A whole map, and one longer than needed,
    # open with the colours of its first 2^bits entries of each plane.
    colours = 1 << bits
    rows = picture(bits)
    full = [((i * 89) & 255) * 257 for i in range(3 * 256 + 9)]
    path = tmp_path / "short.tif"
    path.write_bytes(grey_tiff(PICTURE_W, PICTURE_H, bits, rows, photometric=3, extra=[(320, 3, full[:short])]))
    with pytest.raises(ValueError, match="^memory$"):
        core.Image.open(str(path))
    shown = []
    for length in (3 * colours, 3 * colours + 9):
        planes = full[:colours] + full[256:256 + colours] + full[512:512 + colours]
        long_map = planes + full[768:768 + length - 3 * colours]
        path = tmp_path / f"map{length}.tif"
        path.write_bytes(grey_tiff(PICTURE_W, PICTURE_H, bits, rows, photometric=3, extra=[(320, 3, long_map)]))
        image = core.Image.open(str(path))
        assert image.mode == "P"
        rgb = image.convert("RGB").tobytes_unpacked()
        row_bytes = (PICTURE_W * bits + 7) // 8
        indices = [(rows[y * row_bytes + x * bits // 8] >> (8 - bits - x * bits % 8)) & (colours - 1)
                   for y in range(PICTURE_H) for x in range(PICTURE_W)]
        assert rgb == bytes(v >> 8 for i in indices for v in (full[i], full[256 + i], full[512 + i]))
        if HAVE_CONVERT and length == 3 * colours:  # libtiff ignores a map of another length
            assert convert_output(path, "-depth", "8", "rgb:-") == rgb
        shown.append(rgb)
    assert shown[0] == shown[1]


# ---- Entries of a type their tag cannot hold, and tags given twice --------------------------
# The sizes (ImageWidth, ImageLength, TileWidth, TileLength) are read from BYTE, SHORT
# and LONG entries, as libtiff reads them. A tag belongs to its first entry: a later one,
# whatever its type or value, leaves the file as the same file without it (libtiff warns
# and passes over it). A first or lone size entry of another type still refuses the file
# at `open`, with its own text.

HAVE_TIFFINFO = shutil.which("tiffinfo") is not None
SIZE_TAGS = {"width": 256, "height": 257, "tile width": 322, "tile height": 323}
TILE = 16
SIZES = {256: PICTURE_W, 257: PICTURE_H, 322: TILE, 323: TILE}
# The entries grey_tiff writes for these tags (raw blocks): (type, values).
OWN_ENTRY = {256: (4, [PICTURE_W]), 257: (4, [PICTURE_H]), 258: (3, [8]), 259: (3, [1]), 322: (3, [TILE]),
             323: (3, [TILE])}


def typed(tag, typ, value, order):
    """An entry of `tag` holding `value` as one value of `typ`: integers in their width,
    ASCII as decimal digits and a NUL, RATIONAL as value / 1, FLOAT and DOUBLE by their
    bits; a type TIFF does not define holds it in its 4 bytes."""
    if typ == 2:
        return tag, typ, str(value).encode() + b"\0"
    code = {1: "B", 3: "H", 4: "I", 6: "b", 8: "h", 9: "i", 5: "II", 10: "ii", 11: "f", 12: "d"}.get(typ)
    if code is None:
        return tag, typ, ("field", 1, struct.pack(order + "I", value))
    packed = struct.pack(order + code, *((value, 1) if typ in (5, 10) else (value,)))
    return tag, typ, packed if typ not in (1, 3, 4) else [value]


def sizes_file(order, entries=(), tile=None):
    """The grey picture (raw strips, or tiles of 16 when `tile`) with `entries` in place
    of those of their tags, in the order given."""
    return grey_tiff(PICTURE_W, PICTURE_H, 8, picture(8), order=order, tile=TILE if tile else None,
                     extra=list(entries))


def tiffinfo_sizes(path):
    """(width, height, tile width, tile length) as tiffinfo reports them (tiles None)."""
    out = subprocess.run(["tiffinfo", str(path)], capture_output=True, text=True).stdout
    w, h = map(int, re.search(r"Image Width: (\d+) Image Length: (\d+)", out).groups())
    tiles = re.search(r"Tile Width: (\d+) Tile Length: (\d+)", out)
    return (w, h) + (tuple(map(int, tiles.groups())) if tiles else (None, None))


def same_as_twin(core, tmp_path, edited, plain):
    """The edited file opens, loads and saves as its twin, and shows what ImageMagick and
    tiffinfo show for the twin."""
    image = twins(core, tmp_path, edited, plain)
    twin = core.Image.open(str(tmp_path / "plain.tif"))
    for fmt in ("PNG", "TIFF"):
        assert saved(image, fmt) == saved(twin, fmt)
    if HAVE_CONVERT:
        assert magick_shows(tmp_path / "edited.tif", image) == shown_as(image)
    if HAVE_TIFFINFO:
        assert tiffinfo_sizes(tmp_path / "edited.tif") == tiffinfo_sizes(tmp_path / "plain.tif")
    return image


@pytest.mark.parametrize("tags", [(256,), (257,), (256, 257), (322,), (323,), (256, 257, 322, 323)],
                         ids=["width", "height", "width and height", "tile width", "tile length", "all four"])
@pytest.mark.parametrize("order", ["<", ">"])
def test_byte_sizes_read_as_short_ones(core, tmp_path, tags, order):
    tile = any(tag >= 322 for tag in tags)
    edited = sizes_file(order, [typed(tag, 1, SIZES[tag], order) for tag in tags], tile)
    image = same_as_twin(core, tmp_path, edited, sizes_file(order, [typed(tag, 3, SIZES[tag], order) for tag in tags], tile))
    assert (image.mode, image.size) == ("L", (PICTURE_W, PICTURE_H))
    assert image.tobytes_unpacked() == picture(8)


# A later entry of each kind: (type, value); "another value" is a SHORT that would change
# the picture (or refuse it) if it were read.
LATER = {"type 16384": (16384, 2), "ASCII": (2, 2), "type 0": (0, 2),
         "another value": (3, {256: 2, 257: 3, 258: 16, 259: 5, 322: 32, 323: 32})}


@pytest.mark.parametrize("tag", [256, 257, 258, 259, 322, 323],
                         ids=["ImageWidth", "ImageLength", "BitsPerSample", "Compression", "TileWidth", "TileLength"])
@pytest.mark.parametrize("later", sorted(LATER))
@pytest.mark.parametrize("order", ["<", ">"])
def test_a_later_entry_of_a_tag_is_passed_over(core, tmp_path, tag, later, order):
    typ, value = LATER[later]
    value = value[tag] if isinstance(value, dict) else value
    first = (tag,) + OWN_ENTRY[tag]
    tile = tag >= 322
    edited = sizes_file(order, [first, typed(tag, typ, value, order)], tile)
    image = same_as_twin(core, tmp_path, edited, sizes_file(order, [first], tile))
    assert (image.mode, image.size, image.tobytes_unpacked()) == ("L", (PICTURE_W, PICTURE_H), picture(8))


# Types a size cannot be: none, undefined ones, text, signed, fractions.
NOT_A_SIZE = {"type 0": 0, "type 16384": 16384, "ASCII": 2, "SSHORT": 8, "RATIONAL": 5}


@pytest.mark.parametrize("name", sorted(SIZE_TAGS))
@pytest.mark.parametrize("bad", sorted(NOT_A_SIZE))
@pytest.mark.parametrize("then_good", [False, True], ids=["lone", "before a SHORT entry"])
@pytest.mark.parametrize("order", ["<", ">"])
def test_a_first_size_entry_of_another_type_is_refused_at_open(core, tmp_path, name, bad, then_good, order):
    tag = SIZE_TAGS[name]
    entries = [typed(tag, NOT_A_SIZE[bad], SIZES[tag], order)] + ([typed(tag, 3, SIZES[tag], order)] if then_good else [])
    path = tmp_path / "bad.tif"
    path.write_bytes(sizes_file(order, entries, tag >= 322))
    with pytest.raises(ValueError, match=f"^TIFF {name} has an invalid field type$"):
        core.Image.open(str(path))


@pytest.mark.parametrize("name", sorted(SIZE_TAGS))
@pytest.mark.parametrize("order", ["<", ">"])
def test_every_type_of_a_size_entry(core, tmp_path, name, order):
    """Each field type 0 to 18 and one far out, for the size lone, after the tag's own
    entry and before it: BYTE, SHORT and LONG read as the twin, other types refuse the
    file where they come first and are passed over where they come later."""
    tag = SIZE_TAGS[name]
    own = (tag,) + OWN_ENTRY[tag]
    (tmp_path / "plain.tif").write_bytes(sizes_file(order, [own], tag >= 322))
    want = core.Image.open(str(tmp_path / "plain.tif"))
    want = (want.mode, want.size, want.tobytes_unpacked())
    wrong = []
    for typ in list(range(19)) + [16384]:
        for where, entries in (("lone", [typed(tag, typ, SIZES[tag], order)]),
                               ("after", [own, typed(tag, typ, SIZES[tag] - 3, order)]),
                               ("before", [typed(tag, typ, SIZES[tag], order), own])):
            path = tmp_path / "edited.tif"
            path.write_bytes(sizes_file(order, entries, tag >= 322))
            try:
                image = core.Image.open(str(path))
                got = (image.mode, image.size, image.tobytes_unpacked())
            except ValueError as e:
                got = str(e)
            expected = want if where == "after" or typ in (1, 3, 4) else f"TIFF {name} has an invalid field type"
            if got != expected:
                wrong.append((typ, where, got if isinstance(got, str) else got[:2]))
    assert wrong == []
