"""The keyword options of Image.save: each reaches its encoder, bad values are refused before
anything is encoded or written, options of other formats are ignored, and the call without
options writes what it always wrote."""

import errno
import io
import os
import random
import shutil
import struct
import subprocess
import zlib

import pytest


def textured(core, mode, size, seed):
    """A noisy patterned image and its PNM (P6 for RGB, P5 for L)."""
    rng = random.Random(seed)
    w, h = size
    channels = 3 if mode == "RGB" else 1
    data = bytes((((x * (31 + 7 * c) + y * (13 + 3 * c)) % 256) ^ (64 if (x // 7 + y // 5) % 2 else 0))
                 + rng.randrange(40) & 0xFF for y in range(h) for x in range(w) for c in range(channels))
    header = b"P6" if mode == "RGB" else b"P5"
    return core.Image.frombytes(mode, size, data), header + b"\n%d %d\n255\n" % size + data


def saved(image, fmt, **options):
    out = io.BytesIO()
    image.save(out, fmt, **options)
    return out.getvalue()


def tool(name):
    path = shutil.which(name)
    if path is None:
        pytest.fail(f"{name} is required (scripts/setup.sh installs it)")
    return path


def cjpeg(pnm, *args):
    # Our tables are always 8-bit (values clamped to 255), as the reference's are with
    # -baseline; above quality 24 no value reaches 255 anyway.
    return subprocess.run([tool("cjpeg"), "-baseline", *args], input=pnm, capture_output=True, check=True).stdout


def djpeg(data):
    return subprocess.run([tool("djpeg"), "-pnm"], input=data, capture_output=True, check=True).stdout


def jpeg_segments(data):
    """(marker, payload) of every segment up to the first SOS."""
    out, i = [], 2
    while True:
        marker = data[i + 1]
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        out.append((marker, data[i + 4:i + 2 + length]))
        if marker == 0xDA:
            return out
        i += 2 + length


def sampling_factors(data):
    """The (H, V) of each component of the frame header (SOF0 or SOF2)."""
    (sof,) = [p for m, p in jpeg_segments(data) if m in (0xC0, 0xC2)]
    return [(sof[7 + 3 * i] >> 4, sof[7 + 3 * i] & 15) for i in range(sof[5])]


def png_chunks(data):
    out, i = [], 8
    while i < len(data):
        n = struct.unpack(">I", data[i:i + 4])[0]
        kind, payload = data[i + 4:i + 8], data[i + 8:i + 8 + n]
        assert struct.unpack(">I", data[i + 8 + n:i + 12 + n])[0] == zlib.crc32(kind + payload)
        out.append((kind, payload))
        i += 12 + n
    return out


def tiff_tags(data):
    """Tag -> (type, count, value field) of the first IFD of a little-endian TIFF."""
    assert data[:4] == b"II*\x00"
    ifd = struct.unpack("<I", data[4:8])[0]
    (count,) = struct.unpack("<H", data[ifd:ifd + 2])
    tags = {}
    for k in range(count):
        tag, kind, n, value = struct.unpack("<HHII", data[ifd + 2 + 12 * k:ifd + 14 + 12 * k])
        tags[tag] = (kind, n, value & 0xFFFF if kind == 3 and n == 1 else value)
    return tags


# ---- JPEG --------------------------------------------------------------------------------

# Sizes for the streaming encoders (1024 pixels or more) and the general path (small ones),
# at heights where the 4:2:0 encoder writes the reference bytes (multiples of 16, odd).
JPEG_SIZES = [(64, 48), (100, 33), (1023, 17), (20, 20), (37, 16)]


@pytest.mark.parametrize("size", JPEG_SIZES)
@pytest.mark.parametrize("name, number, sample, factors", [
    ("4:4:4", 0, "1x1", (1, 1)), ("4:2:2", 1, "2x1", (2, 1)), ("4:2:0", 2, "2x2", (2, 2))])
def test_subsampling_writes_the_reference_layout(core, size, name, number, sample, factors):
    image, pnm = textured(core, "RGB", size, seed=size[0] + size[1])
    for quality in (20, 90):
        ours = saved(image, "JPEG", quality=quality, subsampling=name)
        assert ours == cjpeg(pnm, "-quality", str(quality), "-sample", sample), (quality, name)
        # The integer form means the same layout.
        assert saved(image, "JPEG", quality=quality, subsampling=number) == ours
        # Luma carries the factors, both chroma components 1 x 1.
        assert sampling_factors(ours) == [factors, (1, 1), (1, 1)]


def test_the_default_is_quality_75_at_4_2_0(core):
    image, pnm = textured(core, "RGB", (64, 48), seed=1)
    default = saved(image, "JPEG")
    assert default == cjpeg(pnm, "-quality", "75")
    assert saved(image, "JPEG", quality=75, subsampling="4:2:0", progressive=False, optimize=False,
                 restart_marker_rows=0) == default
    # Every option left out by None.
    nones = {name: None for name in ("quality", "subsampling", "progressive", "optimize", "restart_marker_rows",
                                     "exif")}
    assert saved(image, "JPEG", **nones) == default


def test_an_even_height_at_4_2_0_keeps_its_one_documented_difference(core):
    # Below quality 26 the planes form writes the reference bytes at every height; from 26 up
    # the fused encoder makes the chroma rows below an even, non-multiple-of-16 height from the
    # last image row alone (the headers stay the reference's).
    image, pnm = textured(core, "RGB", (64, 20), seed=4)
    assert saved(image, "JPEG", quality=25) == cjpeg(pnm, "-quality", "25")
    ours, reference = saved(image, "JPEG", quality=90), cjpeg(pnm, "-quality", "90")
    assert ours != reference
    sos = ours.index(b"\xff\xda")
    assert ours[:sos] == reference[:sos]


def luminance_table(data):
    """The 64 entries of quantisation table 0, in the file's (zigzag) order."""
    for marker, payload in jpeg_segments(data):
        if marker == 0xDB and payload[0] == 0:
            return list(payload[1:65])
    raise AssertionError("no luminance table")


@pytest.mark.parametrize("mode", ["RGB", "L", "CMYK"])
def test_quality_scales_the_quantisation_tables(core, mode):
    image = core.Image.new(mode, (40, 33), (90, 140, 30, 5) if mode == "CMYK" else 90)
    # The DC entry of the standard luminance table is 16: quality q scales it by 5000 / q below
    # 50 and by 200 - 2q from 50 up, rounded, at least 1.
    for quality, dc in ((1, 255), (10, 80), (50, 16), (75, 8), (90, 3), (100, 1)):
        assert luminance_table(saved(image, "JPEG", quality=quality))[0] == dc, quality
    tables = {tuple(luminance_table(saved(image, "JPEG", quality=q))) for q in range(1, 101)}
    assert len(tables) > 90


def test_grey_quality_writes_the_reference_bytes(core):
    image, pgm = textured(core, "L", (64, 40), seed=2)
    for quality in (30, 95):
        assert saved(image, "JPEG", quality=quality) == cjpeg(pgm, "-quality", str(quality))


@pytest.mark.parametrize("size", [(64, 48), (33, 35)])
def test_progressive_writes_the_reference_progressive_file(core, size):
    image, pnm = textured(core, "RGB", size, seed=7)
    for quality, subsampling, sample in ((75, "4:2:0", "2x2"), (92, "4:4:4", "1x1")):
        ours = saved(image, "JPEG", quality=quality, subsampling=subsampling, progressive=True)
        assert [m for m, _ in jpeg_segments(ours) if m in (0xC0, 0xC2)] == [0xC2]
        assert ours == cjpeg(pnm, "-quality", str(quality), "-sample", sample, "-progressive")
        # The same coefficients as the baseline file, so the same pixels.
        assert djpeg(ours) == djpeg(saved(image, "JPEG", quality=quality, subsampling=subsampling))


def test_optimize_writes_the_reference_optimised_tables(core):
    image, pnm = textured(core, "RGB", (64, 48), seed=8)
    ours = saved(image, "JPEG", quality=85, optimize=True)
    assert ours == cjpeg(pnm, "-quality", "85", "-optimize")
    plain = saved(image, "JPEG", quality=85)
    assert len(ours) < len(plain)
    assert djpeg(ours) == djpeg(plain)


@pytest.mark.parametrize("rows", [1, 2, 5])
def test_restart_marker_rows(core, rows):
    image, pnm = textured(core, "RGB", (100, 48), seed=rows)
    ours = saved(image, "JPEG", restart_marker_rows=rows)
    assert ours == cjpeg(pnm, "-quality", "75", "-restart", str(rows))
    # The interval counts MCUs: 7 MCUs of 16 pixels to a row of 100.
    (dri,) = [p for m, p in jpeg_segments(ours) if m == 0xDD]
    assert struct.unpack(">H", dri)[0] == 7 * rows
    # One marker per interval but the last: 3 MCU rows.
    assert sum(ours.count(bytes([0xFF, 0xD0 + k])) for k in range(8)) == -(-3 // rows) - 1


def test_a_restart_interval_too_long_for_the_width_is_refused_by_the_encoder(core, tmp_path):
    # 65535 rows of one MCU fit; of two MCUs (a 17-pixel-wide 4:2:0 image) they do not.
    core.Image.new("RGB", (16, 16)).save(io.BytesIO(), "JPEG", restart_marker_rows=65535)
    target = tmp_path / "long.jpg"
    with pytest.raises(OSError, match="JPEG restart interval exceeds 65535 MCUs"):
        core.Image.new("RGB", (17, 16)).save(str(target), None, restart_marker_rows=65535)
    assert not target.exists()


def test_exif_is_written_as_the_app1_segment(core):
    image, _ = textured(core, "RGB", (40, 24), seed=3)
    exif = b"Exif\x00\x00II*\x00\x08\x00\x00\x00\x00\x00"
    for value in (exif, bytearray(exif), list(exif)):
        data = saved(image, "JPEG", exif=value)
        segments = jpeg_segments(data)
        # Right after the JFIF segment, unchanged.
        assert [m for m, _ in segments[:2]] == [0xE0, 0xE1]
        assert segments[1][1] == exif
        assert core.Image.open(io.BytesIO(data)).getexif() == exif
        # Nothing else changes.
        assert data.replace(b"\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif, b"") == saved(image, "JPEG")
    longest = b"Exif\x00\x00" + bytes(65527)
    assert jpeg_segments(saved(image, "JPEG", exif=longest))[1][1] == longest


# ---- PNG ---------------------------------------------------------------------------------

def idat(data):
    return b"".join(p for k, p in png_chunks(data) if k == b"IDAT")


@pytest.mark.parametrize("mode", ["L", "RGB", "RGBA", "P", "1", "I;16"])
def test_compress_level_reaches_the_zlib_stream(core, mode):
    image = core.Image.new("RGB", (48, 32), (30, 60, 90)).convert(mode) if mode != "I;16" else \
        core.Image.new(mode, (48, 32), 4000)
    default = saved(image, "PNG")
    rows = zlib.decompress(idat(default))
    # The stream's header says the level class: 0-1 fastest, 2-5 fast, 6 default, 7-9 best.
    header = {0: 0x01, 1: 0x01, 2: 0x5E, 5: 0x5E, 6: 0x9C, 7: 0xDA, 9: 0xDA}
    for level, flag in header.items():
        data = saved(image, "PNG", compress_level=level)
        assert idat(data)[:2] == bytes([0x78, flag]), level
        # The same filtered rows, whatever the level.
        assert zlib.decompress(idat(data)) == rows
    assert saved(image, "PNG", compress_level=6) == default
    # Level 0 stores the rows: a stored block holds them as they are.
    assert rows in idat(saved(image, "PNG", compress_level=0))
    assert core.Image.open(io.BytesIO(saved(image, "PNG", compress_level=0))).tobytes_unpacked() == \
        image.tobytes_unpacked()


def test_png_optimize_compresses_at_level_9(core):
    image, _ = textured(core, "RGB", (60, 40), seed=5)
    optimised = saved(image, "PNG", optimize=True)
    assert idat(optimised)[:2] == b"\x78\xda"
    # The Average filter joins the candidates, so the filtered rows may differ, never the pixels.
    assert core.Image.open(io.BytesIO(optimised)).tobytes_unpacked() == image.tobytes_unpacked()
    assert saved(image, "PNG", optimize=False) == saved(image, "PNG")


def test_png_ancillary_chunks(core):
    image = core.Image.new("RGB", (3, 2), (1, 2, 3))
    flags = {"write_gamma": (b"gAMA", struct.pack(">I", 45455)),
             "write_srgb": (b"sRGB", b"\x00"),
             "write_physical_size": (b"pHYs", struct.pack(">IIB", 2835, 2835, 1)),
             "write_comment": (b"tEXt", b"Comment\x00vellum"),
             "write_time": (b"tIME", struct.pack(">HBBBBB", 2026, 7, 4, 0, 0, 0))}
    default = png_chunks(saved(image, "PNG"))
    for name, chunk in flags.items():
        chunks = png_chunks(saved(image, "PNG", **{name: True}))
        # Between the header and the pixels.
        assert chunks == default[:1] + [chunk] + default[1:], name
        assert png_chunks(saved(image, "PNG", **{name: False})) == default
    every = png_chunks(saved(image, "PNG", **{name: True for name in flags}))
    assert every == default[:1] + list(flags.values()) + default[1:]


# ---- TIFF --------------------------------------------------------------------------------

@pytest.mark.parametrize("mode", ["1", "L", "LA", "RGB", "RGBA", "CMYK", "I;16", "I", "F"])
@pytest.mark.parametrize("name, code", [("raw", 1), ("packbits", 32773), ("tiff_lzw", 5),
                                        ("tiff_adobe_deflate", 8), ("tiff_deflate", 8)])
def test_tiff_compression(core, mode, name, code):
    image, _ = textured(core, "RGB", (37, 21), seed=6)
    image = image.convert(mode)
    data = saved(image, "TIFF", compression=name)
    assert tiff_tags(data)[259][2] == code
    back = core.Image.open(io.BytesIO(data))
    assert (back.mode, back.size) == (mode, image.size)
    assert back.tobytes_unpacked() == image.tobytes_unpacked()
    if name == "raw":
        assert data == saved(image, "TIFF")


@pytest.mark.parametrize("mode", ["L", "RGB", "RGBA", "I;16"])
def test_tiff_predictor(core, mode):
    image, _ = textured(core, "RGB", (37, 21), seed=9)
    image = image.convert(mode)
    for name in ("tiff_lzw", "tiff_adobe_deflate"):
        data = saved(image, "TIFF", compression=name, predictor=True)
        assert tiff_tags(data)[317][2] == 2
        assert core.Image.open(io.BytesIO(data)).tobytes_unpacked() == image.tobytes_unpacked()
        assert 317 not in tiff_tags(saved(image, "TIFF", compression=name, predictor=False))
    # Uncompressed and PackBits strips are never differenced.
    assert saved(image, "TIFF", predictor=True) == saved(image, "TIFF")
    with pytest.raises(OSError, match="horizontal prediction is incompatible"):
        core.Image.new("1", (9, 9)).save(io.BytesIO(), "TIFF", compression="tiff_lzw", predictor=True)


# ---- GIF and ICO -------------------------------------------------------------------------

def gif_descriptor_flags(data):
    return data[data.index(b"\x2c\x00\x00\x00\x00") + 9]


def test_gif_options(core):
    image, _ = textured(core, "L", (32, 32), seed=10)
    default = saved(image, "GIF")
    assert gif_descriptor_flags(default) & 0x40  # interlaced: both sides above 15
    assert saved(image, "GIF", interlace=True) == default
    flat = saved(image, "GIF", interlace=False)
    assert not gif_descriptor_flags(flat) & 0x40
    for data in (default, flat):
        assert core.Image.open(io.BytesIO(data)).convert("L").tobytes_unpacked() == image.tobytes_unpacked()
    assert b"NETSCAPE2.0" not in default
    for loop in (0, 3, 65535):
        data = saved(image, "GIF", loop=loop)
        at = data.index(b"NETSCAPE2.0")
        assert data[at + 11:at + 16] == b"\x03\x01" + struct.pack("<H", loop) + b"\x00"
    for disposal in (1, 2, 3):
        data = saved(image, "GIF", disposal=disposal)
        at = data.index(b"\x21\xf9\x04")
        assert (data[at + 3] >> 2) & 7 == disposal


def test_ico_options(core):
    image, _ = textured(core, "RGB", (24, 16), seed=11)
    default = saved(image, "ICO")
    assert default[22:30] == b"\x89PNG\r\n\x1a\n"
    assert saved(image, "ICO", bitmap_format="png", sizes=[(24, 16)]) == default
    assert saved(image, "ICO", sizes=[]) == default
    bitmap = saved(image, "ICO", bitmap_format="bmp")
    assert struct.unpack("<I", bitmap[22:26])[0] == 40  # a headerless bitmap, not a PNG
    assert struct.unpack("<H", bitmap[12:14])[0] == 24
    back = core.Image.open(io.BytesIO(bitmap)).convert("RGB")
    assert back.tobytes_unpacked() == image.tobytes_unpacked()


# ---- what every format shares ------------------------------------------------------------

def test_options_of_other_formats_are_ignored(core):
    image, _ = textured(core, "RGB", (20, 12), seed=12)
    foreign = {
        "PNG": dict(quality="best", subsampling=object(), exif=5, compression=1, sizes=9),
        "BMP": dict(quality=0, compress_level=99, compression="group4", optimize="yes", loop=-1),
        "TIFF": dict(quality=200, compress_level="x", write_time=1, bitmap_format="gif"),
        "JPEG": dict(compress_level=10, compression="lzw", predictor=3, interlace="no", disposal=9),
        "GIF": dict(quality=-5, progressive="x", write_gamma=0, compression=0),
        "ICO": dict(quality=0, compress_level=-1, compression=b"", loop=1.5),
    }
    for fmt, options in foreign.items():
        assert saved(image, fmt, **options) == saved(image, fmt), fmt


# (keywords, exception, message, note) for JPEG, PNG, TIFF, GIF and ICO.
REFUSALS = [
    ("JPEG", dict(quality=0), ValueError, "quality must be between 1 and 100", None),
    ("JPEG", dict(quality=101), ValueError, "quality must be between 1 and 100", None),
    ("JPEG", dict(quality=2 ** 70), ValueError, "quality must be between 1 and 100", None),
    ("JPEG", dict(quality=-2 ** 70), ValueError, "quality must be between 1 and 100", None),
    ("JPEG", dict(quality=90.0), TypeError, "quality must be an int, not 'float'", "quality"),
    ("JPEG", dict(quality="90"), TypeError, "quality must be an int, not 'str'", "quality"),
    ("JPEG", dict(subsampling="4:1:1"), ValueError,
     "subsampling must be '4:4:4', '4:2:2' or '4:2:0', not '4:1:1'", None),
    ("JPEG", dict(subsampling=3), ValueError, "subsampling must be between 0 and 2", None),
    ("JPEG", dict(subsampling=-1), ValueError, "subsampling must be between 0 and 2", None),
    ("JPEG", dict(subsampling=2.0), TypeError, "subsampling must be a str or an int, not 'float'", "subsampling"),
    ("JPEG", dict(progressive=1), TypeError, "progressive must be a bool, not 'int'", "progressive"),
    ("JPEG", dict(optimize="yes"), TypeError, "optimize must be a bool, not 'str'", "optimize"),
    ("JPEG", dict(restart_marker_rows=-1), ValueError, "restart_marker_rows must be between 0 and 65535", None),
    ("JPEG", dict(restart_marker_rows=65536), ValueError, "restart_marker_rows must be between 0 and 65535", None),
    ("JPEG", dict(exif="Exif"), TypeError,
     "exif must be bytes-like: 'str' object cannot be converted to a byte list", "exif"),
    ("JPEG", dict(exif=bytes(65534)), ValueError, "exif must be at most 65533 bytes", None),
    # In signature order: quality is looked at before subsampling.
    ("JPEG", dict(subsampling="x", quality=0), ValueError, "quality must be between 1 and 100", None),
    ("PNG", dict(compress_level=10), ValueError, "compress_level must be between 0 and 9", None),
    ("PNG", dict(compress_level=-1), ValueError, "compress_level must be between 0 and 9", None),
    ("PNG", dict(compress_level="9"), TypeError, "compress_level must be an int, not 'str'", "compress_level"),
    ("PNG", dict(optimize=1), TypeError, "optimize must be a bool, not 'int'", "optimize"),
    ("PNG", dict(write_time="now"), TypeError, "write_time must be a bool, not 'str'", "write_time"),
    ("TIFF", dict(compression="group4"), ValueError, "compression must be 'raw', 'packbits', 'tiff_lzw', "
     "'tiff_adobe_deflate' or 'tiff_deflate', not 'group4'", None),
    ("TIFF", dict(compression=5), TypeError, "compression must be a str, not 'int'", "compression"),
    ("TIFF", dict(predictor=2), TypeError, "predictor must be a bool, not 'int'", "predictor"),
    ("GIF", dict(loop=65536), ValueError, "loop must be between 0 and 65535", None),
    ("GIF", dict(disposal=4), ValueError, "disposal must be between 0 and 3", None),
    ("GIF", dict(interlace=0), TypeError, "interlace must be a bool, not 'int'", "interlace"),
    ("ICO", dict(bitmap_format="gif"), ValueError, "bitmap_format must be 'png' or 'bmp', not 'gif'", None),
    ("ICO", dict(sizes=[(16, 16)]), ValueError,
     "sizes must hold the image's own size (20, 12) alone: icons are written at their own size", None),
    ("ICO", dict(sizes=[(20, 12), (20, 12)]), ValueError,
     "sizes must hold the image's own size (20, 12) alone: icons are written at their own size", None),
    ("ICO", dict(sizes=[[20, 12]]), TypeError,
     "sizes must be a list of (width, height) tuples: 'list' object cannot be converted to 'tuple'", "sizes"),
]


@pytest.mark.parametrize("fmt, options, error, message, note", REFUSALS)
def test_bad_options_are_refused_before_anything_is_written(core, tmp_path, fmt, options, error, message, note):
    image, _ = textured(core, "RGB", (20, 12), seed=13)

    class Recorder:
        calls = 0

        def write(self, chunk):
            Recorder.calls += 1
            return len(chunk)

    with pytest.raises(error) as raised:
        image.save(Recorder(), fmt, **options)
    assert type(raised.value) is error
    assert str(raised.value) == message
    assert getattr(raised.value, "__notes__", None) == (None if note is None else [f"while processing '{note}'"])
    assert Recorder.calls == 0
    target = tmp_path / ("out." + fmt.lower())
    with pytest.raises(error):
        image.save(str(target), None, **options)
    assert not target.exists()


def test_option_errors_come_after_the_path_and_format_errors(core, tmp_path):
    image = core.Image.new("RGB", (4, 4))
    with pytest.raises(TypeError, match=r"Image.save\(\) got an unexpected keyword argument 'qualty'"):
        image.save(io.BytesIO(), "JPEG", qualty=90)
    with pytest.raises(TypeError, match=r"takes 3 positional arguments but 4 were given"):
        image.save(io.BytesIO(), "JPEG", 90)
    with pytest.raises(ValueError, match="embedded null byte"):
        image.save(str(tmp_path / "a\0.jpg"), None, quality=0)
    with pytest.raises(IsADirectoryError):
        image.save(str(tmp_path), "JPEG", quality=0)
    with pytest.raises(FileNotFoundError):
        image.save(str(tmp_path / "missing" / "a.jpg"), None, quality=0)
    with pytest.raises(ValueError, match=r"unknown file extension: \.xyz"):
        image.save(str(tmp_path / "a.xyz"), None, quality=0)
    with pytest.raises(KeyError):
        image.save(io.BytesIO(), "XYZ", quality=0)
    # The format comes from the extension, and so do the options looked at.
    with pytest.raises(ValueError, match="quality must be"):
        image.save(str(tmp_path / "a.jpeg"), None, quality=0)
    image.save(str(tmp_path / "a.png"), None, quality=0)
    # Then the options, before the mode refusals and the encoder.
    with pytest.raises(ValueError, match="compress_level must be"):
        core.Image.new("F", (2, 2)).save(io.BytesIO(), "PNG", compress_level=10)
    with pytest.raises(ValueError, match="quality must be"):
        core.Image.new("RGBA", (2, 2)).save(io.BytesIO(), "JPEG", quality=0)


def test_an_encoder_refusal_leaves_an_existing_file_alone(core, tmp_path):
    target = tmp_path / "keep.tiff"
    target.write_bytes(b"precious")
    with pytest.raises(OSError, match="TIFF cannot encode this image mode"):
        core.Image.new("P", (4, 4)).save(str(target), None)
    with pytest.raises(OSError, match="progressive CMYK"):
        core.Image.new("CMYK", (4, 4)).save(str(target), "JPEG", progressive=True)
    assert target.read_bytes() == b"precious"
    assert not (tmp_path / "new.tiff").exists()


# The formats whose writers stream (BMP; TIFF uncompressed) and the rest, through paths and
# file objects alike, with and without options.
SAVES = [("BMP", {}), ("TIFF", {}), ("TIFF", dict(compression="tiff_lzw")), ("PNG", dict(compress_level=1)),
         ("JPEG", dict(quality=95, subsampling="4:4:4")), ("GIF", {}), ("ICO", {})]


@pytest.mark.parametrize("mode", ["1", "L", "LA", "RGB", "RGBA", "RGBX", "CMYK", "I", "I;16", "F", "P"])
@pytest.mark.parametrize("fmt, options", SAVES)
def test_paths_and_file_objects_get_the_same_file(core, tmp_path, mode, fmt, options):
    image, _ = textured(core, "RGB", (33, 19), seed=14)
    if mode == "RGBX":
        image = core.Image.frombytes("RGBX", image.size, image.convert("RGBA").tobytes_unpacked())
    else:
        image = image.convert(mode)
    calls = []

    class Writer:
        def write(self, chunk):
            calls.append(type(chunk))
            data.extend(chunk)
            return len(chunk)

    data = bytearray()
    target = tmp_path / "out.bin"
    try:
        image.save(Writer(), fmt, **options)
    except OSError as refused:
        # A mode the format cannot hold is refused the same way for a path, which is never made.
        with pytest.raises(OSError) as again:
            image.save(str(target), fmt, **options)
        assert str(again.value) == str(refused)
        assert not target.exists() and not data
        return
    assert calls == [bytes]  # one write of the whole file
    image.save(str(target), fmt, **options)
    assert target.read_bytes() == bytes(data)


def test_large_streamed_files_through_paths(core, tmp_path):
    # More than the file writer's buffer: rows are gathered and the strip goes out whole.
    side = 700
    image = core.Image.frombytes("RGB", (side, side), random.Random(15).randbytes(side * side * 3))
    for fmt in ("BMP", "TIFF"):
        target = tmp_path / ("big." + fmt.lower())
        image.save(str(target), None)
        assert target.read_bytes() == saved(image, fmt)
        assert core.Image.open(str(target)).tobytes_unpacked() == image.tobytes_unpacked()


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="needs /dev/full")
@pytest.mark.parametrize("fmt", ["BMP", "TIFF", "PNG"])
def test_a_failing_write_is_an_os_error(core, fmt):
    for side in (8, 800):
        image = core.Image.new("RGB", (side, side), (1, 2, 3))
        with pytest.raises(OSError) as raised:
            image.save("/dev/full", fmt)
        assert (raised.value.errno, raised.value.filename) == (errno.ENOSPC, "/dev/full")
