#!/usr/bin/env python3
"""Text drawn onto images: ImageDraw.text of a 40-character line with an
ImageFont (DejaVu Sans, else the embedded font) at 16, 24, 48 and 96 px on
"L", "RGB" and "RGBA" images, from Python (argument conversion, the mask,
the composition).

No outside program may draw text for comparison (no other rasteriser is
run), so the figures stand against fixed goals:
  - 24 px onto a 1024x768 "RGB" image: under 1 ms a call from the second
    call on (glyphs cached per size);
  - the same onto 6000x4000: under 2 ms (only the mask rectangle is
    touched once the drawing holds its own pixels);
  - stroke 2 at most 3x the unstroked call.
The first call on a new font (glyph loads and renders) is shown apart.

    PYTHONPATH=build/python taskset -c 0 python3 bench/text_draw_bench.py
"""
import pathlib
import time

from vellum import _core

LINE = "The quick brown fox jumps over a lazy do"
assert len(LINE) == 40
DEJAVU = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")


def font_at(size):
    if DEJAVU.exists():
        return _core.ImageFont.truetype(str(DEJAVU), size)
    return _core.ImageFont.load_default(size)


def best_us(fn, calls, repeats=5):
    best = float("inf")
    for _ in range(repeats):
        t = time.perf_counter()
        for _ in range(calls):
            fn()
        best = min(best, (time.perf_counter() - t) / calls)
    return best * 1e6


def first_call_us(mode, size, image_size=(1024, 768)):
    font = font_at(size)
    d = _core.ImageDraw(_core.Image.new(mode, image_size, 0))
    t = time.perf_counter()
    d.text((10, 10), LINE, fill=255 if mode == "L" else (255, 0, 0), font=font)
    return (time.perf_counter() - t) * 1e6


def steady_us(mode, size, image_size=(1024, 768), stroke=0, calls=200):
    font = font_at(size)
    d = _core.ImageDraw(_core.Image.new(mode, image_size, 0))
    fill = 255 if mode == "L" else (255, 0, 0)

    def call():
        d.text((10, 10), LINE, fill=fill, font=font, stroke_width=stroke)

    call()
    return best_us(call, calls)


def main():
    print(f"ImageDraw.text, {len(LINE)} characters, font {'DejaVu Sans' if DEJAVU.exists() else 'default'}")
    print(f"{'mode':5} {'px':>3} {'first call':>12} {'steady':>10} {'per glyph':>10}")
    for mode in ("L", "RGB", "RGBA"):
        for size in (16, 24, 48, 96):
            first = first_call_us(mode, size)
            steady = steady_us(mode, size, calls=100 if size >= 48 else 300)
            print(f"{mode:5} {size:3} {first:10.0f}µs {steady:8.1f}µs {steady / len(LINE):8.2f}µs")
    small = steady_us("RGB", 24)
    large = steady_us("RGB", 24, image_size=(6000, 4000), calls=100)
    stroked = steady_us("RGB", 24, stroke=2)
    print()
    print(f"24 px on 1024x768 RGB:  {small:8.1f} µs  goal 1000 µs  ratio {small / 1000:4.2f}")
    print(f"24 px on 6000x4000 RGB: {large:8.1f} µs  goal 2000 µs  ratio {large / 2000:4.2f}")
    print(f"stroke 2 / unstroked:   {stroked / small:8.2f}     goal 3.00")


if __name__ == "__main__":
    main()
