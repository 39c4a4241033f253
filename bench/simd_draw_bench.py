#!/usr/bin/env python3
"""Drawing on the vector backend against OpenCV (run as a black box), with the
CPU backend's time beside them.

Work, on 4000 x 3000 "RGB" and "L" images, one queued batch per case:
  1k filled 20-vertex polygons          vs cv2.fillPoly (LINE_8)
  1k filled rectangles                  vs cv2.rectangle(thickness=-1)
  1k filled ellipses                    vs cv2.ellipse(thickness=-1, LINE_8)
  10k width-1 lines                     vs cv2.line(LINE_8)
  10k small rectangles (hostile count)  vs cv2.rectangle(thickness=-1)
Our side is timed from the first drawing call to computed pixels (`load`), all
shapes drawn on one copy of the image; the peer draws in place on a copy of
its array. Pixels are not compared (the two sides trace curves and polygon
edges differently by design). Each case is timed CPU-only and with "simd"
active, pinned to one CPU and with every CPU, best of --repeats rounds.

Goals (one thread): "simd" <= 0.8 x the peer for the fills, never slower than
the CPU backend, and at least 2 x faster than it where the CPU backend takes
over 1.6 x the peer.

    PYTHONPATH=build/python python3 bench/simd_draw_bench.py [--repeats 5]

OpenCV and numpy are installed with pip by this script when missing.
"""
import math
import random

from peer_timing import opencv_peer, simd_main, simd_versus_cpu

W, H = 4000, 3000


def shapes():
    rng = random.Random(77)
    polys = []
    for _ in range(1000):
        cx, cy, r = rng.randrange(W), rng.randrange(H), rng.randint(20, 300)
        polys.append([(int(cx + r * rng.uniform(0.5, 1) * math.cos(2 * math.pi * k / 20)),
                       int(cy + r * rng.uniform(0.5, 1) * math.sin(2 * math.pi * k / 20))) for k in range(20)])
    rects = []
    for _ in range(1000):
        x0, y0 = rng.randrange(W), rng.randrange(H)
        rects.append((x0, y0, x0 + rng.randint(10, 600), y0 + rng.randint(10, 600)))
    ellipses = [(rng.randrange(W), rng.randrange(H), rng.randint(10, 300), rng.randint(10, 300)) for _ in range(1000)]
    lines = [(rng.randrange(W), rng.randrange(H), rng.randrange(W), rng.randrange(H)) for _ in range(10000)]
    small = [(x, y, x + 8, y + 6) for x, y in ((rng.randrange(W), rng.randrange(H)) for _ in range(10000))]
    return polys, rects, ellipses, lines, small


def child(threads, repeats):
    cv2, np, _core = opencv_peer(threads)
    polys, rects, ellipses, lines, small = shapes()
    rng = np.random.default_rng(3)
    arrays = {"RGB": rng.integers(0, 256, size=(H, W, 3), dtype=np.uint8)}
    arrays["L"] = np.ascontiguousarray(arrays["RGB"][..., 1])
    families = []
    for mode, arr in arrays.items():
        im = _core.Image.frombytes(mode, (W, H), arr.tobytes())
        im.load()
        ink = (200, 30, 90) if mode == "RGB" else 200
        cv_ink = ink if mode == "RGB" else (ink,)
        cv_polys = [np.array(p, dtype=np.int32) for p in polys]

        def ours(draw_all, im=im):
            def run():
                d = _core.ImageDraw(im)
                draw_all(d)
                return d.image
            return run

        def theirs(draw_all, arr=arr):
            def run():
                a = arr.copy()
                draw_all(a)
            return run

        def our_polys(d, ink=ink):
            for p in polys:
                d.polygon(p, ink, None, 1)

        def cv_fill_polys(a, cv_ink=cv_ink, cv_polys=cv_polys):
            for p in cv_polys:
                cv2.fillPoly(a, [p], cv_ink, cv2.LINE_8)

        def our_rects(d, ink=ink, boxes=rects):
            for r in boxes:
                d.rectangle(r, ink, None, 1)

        def cv_rects(a, cv_ink=cv_ink, boxes=rects):
            for x0, y0, x1, y1 in boxes:
                cv2.rectangle(a, (x0, y0), (x1, y1), cv_ink, -1, cv2.LINE_8)

        def our_small(d, ink=ink):
            our_rects(d, ink, small)

        def cv_small(a, cv_ink=cv_ink):
            cv_rects(a, cv_ink, small)

        def our_ellipses(d, ink=ink):
            for cx, cy, rx, ry in ellipses:
                d.ellipse((cx - rx, cy - ry, cx + rx, cy + ry), ink, None, 1)

        def cv_ellipses(a, cv_ink=cv_ink):
            for cx, cy, rx, ry in ellipses:
                cv2.ellipse(a, (cx, cy), (rx, ry), 0, 0, 360, cv_ink, -1, cv2.LINE_8)

        def our_lines(d, ink=ink):
            for x0, y0, x1, y1 in lines:
                d.line([(x0, y0), (x1, y1)], ink, 1)

        def cv_lines(a, cv_ink=cv_ink):
            for x0, y0, x1, y1 in lines:
                cv2.line(a, (x0, y0), (x1, y1), cv_ink, 1, cv2.LINE_8)

        families += [
            (f"1k polygons {mode}", "fillPoly", ours(our_polys), theirs(cv_fill_polys)),
            (f"1k rectangles {mode}", "rectangle", ours(our_rects), theirs(cv_rects)),
            (f"1k ellipses {mode}", "ellipse", ours(our_ellipses), theirs(cv_ellipses)),
            (f"10k lines {mode}", "line", ours(our_lines), theirs(cv_lines)),
            (f"10k small rects {mode}", "rectangle", ours(our_small), theirs(cv_small)),
        ]
    simd_versus_cpu(_core, threads, families, repeats)


def main():
    simd_main(__file__, child, (W, H))


if __name__ == "__main__":
    main()
