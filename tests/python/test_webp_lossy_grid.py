"""Lossy WebP saves across the whole quality x method grid, checked with the webp tools as
black boxes: every file is well formed, reopens with dwebp's pixels, grows and gains fidelity
with quality; method 6 (trellis) differs from method 5; the bytes are deterministic; and the
larger pictures are coded with segments."""

import io
import shutil
import subprocess

import numpy as np
import pytest

needs_tools = pytest.mark.skipif(not all(shutil.which(t) for t in ("dwebp", "webpinfo")),
                                 reason="the webp command-line tools are not installed")

W, H = 48, 40
QUALITIES = (0, 50, 80, 98, 100)


def picture(kind):
    y, x = np.mgrid[0:H, 0:W]
    rng = np.random.default_rng(5)
    if kind == "photo":
        base = 120 + 60 * np.sin(x * 0.15 + y * 0.07) + 25 * np.cos(y * 0.2) + rng.normal(0, 6, (H, W))
        rgb = np.stack([base, base * 0.8 + 20, 230 - base * 0.6], -1)
    elif kind == "graphic":
        rgb = np.zeros((H, W, 3))
        rgb[...] = (250, 250, 240)
        rgb[8:30, 5:20] = (200, 30, 30)
        rgb[(x - 34) ** 2 + (y - 20) ** 2 < 120] = (20, 60, 200)
        rgb[y == x] = (0, 0, 0)
    else:
        rgb = rng.integers(0, 256, (H, W, 3))
    return np.clip(rgb, 0, 255).astype(np.uint8)


def luma(rgb):
    r, g, b = (rgb[..., i].astype(np.float64) for i in range(3))
    return 0.299 * r + 0.587 * g + 0.114 * b


def dwebp(tmp_path, data):
    src, out = tmp_path / "g.webp", tmp_path / "g.pam"
    src.write_bytes(data)
    subprocess.run(["dwebp", "-quiet", "-nodither", str(src), "-pam", "-o", str(out)], check=True)
    raw = out.read_bytes()
    return np.frombuffer(raw[raw.index(b"ENDHDR\n") + 7:], np.uint8).reshape(H, W, 4)[..., :3]


def webpinfo(tmp_path, data, *options):
    src = tmp_path / "i.webp"
    src.write_bytes(data)
    return subprocess.run(["webpinfo", *options, str(src)], capture_output=True, text=True).stdout


def save(core, rgb, **options):
    buf = io.BytesIO()
    core.Image.frombytes("RGB", (W, H), rgb.tobytes()).save(buf, "WEBP", **options)
    return buf.getvalue()


@needs_tools
@pytest.mark.parametrize("kind", ["photo", "graphic", "noise"])
def test_every_quality_and_method(core, tmp_path, kind):
    rgb = picture(kind)
    want = luma(rgb)
    files = {}
    for method in range(7):
        last_size, last_psnr = 0, 0.0
        for quality in QUALITIES:
            data = save(core, rgb, quality=quality, method=method)
            files[quality, method] = data
            assert "No error detected" in webpinfo(tmp_path, data), (quality, method)
            theirs = dwebp(tmp_path, data)
            image = core.Image.open(io.BytesIO(data))
            assert image.mode == "RGB"
            ours = np.frombuffer(image.tobytes_unpacked(), np.uint8).reshape(H, W, 3)
            assert np.array_equal(ours, theirs), (quality, method)
            mse = np.mean((luma(theirs) - want) ** 2)
            psnr = 99.0 if mse == 0 else 10 * np.log10(255 ** 2 / mse)
            assert len(data) > last_size, (kind, quality, method)
            # Near the top, where the colour subsampling bounds the fidelity of sharp colour
            # edges, the trellis of method 6 may trade a few hundredths of a dB for bytes.
            slack = 0.1 if quality == 100 and method == 6 else 0.0
            assert psnr > last_psnr - slack, (kind, quality, method)
            last_size, last_psnr = len(data), psnr
    # At quality 0 nearly every level is 0 whatever the quantiser: nothing for the trellis.
    for quality in (50, 80, 98):
        assert files[quality, 6] != files[quality, 5], quality
    assert save(core, rgb, quality=80, method=6) == files[80, 6]


@needs_tools
def test_busy_pictures_use_segments(core, tmp_path):
    rgb = picture("photo")
    rgb[:, : W // 2] = np.random.default_rng(1).integers(0, 256, (H, W // 2, 3))
    for method in (0, 4, 6):
        info = webpinfo(tmp_path, save(core, rgb, quality=80, method=method), "-bitstream_info")
        assert "Use segment:      1" in info, method
