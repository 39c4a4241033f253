"""An independent model of the curved-shape and rectangle rasterisers in
plain Python, written from the behaviour they promise and not from the C++
code: the quarter-ellipse stepper in exact integers (doubled coordinates),
the ring's spans, half-plane clip trees with their interval rule, the
single-precision angle normalisation, the arc, chord and pie trees, and the
rectangle and rounded-rectangle assembly. It walks every row of every
ellipse (no early stop), so it is used on small canvases and moderate boxes.

A canvas is the dict of draw_model.canvas; every write is also counted per
pixel in c["n"], so a test can see pixels written twice.
"""

import math

import draw_model
from draw_model import I32_MAX, I32_MIN, sat32, wrap32


def f32(x):
    """Single-precision rounding; magnitudes beyond its range become infinite."""
    try:
        return draw_model.f32(x)
    except OverflowError:
        return math.copysign(math.inf, x)

DEG = 0.017453292519943295


def canvas(w, h):
    return {"w": w, "h": h, "px": bytearray(w * h), "n": [0] * (w * h)}


def put(c, x, y, ink):
    assert 0 <= x < c["w"] and 0 <= y < c["h"]
    c["px"][y * c["w"] + x] = ink
    c["n"][y * c["w"] + x] += 1


def fmod(x, y):
    """C's fmod: NaN for an infinite or NaN dividend."""
    return math.fmod(x, y) if math.isfinite(x) else math.nan


def trunc32(x):
    """Toward zero to 32 bits, saturating; NaN gives 0."""
    if math.isnan(x):
        return 0
    return sat32(int(x)) if math.isfinite(x) else (I32_MAX if x > 0 else I32_MIN)


def round_half_away(x):
    r = math.floor(abs(x) + 0.5)
    return r if x >= 0 else -r


# ---- the ring ------------------------------------------------------------

def quarter(a, b):
    """Points of one quarter, from (a, b mod 2) to (a mod 2, b)."""
    a2, b2 = a * a, b * b
    ab = a2 * b2
    x, y = a, b % 2
    ex, ey = a % 2, b

    def dist(px, py):
        return abs(a2 * py * py + b2 * px * px - ab)

    while True:
        yield x, y
        if (x, y) == (ex, ey):
            return
        ny = min(y + 2, I32_MAX)
        if x <= 1:
            y = ny
            continue
        d1, d2, d3 = dist(x, ny), dist(x - 2, ny), dist(x - 2, y)
        if d3 < min(d1, d2):
            x -= 2
        elif d2 < d1:
            x, y = x - 2, ny
        else:
            y = ny


def ring_spans(a, b, w):
    """The spans (xl, y, xr) of the ring of width w, in emission order."""
    if a < 0 or b < 0 or w < 1:
        return
    outer = quarter(a, b)
    pr, py = next(outer)
    c = I32_MAX if w > 1073741824 else 2 * w - 2
    inner = quarter(a - c, b - c) if (a >= c and b >= c) else iter(())
    leftmost = a % 2
    pl = leftmost
    done = False
    while not done:
        y, l, r = py, pl, pr
        for px, qy in outer:
            if qy > y:
                pr, py = px, qy
                break
        else:
            done = True
        for px, qy in inner:
            if qy > y:
                pl = px
                break
            l = px
        else:
            pl = leftmost
        lp = 2 if l == 0 else l
        right = l > 0 or l < r
        out = [(-r, -y, -l)]
        if right:
            out.append((lp, -y, r))
        if y > 0:
            out.append((-r, y, -l))
            if right:
                out.append((lp, y, r))
        yield from out


# ---- clip trees: ("hp", p, q, r), ("and", L, R), ("or", L, R) ------------

def union(iv):
    out = []
    for lo, hi in sorted(iv):
        if out and lo <= min(out[-1][1] + 1, I32_MAX):
            out[-1][1] = max(out[-1][1], hi)
        else:
            out.append([lo, hi])
    return [tuple(v) for v in out]


def clip(tree, xl, y, xr):
    if tree is None:
        return [(xl, xr)]
    if tree[0] == "hp":
        _, p, q, r = tree
        qy = q * float(y)
        if abs(p) < 1e-9:
            return [(xl, xr)] if qy + r >= -1e-9 else []
        xc = -(qy + r) / p
        lo, hi = xl, xr
        if r + (p * xl + qy) < 1e-9 and not math.isnan(xc):
            lo = sat32(int(round_half_away(max(float(xl), xc)))) if math.isfinite(max(float(xl), xc)) else (I32_MAX if xc > 0 else I32_MIN)
        if r + (p * xr + qy) < 1e-9 and not math.isnan(xc):
            m = min(float(xr), xc)
            hi = sat32(int(round_half_away(m))) if math.isfinite(m) else (I32_MAX if m > 0 else I32_MIN)
        return [] if lo > hi else [(lo, hi)]
    left, right = clip(tree[1], xl, y, xr), clip(tree[2], xl, y, xr)
    if tree[0] == "and":
        return union([(max(a[0], b[0]), min(a[1], b[1])) for a in left for b in right if max(a[0], b[0]) <= min(a[1], b[1])])
    return union(left + right)


def transpose(tree):
    if tree[0] == "hp":
        return ("hp", tree[2], tree[1], tree[3])
    return (tree[0], transpose(tree[1]), transpose(tree[2]))


def clipped(tree, spans):
    for xl, y, xr in spans:
        for lo, hi in clip(tree, xl, y, xr):
            yield lo, y, hi


def write_spans(c, x0, y0, dx, dy, spans, ink):
    for xl, y, xr in spans:
        row = y0 + (y + dy) // 2 if y + dy >= 0 else None
        if row is None or not 0 <= row < c["h"]:
            continue
        lo = max(x0 + (xl + dx) // 2, 0)
        hi = min(x0 + (xr + dx) // 2, c["w"] - 1)
        for x in range(lo, hi + 1):
            put(c, x, row, ink)


def ellipse_ring(c, x0, y0, x1, y1, w, ink):
    dx, dy = x1 - x0, y1 - y0
    if dx < 0 or dy < 0 or dx > I32_MAX or dy > I32_MAX:
        return
    write_spans(c, x0, y0, dx, dy, ring_spans(dx, dy, w), ink)


# ---- angles and trees ----------------------------------------------------

def normalize(s, e):
    s, e = f32(s), f32(e)
    if f32(e - s) >= 360:
        return "full", s, e
    if s < 0:
        s = f32(360 - fmod(-s, 360))
    s = f32(fmod(s, 360))
    if e >= s:
        ep = f32(s + fmod(f32(e - s), 360))
    else:
        ep = f32(s + f32(360 - fmod(f32(s - e), 360)))
    if ep == f32(s + 360):
        return "full", s, ep
    if ep == s:
        return "empty", s, ep
    return "part", s, ep


def arc_tree(a, b, start, end):
    """The tree (or None for the whole ring) of an arc on semi-axes (a, b)."""
    if a < b:
        t = arc_tree(b, a, f32(90 - end), f32(90 - start))
        return None if t is None else transpose(t)
    kind, h, m = normalize(start, end)
    if kind == "full":
        return None
    A, B, t = float(a), float(b), float((a + b) * (a - b))
    hr, mr = h * DEG, m * DEG
    S = ("hp", -(A * math.sin(hr)), math.cos(hr) * B, math.sin(h * math.pi / 90) * t * 0.5)
    E = ("hp", math.sin(mr) * A, -(B * math.cos(mr)), -(t * math.sin(m * math.pi / 90)) * 0.5)
    sweep = f32(m - h)
    if fmod(m, 180) == 0 or fmod(h, 180) == 0:
        return ("and", S, E) if sweep < 180 else ("or", S, E)
    D, F = trunc32(f32(h / 180)), trunc32(f32(m / 180))
    if (D + F) % 2:
        YD = ("hp", 0.0, 1.0 if D % 2 == 0 else -1.0, 0.0)
        YF = ("hp", 0.0, 1.0 if F % 2 == 0 else -1.0, 0.0)
        return ("or", ("and", YD, S), ("and", YF, E))
    G = ("hp", 0.0, 1.0 if (m > 540 or m < 180) else -1.0, 0.0)
    return ("and", ("and", S, E), G) if sweep < 180 else ("or", ("or", S, E), G)


def chord_plane(a, b, s, e):
    A, B = float(a), float(b)
    xs, ys = math.cos(s * DEG) * A, math.sin(s * DEG) * B
    xe, ye = math.cos(e * DEG) * A, math.sin(e * DEG) * B
    p, q = ye - ys, xs - xe
    return p, q, xs * p + ys * q


def pie_tree(a, b, s, e):
    A, B = float(a), float(b)
    S = ("hp", -(math.sin(s * DEG) * B), math.cos(s * DEG) * A, 0.0)
    E = ("hp", math.sin(e * DEG) * B, -(math.cos(e * DEG) * A), 0.0)
    sweep = f32(e - s)
    pair = ("and", S, E) if sweep < 180 else ("or", S, E)
    if sweep < 90:
        M = ("hp", (math.cos(s * DEG) * A + math.cos(e * DEG) * A) * 0.5,
             (math.sin(s * DEG) * B + math.sin(e * DEG) * B) * 0.5, 0.0)
        return ("and", pair, M)
    return pair


def pie_side_tree(a, b, w, angle):
    A, B = float(a), float(b)
    h, g = math.cos(angle * DEG) * A, math.sin(angle * DEG) * B
    L = math.sqrt(g * g + h * h) * w
    return ("and", ("and", ("hp", -g, h, L), ("hp", g, -(math.cos(angle * DEG) * A), L)), ("hp", h, g, 0.0))


def capped_width(width):
    return min(width & 0xFFFFFFFF, I32_MAX)


def ellipse(c, x0, y0, x1, y1, fill, outline, width):
    if fill is not None:
        # A box of no size has ring width 0: no fill.
        ellipse_ring(c, x0, y0, x1, y1, min(x1 - x0 + y1 - y0, I32_MAX), fill)
    if outline is not None and width != 0 and fill != outline:
        ellipse_ring(c, x0, y0, x1, y1, capped_width(width), outline)


def arc(c, x0, y0, x1, y1, ink, width, start, end):
    dx, dy, ww = x1 - x0, y1 - y0, capped_width(width)
    if dx < 0 or dy < 0:
        return
    kind, s, e = normalize(start, end)
    if kind == "full":
        return ellipse_ring(c, x0, y0, x1, y1, ww, ink)
    if kind == "part":
        write_spans(c, x0, y0, dx, dy, clipped(arc_tree(dx, dy, s, e), ring_spans(dx, dy, ww)), ink)


def chord(c, x0, y0, x1, y1, fill, outline, width, start, end):
    dx, dy, ww = x1 - x0, y1 - y0, capped_width(width)
    if dx < 0 or dy < 0:
        return
    kind, s, e = normalize(start, end)
    if kind == "full":
        return ellipse(c, x0, y0, x1, y1, fill, outline, width)
    if kind == "empty":
        return
    p, q, cc = chord_plane(dx, dy, s, e)
    whole = dx + dy + 1
    if fill is not None:
        write_spans(c, x0, y0, dx, dy, clipped(("hp", p, q, -cc), ring_spans(dx, dy, whole)), fill)
    if outline is not None and width != 0 and fill != outline:
        band = ("and", ("hp", p, q, -cc), ("hp", -p, -q, cc + math.sqrt(p * p + q * q) * ((2 * ww) & 0xFFFFFFFF)))
        write_spans(c, x0, y0, dx, dy, clipped(band, ring_spans(dx, dy, whole)), outline)
        write_spans(c, x0, y0, dx, dy, clipped(("hp", p, q, -cc), ring_spans(dx, dy, ww)), outline)


def pieslice(c, x0, y0, x1, y1, fill, outline, width, start, end):
    dx, dy, ww = x1 - x0, y1 - y0, capped_width(width)
    if dx < 0 or dy < 0:
        return
    kind, s, e = normalize(start, end)
    if kind == "full":
        return ellipse(c, x0, y0, x1, y1, fill, outline, width)
    if kind == "empty":
        return
    if fill is not None:
        write_spans(c, x0, y0, dx, dy, clipped(pie_tree(dx, dy, s, e), ring_spans(dx, dy, max(1, dx + dy))), fill)
    if outline is None or width == 0 or fill == outline:
        return
    whole = dx + dy + 1
    for angle in (s, e):
        write_spans(c, x0, y0, dx, dy, clipped(pie_side_tree(dx, dy, ww, angle), ring_spans(dx, dy, whole)), outline)
    cx = round_half_away((x0 + x1 - ww) * 0.5)
    cy = round_half_away((y0 + y1 - ww) * 0.5)
    disc = 2147483645 if (width & 0xFFFFFFFF) >= 1 << 30 else 2 * ww - 2
    ellipse_ring(c, cx, cy, cx + ww - 1, cy + ww - 1, disc, outline)
    write_spans(c, x0, y0, dx, dy, clipped(pie_tree(dx, dy, s, e), ring_spans(dx, dy, ww)), outline)


# ---- rectangles ----------------------------------------------------------

def rectangle(c, x0, y0, x1, y1, fill, outline, width):
    if x1 < x0 or y1 < y0:
        return
    W, H = c["w"], c["h"]

    def row(y):
        if 0 <= y < H:
            for x in range(max(x0, 0), min(x1, W - 1) + 1):
                put(c, x, y, ink)

    if fill is not None:
        for y in range(max(y0, 0), min(y1, H - 1) + 1):
            for x in range(max(x0, 0), min(x1, W - 1) + 1):
                put(c, x, y, fill)
    if outline is None or width == 0:
        return
    ink, k = outline, width & 0xFFFFFFFF
    a, b = y0 + k, y1 - k + 1
    rows = range(a, b) if a < b else range(b + 1, a + 1)
    for i in range(k):
        row(y0 + i)
        row(y1 - i)
        for x in (x1 - i, x0 + i):
            # The side columns never leave the box's own columns.
            if 0 <= x < W and x0 <= x <= x1:
                for y in rows:
                    if 0 <= y < H:
                        put(c, x, y, ink)


def rounded_rectangle(c, x0, y0, x1, y1, fill, outline, width, radius):
    d = 2.0 * radius
    dxm1, dym1 = wrap32(x1 - x0 - 1), wrap32(y1 - y0 - 1)
    if d < dxm1 or math.isnan(d):
        if d == 0:
            return rectangle(c, x0, y0, x1, y1, fill, outline, width)
        D = min(int(d), y1 - y0)
        r = D // 2
        corners = [(180, x0, y0, x0 + D, y0 + D, 270), (270, x1 - D, y0, x1, y0 + D, 360),
                   (0, x1 - D, y1 - D, x1, y1, 90), (90, x0, y1 - D, x0 + D, y1, 180)]
    elif x1 - x0 >= dym1:
        return ellipse(c, x0, y0, x1, y1, fill, outline, width)
    elif x1 == x0:
        return rectangle(c, x0, y0, x1, y1, fill, outline, width)
    else:
        D = x1 - x0
        r = D // 2
        corners = [(180, x0, y0, x0 + D, y0 + D, 360), (0, x0, y1 - D, x0 + D, y1, 180)]
    if fill is not None:
        for s, a, b, e, f, t in corners:
            pieslice(c, a, b, e, f, fill, None, 1, s, t)
        if len(corners) == 4:
            if x1 - r - 1 >= x0 + r + 1:
                rectangle(c, x0 + r + 1, y0, x1 - r - 1, y1, fill, None, 0)
            rectangle(c, x0, y0 + r + 1, x0 + r, y1 - r - 1, fill, None, 0)
            rectangle(c, x1 - r, y0 + r + 1, x1, y1 - r - 1, fill, None, 0)
        else:
            rectangle(c, x0, y0 + r + 1, x1, y1 - r - 1, fill, None, 0)
    if outline is None or width == 0 or fill == outline:
        return
    kk = width - 1
    for s, a, b, e, f, t in corners:
        arc(c, a, b, e, f, outline, width, s, t)
    if len(corners) == 4:
        rectangle(c, x0 + r + 1, y0, x1 - r - 1, y0 + kk, outline, None, 0)
        rectangle(c, x0 + r + 1, y1 - kk, x1 - r - 1, y1, outline, None, 0)
    rectangle(c, x0, y0 + r + 1, x0 + kk, y1 - r - 1, outline, None, 0)
    rectangle(c, x1 - kk, y0 + r + 1, x1, y1 - r - 1, outline, None, 0)
