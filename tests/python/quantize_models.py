"""Slow, plain models of the palette quantisers, written from their
descriptions alone, to compare the native results with byte for byte.

Pixels are lists of tuples; each model returns (indices, palette) with the
palette as a list of tuples. Nothing here is fast: keep images small."""

import numpy as np

# ---- web palette ---------------------------------------------------------------

WEB = [(0, 0, 0)] * 10 + [(51 * r, 51 * g, 51 * b) for b in range(6) for g in range(6) for r in range(6)]
_web_cache = {}


def dist2(a, b):
    return (a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2 + (a[2] - b[2]) ** 2


def web_nearest(r, g, b):
    """The web entry nearest the low corner of the 4x4x4 cell holding the colour."""
    corner = (r & 0xFC, g & 0xFC, b & 0xFC)
    if corner not in _web_cache:
        _web_cache[corner] = min(range(len(WEB)), key=lambda i: (dist2(WEB[i], corner), i))
    return _web_cache[corner]


def _trunc_div16(v):
    return int(v / 16) if v >= 0 else -int(-v / 16)


def diffuse(pixels, width, height, nearest, palette):
    """Floyd-Steinberg diffusion over RGB pixels as the converters do it: one
    error row of width + 1 cells, carries reset per row, the last cell taking
    the blue channel's carries."""
    err = [[0, 0, 0] for _ in range(width + 1)]
    out = []
    for y in range(height):
        l0 = [0, 0, 0]
        l1 = [0, 0, 0]
        l2 = [0, 0, 0]
        for x in range(width):
            px = pixels[y * width + x]
            v = [min(255, max(0, px[c] + _trunc_div16(l0[c] + err[x + 1][c]))) for c in range(3)]
            i = nearest(*v)
            out.append(i)
            for c in range(3):
                e = v[c] - palette[i][c]
                err[x][c] = 3 * e + l1[c]
                l1[c] = 5 * e + l2[c]
                l0[c] = 7 * e
                l2[c] = e
        err[width] = [l1[2], l2[2], l2[2]]
    return out


def web_quantize(pixels, width, height, dither):
    if not dither:
        return [web_nearest(*p) for p in pixels], WEB
    return diffuse(pixels, width, height, web_nearest, WEB), WEB


def nearest_in(palette):
    def pick(r, g, b):
        return min(range(len(palette)), key=lambda i: (dist2(palette[i], (r, g, b)), i))
    return pick


# ---- median cut ----------------------------------------------------------------


def _bounded_search(pixel, start, palette, dist, rows):
    d = dist2(pixel, palette[start])
    best, index = d, start
    for j in rows[start]:
        if dist[start][j] > 4 * d:
            break
        dj = dist2(pixel, palette[j])
        if dj < best:
            best, index = dj, j
    return index


def median_cut(pixels, colors):
    n = len(pixels)
    K = 1 if colors == 0 else min(colors, 256)
    if n == 0:
        return [], [(0, 0, 0)]
    if all(p == pixels[0] for p in pixels):
        return [0] * n, [pixels[0]] * K
    arr = np.array(pixels, dtype=np.int64)
    scale = 0
    while len(np.unique(arr >> scale, axis=0)) > 65536:
        scale += 1
    keys, inverse = np.unique(arr >> scale, axis=0, return_inverse=True)
    inverse = inverse.reshape(-1)
    counts = np.bincount(inverse, minlength=len(keys)).astype(np.int64)
    sums = np.stack([np.bincount(inverse, weights=arr[:, c], minlength=len(keys)) for c in range(3)], axis=1)
    sums = sums.astype(np.int64)

    def members(lo, hi):
        return np.all((keys >= lo) & (keys <= hi), axis=1)

    def make_box(mask):
        if not mask.any():
            return None
        lo = keys[mask].min(axis=0)
        hi = keys[mask].max(axis=0)
        count = int(counts[mask].sum()) & 0xFFFFFFFF
        if count == 0:
            return None
        return {"lo": lo, "hi": hi, "count": count, "volume": int(np.prod(hi - lo + 1))}

    def split(box):
        if box["count"] <= 1 or box["volume"] <= 1:
            return None
        w = [77 * (box["hi"][0] - box["lo"][0]), 150 * (box["hi"][1] - box["lo"][1]), 29 * (box["hi"][2] - box["lo"][2])]
        if w[0] >= w[2] and w[0] >= w[1]:
            axis = 0
        elif w[1] >= w[2] and w[1] >= w[0]:
            axis = 1
        else:
            axis = 2
        mask = members(box["lo"], box["hi"])
        per_value = {}
        for v, c in zip(keys[mask][:, axis], counts[mask]):
            per_value[int(v)] = per_value.get(int(v), 0) + int(c)
        values = sorted(per_value)
        if len(values) < 2:
            return None
        total = 0
        g = 0
        for pos in range(len(values) - 1, -1, -1):
            total += per_value[values[pos]]
            if box["count"] < 2 * total:
                g = pos
                break
        m = max(g, 1)
        up_lo = box["lo"].copy()
        up_lo[axis] = values[m]
        low_hi = box["hi"].copy()
        low_hi[axis] = values[m - 1]
        upper = make_box(members(up_lo, box["hi"]))
        lower = make_box(members(box["lo"], low_hi))
        if upper is None or lower is None:
            return None
        return upper, lower

    root = make_box(np.ones(len(keys), dtype=bool))
    nodes = [{"box": root, "kids": None}]
    heap = [None, 0]

    def pri(i):
        return nodes[i]["box"]["count"]

    def push(i):
        heap.append(i)
        k = len(heap) - 1
        while k > 1 and pri(heap[k]) > pri(heap[k // 2]):
            heap[k], heap[k // 2] = heap[k // 2], heap[k]
            k //= 2

    def pop():
        top = heap[1]
        last = heap.pop()
        if len(heap) > 1:
            heap[1] = last
            k = 1
            size = len(heap) - 1
            while 2 * k <= size:
                c = 2 * k
                if c + 1 <= size and pri(heap[c]) < pri(heap[c + 1]):
                    c += 1
                if pri(heap[k]) > pri(heap[c]):
                    break
                heap[k], heap[c] = heap[c], heap[k]
                k = c
        return top

    leaves_n = 1
    if K >= 2:
        while leaves_n < K and len(heap) > 1:
            node = pop()
            box = nodes[node]["box"]
            parts = split(box) if box["count"] >= 2 and box["volume"] >= 2 else None
            if parts is None:
                continue
            nodes.append({"box": parts[0], "kids": None})
            nodes.append({"box": parts[1], "kids": None})
            nodes[node]["kids"] = (len(nodes) - 2, len(nodes) - 1)
            push(len(nodes) - 2)
            push(len(nodes) - 1)
            leaves_n += 1

    leaves = []

    def walk(i):
        if nodes[i]["kids"] is None:
            leaves.append(i)
        else:
            walk(nodes[i]["kids"][0])
            walk(nodes[i]["kids"][1])

    walk(0)
    palette = []
    for leaf in leaves:
        b = nodes[leaf]["box"]
        mask = members(b["lo"], b["hi"])
        cnt = int(counts[mask].sum())
        s = sums[mask].sum(axis=0)
        palette.append(tuple(int((int(s[c]) + cnt // 2) // cnt) for c in range(3)) if cnt else (0, 0, 0))
    while len(palette) < K:
        palette.append(palette[-1])
    if K == 1:
        return [0] * n, palette

    dist = [[dist2(a, b) for b in palette] for a in palette]
    rows = [sorted((j for j in range(K) if j != i), key=lambda j: (dist[i][j], j)) for i in range(K)]
    start_of_key = {}
    indices = []
    for p in pixels:
        key = (p[0] >> scale, p[1] >> scale, p[2] >> scale)
        if key not in start_of_key:
            start = 0
            for pos, leaf in enumerate(leaves):
                b = nodes[leaf]["box"]
                if all(b["lo"][c] <= key[c] <= b["hi"][c] for c in range(3)):
                    start = pos
                    break
            start_of_key[key] = start
        indices.append(_bounded_search(p, start_of_key[key], palette, dist, rows))
    return indices, palette


# ---- maximum coverage and k-means ------------------------------------------------


def _admissible(v):
    return v % 16 in (1, 3, 7, 9, 11, 13)


class ChainTable:
    """The colour hash: chains in ascending colour order, grown when there are
    more than three entries per chain."""

    def __init__(self, pixels):
        self.px = pixels
        self.chains = [[] for _ in range(11)]
        self.count = 0

    def _chain(self, colour):
        r, g, b = colour
        h = ((r * 463) ^ (g * 2577664) ^ (b * 4259643392)) & 0xFFFFFFFF
        return self.chains[h % len(self.chains)]

    def lookup(self, key):
        colour = self.px[key]
        for entry in self._chain(colour):
            other = self.px[entry[0]]
            if other == colour:
                return entry[1]
            if other > colour:
                return None
        return None

    def _place(self, key, value):
        colour = self.px[key]
        chain = self._chain(colour)
        for pos, entry in enumerate(chain):
            other = self.px[entry[0]]
            if other == colour:
                entry[1] = value
                return False
            if other > colour:
                chain.insert(pos, [key, value])
                self.count += 1
                return True
        chain.append([key, value])
        self.count += 1
        return True

    def insert(self, key, value):
        if not self._place(key, value):
            return
        n, s = self.count, len(self.chains)
        cand = None
        if 3 * n < s:
            options = [v for v in range(2, s // 2) if _admissible(v)]
            cand = options[-1] if options else None
        elif n > 3 * s:
            cand = 2 * s + 1
            while not _admissible(cand):
                cand += 1
        if cand is not None and cand >= 11 and cand != s:
            old = self.chains
            self.chains = [[] for _ in range(cand)]
            self.count = 0
            for chain in old:
                for k, v in chain:
                    self._place(k, v)

    def entries(self):
        for chain in self.chains:
            yield from chain


def _mean8(total, n):
    return min(255, int(np.floor(total / n + 0.5)))


def max_coverage(pixels, colors, kmeans):
    n = len(pixels)
    K = 1 if colors == 0 else min(colors, 256)
    if n == 0:
        return [], [(0, 0, 0)]
    if all(p == pixels[0] for p in pixels):
        return [0] * n, [pixels[0]] * K
    table = ChainTable(pixels)
    for j in range(n):
        if table.lookup(j) is None:
            table.insert(j, 0xFFFFFFFF)
    ref = tuple(_mean8(sum(p[c] for p in pixels), n) for c in range(3))
    palette = []
    for level in range(K):
        best, pick = 0, pixels[0]
        for entry in table.entries():
            colour = pixels[entry[0]]
            d = dist2(ref, colour)
            entry[1] = d if level == 1 else min(entry[1], d)
            if entry[1] > best:
                best, pick = entry[1], colour
        palette.append(pick)
        ref = pick
    dist = [[dist2(a, b) for b in palette] for a in palette]
    lists = [sorted(range(K), key=lambda j: (dist[i][j], j)) for i in range(K)]
    seen = {}
    indices = []
    for p in pixels:
        if p not in seen:
            seen[p] = _bounded_search(p, 0, palette, dist, lists)
        indices.append(seen[p])
    if kmeans > 0:
        palette = kmeans_refine(pixels, palette, indices, kmeans - 1)
    return indices, palette


def kmeans_refine(pixels, palette, indices, threshold, max_passes=1000):
    """Changes `indices` in place; returns the palette of the last pass."""
    K = len(palette)
    N = [0] * K
    S = [[0, 0, 0] for _ in range(K)]
    for p, i in zip(pixels, indices):
        N[i] += 1
        for c in range(3):
            S[i][c] += p[c]

    def averaged():
        return [tuple(_mean8(S[e][c], max(N[e], 1)) for c in range(3)) if N[e] else (0, 0, 0) for e in range(K)]

    palette = averaged()
    dist = [[dist2(a, b) for b in palette] for a in palette]
    lists = [sorted(range(K), key=lambda j: (dist[i][j], j)) for i in range(K)]
    passes = 0
    while True:
        passes += 1
        decided = {}
        changes = 0
        for k, p in enumerate(pixels):
            if p in decided:
                new = decided[p]
            else:
                new = _bounded_search(p, indices[k], palette, dist, lists)
                decided[p] = new
            if new != indices[k]:
                old = indices[k]
                N[new] += 1
                N[old] -= 1
                for c in range(3):
                    S[new][c] += p[c]
                    S[old][c] -= p[c]
                indices[k] = new
                changes += 1
        if changes <= threshold or passes >= max_passes:
            return palette
        palette = averaged()
        dist = [[dist2(a, b) for b in palette] for a in palette]
        for i in range(K):
            resort(lists[i], lambda j, i=i: dist[i][j])


def resort(lst, key):
    """One pass of the partial re-sort: each element steps left while the two
    elements at the moving position are out of order."""
    for k in range(1, len(lst)):
        x = lst[k]
        pos = k
        while pos > 0 and key(lst[pos - 1]) > key(lst[pos]):
            lst[pos] = lst[pos - 1]
            pos -= 1
        if pos < k:
            lst[pos] = x


# ---- fast octree ---------------------------------------------------------------

U64 = (1 << 64) - 1
U32 = (1 << 32) - 1


class Cube:
    def __init__(self, bits):
        self.bits = bits  # r, g, b, a
        rb, gb, bb, ab = bits
        self.off = (ab + bb + gb, ab + bb, ab, 0)
        self.cells = [[0, 0, 0, 0, 0] for _ in range(1 << sum(bits))]  # r, g, b, a sums, count

    def cell(self, colour):
        out = 0
        for c in range(4):
            if self.bits[c]:
                out |= ((colour[c] >> (8 - self.bits[c])) & ((1 << self.bits[c]) - 1)) << self.off[c]
        return out


def octree_mean(bucket):
    if bucket[4] == 0:
        return (0, 0, 0, 0)
    n = np.float32(bucket[4])
    return tuple(max(0, min(255, int(np.float32(bucket[c]) / n))) for c in range(4))


def copy_cube(src, bits):
    dst = Cube(bits)
    top = [max(a, b) for a, b in zip(src.bits, bits)]

    def at(cube, x):
        return sum((x[c] >> (top[c] - cube.bits[c])) << cube.off[c] for c in range(4))

    for r in range(1 << top[0]):
        for g in range(1 << top[1]):
            for b in range(1 << top[2]):
                for a in range(1 << top[3]):
                    x = (r, g, b, a)
                    t = dst.cells[at(dst, x)]
                    s = src.cells[at(src, x)]
                    for k in range(4):
                        t[k] = min(U64, t[k] + s[k])
                    t[4] = min(U32, t[4] + s[4])
    return dst


def med3(lst, a, b, c):
    ca, cb, cc = lst[a][4], lst[b][4], lst[c][4]
    if cb < ca:
        return b if cc < cb else (c if cc < ca else a)
    return b if cc > cb else (a if cc < ca else c)


def octree_sort(lst, lo=0, hi=None):
    """Sorts lst[lo:hi] by descending count, step for step as the quantiser's
    quicksort does."""
    if hi is None:
        hi = len(lst)
    while True:
        n = hi - lo
        view = lst  # positions below are absolute: lo + relative

        def cnt(i):
            return view[lo + i][4]

        def swap(i, j):
            view[lo + i], view[lo + j] = view[lo + j], view[lo + i]

        def insertion(limit=None):
            moves = 0
            for i in range(1, n):
                j = i
                while j > 0 and cnt(j) > cnt(j - 1):
                    swap(j, j - 1)
                    moves += 1
                    if limit is not None and moves > limit:
                        return False
                    j -= 1
            return True

        if n < 8:
            insertion()
            return
        sub = lst[lo:hi]
        mid, last = n // 2, n - 1
        low_c, high_c = 0, last
        if n > 40:
            d = n // 8
            low_c = med3(sub, 0, d, 2 * d)
            mid = med3(sub, mid - d, mid, mid + d)
            high_c = med3(sub, last - 2 * d, last - d, last)
        pivot_at = med3(sub, low_c, mid, high_c)
        swap(0, pivot_at)
        pivot = cnt(0)
        pa = pb = 1
        pc = pd = n - 1
        swapped = False
        while True:
            while pb <= pc and cnt(pb) >= pivot:
                if cnt(pb) == pivot:
                    swap(pa, pb)
                    pa += 1
                    swapped = True
                pb += 1
            while pb <= pc and cnt(pc) <= pivot:
                if cnt(pc) == pivot:
                    swap(pc, pd)
                    pd -= 1
                    swapped = True
                pc -= 1
            if pb > pc:
                break
            swap(pb, pc)
            swapped = True
            pb += 1
            pc -= 1
        s = min(pa, pb - pa)
        for i in range(s):
            swap(i, pb - s + i)
        t = min(pd - pc, n - 1 - pd)
        for i in range(t):
            swap(pb + i, n - t + i)
        if not swapped and insertion(n // 4 + 1):
            return
        s1, s2 = pb - pa, pd - pc
        if s1 <= s2:
            if s1 > 1:
                octree_sort(lst, lo, lo + s1)
            if s2 <= 1:
                return
            lo = hi - s2
        else:
            if s2 > 1:
                octree_sort(lst, hi - s2, hi)
            if s1 <= 1:
                return
            hi = lo + s1


def octree(pixels, colors, with_alpha):
    """`pixels` are RGBA tuples."""
    px = list(pixels)
    clear = [i for i, p in enumerate(px) if p[3] == 0]
    if clear:
        first = px[clear[0]]
        for i in clear:
            px[i] = (first[0], first[1], first[2], 0)
    fine_bits = (3, 4, 3, 3) if with_alpha else (4, 4, 4, 0)
    coarse_bits = (2, 2, 2, 2) if with_alpha else (2, 2, 2, 0)
    fine = Cube(fine_bits)
    for p in px:
        cell = fine.cells[fine.cell(p)]
        for k in range(4):
            cell[k] += p[k]
        cell[4] += 1
    coarse = copy_cube(fine, coarse_bits)

    def used():
        return sum(1 for c in coarse.cells if c[4])

    def subtract(buckets):
        for b in buckets:
            if b[4] == 0:
                continue
            cell = coarse.cells[coarse.cell(octree_mean(b))]
            for k in range(5):
                cell[k] = max(0, cell[k] - b[k])

    n_c = min(colors, used())
    n_f = colors - n_c
    F = [list(c) for c in fine.cells]
    octree_sort(F)
    subtract(F[:n_f])
    while n_c > used():
        n_c = used()
        nxt = colors - n_c
        subtract(F[n_f:nxt])
        n_f = nxt
    Q = [list(c) for c in coarse.cells]
    octree_sort(Q)
    P = Q[:n_c] + F[:n_f]
    coarse_lookup = Cube(coarse_bits)
    for l in range(n_c - 1, -1, -1):
        coarse_lookup.cells[coarse_lookup.cell(octree_mean(P[l]))][4] = l
    fine_lookup = copy_cube(coarse_lookup, fine_bits)
    for l in range(colors - 1, n_c - 1, -1):
        fine_lookup.cells[fine_lookup.cell(octree_mean(P[l]))][4] = l
    indices = [fine_lookup.cells[fine_lookup.cell(p)][4] & 0xFF for p in px]
    return indices, [octree_mean(b) for b in P]
