#!/usr/bin/env python3
"""Line and polygon drawing speed against OpenCV (run as a black box).

Work, on 4000 x 3000 RGB and L images:
  10k lines, width 1, about 100 px each    vs cv2.line(lineType=cv2.LINE_8)
  1k diagonals across the image, width 1   vs cv2.line(lineType=cv2.LINE_8)
  10k lines, width 5                       vs cv2.line(thickness=5, lineType=cv2.LINE_8)
  1k filled 20-vertex polygons             vs cv2.fillPoly(lineType=cv2.LINE_8)
No antialiasing on either side. Our side is timed from the first drawing call
(each shape is one Python call that queues one operation) to computed pixels;
the whole run is drawn on one copy of the image. OpenCV draws in place, so its
side copies the array once too. The copy alone is reported as its own case
(one empty point list on our side, numpy's copy on the peer's). The pixels of
the two sides are not compared: the wide-line shapes and the line walks'
tie-breaks differ by design. Each case runs once to warm up, then the sides
alternate for --repeats rounds; the best of each is kept, with peak memory.

Goal: fills <= 1.5 x OpenCV, lines <= 2 x, on one thread.

    PYTHONPATH=build/python python3 bench/draw_lines_bench.py [--repeats 5]

OpenCV and numpy come from scripts/bench_setup.sh (or pip, when missing).
"""
import math
import random

from peer_timing import opencv_peer, run_main, time_cases

W, H = 4000, 3000


def shapes():
    rng = random.Random(59)
    short = []
    for _ in range(10000):
        x, y = rng.randrange(W), rng.randrange(H)
        a = rng.uniform(0, 2 * math.pi)
        short.append(((x, y), (int(x + 100 * math.cos(a)), int(y + 100 * math.sin(a)))))
    diagonals = []
    for _ in range(1000):
        diagonals.append(((rng.randrange(W // 10), rng.randrange(H)), (W - 1 - rng.randrange(W // 10), rng.randrange(H))))
    polygons = []
    for _ in range(1000):
        cx, cy, r = rng.randrange(W), rng.randrange(H), rng.randrange(20, 120)
        pts = []
        for k in range(20):
            a = 2 * math.pi * k / 20 + rng.uniform(-0.1, 0.1)
            rr = r * rng.uniform(0.5, 1.0)
            pts.append((int(cx + rr * math.cos(a)), int(cy + rr * math.sin(a))))
        polygons.append(pts)
    return short, diagonals, polygons


def child(threads, repeats):
    cv2, np, _core = opencv_peer(threads)
    short, diagonals, polygons = shapes()
    poly_arrays = [np.array(p, dtype=np.int32) for p in polygons]
    for mode, colour in (("RGB", (200, 30, 90)), ("L", 200)):
        bands = 3 if mode == "RGB" else 1
        base = np.random.default_rng(1).integers(0, 256, size=(H, W, bands) if bands > 1 else (H, W), dtype=np.uint8)
        im = _core.Image.frombytes(mode, (W, H), base.tobytes())
        im.load()
        cv_colour = colour if bands > 1 else (colour,)

        def ours_lines(segments, width):
            def run():
                d = _core.ImageDraw(im)
                for a, b in segments:
                    d.line([a, b], colour, width)
                d.image.load()
            return run

        def theirs_lines(segments, width):
            def run():
                arr = base.copy()
                for a, b in segments:
                    cv2.line(arr, a, b, cv_colour, width, cv2.LINE_8)
            return run

        def ours_fill():
            d = _core.ImageDraw(im)
            for p in polygons:
                d.polygon(p, colour, None, None)
            d.image.load()

        def theirs_fill():
            arr = base.copy()
            for p in poly_arrays:
                cv2.fillPoly(arr, [p], cv_colour, cv2.LINE_8)

        def ours_copy():
            d = _core.ImageDraw(im)
            d.point([], colour)
            d.image.load()

        cases = [
            (f"copy only {mode}", "ndarray.copy", ours_copy, lambda: base.copy()),
            (f"10k lines w1 {mode}", "cv2.line", ours_lines(short, 1), theirs_lines(short, 1)),
            (f"1k diagonals {mode}", "cv2.line", ours_lines(diagonals, 1), theirs_lines(diagonals, 1)),
            (f"10k lines w5 {mode}", "cv2.line t5", ours_lines(short, 5), theirs_lines(short, 5)),
            (f"1k polygons {mode}", "cv2.fillPoly", ours_fill, theirs_fill),
        ]
        time_cases(threads, cases, repeats)


def main():
    run_main(__file__, child,
             lambda repeats: f"{W}x{H}, best of {repeats}; ratio = ours / peer (goal: fills <= 1.5, lines <= 2 on one thread)")


if __name__ == "__main__":
    main()
