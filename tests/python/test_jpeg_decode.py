"""Opening JPEG files: modes, sizes and pixels as the command-line decoders give them."""

import io
import re
import shutil
import subprocess

import pytest

HAVE_CODEC_TOOLS = shutil.which("cjpeg") is not None and shutil.which("djpeg") is not None
needs_tools = pytest.mark.skipif(not HAVE_CODEC_TOOLS, reason="cjpeg/djpeg missing")


def picture(w, h):
    """A PPM with gradients, edges and a fixed pseudo-random texture."""
    px = bytearray()
    seed = 12345
    for y in range(h):
        for x in range(w):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            n = (seed >> 16) % 31 - 15
            edge = 50 if (x // 6 + y // 5) % 3 == 0 else 0
            for base in (x * 255 // max(1, w - 1), y * 255 // max(1, h - 1), (x + y) * 5 % 256):
                px.append(max(0, min(255, base + edge + n)))
    return b"P6\n%d %d\n255\n" % (w, h) + bytes(px)


def run(args, data):
    return subprocess.run(args, input=data, stdout=subprocess.PIPE, check=True).stdout


def pnm_pixels(data):
    m = re.match(rb"P[56]\s+(\d+)\s+(\d+)\s+\d+\s", data)
    return (int(m.group(1)), int(m.group(2))), data[m.end():]


@needs_tools
@pytest.mark.parametrize(
    "options, mode",
    [
        (["-grayscale"], "L"),
        (["-sample", "1x1"], "RGB"),
        (["-sample", "2x1", "-restart", "1"], "RGB"),
        (["-sample", "2x2", "-quality", "95"], "RGB"),
        (["-sample", "4x1", "-restart", "2B"], "RGB"),
        (["-rgb"], "RGB"),
        # Without -baseline a low quality writes an extended-sequential frame.
        (["-quality", "12", "-nobaseline"], "RGB"),
    ],
)
def test_open_gives_the_decoder_pixels(core, options, mode):
    baseline = [] if "-nobaseline" in options else ["-baseline"]
    options = [o for o in options if o != "-nobaseline"]
    jpg = run(["cjpeg", *baseline, "-dct", "int", *options], picture(41, 23))
    assert jpg[:2] == b"\xff\xd8"
    size, want = pnm_pixels(run(["djpeg", "-dct", "int", "-pnm"], jpg))
    im = core.Image.open(io.BytesIO(jpg))
    assert (im.format, im.mode, im.size) == ("JPEG", mode, (41, 23))
    assert size == (41, 23)
    assert im.tobytes_unpacked() == want


@needs_tools
@pytest.mark.parametrize(
    "options, sizes",
    [
        (["-grayscale"], [(1, 1), (17, 9), (33, 20)]),
        (["-sample", "1x1"], [(1, 1), (9, 7), (33, 20)]),
        # The reference decoder filters chroma at most two samples wide in its own way.
        (["-sample", "2x1"], [(17, 9), (32, 16), (33, 20)]),
        (["-sample", "2x2"], [(17, 9), (32, 32), (33, 20)]),
        (["-sample", "2x2", "-restart", "1"], [(17, 9), (33, 40)]),
    ],
)
def test_common_layouts_at_edge_sizes(core, options, sizes):
    # The layouts the decoder reads straight into the output, with partial blocks and MCUs
    # at the right and bottom edges.
    for w, h in sizes:
        jpg = run(["cjpeg", "-baseline", "-dct", "int", *options], picture(w, h))
        size, want = pnm_pixels(run(["djpeg", "-dct", "int", "-pnm"], jpg))
        im = core.Image.open(io.BytesIO(jpg))
        assert im.size == size == (w, h)
        assert im.tobytes_unpacked() == want, (options, w, h)


@needs_tools
@pytest.mark.parametrize(
    "sample, smoothing",
    [
        # Chroma components sampled differently from each other: each is enlarged by its
        # own factors (here 2x1 and 2x2, filtered as the reference decoder filters them).
        ("2x2,1x2,1x1", []),
        ("4x1,2x1,1x1", []),
        ("2x1,1x1,2x1", []),
        # Factors the decoder enlarges by repeating samples, and a luma component smaller
        # than a chroma one; the reference decoder repeats samples too with -nosmooth.
        ("1x2,1x1,1x2", ["-nosmooth"]),
        ("1x1,1x2,1x1", ["-nosmooth"]),
        ("1x1,1x2,1x2", ["-nosmooth"]),
    ],
)
@pytest.mark.parametrize("progressive", [False, True])
def test_any_sampling_layout(core, sample, smoothing, progressive):
    for w, h in ((41, 23), (33, 20)):
        mode = ["-progressive"] if progressive else ["-baseline"]
        jpg = run(["cjpeg", *mode, "-dct", "int", "-sample", sample], picture(w, h))
        size, want = pnm_pixels(run(["djpeg", "-dct", "int", *smoothing, "-pnm"], jpg))
        im = core.Image.open(io.BytesIO(jpg))
        assert im.size == size == (w, h)
        assert im.tobytes_unpacked() == want, (sample, w, h)


@pytest.mark.skipif(shutil.which("convert") is None, reason="convert missing")
def test_cmyk_file_opens_as_cmyk(core, tmp_path):
    src = tmp_path / "in.ppm"
    src.write_bytes(picture(19, 11))
    jpg = subprocess.run(["convert", str(src), "-colorspace", "CMYK", "jpg:-"], stdout=subprocess.PIPE,
                         check=True).stdout
    # The Adobe segment's transform byte: 2 (YCCK) as written, 0 when patched to plain CMYK.
    assert jpg[3] == 0xEE and jpg[17] == 2
    plain = bytearray(jpg)
    plain[17] = 0
    for data, tolerance in ((jpg, 1), (bytes(plain), 0)):
        path = tmp_path / "x.jpg"
        path.write_bytes(data)
        want = subprocess.run(["convert", str(path), "-depth", "8", "cmyk:-"], stdout=subprocess.PIPE,
                              check=True).stdout
        im = core.Image.open(str(path))
        assert (im.mode, im.size) == ("CMYK", (19, 11))
        got = im.tobytes_unpacked()
        assert len(got) == len(want)
        assert max(abs(a - b) for a, b in zip(got, want)) <= tolerance


@needs_tools
def test_broken_files(core):
    jpg = run(["cjpeg", "-baseline", "-sample", "2x2"], picture(16, 16))
    # Cut inside the scan: opening works (the header is whole), decoding fails.
    im = core.Image.open(io.BytesIO(jpg[: len(jpg) - 40]))
    assert im.size == (16, 16)
    with pytest.raises(OSError, match="^cannot load this image$"):
        im.tobytes_unpacked()


def test_frame_over_the_pixel_limit_is_refused_at_open(core):
    huge = bytes([0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 8, 0xFF, 0xFF, 0xFF, 0xFF, 1, 1, 0x11, 0,
                  0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 0, 63, 0, 0x00, 0xFF, 0xD9])
    with pytest.raises(ValueError):
        core.Image.open(io.BytesIO(huge))


@needs_tools
@pytest.mark.parametrize("mode", ["RGB", "L"])
def test_files_saved_here_open_with_the_decoder_pixels(core, mode):
    bands = len(mode)
    src = core.Image.frombytes(mode, (37, 21), bytes((i * 7 + i // 97) % 256 for i in range(37 * 21 * bands)))
    out = io.BytesIO()
    src.save(out, "JPEG")
    data = out.getvalue()
    _, want = pnm_pixels(run(["djpeg", "-dct", "int", "-pnm"], data))
    opened = core.Image.open(io.BytesIO(data))
    assert (opened.mode, opened.size) == (mode, (37, 21))
    assert opened.tobytes_unpacked() == want


def jpeg_segments(data):
    """The marker segments of a JPEG file up to its first scan, and the rest (scan header,
    entropy data, EOI)."""
    segments, p = [], 2
    while data[p + 1] != 0xDA:
        length = int.from_bytes(data[p + 2:p + 4], "big")
        segments.append(data[p:p + 2 + length])
        p += 2 + length
    return segments, data[p:]


def sof0(width, height):
    return bytes([0xFF, 0xC0, 0x00, 0x0B, 8]) + height.to_bytes(2, "big") + width.to_bytes(2, "big") + bytes(
        [1, 1, 0x11, 0])


@pytest.mark.parametrize("decoded_size", [(13000, 13000), (259, 102), (4, 2)])
def test_two_frame_headers_never_change_the_size(core, decoded_size):
    # A file whose header walk (segments skipped by their length fields) and whose full
    # parse (a quantisation segment read by its contents, a restart segment by its fixed
    # size) meet different frame headers: the walk sees a (2564, 1) frame hidden in the
    # table bytes, the parse a frame hidden inside the restart segment.
    out = io.BytesIO()
    core.Image.new("L", (4, 2), 90).save(out, "JPEG")
    segments, scan = jpeg_segments(out.getvalue())
    others = b"".join(s for s in segments if s[1] != 0xC0)
    table_values = (sof0(2564, 1) + bytes(64))[:64]
    hidden_from_parse = bytes([0xFF, 0xDB, 0x00, 0x03, 0x03]) + table_values
    frame = sof0(*decoded_size)
    hidden_from_walk = bytes([0xFF, 0xDD]) + (4 + len(frame)).to_bytes(2, "big") + bytes(2) + frame
    data = b"\xff\xd8" + others + hidden_from_parse + hidden_from_walk + scan
    im = core.Image.open(io.BytesIO(data))
    assert im.size == (2564, 1)
    with pytest.raises(OSError, match="^cannot load this image$"):
        im.load()
    assert im.size == (2564, 1)


def test_a_second_frame_header_is_refused_at_open(core):
    out = io.BytesIO()
    core.Image.new("L", (4, 2), 90).save(out, "JPEG")
    segments, scan = jpeg_segments(out.getvalue())
    for second in (sof0(259, 102), sof0(4, 2)):
        data = b"\xff\xd8" + b"".join(segments) + second + scan
        # Refused as any file without a readable header is.
        with pytest.raises(ValueError, match="^memory$"):
            core.Image.open(io.BytesIO(data))
    assert core.Image.open(io.BytesIO(b"\xff\xd8" + b"".join(segments) + scan)).size == (4, 2)
