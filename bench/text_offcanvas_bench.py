#!/usr/bin/env python3
"""Text that falls off the canvas: ImageDraw.multiline_text of 20,000 short
lines at 300 px onto a 400 x 200 "L" image (every line after the first lies
below it), one ImageDraw.text far off the canvas, and one long line that runs
far past the right edge, each against the same call whose text lands on the
canvas (the work drawing must do), from Python.

Text is laid out in full (measuring and failures do not change) but only the
part of each mask that lands on the image is rendered and composed, so text
off the canvas should cost about its layout alone:
  - 20,000 lines: well under a second (it took 7.7 to 24.6 s when every
    line was rendered and composed);
  - one text far off the canvas: a small fraction of the same text on it.

The figures of another build of the module can be set beside these by
pointing PYTHONPATH at it:

    PYTHONPATH=build/python taskset -c 0 python3 bench/text_offcanvas_bench.py
"""
import time

from vellum import _core

LINE = "line 12345"


def font():
    return _core.ImageFont.load_default(300)


def best_s(fn, repeats=3):
    best = float("inf")
    for _ in range(repeats):
        t = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t)
    return best


def many_lines(f, lines):
    text = "\n".join([LINE] * lines)

    def call():
        d = _core.ImageDraw(_core.Image.new("L", (400, 200), 0))
        d.multiline_text((0, 0), text, 255, f)
    return call


def one_text(f, xy, text=LINE, stroke=0):
    d = _core.ImageDraw(_core.Image.new("L", (400, 200), 0))

    def call():
        for _ in range(20):
            d.text(xy, text, 255, f, stroke_width=stroke)
    return call


def main():
    f = font()
    one_text(f, (0, 0))()  # glyphs rendered and cached once
    print("case                                       seconds   per call")
    for lines in (200, 20_000):
        s = best_s(many_lines(f, lines), repeats=1 if lines > 1000 else 3)
        print(f"multiline_text, {lines:>6} lines at 300 px       {s:8.3f}   {s / lines * 1e3:7.3f} ms/line")
    cases = [
        ("text on the canvas", (0, 0), LINE, 0),
        ("text far below the canvas", (0, 100_000), LINE, 0),
        ("text far left of the canvas", (-100_000, 0), LINE, 0),
        ("stroked text on the canvas", (0, 0), LINE, 4),
        ("stroked text far below", (0, 100_000), LINE, 4),
        ("200 characters, 1 on the canvas", (390, 0), LINE * 20, 0),
    ]
    for name, xy, text, stroke in cases:
        s = best_s(one_text(f, xy, text, stroke)) / 20
        print(f"{name:<42} {s:8.5f}   {s * 1e3:7.3f} ms")


if __name__ == "__main__":
    main()
