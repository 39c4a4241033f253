"""Glyphs loaded without hinting equal fontTools' coordinates scaled by hand.

`lettrine_dump load FONT all --size S --load none` loads every glyph through
the engine's load entry (api::Face::load_glyph_from_font with NO_HINTING) and
prints the slot's points and advance. fontTools reads the same glyf, hmtx and
head tables as a black box; the expected 26.6 points are its font-unit
coordinates scaled with MulFix (16.16, rounded half away from zero): every
point at its leaf glyph, component offsets scaled on their own, and the whole
glyph moved left by its scaled origin (header xMin minus the side bearing, or
that of its USE_MY_METRICS component).

The sheet form of `lettrine_dump render FONT` is checked for its image kinds
and sizes here too."""

import math
import os
import pathlib
import subprocess

import pytest
from fontTools.ttLib import TTFont

from glyph_load_text import mul_fix, nominal_scale, parse_loads

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("VELLUM_BUILD_DIR", ROOT / "build"))
DUMP = BUILD / "tools" / "lettrine_dump" / "lettrine_dump"
DEJAVU = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
LIBERATION = pathlib.Path("/usr/share/fonts/truetype/liberation2")
FONTS = [DEJAVU, LIBERATION / "LiberationSans-Regular.ttf", LIBERATION / "LiberationSerif-Italic.ttf"]

pytestmark = pytest.mark.skipif(not DUMP.exists(), reason="lettrine_dump is not built")


class Oracle:
    def __init__(self, path, size):
        self.font = TTFont(str(path))
        self.glyf = self.font["glyf"]
        self.hmtx = self.font["hmtx"]
        upem = self.font["head"].unitsPerEm
        self.xs = nominal_scale(size, upem)
        self.ys = self.xs

    def _glyph(self, name):
        return self.glyf[name]

    def scaled_points(self, name):
        """26.6 points as the scaled glyf load assembles them."""
        g = self._glyph(name)
        if not g.isComposite():
            if g.numberOfContours <= 0:
                return []
            return [(mul_fix(x, self.xs), mul_fix(y, self.ys)) for x, y in g.coordinates]
        points = []
        for c in g.components:
            part = self.scaled_points(c.glyphName)
            if hasattr(c, "transform"):
                (xscale, scale01), (scale10, yscale) = c.transform
                xx, xy = round(xscale * 16384) << 2, round(scale10 * 16384) << 2
                yx, yy = round(scale01 * 16384) << 2, round(yscale * 16384) << 2
                part = [(mul_fix(xx, x) + mul_fix(xy, y), mul_fix(yx, x) + mul_fix(yy, y)) for x, y in part]
            if hasattr(c, "firstPt"):
                px, py = points[c.firstPt]
                cx, cy = part[c.secondPt]
                dx, dy = px - cx, py - cy
            else:
                dx, dy = mul_fix(c.x, self.xs), mul_fix(c.y, self.ys)
            points.extend((x + dx, y + dy) for x, y in part)
        return points

    def phantoms(self, name):
        """(pp1x, pp2x): the scaled origin and advance point."""
        g = self._glyph(name)
        advance, lsb = self.hmtx[name]
        x_min = g.xMin if g.numberOfContours != 0 else 0
        origin = x_min - lsb
        pp = (mul_fix(self.xs, origin), mul_fix(self.xs, origin + advance))
        if g.isComposite():
            for c in g.components:
                if c.flags & 0x200:  # USE_MY_METRICS
                    pp = self.phantoms(c.glyphName)
        return pp

    def expected(self, name):
        pp1, pp2 = self.phantoms(name)
        points = [(x - pp1, y) for x, y in self.scaled_points(name)]
        return points, pp2 - pp1


@pytest.mark.parametrize("path", FONTS, ids=lambda p: p.name)
@pytest.mark.parametrize("size", [9, 16, 24, 48])
def test_unhinted_points_equal_fonttools_scaled(path, size):
    if not path.exists():
        pytest.skip(f"{path} is not installed")
    run = subprocess.run([str(DUMP), "load", str(path), "all", "--size", str(size), "--load", "none"],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    loaded = parse_loads(run.stdout)
    oracle = Oracle(path, size)
    order = oracle.font.getGlyphOrder()
    assert len(loaded) == len(order)
    mismatched = []
    for gid, name in enumerate(order):
        got = loaded[gid]
        assert "error" not in got, (name, got)
        points, advance = oracle.expected(name)
        if got["points"] != points or got["advance"] != advance:
            mismatched.append(name)
    assert not mismatched, f"{len(mismatched)} glyphs differ, first {mismatched[:5]}"


def pnm_header(data):
    """(magic, width, height) of a PNM file with one comment line."""
    lines = data.split(b"\n", 3)
    assert lines[1].startswith(b"#")
    width, height = (int(v) for v in lines[2].split())
    return lines[0], width, height


@pytest.mark.parametrize("mode,magic,channels", [("gray", b"P5", 1), ("mono", b"P4", 0), ("lcd", b"P6", 3)])
def test_sheet_kinds(mode, magic, channels):
    if not DEJAVU.exists():
        pytest.skip("DejaVuSans is not installed")
    run = subprocess.run([str(DUMP), "render", str(DEJAVU), "--size", "24", "--mode", mode, "Hamburgefonstiv\nΑβγ"],
                         capture_output=True)
    assert run.returncode == 0, run.stderr
    kind, width, height = pnm_header(run.stdout)
    assert kind == magic
    # Two lines of 24 px text (DejaVu's line height is 28 px at 24 px).
    assert 150 < width < 300
    assert 2 * 24 < height < 2 * 40
    pixels = run.stdout.split(b"\n", 4 if channels else 3)[-1]
    row = (width + 7) // 8 if channels == 0 else width * channels
    assert len(pixels) == row * height
    # Ink is dark on a white sheet.
    if channels:
        assert min(pixels) < 64 and max(pixels) == 255
    else:
        assert any(pixels)


def test_sheet_by_glyph_index_and_errors():
    if not DEJAVU.exists():
        pytest.skip("DejaVuSans is not installed")
    ok = subprocess.run([str(DUMP), "render", str(DEJAVU), "--size", "12", "--glyphs", "36,68-70"], capture_output=True)
    assert ok.returncode == 0, ok.stderr
    assert pnm_header(ok.stdout)[0] == b"P5"
    bad = subprocess.run([str(DUMP), "render", str(DEJAVU), "--size", "12", "--glyphs", "99999"], capture_output=True)
    assert bad.returncode == 2
    assert b"bad --glyphs list" in bad.stderr


INTER = pathlib.Path("/usr/share/fonts/truetype/inter-vf/Inter.var.ttf")


@pytest.mark.parametrize("weight", [700, 150])
def test_varied_unhinted_points_follow_the_instance(weight):
    """A moved face scales its varied points, kept in 1/64 font unit: within
    a 26.6 unit of fontTools' instance (its unrounded coordinates taken to
    1/64 unit and scaled the same way), two for composites (their offsets
    round apart)."""
    if not INTER.exists():
        pytest.skip("Inter is not installed")
    from fontTools.varLib import instancer

    size = 24
    run = subprocess.run([str(DUMP), "load", str(INTER), "all", "--size", str(size), "--load", "none",
                          "--coords", str(weight)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    loaded = parse_loads(run.stdout)
    default = TTFont(str(INTER))
    instance = instancer.instantiateVariableFont(TTFont(str(INTER)), {"wght": weight, "slnt": 0})
    glyf = instance["glyf"]
    xs = nominal_scale(size, default["head"].unitsPerEm)

    def scaled(v):
        return (mul_fix(math.floor(v * 64 + 0.5), xs) + 32) >> 6

    moved = 0
    for gid, name in enumerate(default.getGlyphOrder()):
        got = loaded[gid]
        assert "error" not in got, (name, got)
        base = default["glyf"][name]
        if base.numberOfContours == 0:
            assert got["points"] == []
            continue
        coords, _, _ = glyf[name].getCoordinates(glyf)
        origin = mul_fix(xs, base.xMin - default["hmtx"][name][1])
        expected = [(scaled(x) - origin, scaled(y)) for x, y in coords]
        assert len(got["points"]) == len(expected), name
        allowed = 2 if base.isComposite() else 1
        for (gx, gy), (ex, ey) in zip(got["points"], expected):
            assert max(abs(gx - ex), abs(gy - ey)) <= allowed, (name, (gx, gy), (ex, ey))
        # A USE_MY_METRICS component lends its advance (the font's own
        # entry for the composite may vary apart from it).
        metrics_name = name
        while glyf[metrics_name].isComposite():
            lent = [c.glyphName for c in glyf[metrics_name].components if c.flags & 0x200]
            if not lent:
                break
            metrics_name = lent[-1]
        assert abs(got["advance"] - mul_fix(xs, round(instance["hmtx"][metrics_name][0]))) <= 1, name
        unmoved, _, _ = default["glyf"][name].getCoordinates(default["glyf"])
        if any(abs(gx - (mul_fix(x, xs) - origin)) > 2 for (gx, _), (x, _) in zip(got["points"], unmoved)):
            moved += 1
    # The weight really moved the outlines.
    assert moved > 1000
