"""A second, independent model of the line and polygon rasterisers, in plain
Python, written from the behaviour they promise and not from the C++ code:
the integer line walk with both ends, the quadrilateral of a wide line, the
even-odd scanline fill (single-precision crossings, merged collinear runs,
doubled vertices, the vertex adjustment), and the canvas operations built on
them. It walks every step and every edge literally (no clipping tricks), so
it is only used on small canvases and moderate coordinates.

A canvas here is a dict with "w", "h" and "px" (a bytearray, one byte a
pixel); `put` writes one pixel.
"""

import math
import struct

I32_MIN, I32_MAX = -(1 << 31), (1 << 31) - 1


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def wrap32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def sat32(v):
    return max(I32_MIN, min(I32_MAX, v))


def round_away(x):
    """Nearest integer, halves away from zero, of a single-precision value."""
    if abs(x) >= 2.0 ** 23:
        return x
    r = math.floor(abs(x) + 0.5)
    return float(r) if x >= 0 else -float(r)


def canvas(w, h):
    return {"w": w, "h": h, "px": bytearray(w * h)}


def put(c, x, y, ink):
    assert 0 <= x < c["w"] and 0 <= y < c["h"]
    c["px"][y * c["w"] + x] = ink


def bresenham(x0, y0, x1, y1, w, h, visit):
    def v(x, y):
        if 0 <= x < w and 0 <= y < h:
            visit(x, y)

    adx, ady = abs(x1 - x0), abs(y1 - y0)
    sx = -1 if x1 < x0 else 1
    sy = -1 if y1 < y0 else 1
    if adx == 0 and ady == 0:
        v(x1, y1)
        return
    x, y = x0, y0
    if x1 == x0:
        for _ in range(ady):
            v(x, y)
            y += sy
    elif y1 == y0:
        for _ in range(adx):
            v(x, y)
            x += sx
    elif adx > ady:
        e = 2 * ady - adx
        for _ in range(adx):
            v(x, y)
            if e >= 0:
                y += sy
                e -= 2 * adx
            e += 2 * ady
            x += sx
    else:
        e = 2 * adx - ady
        for _ in range(ady):
            v(x, y)
            if e >= 0:
                x += sx
                e -= 2 * ady
            e += 2 * adx
            y += sy
    v(x1, y1)


def wide_quad(x0, y0, x1, y1, width):
    if x0 == x1 and y0 == y1:
        return None
    dx, dy = x1 - x0, y1 - y0
    sq = min(dx * dx + dy * dy, (1 << 63) - 1)
    length = math.sqrt(float(sq))
    half = float((width - 1) & 0xFFFFFFFF) / 2.0
    hi = sat32(math.floor(half + 0.5))
    lo = sat32(math.ceil(half - 0.5))
    ka, kb = hi / length, lo / length

    def r(v):
        return sat32(math.ceil(v - 0.5) if v >= 0 else -math.ceil(-v - 0.5))

    return [
        (sat32(x0 - r(kb * dy)), sat32(y0 + r(ka * dx))),
        (sat32(x1 - r(kb * dy)), sat32(y1 + r(ka * dx))),
        (sat32(x1 + r(ka * dy)), sat32(y1 - r(kb * dx))),
        (sat32(x0 + r(ka * dy)), sat32(y0 - r(kb * dx))),
    ]


class Edge:
    def __init__(self, a, b):
        self.sx, self.sy = a
        self.min_x, self.max_x = min(a[0], b[0]), max(a[0], b[0])
        self.min_y, self.max_y = min(a[1], b[1]), max(a[1], b[1])
        if a[1] == b[1]:
            self.slope = 0.0
        else:
            self.slope = f32(f32(float(wrap32(b[0] - a[0]))) / f32(float(wrap32(b[1] - a[1]))))

    def x_at(self, fy):
        return f32(f32(f32(fy - f32(float(self.sy))) * self.slope) + f32(float(self.sx)))

    def pos_at(self, yy):
        return f32(f32(self.slope * f32(float(wrap32(yy - self.sy)))) + f32(float(self.sx)))


def fill(points, w, h, visit):
    """visit(x, y) for every pixel of the filled polygon, in the filler's order."""
    n = len(points)
    if n < 2:
        return
    edges = [Edge(points[0], points[1])]
    for i in range(1, n - 1):
        p, c, q = points[i - 1], points[i], points[i + 1]
        if p[1] == c[1] == q[1]:
            if p[0] < c[0] < q[0]:
                edges[-1].max_x = q[0]
                continue
            if p[0] > c[0] > q[0]:
                edges[-1].min_x = q[0]
                continue
        edges.append(Edge(c, q))
    if points[n - 1] != points[0]:
        edges.append(Edge(points[n - 1], points[0]))

    for e in edges:
        if e.min_y == e.max_y and 0 <= e.min_y < h:
            for x in range(max(e.min_x, 0), min(e.max_x, w - 1) + 1):
                visit(x, e.min_y)

    y_start = max(min(e.min_y for e in edges), 0)
    y_end = min(h, max(e.max_y for e in edges))
    if y_start > y_end:
        return
    active = [e for e in edges if e.min_y != e.max_y]
    if not active:
        return
    for y in range(y_start, y_end + 1):
        fy = f32(float(y))
        xs = []
        for j, e in enumerate(active):
            if not (e.min_y <= y <= e.max_y):
                continue
            x = e.x_at(fy)
            xs.append(x)
            if y < y_end and y == e.max_y:
                xs.append(x)
                continue
            if (y == e.min_y or y == e.max_y) and e.slope != 0.0 and j > 0:
                yy = y - 1 if y == e.max_y else y + 1
                for f in active[:j]:
                    if not (y == f.min_y or y == f.max_y) or f.slope == 0.0:
                        continue
                    if not (f.min_y <= y <= f.max_y):
                        continue
                    if round_away(x) != round_away(f.x_at(fy)):
                        continue
                    if not (f.min_y <= yy <= f.max_y):
                        continue
                    a, b = e.pos_at(yy), f.pos_at(yy)
                    if x > f32(b + 1.0) and x > f32(a + 1.0):
                        xs[-1] = f32(round_away(max(a, b)) + 1.0)
                    elif x < f32(b - 1.0) and x < f32(a - 1.0):
                        xs[-1] = f32(round_away(min(a, b)) - 1.0)
                    break
        if y < h and len(xs) >= 2:
            xs.sort()
            for k in range(0, len(xs) - 1, 2):
                xa, xb = xs[k], xs[k + 1]
                start = sat32(math.floor(xa + 0.5) if xa >= 0 else -math.floor(0.5 - xa))
                end = sat32(math.ceil(xb - 0.5) if xb >= 0 else -math.ceil(-0.5 - xb))
                if start < w and end >= 0:
                    for x in range(max(start, 0), min(end, w - 1) + 1):
                        visit(x, y)


def draw_line(c, x0, y0, x1, y1, ink, width):
    w, h = c["w"], c["h"]
    if (width & 0xFFFFFFFF) < 2:
        bresenham(x0, y0, x1, y1, w, h, lambda x, y: put(c, x, y, ink))
        return
    quad = wide_quad(x0, y0, x1, y1, width)
    if quad is not None:
        fill(quad, w, h, lambda x, y: put(c, x, y, ink))
    elif 0 <= x0 < w and 0 <= y0 < h:
        put(c, x0, y0, ink)


def draw_polygon(c, points, fill_ink, outline, width):
    w, h = c["w"], c["h"]
    n = len(points)
    if n == 0:
        return
    if fill_ink is not None:
        fill(points, w, h, lambda x, y: put(c, x, y, fill_ink))
    if outline is None or (fill_ink is not None and fill_ink == outline) or width == 0:
        return
    if width == 1:
        for i in range(n):
            a, b = points[i], points[(i + 1) % n]
            bresenham(a[0], a[1], b[0], b[1], w, h, lambda x, y: put(c, x, y, outline))
        return
    mask = bytearray(w * h)
    if n >= 2:
        def set_mask(x, y):
            mask[y * w + x] = 1
        fill(points, w, h, set_mask)
    q = wrap32(2 * width - 1) if width > 0 else -2

    def stroke(x, y):
        if mask[y * w + x]:
            put(c, x, y, outline)

    for i in range(n):
        a, b = points[i], points[(i + 1) % n]
        quad = wide_quad(a[0], a[1], b[0], b[1], q)
        if quad is not None:
            fill(quad, w, h, stroke)
        elif 0 <= a[0] < w and 0 <= a[1] < h and mask[a[1] * w + a[0]]:
            put(c, a[0], a[1], outline)
