"""Opening progressive JPEG files: the pixels of the command-line decoder, DC-only files
included, and the same pixels as a baseline file with the same coefficients."""

import io
import os
import re
import shutil
import subprocess
import tempfile

import pytest

HAVE_CODEC_TOOLS = all(shutil.which(t) for t in ("cjpeg", "djpeg", "jpegtran"))
pytestmark = pytest.mark.skipif(not HAVE_CODEC_TOOLS, reason="cjpeg/djpeg/jpegtran missing")


def picture(w, h, grey=False):
    """A PPM or PGM with gradients, edges and a fixed pseudo-random texture."""
    px = bytearray()
    seed = 777
    for y in range(h):
        for x in range(w):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            n = (seed >> 16) % 31 - 15
            edge = 60 if (x // 7 + y // 4) % 3 == 0 else 0
            bases = (x * 255 // max(1, w - 1), y * 255 // max(1, h - 1), (x * 3 + y) % 256)
            for base in bases[:1] if grey else bases:
                px.append(max(0, min(255, base + edge + n)))
    return (b"P5" if grey else b"P6") + b"\n%d %d\n255\n" % (w, h) + bytes(px)


def run(args, data):
    return subprocess.run(args, input=data, stdout=subprocess.PIPE, check=True).stdout


def cjpeg(options, data, script=None):
    if script is None:
        return run(["cjpeg", "-dct", "int", *options], data)
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "scans.txt")
        with open(path, "w") as f:
            f.write(script)
        return run(["cjpeg", "-dct", "int", *options, "-scans", path], data)


def djpeg_pixels(jpg):
    out = run(["djpeg", "-dct", "int", "-pnm"], jpg)
    m = re.match(rb"P[56]\s+(\d+)\s+(\d+)\s+\d+\s", out)
    return (int(m.group(1)), int(m.group(2))), out[m.end():]


@pytest.mark.parametrize(
    "options, script, size, mode",
    [
        (["-progressive", "-grayscale"], None, (45, 29), "L"),
        (["-progressive", "-sample", "1x1"], None, (45, 29), "RGB"),
        (["-progressive", "-sample", "2x1", "-restart", "1"], None, (45, 29), "RGB"),
        (["-progressive", "-sample", "2x2", "-quality", "90"], None, (101, 67), "RGB"),
        # DC scans only: the reference decoder fills in the blocks from their neighbours.
        (["-sample", "2x2"], "0 1 2: 0 0 0 1; 0 1 2: 0 0 1 0;", (101, 67), "RGB"),
        (["-grayscale"], "0: 0 0 0 0;", (45, 29), "L"),
        # RGB stored as is, marked by an Adobe segment.
        (["-progressive", "-rgb"], None, (45, 29), "RGB"),
    ],
)
def test_progressive_files_open_with_the_decoder_pixels(core, options, script, size, mode):
    jpg = cjpeg(options, picture(*size), script)
    assert jpg[:2] == b"\xff\xd8" and b"\xff\xc2" in jpg
    got_size, want = djpeg_pixels(jpg)
    im = core.Image.open(io.BytesIO(jpg))
    assert (im.format, im.mode, im.size) == ("JPEG", mode, size)
    assert got_size == size
    assert im.tobytes_unpacked() == want


@pytest.mark.parametrize("options", [["-grayscale"], ["-sample", "2x2"], ["-sample", "2x1"], ["-sample", "1x1"]])
def test_progressive_and_baseline_encodings_decode_alike(core, options):
    # The same image, quality and sampling give the same coefficients in both file kinds.
    ppm = picture(77, 51)
    prog = cjpeg(["-progressive", *options], ppm)
    base = cjpeg(["-baseline", *options], ppm)
    assert b"\xff\xc2" in prog and b"\xff\xc0" in base
    a = core.Image.open(io.BytesIO(prog))
    b = core.Image.open(io.BytesIO(base))
    assert (a.mode, a.size) == (b.mode, b.size)
    assert a.tobytes_unpacked() == b.tobytes_unpacked()
    # A losslessly rewritten progressive file holds those coefficients too.
    again = core.Image.open(io.BytesIO(run(["jpegtran", "-progressive"], base)))
    assert again.tobytes_unpacked() == b.tobytes_unpacked()


def test_a_progressive_file_without_its_end_fails_to_load(core):
    jpg = cjpeg(["-progressive", "-sample", "2x2"], picture(16, 16))
    for cut in (jpg[:-2], jpg[: len(jpg) // 2]):
        im = core.Image.open(io.BytesIO(cut))
        assert (im.mode, im.size) == ("RGB", (16, 16))
        with pytest.raises(OSError, match="^cannot load this image$"):
            im.tobytes_unpacked()
