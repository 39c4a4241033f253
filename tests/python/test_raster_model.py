"""The rasterisers against an independent Python model (raster_model.py),
byte for byte: hand-picked outlines, seeded random outlines and DejaVuSans
glyphs, in every render mode, with both fill rules and every drop-out mode.
The model itself is first held to the worked examples it must reproduce."""

import os
import pathlib
import random
import subprocess

import pytest

import raster_model as model
from glyph_outline_text import outline_text, scaled_contours

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("VELLUM_BUILD_DIR", ROOT / "build"))
DUMP = BUILD / "tools" / "lettrine_dump" / "lettrine_dump"
DEJAVU = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")

MODES = ("gray", "mono", "lcd", "lcdv")


def square(x0, y0, x1, y1):
    return [(x0, y0, 1), (x1, y0, 1), (x1, y1, 1), (x0, y1, 1)]


def reverse(contour):
    return contour[::-1]


def tool(contours, mode, flags=0, modes=(), ends=None, count=None, limit=None, box=None, placement=None,
         raw=False):
    extra = "raw\n" if raw else ""
    if box is not None:
        extra += "box " + " ".join(map(str, box)) + "\n"
    if placement is not None:
        extra += "placement " + " ".join(map(str, placement)) + "\n"
    if modes:
        extra += "modes " + " ".join(map(str, modes)) + "\n"
    if ends is not None:
        extra += "ends " + " ".join(map(str, ends)) + "\n"
    if count is not None:
        extra += f"count {count}\n"
    if limit is not None:
        extra += f"limit {limit[0]} {limit[1]}\n"
    text = outline_text(contours, mode, flags).replace("end\n", extra + "end\n")
    run = subprocess.run([str(DUMP), "render", "-"], input=text.encode(), capture_output=True)
    if run.returncode:
        return "error", run.stderr.decode().strip()
    magic, comment, size, rest = run.stdout.split(b"\n", 3)
    f = comment.decode().split()
    info = {f[i]: int(f[i + 1]) for i in range(1, len(f), 2)}
    w, h = map(int, size.split())
    if magic == b"P5":
        rest = rest.split(b"\n", 1)[1]
        n = w
    else:
        n = (w + 7) // 8
    assert len(rest) == n * h
    return (info["left"], info["top"], info["pitch"], info["pixel_mode"], w, h), [
        rest[y * n:(y + 1) * n] for y in range(h)]


def modelled(contours, mode, flags=0, modes=(), ends=None, count=None, limit=None, box=None, placement=None,
             raw=False):
    try:
        r = model.render(contours, mode, flags, modes, limit, ends, count, box, placement, raw)
    except model.ModelError as e:
        return "error", str(e)
    return (r["left"], r["top"], r["pitch"], r["pixel_mode"], r["width"], r["rows"]), model.rows_of(r)


def assert_same(contours, mode, flags=0, **kw):
    got, want = tool(contours, mode, flags, **kw), modelled(contours, mode, flags, **kw)
    assert got == want, (mode, hex(flags), kw, contours)


# ---------------------------------------------------------------- the model on its own


def test_model_reproduces_worked_examples():
    r = model.render([square(0, 0, 640, 640)])
    assert (r["width"], r["rows"], r["pitch"]) == (10, 10, 10) and r["buf"] == bytes([255] * 100)
    # Two overlapping squares under even-odd leave their intersection empty;
    # under non-zero it stays full.
    two = [square(0, 0, 640, 640), square(320, 320, 960, 960)]
    eo = model.rows_of(model.render(two, flags=0x2))
    nz = model.rows_of(model.render(two))
    assert eo[7][5:10] == bytes(5) and eo[7][:5] == bytes([255] * 5)
    assert nz[7] == bytes([255] * 15) and nz[2] == bytes(5) + bytes([255] * 10)
    for w, width, pitch in ((5, 15, 16), (7, 21, 24)):
        r = model.render([square(22, 0, 64 * w - 22, 64)], "lcd")
        assert (r["width"], r["pitch"]) == (width, pitch)
    r = model.render([square(0, 0, 64, 64)], "lcd")
    assert (r["left"], r["width"]) == (-1, 9)
    # The tall thin bar keeps its column through drop-out control only.
    bar = [square(100, 0, 110, 640)]
    kept = model.rows_of(model.render(bar, "mono"))
    assert (len(kept), kept[1:-1]) == (10, [b"\x80"] * 8)
    assert model.rows_of(model.render(bar, "mono", 0x8)) == [b"\x00"] * 10
    r = model.render([square(0, 10, 640, 20)], "mono")
    assert (r["rows"], r["top"]) == (1, 1)
    for w, pitch in ((9, 2), (17, 4)):
        assert model.render([square(0, 0, 64 * w, 64)], "mono")["pitch"] == pitch
    assert model.render([], "mono") == dict(left=0, top=1, pitch=2, pixel_mode=1, width=1, rows=1,
                                            buf=bytearray(2))
    # A one-point contour covers nothing; a conic whose control lies on the
    # chord is the straight line.
    assert not any(model.render([[(10, 10, 1)]])["buf"])
    tri = model.render([[(0, 0, 1), (640, 0, 1), (0, 640, 1)]])["buf"]
    assert model.render([[(0, 0, 1), (320, 0, 0), (640, 0, 1), (0, 640, 1)]])["buf"] == tri
    with pytest.raises(model.ModelError, match="contour starts with cubic"):
        model.render([[(0, 0, 2), (64, 0, 2), (64, 64, 1)]])


def test_model_coverage_follows_exact_area():
    rng = random.Random(5)
    for _ in range(20):
        pts = [(rng.randint(0, 1500), rng.randint(0, 1500)) for _ in range(rng.randint(3, 7))]
        contour = [(x, y, 1) for x, y in pts]
        nz = model.render([contour])["buf"]
        eo = model.render([contour], flags=0x2)["buf"]
        assert all(e <= n for e, n in zip(eo, nz))
        if len(pts) == 3:
            # A triangle never crosses itself: its coverage is its area.
            (x0, y0), (x1, y1), (x2, y2) = pts
            area = abs((x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0)) / 2 / 4096 * 255
            if area > 255 * 20:
                assert abs(sum(nz) - area) <= 0.005 * area


# ---------------------------------------------------------------- model against the C++ rasterisers

sliver = [(5, 0, 1), (9, 0, 1), (9, 2000, 1), (5, 2000, 1)]
EDGES = {
    "pixel square": [square(0, 0, 640, 640)],
    "sub-pixel square": [square(3, 5, 300, 207)],
    "overlapping squares": [square(0, 0, 640, 640), square(320, 320, 960, 960)],
    "opposite windings": [square(0, 0, 640, 640), reverse(square(160, 160, 480, 480))],
    "self-intersecting bow tie": [[(0, 0, 1), (700, 500, 1), (700, 0, 1), (0, 500, 1)]],
    "star": [[(320, 0, 1), (520, 640, 1), (0, 240, 1), (640, 240, 1), (120, 640, 1)]],
    "conic": [[(0, 0, 1), (900, 60, 0), (200, 700, 1)]],
    "conic ring": [[(300, 0, 0), (600, 300, 0), (300, 600, 0), (0, 300, 0)]],
    "conic start from last on point": [[(600, 300, 0), (300, 600, 1), (0, 0, 1)]],
    "cubic": [[(0, 0, 1), (900, 60, 2), (-200, 800, 2), (400, 500, 1)]],
    "cubic closing on the start": [[(0, 0, 1), (900, 60, 2), (-200, 800, 2)]],
    "cubic loop": [[(0, 0, 1), (1200, 900, 2), (-600, 900, 2), (600, 0, 1)]],
    "tall bar": [square(100, 0, 110, 640)],
    "wide bar": [square(0, 100, 640, 110)],
    "zero-height box": [square(0, 10, 640, 20)],
    "vertical sliver": [sliver],
    "two slivers in one pixel": [square(10, 0, 14, 700), square(40, 0, 44, 700)],
    "edges on pixel centres": [square(32, 32, 352, 224)],
    "edges on pixel borders": [square(64, 64, 384, 256)],
    "diamond through centres": [[(160, 32, 1), (288, 160, 1), (160, 288, 1), (32, 160, 1)]],
    "thin diagonal": [[(0, 0, 1), (700, 690, 1), (704, 700, 1), (4, 10, 1)]],
    "one-point contour": [[(100, 100, 1)], square(0, 0, 200, 200)],
    "degenerate horizontal": [[(0, 50, 1), (640, 50, 1)]],
    "wide glyph": [[(0, 0, 1), (20000, 300, 0), (19000, 1500, 1), (200, 1200, 1)]],
    "far from the origin": [[(1 << 24, -(1 << 24), 1), (901 + (1 << 24), 40 - (1 << 24), 0),
                             (300 + (1 << 24), 700 - (1 << 24), 1)]],
}


@pytest.mark.parametrize("name", sorted(EDGES))
def test_edge_outlines_match_model(name):
    # Drop-out, precision and pass flags only reach the 1-bit path.
    for mode, flag_set in (("gray", (0, 0x2, 0x40)), ("lcd", (0, 0x2)), ("lcdv", (0, 0x2)),
                           ("mono", (0, 0x2, 0x8, 0x10, 0x20, 0x30, 0x100, 0x110, 0x200))):
        for flags in flag_set:
            if flags & 0x40 and name == "wide glyph":
                continue
            assert_same(EDGES[name], mode, flags)


def test_per_contour_dropout_modes_match_model():
    bars = [square(100, 0, 110, 640), square(300, 0, 330, 640), [(500, 0, 1), (520, 640, 1), (505, 640, 1)]]
    for modes in ((0, 1, 4), (2, 5, 0), (4, 4, 4), (5, 3, 1), (7, 6, 2)):
        for flags in (0, 0x8, 0x20, 0x100):
            assert_same(bars, "mono", flags, modes=modes)


@pytest.mark.parametrize("tags", [(3, 1, 1, 1), (1, 2, 6, 1), (1, 6, 2, 1), (1, 2, 3, 1), (5, 0, 1, 1),
                                  (0, 0, 0, 0), (1, 0, 0, 0), (1, 0, 2, 2), (2, 2, 1, 1), (1, 2, 1, 1)])
def test_tag_sequences_match_model(tags):
    pts = [(0, 0), (600, 40), (500, 600), (30, 500)]
    contour = [(x, y, t) for (x, y), t in zip(pts, tags)]
    for mode in ("gray", "mono"):
        assert_same([contour], mode)


@pytest.mark.parametrize("kw", [dict(ends=[3, 9]), dict(ends=[3, 2]), dict(ends=[3, 3]), dict(ends=[-1, 7]),
                                dict(ends=[3]), dict(count=1), dict(count=0), dict(count=5),
                                dict(limit=(12, 12)), dict(limit=(1, 1)), dict(limit=(0, 5)), dict(limit=(5, 0)),
                                dict(placement=(5, -3, 9)), dict(placement=(-16777217, 0, 5)),
                                dict(placement=(0, -16777217, 5)), dict(placement=(16777210, 0, 16777216)),
                                dict(box=(0, 0, 5, 5)), dict(box=(0, 0, 12, 14)), dict(box=(2, 3, 12, 13)),
                                dict(box=(-2, -3, 8, 7)), dict(box=(0, 0, 0, 5)), dict(box=(0, 0, 70000, 5))])
def test_malformed_records_match_model(kw):
    contours = [square(0, 0, 640, 640), square(100, 100, 300, 300)]
    for mode in MODES:
        assert_same(contours, mode, **kw)


def far_lens(b, inside):
    if inside:
        return [[(-b, -b, 1), (-b, b, 0), (b, b, 1), (b, -b, 0)]]
    return [[(-b, -b, 0), (b, b - 64, 1), (b, -b, 0)]]


@pytest.mark.parametrize("b", [(1 << 27) - 64, 1 << 27, (1 << 29) - 64, 1 << 29])
def test_far_points_match_model(b):
    # Records that were never placed: conic lenses through far points around
    # a 10 x 10 box, and the same points placed, in every mode.
    for inside in (True, False):
        contours = far_lens(b, inside)
        for flags in (0, 0x40):
            assert_same(contours, "gray", flags, raw=True, box=(0, 0, 10, 10), placement=(0, 0, 10))
        for mode in MODES:
            assert_same(contours, mode, raw=True, box=(0, 0, 10, 10), placement=(0, 0, 10))
            assert_same(contours, mode)


def test_high_precision_threshold_matches_model():
    for w in (100, 254, 255, 256, 257):
        c = [[(0, 0, 1), (64 * w, 20, 1), (30, 100, 1)]]
        for flags in (0x100, 0x108, 0x130):
            assert_same(c, "mono", flags)


def random_contour(rng, span, segments):
    lo = -span // 4

    def p():
        return rng.randint(lo, span), rng.randint(lo, span)

    pts = []
    for _ in range(segments):
        r = rng.random()
        if r < 0.45:
            pts.append(p() + (1,))
        elif r < 0.75:
            pts += [p() + (0,) for _ in range(rng.choice((1, 1, 2, 3)))]
            if rng.random() < 0.7:
                pts.append(p() + (1,))
        else:
            pts += [p() + (2,), p() + (2,), p() + (1,)]
    for i, q in enumerate(pts):
        if q[2] == 1:
            return pts[i:] + pts[:i]
    return pts


def random_outline(rng):
    span = rng.choice((40, 64, 200, 700, 1500))
    contours = [random_contour(rng, span, rng.randint(1, 6)) for _ in range(rng.randint(1, 3))]
    if rng.random() < 0.5:
        # Snap to pixel centres or borders, where ties and drop-outs live.
        g, off = rng.choice((16, 32, 64)), rng.choice((0, 32))
        contours = [[(x // g * g + off, y // g * g + off, t) for x, y, t in c] for c in contours]
    return contours


@pytest.mark.parametrize("seed", range(4))
def test_random_outlines_match_model(seed):
    rng = random.Random(seed)
    for _ in range(100):
        contours = random_outline(rng)
        mode = rng.choice(MODES + ("gray", "mono"))
        flags = rng.choice((0, 0x2, 0x8, 0x10, 0x20, 0x30, 0x100, 0x102, 0x110, 0x200))
        if mode == "gray" and rng.random() < 0.2:
            flags |= 0x40
        assert_same(contours, mode, flags)


@pytest.fixture(scope="module")
def font():
    if not DEJAVU.exists():
        pytest.skip("DejaVuSans is installed by scripts/setup.sh")
    from fontTools.ttLib import TTFont
    return TTFont(str(DEJAVU))


def test_dejavu_glyphs_match_model(font):
    cmap = font.getBestCmap()
    for ch, ppem in (("a", 11), ("g", 13), ("@", 16), ("&", 24), ("ß", 9), ("Ж", 20), ("%", 7), ("i", 6)):
        contours = scaled_contours(font, cmap[ord(ch)], ppem)
        for mode in MODES:
            assert_same(contours, mode)
        assert_same(contours, "mono", 0x100)
        assert_same(contours, "mono", 0x8)
        assert_same(contours, "gray", 0x2)
