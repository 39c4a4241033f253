#!/usr/bin/env python3
"""Ellipse and rectangle drawing speed against OpenCV (run as a black box).

Work, on a 4000 x 3000 RGB image:
  1000 filled ellipses, radii 10..400         vs cv2.ellipse(thickness=-1, lineType=cv2.LINE_8)
  1000 ellipse outlines of width 5            vs cv2.ellipse(thickness=5, lineType=cv2.LINE_8)
  1000 filled rectangles                      vs cv2.rectangle(thickness=-1, lineType=cv2.LINE_8)
  1000 rectangle outlines of width 5          vs cv2.rectangle(thickness=5, lineType=cv2.LINE_8)
  one filled ellipse and one filled rectangle over the whole canvas
No antialiasing on either side. Our side is timed from the first drawing call
(one queued operation per shape) to computed pixels, all drawn on one copy of
the image; OpenCV draws in place, so its side copies the array once too. The
copy alone is reported as its own case. Pixels are not compared (the two
sides trace curves and wide outlines differently by design). Each case runs
once to warm up, then the sides alternate for --repeats rounds; the best of
each is kept, with peak memory.

Goal: <= 1.5 x OpenCV on one thread.

    PYTHONPATH=build/python python3 bench/draw_shapes_bench.py [--repeats 5]

OpenCV and numpy come from scripts/bench_setup.sh (or pip, when missing).
"""
import random

from peer_timing import opencv_peer, run_main, time_cases

W, H = 4000, 3000


def shapes():
    rng = random.Random(61)
    ellipses, rects = [], []
    for _ in range(1000):
        cx, cy = rng.randrange(W), rng.randrange(H)
        rx, ry = rng.randint(10, 400), rng.randint(10, 400)
        ellipses.append((cx, cy, rx, ry))
        x0, y0 = rng.randrange(W), rng.randrange(H)
        rects.append((x0, y0, x0 + rng.randint(10, 800), y0 + rng.randint(10, 800)))
    return ellipses, rects


def child(threads, repeats):
    cv2, np, _core = opencv_peer(threads)
    ellipses, rects = shapes()
    colour = (200, 30, 90)
    base = np.random.default_rng(1).integers(0, 256, size=(H, W, 3), dtype=np.uint8)
    im = _core.Image.frombytes("RGB", (W, H), base.tobytes())
    im.load()

    def ours(draw_all):
        def run():
            d = _core.ImageDraw(im)
            draw_all(d)
            d.image.load()
        return run

    def theirs(draw_all):
        def run():
            arr = base.copy()
            draw_all(arr)
        return run

    def our_ellipses(fill, width):
        def go(d):
            for cx, cy, rx, ry in ellipses:
                d.ellipse((cx - rx, cy - ry, cx + rx, cy + ry), colour if fill else None, None if fill else colour, width)
        return go

    def cv_ellipses(thickness):
        def go(arr):
            for cx, cy, rx, ry in ellipses:
                cv2.ellipse(arr, (cx, cy), (rx, ry), 0, 0, 360, colour, thickness, cv2.LINE_8)
        return go

    def our_rects(fill, width):
        def go(d):
            for r in rects:
                d.rectangle(r, colour if fill else None, None if fill else colour, width)
        return go

    def cv_rects(thickness):
        def go(arr):
            for x0, y0, x1, y1 in rects:
                cv2.rectangle(arr, (x0, y0), (x1, y1), colour, thickness, cv2.LINE_8)
        return go

    def our_full(d):
        d.ellipse((0, 0, W - 1, H - 1), colour, None, 1)
        d.rectangle((0, 0, W - 1, H - 1), (1, 2, 3), None, 1)

    def cv_full(arr):
        cv2.ellipse(arr, (W // 2, H // 2), (W // 2, H // 2), 0, 0, 360, colour, -1, cv2.LINE_8)
        cv2.rectangle(arr, (0, 0), (W - 1, H - 1), (1, 2, 3), -1, cv2.LINE_8)

    cases = [
        ("copy only RGB", "ndarray.copy", ours(lambda d: d.point([], colour)), lambda: base.copy()),
        ("1k ellipses filled", "cv2.ellipse -1", ours(our_ellipses(True, 1)), theirs(cv_ellipses(-1))),
        ("1k ellipses w5", "cv2.ellipse t5", ours(our_ellipses(False, 5)), theirs(cv_ellipses(5))),
        ("1k rectangles filled", "cv2.rectangle -1", ours(our_rects(True, 1)), theirs(cv_rects(-1))),
        ("1k rectangles w5", "cv2.rectangle t5", ours(our_rects(False, 5)), theirs(cv_rects(5))),
        ("full-canvas ellipse+rect", "cv2 ellipse+rect", ours(our_full), theirs(cv_full)),
    ]
    time_cases(threads, cases, repeats)


def main():
    run_main(__file__, child,
             lambda repeats: f"{W}x{H} RGB, best of {repeats}; ratio = ours / peer (goal <= 1.5 on one thread)")


if __name__ == "__main__":
    main()
