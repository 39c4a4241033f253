"""ImageDraw lines and polygons against the independent Python model of
draw_model.py, byte for byte, on seeded random shapes: short and long lines
of every width class, self-intersecting polygons, collinear horizontal runs,
vertices on shared rows and shapes reaching far beyond the canvas."""

import math
import random

import pytest

import draw_model

W, H = 64, 48


def drawn(core, ops):
    d = core.ImageDraw(core.Image.new("L", (W, H), 0))
    for kind, args in ops:
        getattr(d, kind)(*args)
    return d.image.tobytes_unpacked()


def model(ops):
    c = draw_model.canvas(W, H)
    for kind, args in ops:
        if kind == "line":
            (x0, y0), (x1, y1) = args[0]
            draw_model.draw_line(c, x0, y0, x1, y1, args[1], args[2])
        else:
            xy, fill, outline, width = args
            draw_model.draw_polygon(c, list(xy), fill, outline, 1 if width is None else width)
    return bytes(c["px"])


def random_point(rng, spread):
    return (rng.randint(-spread, W + spread), rng.randint(-spread, H + spread))


def line_cases():
    rng = random.Random(1601)
    widths = [0, 1, 2, 3, 4, 5, 8, 13]
    for i in range(240):
        spread = [4, 40, 2000][i % 3]
        a, b = random_point(rng, spread), random_point(rng, spread)
        if i % 17 == 0:
            b = (a[0], b[1])  # vertical
        if i % 19 == 0:
            b = (b[0], a[1])  # horizontal
        if i % 23 == 0:
            d = rng.randint(-30, 30)
            b = (a[0] + d, a[1] + d)  # diagonal
        if i % 29 == 0:
            b = a  # a single point
        yield [("line", ([a, b], rng.randint(1, 255), widths[i % len(widths)]))]
    # Widths stored from large unsigned values read back negative.
    yield [("line", ([(5, 5), (40, 20)], 200, 2**32 - 1))]
    yield [("line", ([(5, 5), (40, 20)], 200, 2**31))]


def polygon_cases():
    rng = random.Random(1604)
    widths = [None, 0, 1, 2, 3, 5]
    for i in range(200):
        n = rng.randint(2, 9)
        spread = [2, 20, 400][i % 3]
        pts = [random_point(rng, spread) for _ in range(n)]
        if i % 5 == 0:
            # A collinear horizontal run through a vertex, both directions.
            y = rng.randint(0, H - 1)
            x = rng.randint(0, W - 20)
            run = [(x, y), (x + 5, y), (x + 11, y)]
            pts[1:1] = run if i % 10 == 0 else run[::-1]
        if i % 7 == 0:
            # Several vertices on one row.
            y = rng.randint(0, H - 1)
            pts = [(px, y) if k % 2 else (px, py) for k, (px, py) in enumerate(pts)]
        if i % 11 == 0:
            pts.append(pts[0])  # explicitly closed
        fill = rng.choice([None, 90])
        outline = rng.choice([None, 170, 90])
        yield [("polygon", (pts, fill, outline, widths[i % len(widths)]))]
    # Shapes the fill adjusts at shared vertices: a bow tie, a star, a comb.
    yield [("polygon", ([(0, 0), (40, 30), (40, 0), (0, 30)], 50, None, 1))]
    yield [("polygon", ([(32, 2), (40, 40), (10, 15), (54, 15), (24, 40)], 60, 200, 1))]
    yield [("polygon", ([(2, 40), (10, 5), (18, 40), (26, 5), (34, 40), (42, 5), (50, 40)], 70, 150, 3))]
    yield [("polygon", ([(-10**6, -10**6), (10**6, 20), (30, 10**6)], 80, None, None))]
    # Rows crossed by many edges (over two dozen crossings on a row, sorted
    # by the general sort) and rows of a few crossings between vertex rows:
    # a comb of 16 teeth, and random 40-vertex polygons.
    comb = [(2 + 2 * k, 2 if k % 2 == 0 else 44) for k in range(30)] + [(62, 47), (0, 47)]
    yield [("polygon", (comb, 120, None, None))]
    rng = random.Random(2077)
    for spread in (30, 400):
        yield [("polygon", ([random_point(rng, spread) for _ in range(40)], 130, None, None))]
    # More edges entering on the canvas's rows than the fill orders by
    # insertion: their order of entry comes from the general sort.
    for n in (60, 150):
        yield [("polygon", ([random_point(rng, 3) for _ in range(n)], 140, None, None))]
    # Star polygons whose edges cross one another between vertex rows, so
    # that the order of a row's crossings changes within a run of rows
    # crossed by the same edges: up to and beyond sixteen edges on a row,
    # inside the canvas and reaching past its sides.
    for n, step, radius in ((5, 2, 20), (8, 3, 22), (16, 7, 23), (17, 8, 23), (33, 16, 23), (12, 5, 70)):
        star = [(round(32 + radius * math.cos(2 * math.pi * step * k / n)),
                 round(24 + radius * math.sin(2 * math.pi * step * k / n))) for k in range(n)]
        yield [("polygon", (star, 150, None, None))]


@pytest.mark.parametrize("ops", list(line_cases()) + list(polygon_cases()))
def test_shapes_match_the_model(core, ops):
    assert drawn(core, ops) == model(ops)


def test_a_run_of_shapes_matches_the_model(core):
    rng = random.Random(77)
    ops = []
    for k in range(40):
        a, b = random_point(rng, 30), random_point(rng, 30)
        if k % 2:
            ops.append(("line", ([a, b], 10 + k, k % 6)))
        else:
            ops.append(("polygon", ([a, b, random_point(rng, 30)], 20 + k, 200 - k, k % 4)))
    assert drawn(core, ops) == model(ops)
