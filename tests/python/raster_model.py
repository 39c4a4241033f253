"""A second, independent model of the glyph rasterisers, in plain Python.

It is written from the behaviour the rasterisers promise (cells with cover and
area in 24.8, the row sweep and its two fill rules; the profile builder, the
two sweeps and drop-out control of the 1-bit path; the render modes and their
bitmap layouts), not from the C++ code, and is compared byte for byte with
`lettrine_dump render` by test_raster_model.py.

An outline here is a list of contours of (x, y, tag) in 26.6 pixels, tag 1
on-curve, 0 conic control, 2 cubic control (the same value also fills the
explicit tag list, as the outline text does). `render` returns a dict with the
bitmap fields and the rows of bytes the tool prints (each row cut to its
meaningful bytes), or raises ModelError with the tool's message.
"""

MASK32 = 0xFFFFFFFF
MASK64 = 0xFFFFFFFFFFFFFFFF


class ModelError(Exception):
    pass


def i32(v):
    v &= MASK32
    return v - (1 << 32) if v & 0x80000000 else v


def tdiv(a, b):
    """Integer division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


# ---------------------------------------------------------------- outline walk


class Outline:
    def __init__(self, contours, flags=0, modes=()):
        self.points = []
        self.tags = []
        self.ends = []
        for c in contours:
            for x, y, t in c:
                self.points.append([i32(x), i32(y), t & 0xFF])
                self.tags.append(t & 0xFF)
            self.ends.append(len(self.points) - 1)
        self.count = len(self.ends)
        self.flags = flags
        self.modes = list(modes)

    def empty(self):
        return not self.points or self.count <= 0


def place(o):
    """Move the points so that the pixel box starts at (0, 0); returns the
    box (width, rows) and the placement (left, bottom, top)."""
    xs = [p[0] for p in o.points]
    ys = [p[1] for p in o.points]
    x0, y0, x1, y1 = min(xs), min(ys), max(xs), max(ys)
    left, bottom, top = x0 >> 6, y0 >> 6, (y1 + 63) >> 6
    width = ((x1 + 63) >> 6) - left
    rows = top - bottom
    for p in o.points:
        p[0] -= x0 & ~63
        p[1] -= y0 & ~63
    return (width, rows), (left, bottom, top)


ON, CONIC, CUBIC = 1, 0, 2


def point_tag(o, i):
    if i < len(o.tags):
        return {0: CONIC, 1: ON, 2: CUBIC, 3: CUBIC}[o.tags[i] & 3]
    b = o.points[i][2]
    return CONIC if b == 0 else CUBIC if b in (2, 3) else ON


def walk(o, pt, sink):
    """Decompose the contours into move/line/conic/cubic calls on `sink`;
    `pt(i)` gives point i in the caller's coordinates, `mid(a, b)` of the
    sink halves two coordinates."""
    prev = -1
    for c in range(min(o.count, len(o.ends))):
        end = o.ends[c]
        if prev >= end:
            raise ModelError("Invalid glyph outline: outline: contour end before start")
        if end >= len(o.points):
            raise ModelError("Invalid glyph outline: outline: contour end out of range")
        first, last = prev + 1, end
        prev = end
        sink.begin_contour(c)
        t0 = point_tag(o, first)
        if t0 == CUBIC and (first >= len(o.tags) or (o.tags[first] & 3) == 2):
            raise ModelError("Invalid glyph outline: outline: contour starts with cubic")
        i = first
        start = pt(first)
        if t0 == CONIC:
            if point_tag(o, last) == ON:
                start = pt(last)
                last -= 1
            else:
                a, b = pt(first), pt(last)
                start = (sink.mid(a[0], b[0]), sink.mid(a[1], b[1]))
            i = first - 1  # the first point is then visited as a control
        sink.move_to(start)
        i += 1
        while i <= last:
            t = point_tag(o, i)
            if t == ON:
                sink.line_to(pt(i))
                i += 1
            elif t == CONIC:
                ctrl = pt(i)
                i += 1
                while True:
                    if i > last:
                        sink.conic_to(ctrl, start)
                        break
                    tn = point_tag(o, i)
                    if tn == ON:
                        sink.conic_to(ctrl, pt(i))
                        i += 1
                        break
                    if tn == CUBIC:
                        raise ModelError("Invalid glyph outline: outline: expected conic tag")
                    nxt = pt(i)
                    sink.conic_to(ctrl, (sink.mid(ctrl[0], nxt[0]), sink.mid(ctrl[1], nxt[1])))
                    ctrl = nxt
                    i += 1
            else:
                if i + 1 > last or i + 1 >= len(o.tags) or (o.tags[i + 1] & 3) != 2:
                    raise ModelError("Invalid glyph outline: outline: bad cubic tag sequence")
                c1, c2 = pt(i), pt(i + 1)
                if i + 2 <= last:
                    sink.cubic_to(c1, c2, pt(i + 2))
                    i += 3
                else:
                    sink.cubic_to(c1, c2, start)
                    i += 2
        sink.line_to(start)


# ---------------------------------------------------------------- grey cells


class GreyWorker:
    """One pass of the cell rasteriser into `buf`."""

    def __init__(self, buf, height, origin, pitch, stride, offset, clip, flags):
        self.buf = buf
        self.height = height
        self.ox, self.oy = origin
        self.pitch, self.stride, self.offset = pitch, stride, offset
        self.xmin, self.xmax, self.ymin, self.ymax = clip
        self.flags = flags
        self.rows = [dict() for _ in range(max(self.ymax - self.ymin, 0))]
        self.cell = None
        self.x = self.y = 0

    # The outline walk feeds 26.6 points; the origin is applied here.
    # Midpoints are exact: a 32-bit sum would wrap for the four-times
    # scaled points of the oversampled path.
    @staticmethod
    def mid(a, b):
        return tdiv(a + b, 2)

    def begin_contour(self, c):
        pass

    def set_cell(self, ex, ey):
        if ey < self.ymin or ey - self.ymin >= self.ymax - self.ymin or ex >= self.xmax:
            self.cell = None
            return
        ex = max(ex, self.xmin - 1)
        row = self.rows[ey - self.ymin]
        cell = row.get(ex)
        if cell is None:
            cell = row[ex] = [0, 0]
        self.cell = cell

    def add(self, cover, area):
        if self.cell is not None:
            self.cell[0] += cover
            self.cell[1] += area

    def move_to(self, p):
        x, y = p[0] + self.ox, p[1] + self.oy
        self.set_cell(x >> 6, y >> 6)
        self.x, self.y = x * 4, y * 4

    def line_to(self, p):
        self.render_line((p[0] + self.ox) * 4, (p[1] + self.oy) * 4)

    def render_line(self, to_x, to_y):
        ey1, ey2 = self.y >> 8, to_y >> 8
        if (ey1 >= self.ymax and ey2 >= self.ymax) or (ey1 < self.ymin and ey2 < self.ymin):
            self.x, self.y = to_x, to_y
            return
        ex1, ex2 = self.x >> 8, to_x >> 8
        fx1, fy1 = self.x & 255, self.y & 255
        fx2, fy2 = to_x & 255, to_y & 255
        if ex1 != ex2 or ey1 != ey2:
            dx, dy = to_x - self.x, to_y - self.y
            if dy == 0:
                self.set_cell(ex2, ey2)
                self.x, self.y = to_x, to_y
                return
            if dx == 0:
                while ey1 != ey2:
                    if dy > 0:
                        self.add(256 - fy1, (256 - fy1) * fx1 * 2)
                        fy1, ey1 = 0, ey1 + 1
                    else:
                        self.add(-fy1, -fy1 * fx1 * 2)
                        fy1, ey1 = 256, ey1 - 1
                    self.set_cell(ex1, ey1)
            else:
                prod = dx * fy1 - dy * fx1
                rx = tdiv(0xFFFFFFFF, dx) if ex1 != ex2 else 0
                ry = tdiv(0xFFFFFFFF, dy) if ey1 != ey2 else 0

                def scaled(u, r):
                    return (((u & MASK64) * (r & MASK64)) & MASK64) >> 32

                guard = 0
                while ex1 != ex2 or ey1 != ey2:
                    guard += 1
                    assert guard < 1 << 22, "render_line does not converge"
                    if prod <= 0 and prod - dx * 256 > 0:
                        f = scaled(prod, rx)
                        self.add(f - fy1, (f - fy1) * fx1)
                        prod -= dy * 256
                        fx1, fy1, ex1 = 256, f, ex1 - 1
                    elif prod - dx * 256 <= 0 and prod - dx * 256 + dy * 256 > 0:
                        prod -= dx * 256
                        f = scaled(-prod, ry)
                        self.add(256 - fy1, (256 - fy1) * (fx1 + f))
                        fx1, fy1, ey1 = f, 0, ey1 + 1
                    elif prod + dy * 256 >= 0 and prod - dx * 256 + dy * 256 <= 0:
                        prod += dy * 256
                        f = scaled(prod, rx)
                        self.add(f - fy1, (f - fy1) * (fx1 + 256))
                        fx1, fy1, ex1 = 0, f, ex1 + 1
                    else:
                        f = scaled(-prod, ry)
                        self.add(-fy1, -(fx1 + f) * fy1)
                        prod += dx * 256
                        fx1, fy1, ey1 = f, 256, ey1 - 1
                    self.set_cell(ex1, ey1)
        self.add(fy2 - fy1, (fx1 + fx2) * (fy2 - fy1))
        self.x, self.y = to_x, to_y

    def conic_to(self, c, to):
        p0 = (self.x, self.y)
        p1 = ((c[0] + self.ox) * 4, (c[1] + self.oy) * 4)
        p2 = ((to[0] + self.ox) * 4, (to[1] + self.oy) * 4)
        r = (p0[1] >> 8, (c[1] + self.oy) >> 6, (to[1] + self.oy) >> 6)
        if all(v >= self.ymax for v in r) or all(v < self.ymin for v in r):
            self.x, self.y = p2
            return
        ax, ay = p0[0] + p2[0] - 2 * p1[0], p0[1] + p2[1] - 2 * p1[1]
        bx, by = p1[0] - p0[0], p1[1] - p0[1]
        d = max(abs(ax), abs(ay))
        if d <= 64:
            self.render_line(*p2)
            return
        n = 0
        while d > 64:
            d >>= 2
            n += 1
        px, py = p0[0] << 32, p0[1] << 32
        qx = (bx << (33 - n)) + (ax << (32 - 2 * n))
        qy = (by << (33 - n)) + (ay << (32 - 2 * n))
        rx, ry = ax << (33 - 2 * n), ay << (33 - 2 * n)
        for _ in range(1 << n):
            px += qx
            py += qy
            qx += rx
            qy += ry
            self.render_line(px >> 32, py >> 32)
        assert (self.x, self.y) == p2

    def cubic_to(self, c1, c2, to):
        def up(p):
            return ((p[0] + self.ox) * 4, (p[1] + self.oy) * 4)

        stack = [[up(to), up(c2), up(c1), (self.x, self.y)]]
        while stack:
            arc = stack.pop()
            p3, q2, q1, p0 = arc
            rows = [p[1] >> 8 for p in arc]
            if all(v >= self.ymax for v in rows) or all(v < self.ymin for v in rows):
                self.x, self.y = p3
                continue
            split = False
            for k in (0, 1):
                if abs(2 * p3[k] - 3 * q2[k] + p0[k]) > 128 or abs(p3[k] - 3 * q1[k] + 2 * p0[k]) > 128:
                    split = True
            if not split:
                self.render_line(*p3)
                continue
            lo, hi = split_cubic(p0, q1, q2, p3)
            stack.append([hi[3], hi[2], hi[1], hi[0]])
            stack.append([lo[3], lo[2], lo[1], lo[0]])

    def sweep(self):
        even_odd = self.flags & 0x2
        buf = self.buf

        def coverage(v):
            if even_odd:
                if v & 0x100:
                    v = ~v
                return v & 255
            if v < 0:
                v = ~v
            return min(v, 255)

        def put(x, y, v):
            i = self.offset + (self.height - 1 - y) * self.pitch + x * self.stride
            if 0 <= i < len(buf):
                buf[i] = v

        for ry, row in enumerate(self.rows):
            if not row:
                continue
            y = ry + self.ymin
            acc = 0
            nxt = self.xmin
            for x in sorted(row):
                cover, area = row[x]
                if acc != 0 and x > nxt:
                    v = coverage(acc >> 9)
                    for px in range(nxt, x):
                        put(px, y, v)
                acc = i32(acc + (i32(cover) << 9))
                v = i32(acc - i32(area))
                if v != 0 and x >= self.xmin:
                    put(x, y, coverage(v >> 9))
                nxt = x + 1
            if acc != 0:
                v = coverage(acc >> 9)
                for px in range(nxt, self.xmax):
                    put(px, y, v)


def split_cubic(a, b, c, d):
    """De Casteljau halves at t = 1/2 with arithmetic shifts, per axis."""
    def ax(k):
        A, B, C, D = a[k], b[k], c[k], d[k]
        m = (A + 3 * B + 3 * C + D) >> 3
        return (A, (A + B) >> 1, (A + 2 * B + C) >> 2, m), (m, (B + 2 * C + D) >> 2, (C + D) >> 1, D)

    (lx, hx), (ly, hy) = ax(0), ax(1)
    return list(zip(lx, ly)), list(zip(hx, hy))


def split_conic(a, b, c):
    def ax(k):
        A, B, C = a[k], b[k], c[k]
        m = (A + 2 * B + C) >> 2
        return (A, (A + B) >> 1, m), (m, (B + C) >> 1, C)

    (lx, hx), (ly, hy) = ax(0), ax(1)
    return list(zip(lx, ly)), list(zip(hx, hy))


def grey_pass(o, buf, height, origin, pitch, stride, offset, clip, scale=1):
    w = GreyWorker(buf, height, origin, pitch, stride, offset, clip, o.flags)
    walk(o, lambda i: (o.points[i][0] * scale, o.points[i][1] * scale), w)
    w.sweep()


# ---------------------------------------------------------------- 1-bit profiles


class Profile:
    __slots__ = ("link", "xs", "offset", "height", "contour", "start", "x", "flags")

    def __init__(self, contour, start, flags):
        self.link = None
        self.xs = []
        self.offset = 0
        self.height = 0
        self.contour = contour
        self.start = start
        self.x = 0
        self.flags = flags


class ProfileBuilder:
    def __init__(self, bits, scanlines, flipped, modes, global_mode):
        self.bits = bits
        self.prec = 1 << bits
        self.half = self.prec // 2
        self.step = 256 if bits == 12 else 32
        self.miny, self.maxy = 0, (scanlines - 1) * self.prec
        self.flipped = flipped
        self.modes = modes
        self.global_mode = global_mode
        self.profiles = []
        self.by_contour = []

    def ceil(self, v):
        return (v + self.prec - 1) & -self.prec

    def floor(self, v):
        return v & -self.prec

    @staticmethod
    def mid(a, b):
        return tdiv(a + b, 2)

    def begin_contour(self, c):
        self.finish_contour()
        self.contour = c
        self.state = 0
        self.active = None
        self.first = None
        self.current = []
        self.open = True

    def move_to(self, p):
        self.lastx, self.lasty = p

    def ensure(self, direction):
        if direction == self.state:
            return self.active
        if self.active is not None:
            self.finish(self.active)
        if direction == 1:
            v = self.ceil(self.lasty)
        else:
            v = self.floor(self.lasty)
        v = min(max(v, self.miny), self.maxy)
        mode = self.modes[self.contour] & 7 if self.contour < len(self.modes) else self.global_mode
        p = Profile(self.contour, v >> self.bits, mode)
        if self.lasty == v:
            p.xs.append(self.lastx)
        if direction == 1:
            p.flags |= 0x08
            if self.ceil(self.lasty) - self.lasty >= self.half:
                p.flags |= 0x20
        elif (self.lasty & (self.prec - 1)) >= self.half:
            p.flags |= 0x10
        self.profiles.append(p)
        if self.first is None:
            self.first = p
        self.current.append(p)
        self.active = p
        self.state = direction
        return p

    def finish(self, p):
        n = len(p.xs)
        if n == 0:
            return
        if p.flags & 0x08:
            if (self.lasty & (self.prec - 1)) >= self.half:
                p.flags |= 0x10
            p.offset = 0
        else:
            if self.ceil(self.lasty) - self.lasty >= self.half:
                p.flags |= 0x20
            p.start += 1 - n
            p.offset = n - 1
        p.x = p.xs[p.offset]
        p.height = n

    def finish_contour(self):
        if not getattr(self, "open", False):
            return
        self.open = False
        if self.first is None:
            return
        y = self.lasty
        if (y & (self.prec - 1)) == 0 and self.miny <= y <= self.maxy and \
                (self.first.flags & 0x08) == (self.active.flags & 0x08) and self.active.xs:
            self.active.xs.pop()
        self.finish(self.active)
        kept = [p for p in self.current if p.height > 0]
        for k, p in enumerate(kept):
            p.link = kept[(k + 1) % len(kept)]

    def line_to(self, p):
        x, y = p
        if y != self.lasty:
            if self.lasty < y:
                prof = self.ensure(1)
                line_up(prof.xs, self.lastx, self.lasty, x, y, self.miny, self.maxy, self.prec)
            else:
                prof = self.ensure(2)
                line_up(prof.xs, self.lastx, -self.lasty, x, -y, -self.maxy, -self.miny, self.prec)
        self.lastx, self.lasty = x, y

    def curve(self, arc, splitter):
        # arc: start first
        stack = [arc]
        while stack:
            a = stack.pop()
            s, e = a[0], a[-1]
            lo, hi = min(s[1], e[1]), max(s[1], e[1])
            if any(c[1] < self.floor(lo) or c[1] > self.ceil(hi) for c in a[1:-1]):
                h1, h2 = splitter(*a)
                stack.append(h2)
                stack.append(h1)
                continue
            if s[1] != e[1]:
                if s[1] < e[1]:
                    prof = self.ensure(1)
                    bezier_up(prof.xs, a, self.miny, self.maxy, self.prec, self.step)
                else:
                    prof = self.ensure(2)
                    bezier_up(prof.xs, [(q[0], -q[1]) for q in a], -self.maxy, -self.miny, self.prec, self.step)
            self.lastx, self.lasty = e

    def conic_to(self, c, to):
        self.curve([(self.lastx, self.lasty), c, to], split_conic)

    def cubic_to(self, c1, c2, to):
        self.curve([(self.lastx, self.lasty), c1, c2, to], split_cubic)


def line_up(xs, x1, y1, x2, y2, miny, maxy, prec):
    if y2 < miny or y1 > maxy:
        return
    last = maxy if y2 > maxy else y2 & -prec
    if y1 < miny:
        first = miny
    else:
        first = (y1 + prec - 1) & -prec
        if first == y1:
            first += prec
    for y in range(first, last + 1, prec):
        xs.append(x1 + tdiv((y - y1) * (x2 - x1), y2 - y1))


def bezier_up(xs, arc, miny, maxy, prec, step):
    s, e = arc[0], arc[-1]
    if e[1] < miny or s[1] > maxy:
        return
    last = maxy if e[1] > maxy else e[1] & -prec
    if s[1] < miny:
        ey = miny
    else:
        ey = (s[1] + prec - 1) & -prec
        if ey == s[1]:
            ey += prec
    splitter = split_conic if len(arc) == 3 else split_cubic
    stack = [list(arc)]
    while stack and ey <= last:
        a = stack[-1]
        a0, an = a[0], a[-1]
        if an[1] > ey:
            if max(abs(an[0] - a0[0]), an[1] - a0[1]) <= step:
                xs.append(an[0] - tdiv((an[0] - a0[0]) * (an[1] - ey), an[1] - a0[1]))
                ey += prec
            else:
                lo, hi = splitter(*a)
                stack[-1] = hi
                stack.append(lo)
        else:
            if an[1] == ey:
                xs.append(an[0])
                ey += prec
            stack.pop()


def mono_sweep(profiles, bits, scanlines, span, getbit, setbit, horizontal):
    """One sweep: `scanlines` is the number of scanlines drawn, `span` the
    size of the other axis."""
    prec = 1 << bits
    half = prec // 2
    waiting = sorted([p for p in profiles if p.height > 0], key=lambda p: p.start)
    if not waiting:
        return
    first = min(p.start for p in waiting)
    last = max(p.start + p.height - 1 for p in waiting)
    asc, desc = [], []
    for y in range(first, last + 1):
        rest = []
        for p in waiting:
            if p.start == y:
                lst = asc if p.flags & 0x08 else desc
                k = next((i for i, q in enumerate(lst) if q.x >= p.x), len(lst))
                lst.insert(k, p)
            else:
                rest.append(p)
        waiting = rest
        queue = []
        if 0 <= y < scanlines:
            for k in range(min(len(asc), len(desc))):
                A, B = asc[k], desc[k]
                x1, x2 = min(A.x, B.x), max(A.x, B.x)
                c, f = (x1 + prec - 1) & -prec, x2 & -prec
                if c <= f:
                    if horizontal:
                        if x1 == c and 0 <= (x1 >> bits) < span:
                            setbit(y, x1 >> bits)
                        if x2 == f and 0 <= (x2 >> bits) < span:
                            setbit(y, x2 >> bits)
                    else:
                        for px in range(max(c >> bits, 0), min(f >> bits, span - 1) + 1):
                            setbit(y, px)
                    continue
                mode = A.flags & 7
                if mode & 2:
                    continue
                if mode & 1 and A.contour == B.contour:
                    if A.height == 1 and A.link is B:
                        if not (x2 - x1 >= half and A.flags & 0x10):
                            continue
                    if B.link is A and A.offset == 0:
                        if not (x2 - x1 >= half and A.flags & 0x20):
                            continue
                if mode & 4:
                    p = ((x1 + x2 + prec * 63 // 64) >> 1) & -prec
                    alt = p + prec if x1 > p else p - prec
                else:
                    p, alt = f, c
                A.x, B.x = p >> bits, alt >> bits
                A.flags |= 0x40
                queue.append((A, B))
        for A, B in queue:
            if not A.flags & 0x40:
                continue
            if 0 <= A.x < span:
                if not (0 <= B.x < span and getbit(y, B.x)):
                    setbit(y, A.x)
            elif 0 <= B.x < span:
                setbit(y, B.x)
            A.flags &= ~0x40
        for lst, d in ((asc, 1), (desc, -1)):
            keep = []
            for p in lst:
                p.height -= 1
                if p.height > 0:
                    p.offset += d
                    p.x = p.xs[p.offset]
                    keep.append(p)
            keep.sort(key=lambda p: p.x)
            lst[:] = keep


def mono_box(o):
    xs = [p[0] for p in o.points]
    ys = [p[1] for p in o.points]

    def s6(v):
        return ((v & 63) ^ 32) - 32

    def axis(lo, hi):
        a, b = (lo + 31) >> 6, (hi + 32) >> 6
        if a == b:
            if ((lo + 31) & 63) + s6(hi) < 31:
                a -= 1
            else:
                b += 1
        return a, b

    l, r = axis(min(xs), max(xs))
    bo, t = axis(min(ys), max(ys))
    return l, r, bo, t


def render_mono(o, left, bottom, limit):
    l, r, bo, t = mono_box(o)
    for p in o.points:
        p[0] -= 64 * l
        p[1] -= 64 * bo
    width, rows = r - l, t - bo
    check_limits(width, rows, bottom + bo, left + l, bottom + t, limit)
    pitch = ((width + 15) >> 3) & ~1
    check_bytes(pitch * rows)
    buf = bytearray(pitch * rows)
    result = dict(left=left + l, top=bottom + t, pitch=pitch, pixel_mode=1, width=width, rows=rows, buf=buf)
    if width == 0 or rows == 0 or o.count == 0:
        return result
    high = o.flags & 0x100 and (width - (width != 0)) + (rows - (rows != 0)) <= 255
    bits = 12 if high else 6
    scale, half = (64, 2048) if high else (1, 32)
    gmode = ((o.flags >> 2) & 6) | (0 if o.flags & 0x20 else 1)

    def byte_bit(col, row):
        return (rows - 1 - row) * pitch + (col >> 3), 0x80 >> (col & 7)

    def build(flipped, scanlines):
        b = ProfileBuilder(bits, scanlines, flipped, o.modes, gmode)

        def pt(i):
            x, y = o.points[i][0] * scale - half, o.points[i][1] * scale - half
            return (y, x) if flipped else (x, y)

        walk(o, pt, b)
        b.finish_contour()
        return b.profiles

    def vset(y, x):
        i, m = byte_bit(x, y)
        buf[i] |= m

    def vget(y, x):
        i, m = byte_bit(x, y)
        return buf[i] & m

    mono_sweep(build(False, rows), bits, rows, width, vget, vset, False)
    if not o.flags & 0x200:
        def hset(col, row):
            i, m = byte_bit(col, row)
            buf[i] |= m

        def hget(col, row):
            i, m = byte_bit(col, row)
            return buf[i] & m

        mono_sweep(build(True, width), bits, width, rows, hget, hset, True)
    return result


# ---------------------------------------------------------------- dispatch


# Far points are refused in every mode: they cannot belong to a bitmap inside
# the limits. The oversampled path scales points by 4 and steps conics in
# 32.32, so it keeps them below 2^27.
POINT_LIMIT = 1 << 29
OVERSAMPLED_POINT_LIMIT = 1 << 27
MAX_BITMAP_BYTES = 268435456


def check_points(o, bound=POINT_LIMIT):
    if any(not (-bound <= v < bound) for p in o.points for v in p[:2]):
        raise ModelError("Rasterizer buffer overflow")


def check_bytes(n):
    if n > MAX_BITMAP_BYTES:
        raise ModelError("Rasterizer buffer overflow")


def check_limits(width, rows, bottom, left, top, limit=None):
    if width >= 65536 or rows >= 65536 or top > 16777215 or bottom < -16777216 or left < -16777216 \
            or left + width > 16777215:
        raise ModelError("Rasterizer buffer overflow")
    if limit is not None and (rows > 10 * limit[1] or width > 10 * limit[0]):
        raise ModelError("Rasterizer buffer overflow")


def render(contours, mode="gray", flags=0, modes=(), limit=None, ends=None, count=None, box=None,
           placement=None, raw=False):
    """`ends`, `count`, `box` and `placement` replace those fields of the
    record after placement (records not made by the placement step); `raw`
    keeps the points where they are, with a zero box and placement."""
    o = Outline(contours, flags, modes)
    placed = place(o) if o.points and not raw else ((0, 0), (0, 0, 0))
    (width, rows), (left, bottom, top) = placed
    bx0 = by0 = 0
    if box is not None:
        bx0, by0 = box[0], box[1]
        width, rows = box[2] - box[0], box[3] - box[1]
    if placement is not None:
        left, bottom, top = placement
    if count is not None:
        o.count = count
    if ends is not None:
        o.ends = [((e + 0x8000) & 0xFFFF) - 0x8000 for e in ends]
    if o.empty():
        if mode == "gray":
            return dict(left=left, top=top, pitch=0, pixel_mode=0, width=0, rows=0, buf=bytearray())
        if mode in ("lcd", "lcdv"):
            return dict(left=0, top=0, pitch=0, pixel_mode=4 if mode == "lcd" else 5, width=0, rows=0,
                        buf=bytearray())
        return dict(left=0, top=1, pitch=2, pixel_mode=1, width=1, rows=1, buf=bytearray(2))
    if mode == "mono":
        check_points(o)
        return render_mono(o, left, bottom, limit)
    if mode == "gray":
        check_limits(width, rows, bottom, left, top, limit)
        if width <= 0 or rows <= 0:
            return dict(left=0, top=0, pitch=0, pixel_mode=0, width=0, rows=0, buf=bytearray())
        if flags & 0x40:
            if width >= 8192 or box is not None and any(not (-POINT_LIMIT <= v < POINT_LIMIT) for v in box):
                raise ModelError("Rasterizer buffer overflow")
            check_points(o, OVERSAMPLED_POINT_LIMIT)
            check_bytes(16 * width * rows)
            buf4 = bytearray(16 * width * rows)
            grey_pass(o, buf4, 4 * rows, (0, 0), 4 * width, 1, 0,
                      (4 * bx0, 4 * (bx0 + width), 4 * by0, 4 * (by0 + rows)), scale=4)
            out = bytearray(width * rows)
            for sy in range(4 * rows):
                for sx in range(4 * width):
                    i = (sy // 4) * width + sx // 4
                    s = out[i] + ((buf4[sy * 4 * width + sx] + 8) >> 4)
                    out[i] = s - (s >> 8)
            buf = out
        else:
            check_points(o)
            check_bytes(width * rows)
            buf = bytearray(width * rows)
            grey_pass(o, buf, rows, (0, 0), width, 1, 0, (bx0, bx0 + width, by0, by0 + rows))
        return dict(left=left, top=top, pitch=width, pixel_mode=0, width=width, rows=rows, buf=buf)
    check_points(o)
    xs = [p[0] for p in o.points]
    ys = [p[1] for p in o.points]
    if mode == "lcd":
        x0, x1 = (min(xs) - 21) >> 6, (max(xs) + 21 + 63) >> 6
        y0, y1 = min(ys) >> 6, (max(ys) + 63) >> 6
        w, h = x1 - x0, y1 - y0
        out_top = top + y1 - (by0 + rows)
        check_limits(3 * w, h, out_top - h, left + x0, out_top, limit)
        pitch = (3 * w + 3) & ~3
        check_bytes(pitch * h)
        buf = bytearray(pitch * h)
        if w and h:
            for k, dx in enumerate((21, 0, -21)):
                grey_pass(o, buf, h, (-64 * x0 + dx, -64 * y0), pitch, 3, k, (0, w, 0, h))
        return dict(left=left + x0, top=top + y1 - (by0 + rows), pitch=pitch, pixel_mode=4, width=3 * w, rows=h, buf=buf)
    x0, x1 = min(xs) >> 6, (max(xs) + 63) >> 6
    y0, y1 = (min(ys) - 21) >> 6, (max(ys) + 21 + 63) >> 6
    w, h = x1 - x0, y1 - y0
    out_top = top + y1 - (by0 + rows)
    check_limits(w, 3 * h, out_top - h, left + x0, out_top, limit)
    check_bytes(w * 3 * h)
    buf = bytearray(w * 3 * h)
    if w and h:
        for k, dy in enumerate((-21, 0, 21)):
            grey_pass(o, buf, h, (-64 * x0, -64 * y0 + dy), 3 * w, 1, k * w, (0, w, 0, h))
    return dict(left=left + x0, top=top + y1 - (by0 + rows), pitch=w, pixel_mode=5, width=w, rows=3 * h, buf=buf)


def rows_of(result):
    """The bytes of each row the way the tool prints them."""
    w, h, pitch, buf = result["width"], result["rows"], result["pitch"], result["buf"]
    n = (w + 7) // 8 if result["pixel_mode"] == 1 else w
    return [bytes(buf[y * pitch:y * pitch + n]) for y in range(h)]
