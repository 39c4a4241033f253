#!/usr/bin/env python3
"""Curves far larger than the canvas, from Python: ellipses, arcs, chords and
pie slices 10^9 pixels wide (flat, crossing a 38 x 21 "L" image) and circles
of radius 10^9 whose edge crosses it at the top, the side and at 45 degrees.
Each is timed from the drawing call to computed pixels.

The exact integer walk skips the rows above and below the canvas and passes
over a row's long flat runs by bisection, so each should cost about what a
small curve does: well under a millisecond.

    PYTHONPATH=build/python taskset -c 0 python3 bench/draw_far_curves_bench.py
"""
import time

from vellum import _core

R = 10**9
K = int(R / 2**0.5)
CX, CY = 19 - K, 10 - K  # the 45-degree point of the circle lands at (19, 10)
CASES = [
    ("flat ellipse, filled", lambda d: d.ellipse((-R, 5, R, 15), 200, None, 1)),
    ("flat ellipse, outline width 3", lambda d: d.ellipse((-R, 5, R, 15), None, 200, 3)),
    ("flat arc 10..300, width 2", lambda d: d.arc((-R, 5, R, 15), 10, 300, 200, 2)),
    ("flat chord 10..300", lambda d: d.chord((-R, 5, R, 15), 10, 300, 200, None, 1)),
    ("flat pie slice 200..300, width 3", lambda d: d.pieslice((-R, 5, R, 25), 200, 300, 200, 100, 3)),
    ("circle, top edge across", lambda d: d.ellipse((19 - R, 10, 19 + R, 10 + 2 * R), None, 200, 3)),
    ("circle, side edge across", lambda d: d.ellipse((20 - 2 * R, 10 - R, 20, 10 + R), None, 200, 3)),
    ("circle, 45 degrees across, filled", lambda d: d.ellipse((CX - R, CY - R, CX + R, CY + R), 200, None, 1)),
    ("arc 0..90, 45 degrees across", lambda d: d.arc((CX - R, CY - R, CX + R, CY + R), 0, 90, 200, 4)),
    ("small ellipse (for scale)", lambda d: d.ellipse((2, 2, 30, 18), None, 200, 3)),
]


def main():
    print(f"{'case':<36} {'ms (best of 5)':>14}")
    for name, call in CASES:
        best = float("inf")
        for _ in range(5):
            t = time.perf_counter()
            d = _core.ImageDraw(_core.Image.new("L", (38, 21)))
            call(d)
            d.image.tobytes_unpacked()
            best = min(best, time.perf_counter() - t)
        print(f"{name:<36} {best * 1e3:14.3f}")


if __name__ == "__main__":
    main()
