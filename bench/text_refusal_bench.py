#!/usr/bin/env python3
"""Hostile text calls onto a 134 x 187 "RGB" image, from Python: each should
be refused, or drawn, in a few milliseconds at most, however large the text.

  - a bad anchor on a combining-mark string at 1,500 px (refused before
    layout; the good anchor draws it);
  - stroke_width NaN or infinity on 1,920 lines of "ab" at 3,000 px
    (refused before layout: "stroke_width must be finite");
  - "ab" x 60 at 3,000 px, whose whole-line mask (about 521 million pixels)
    is beyond the pixel limit: only what lands on the image is drawn, and of
    the one glyph that lands only its part on the image is rasterised;
  - the same line stroked by 2 pixels (the landing glyph stroked whole);
  - "ab" x 23 at 20 px stroked by 9,000 pixels, whose whole mask (about
    18,000 pixels a side) is beyond the limit: drawn, each glyph stroked and
    rasterised only where it lands; by 32,767 (no glyph bitmap holds the
    stroke: refused after stroking, not rasterising) and by 40,000 (refused
    before layout).

The font is DejaVu Sans when it is installed, else the embedded cut of it.
The figures of another build of the module can be set beside these by
pointing PYTHONPATH at it:

    PYTHONPATH=build/python taskset -c 0 python3 bench/text_refusal_bench.py
"""
import os
import time

from vellum import _core

DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def font(size):
    if os.path.exists(DEJAVU):
        return _core.ImageFont.truetype(DEJAVU, size)
    return _core.ImageFont.load_default(size)


def best_ms(fn, repeats=3):
    best = float("inf")
    outcome = ""
    for _ in range(repeats):
        t = time.perf_counter()
        try:
            fn()
            outcome = "drawn"
        except Exception as error:  # the refusal is the outcome measured
            outcome = f"{type(error).__name__}: {str(error)[:60]}"
        best = min(best, time.perf_counter() - t)
    return best * 1e3, outcome


def main():
    f1500, f3000 = font(1500), font(3000)
    combining = "a\u0301" * 20

    def draw(text, f, xy=(0, 0), **options):
        def call():
            d = _core.ImageDraw(_core.Image.new("RGB", (134, 187)))
            d.text(xy, text, (255, 255, 255), f, **options)
            return d
        return call

    def multiline(text, f, **options):
        def call():
            d = _core.ImageDraw(_core.Image.new("RGB", (134, 187)))
            d.multiline_text((0, 0), text, (255, 255, 255), f, **options)
        return call

    def cold(text, xy, **options):
        # A new font each time: nothing of the line is cached yet.
        def call():
            return draw(text, font(3000), xy, **options)()
        return call

    cases = [
        ("combining marks, 1500 px, anchor la", draw(combining, f1500, anchor="la")),
        ("combining marks, 1500 px, anchor xx", draw(combining, f1500, anchor="xx")),
        ("ab\\n x 1920, 3000 px, stroke NaN", multiline("ab\n" * 1920, f3000, stroke_width=float("nan"))),
        ("ab\\n x 1920, 3000 px, stroke inf", multiline("ab\n" * 1920, f3000, stroke_width=float("inf"))),
        ("ab x 23, 20 px, stroke 9000", draw("ab" * 23, font(20), (-8990, 0), stroke_width=9000)),
        ("ab x 23, 20 px, stroke 32767", draw("ab" * 23, font(20), (-8990, 0), stroke_width=32767)),
        ("ab x 23, 20 px, stroke 40000", draw("ab" * 23, font(20), (-8990, 0), stroke_width=40000)),
    ]
    print(f"{'case':<44} {'ms (best of 3)':>14}   outcome")
    for name, call in cases:
        best_ms(call, repeats=1)  # glyphs loaded once
        ms, outcome = best_ms(call)
        print(f"{name:<44} {ms:14.3f}   {outcome}")
    # The line beyond the pixel limit where its ink lands on the image: a
    # window of the first "a" and one of the second "b" with ink in them,
    # found on the mask of "ab" (which the limit lets through); the first
    # call of a new font and repeated calls.
    mask, (ox, oy) = f3000.render_with_options("ab")
    width, height = mask.size
    px = mask.tobytes_unpacked()

    def inked_window(x0, x1):
        best = (0, (0, 0))
        for y in range(0, height - 187, 97):
            for x in range(x0, x1 - 134, 89):
                n = sum(1 for r in range(y, y + 187, 8) for v in px[r * width + x:r * width + x + 134:8] if v)
                best = max(best, (n, (x, y)))
        x, y = best[1]
        return -(x + ox), -(y + oy)

    a_xy = inked_window(0, width // 2)
    b_xy = inked_window(width // 2, width)
    b2_xy = (b_xy[0] - width, b_xy[1])  # the same place in the second "b"
    for xy, stroke in ((a_xy, 0), (b2_xy, 0), (a_xy, 2)):
        name = f"ab x 60, 3000 px at {xy}" + (f", stroke {stroke}" if stroke else "")
        ms_cold, outcome = best_ms(cold("ab" * 60, xy, stroke_width=stroke))
        warm = draw("ab" * 60, font(3000), xy, stroke_width=stroke)
        best_ms(warm, repeats=1)
        ms_warm, _ = best_ms(warm)
        inked = ""
        if outcome == "drawn":
            inked = f", {sum(1 for v in warm().image.tobytes_unpacked() if v)} bytes inked"
        print(f"{name:<44} {ms_cold:8.3f} cold {ms_warm:8.3f} warm   {outcome}{inked}")


if __name__ == "__main__":
    main()
