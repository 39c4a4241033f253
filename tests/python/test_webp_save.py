"""Saving WebP from Python: every mode with an encoder layout writes a lossy file that the
webp tools accept and that reopens with dwebp's pixels; transparency travels in an alpha
chunk unchanged; metadata keywords become chunks; bad options and modes fail before any
file is touched."""

import io
import random
import shutil
import struct
import subprocess

import pytest

from png_fixtures import png

TOOLS = all(shutil.which(t) for t in ("dwebp", "webpinfo", "webpmux"))
needs_tools = pytest.mark.skipif(not TOOLS, reason="the webp command-line tools are not installed")

W, H = 23, 13
N = W * H


def raw_of(mode):
    if mode == "1":
        return bytes((y * 7 + x * 13) % 256 for y in range(H) for x in range((W + 7) // 8))
    if mode == "I;16":
        return struct.pack(f"<{N}H", *((i * 523) % 700 for i in range(N)))
    bands = {"L": 1, "LA": 2, "RGB": 3}.get(mode, 4)
    data = bytearray((i * 37 + (i // (W * bands)) * 11) % 256 for i in range(N * bands))
    if mode in ("RGBA", "RGBa"):
        for i in range(N):
            data[4 * i + 3] = (i * 29) % 256 if i % 5 else 0
    if mode == "LA":
        for i in range(N):
            data[2 * i + 1] = 255 if i % 3 else 128
    return bytes(data)


def make(core, mode):
    if mode == "P":
        palette = bytes(range(48))
        trns = bytes([0, 128, 255, 64])
        rows = [bytes((x + y) % 16 for x in range(W)) for y in range(H)]
        return core.Image.open(io.BytesIO(png(W, H, 8, 3, rows, [(b"PLTE", palette), (b"tRNS", trns)])))
    return core.Image.frombytes(mode, (W, H), raw_of(mode))


# Mode saved -> mode reopened (alpha only where some pixel is not opaque).
MODES = {"1": "RGB", "L": "RGB", "LA": "RGBA", "P": "RGBA", "RGB": "RGB", "RGBA": "RGBA", "RGBa": "RGBA",
         "RGBX": "RGB", "CMYK": "RGB", "I;16": "RGB"}


def read_pam(data):
    end = data.index(b"ENDHDR\n") + 7
    fields = dict(line.split(" ", 1) for line in data[:end].decode().splitlines() if " " in line)
    return int(fields["WIDTH"]), int(fields["HEIGHT"]), int(fields["DEPTH"]), data[end:]


def dwebp_pam(tmp_path, data):
    src, out = tmp_path / "d.webp", tmp_path / "d.pam"
    src.write_bytes(data)
    subprocess.run(["dwebp", "-quiet", "-nodither", str(src), "-pam", "-o", str(out)], check=True)
    return read_pam(out.read_bytes())


def webpinfo_ok(tmp_path, data):
    src = tmp_path / "i.webp"
    src.write_bytes(data)
    out = subprocess.run(["webpinfo", str(src)], capture_output=True, text=True).stdout
    return "No error detected" in out


@needs_tools
@pytest.mark.parametrize("mode", list(MODES))
def test_every_mode_saves_and_reopens_as_dwebp_decodes(core, tmp_path, mode):
    image = make(core, mode)
    path = tmp_path / "out.webp"
    image.save(str(path), None)
    buf = io.BytesIO()
    image.save(buf, "WEBP")
    data = path.read_bytes()
    assert buf.getvalue() == data
    assert webpinfo_ok(tmp_path, data)
    back = core.Image.open(str(path))
    assert (back.mode, back.size) == (MODES[mode], (W, H))
    w, h, depth, pixels = dwebp_pam(tmp_path, data)
    rgba = b"".join(pixels[i:i + 3] + (pixels[i + 3:i + 4] if depth == 4 else b"") for i in range(0, len(pixels), depth))
    want = rgba if back.mode == "RGBA" else b"".join(pixels[i:i + 3] for i in range(0, len(pixels), depth))
    assert back.tobytes_unpacked() == want


@needs_tools
def test_transparency_is_kept_exactly(core, tmp_path):
    raw = raw_of("RGBA")
    buf = io.BytesIO()
    core.Image.frombytes("RGBA", (W, H), raw).save(buf, "WEBP", quality=30)
    _, _, depth, pixels = dwebp_pam(tmp_path, buf.getvalue())
    assert depth == 4
    assert pixels[3::4] == raw[3::4]


@needs_tools
def test_metadata_keywords_become_chunks(core, tmp_path):
    icc, exif, xmp = b"profile" * 3, b"Exif\x00\x00MM\x00*" + bytes(70000), b"<x:xmpmeta/>"
    path = tmp_path / "meta.webp"
    make(core, "RGB").save(str(path), None, icc_profile=icc, exif=bytearray(exif), xmp=memoryview(xmp))
    assert webpinfo_ok(tmp_path, path.read_bytes())
    for what, want in (("icc", icc), ("exif", exif[6:]), ("xmp", xmp)):
        out = tmp_path / what
        subprocess.run(["webpmux", "-get", what, str(path), "-o", str(out)], check=True, capture_output=True)
        assert out.read_bytes() == want, what


def test_quality_and_method_change_the_file(core):
    image = core.Image.frombytes("RGB", (64, 48), bytes((i * 7 + (i // 192) * 5) % 256 for i in range(64 * 48 * 3)))
    sizes = []
    for quality in (0, 50, 100):
        buf = io.BytesIO()
        image.save(buf, "WEBP", quality=quality)
        sizes.append(len(buf.getvalue()))
    assert sizes == sorted(sizes) and sizes[0] < sizes[2]
    default, explicit, fast = io.BytesIO(), io.BytesIO(), io.BytesIO()
    image.save(default, "WEBP")
    image.save(explicit, "WEBP", quality=80, method=4, lossless=False)
    image.save(fast, "WEBP", method=0)
    assert default.getvalue() == explicit.getvalue()
    assert core.Image.open(io.BytesIO(fast.getvalue())).size == (64, 48)


def _level_picture(content, width, height):
    rng = random.Random(content)
    if content == "noise":
        return bytes(rng.randrange(256) for _ in range(width * height * 3))
    if content == "extremes":
        return bytes(rng.choice((0, 255)) for _ in range(width * height * 3))
    return bytes(min(255, (x * 3 + y * (c + 1)) % 256 + rng.randrange(6))
                 for y in range(height) for x in range(width) for c in range(3))


# The lossy mode searches differ by instruction level (candidates side by side in AVX2 or
# AVX-512 registers, one by one at the baseline): every level writes the baseline's bytes, for
# the methods of each search (the prechosen modes of 0, side by side from 2 on, the trellis of
# 6), low and high qualities, odd sizes and pictures whose coefficients reach the largest
# magnitudes.
@pytest.mark.parametrize("content, size", [("noise", (67, 45)), ("ramp", (33, 71)), ("extremes", (40, 17))])
def test_every_instruction_level_writes_the_same_lossy_bytes(core, content, size):
    image = core.Image.frombytes("RGB", size, _level_picture(content, *size))

    def saves():
        files = []
        for method in (0, 2, 4, 6):
            for quality in (0, 60, 100):
                buf = io.BytesIO()
                image.save(buf, "WEBP", quality=quality, method=method)
                files.append(buf.getvalue())
        return files

    try:
        assert core._cap_cpu_level_for_tests("baseline") == "baseline"
        want = saves()
        for level in ("x86-64-v3", "x86-64-v4"):
            got = core._cap_cpu_level_for_tests(level)
            assert saves() == want, got
    finally:
        core._cap_cpu_level_for_tests("x86-64-v4")

def _wide(core):
    return core.Image.new("L", (16384, 1))


ERRORS = [
    ("I", {}, OSError, "WebP encoder does not support this image mode"),
    ("F", {}, OSError, "WebP encoder does not support this image mode"),
    ("PA", {}, OSError, "cannot write mode PA as WEBP"),
    ("HSV", {}, OSError, "cannot write mode HSV as WEBP"),
    ("wide", {}, OSError, "WebP lossy dimensions are invalid"),
    ("wider", {"lossless": True}, OSError, "WebP lossless dimensions are invalid"),
    ("RGB", {"lossless": True, "quality": 101}, ValueError, "quality must be between 0 and 100"),
    ("RGB", {"quality": 101}, ValueError, "quality must be between 0 and 100"),
    ("RGB", {"quality": -1}, ValueError, "quality must be between 0 and 100"),
    ("RGB", {"method": 7}, ValueError, "method must be between 0 and 6"),
    ("RGB", {"method": "4"}, TypeError, "method"),
    ("RGB", {"lossless": "yes"}, TypeError, "lossless"),
    ("RGB", {"xmp": 5}, TypeError, "xmp"),
]


@pytest.mark.parametrize("mode, options, error, text", ERRORS)
def test_refusals_touch_no_file(core, tmp_path, mode, options, error, text):
    if mode == "wide":
        image = _wide(core)
    elif mode == "wider":
        image = core.Image.new("L", (16385, 1))
    else:
        image = core.Image.new(mode, (4, 4)) if mode not in ("PA", "HSV") else core.Image.frombytes(
            mode, (4, 4), bytes(16 * (2 if mode == "PA" else 3)))
    fresh = tmp_path / "fresh.webp"
    with pytest.raises(error) as info:
        image.save(str(fresh), None, **options)
    message = str(info.value) + "".join(getattr(info.value, "__notes__", []))
    assert text in message
    if error is OSError:
        assert str(info.value).endswith(text)
    assert not fresh.exists()
    kept = tmp_path / "kept.webp"
    kept.write_bytes(b"old bytes")
    with pytest.raises(error):
        image.save(str(kept), None, **options)
    assert kept.read_bytes() == b"old bytes"
    buf = io.BytesIO()
    with pytest.raises(error):
        image.save(buf, "WEBP", **options)
    assert buf.getvalue() == b""


@pytest.mark.parametrize("mode, raw", [("RGBA", bytes([9, 8, 7, 255]) * 12), ("LA", bytes([90, 255]) * 12)])
def test_opaque_alpha_is_not_written(core, mode, raw):
    buf = io.BytesIO()
    core.Image.frombytes(mode, (4, 3), raw).save(buf, "WEBP")
    data = buf.getvalue()
    assert data[12:16] == b"VP8 "  # the simple form, no alpha chunk
    assert core.Image.open(io.BytesIO(data)).mode == "RGB"
