"""The rasterisers on real glyph outlines: DejaVuSans glyphs read with
fontTools (a black box), scaled here and rendered by `lettrine_dump render`.

The grey coverage of a glyph adds up to its exact area; without drop-out
control a 1-bit pixel is set exactly where its centre is inside, so it is set
wherever the grey pixel is fully covered and clear wherever it is empty."""

import os
import pathlib
import subprocess

import pytest
from fontTools.ttLib import TTFont

from glyph_outline_text import exact_area, outline_text, scaled_contours

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("VELLUM_BUILD_DIR", ROOT / "build"))
DUMP = BUILD / "tools" / "lettrine_dump" / "lettrine_dump"
DEJAVU = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")

CHARS = "AaBgQ@&%8WMxs§ßæŒ€¶©®ЖЯΩφ"


@pytest.fixture(scope="module")
def font():
    if not DEJAVU.exists():
        pytest.skip("DejaVuSans is installed by scripts/setup.sh")
    return TTFont(str(DEJAVU))


def render(text):
    run = subprocess.run([str(DUMP), "render", "-"], input=text.encode(), capture_output=True)
    assert run.returncode == 0, run.stderr.decode()
    return parse_pnm(run.stdout)


def parse_pnm(data):
    magic, comment, size, rest = data.split(b"\n", 3)
    fields = comment.decode().split()
    info = {fields[i]: int(fields[i + 1]) for i in range(1, len(fields), 2)}
    w, h = map(int, size.split())
    if magic == b"P5":
        maxval, pixels = rest.split(b"\n", 1)
        assert maxval == b"255" and len(pixels) == w * h
        rows = [list(pixels[y * w:(y + 1) * w]) for y in range(h)]
    else:
        assert magic == b"P4"
        rb = (w + 7) // 8
        assert len(rest) == rb * h
        rows = [[(rest[y * rb + x // 8] >> (7 - x % 8)) & 1 for x in range(w)] for y in range(h)]
    return info, rows


def glyphs(font):
    cmap = font.getBestCmap()
    return [cmap[ord(c)] for c in CHARS]


@pytest.mark.parametrize("ppem", [48, 160])
def test_grey_coverage_sums_to_exact_area(font, ppem):
    for name in glyphs(font):
        contours = scaled_contours(font, name, ppem)
        area = abs(exact_area(contours)) / 4096.0 * 255
        _, rows = render(outline_text(contours, "gray"))
        got = sum(map(sum, rows))
        assert abs(got - area) <= 0.005 * area, (name, got, area)


@pytest.mark.parametrize("ppem", [20, 48])
def test_mono_pixels_follow_pixel_centres(font, ppem):
    no_dropouts = 0x8
    for name in glyphs(font):
        contours = scaled_contours(font, name, ppem)
        ginfo, grey = render(outline_text(contours, "gray"))
        minfo, mono = render(outline_text(contours, "mono", no_dropouts))
        for r, row in enumerate(mono):
            for x, bit in enumerate(row):
                gx = minfo["left"] + x - ginfo["left"]
                gr = ginfo["top"] - minfo["top"] + r
                g = grey[gr][gx] if 0 <= gr < len(grey) and 0 <= gx < len(grey[0]) else 0
                if g == 255:
                    assert bit, (name, x, r)
                elif g == 0:
                    assert not bit, (name, x, r)
        # Drop-out control only ever adds pixels.
        _, kept = render(outline_text(contours, "mono"))
        for a, b in zip(mono, kept):
            assert all(p <= q for p, q in zip(a, b)), name


def test_render_tool_reports_bitmap_layout_and_errors():
    info, rows = render("contour 0 0 1 640 0 1 640 640 1 0 640 1\n")
    assert info == {"left": 0, "top": 10, "pitch": 10, "pixel_mode": 0}
    assert rows == [[255] * 10] * 10
    info, rows = render("mode lcd\ncontour 22 0 1 298 0 1 298 64 1 22 64 1\n")
    assert (info["pitch"], info["pixel_mode"], len(rows[0])) == (16, 4, 15)
    bad = subprocess.run([str(DUMP), "render", "-"], input=b"contour 0 0 2 64 0 2 64 64 1\n", capture_output=True)
    assert bad.returncode == 1
    assert bad.stderr.decode().strip() == "Invalid glyph outline: outline: contour starts with cubic"
