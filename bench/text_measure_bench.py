#!/usr/bin/env python3
"""Outline-font text measurement and masks, timed on their own (no outside
text renderer may serve as a peer).

Work units, each on a 40-character line of DejaVu Sans:
  - getbbox_with_options at 16, 24, 48 and 96 px;
  - getmask2_image_with_options (grey mask) at the same sizes;
  each timed on a fresh font (first call: glyphs loaded and rendered) and
  again once the font's glyph cache holds them (best of several runs);
  - truetype() of DejaVu Sans from bytes in memory (about 0.7 MB);
  - load_default().
Goals: getbbox of 40 characters <= 0.4 ms; a 24 px grey mask of 40
characters <= 0.5 ms once cached; truetype of a 0.7 MB font <= 2 ms;
load_default() <= 0.3 ms. Figures are printed with their goal and ratio.

    PYTHONPATH=build/python taskset -c 0 python3 bench/text_measure_bench.py
"""
import io
import pathlib
import resource
import time

from vellum import _core

FONT = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
TEXT = "The quick brown fox jumps over a lazy dog"[:40]


def best(fn, repeats=15):
    times = []
    for _ in range(repeats):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def first_call(make_font, call, repeats=5):
    times = []
    for _ in range(repeats):
        font = make_font()
        t = time.perf_counter()
        call(font)
        times.append(time.perf_counter() - t)
    return min(times)


def report(name, seconds, goal=None, per_glyph=False):
    line = f"{name:<44} {seconds * 1e3:8.3f} ms"
    if per_glyph:
        line += f"  {seconds * 1e6 / len(TEXT):7.2f} us/glyph"
    if goal is not None:
        line += f"  goal {goal * 1e3:.2f} ms  ratio {seconds / goal:5.2f}"
    print(line)


def main():
    data = FONT.read_bytes()
    print(f"text: {len(TEXT)} characters; font {FONT.name} ({len(data)} bytes)")
    for size in (16, 24, 48, 96):
        make = lambda s=size: _core.ImageFont.truetype(io.BytesIO(data), s)
        bbox = lambda f: f.getbbox_with_options(TEXT)
        mask = lambda f: f.getmask2_image_with_options(TEXT)
        report(f"getbbox {size} px, first call", first_call(make, bbox), per_glyph=True)
        font = make()
        bbox(font)
        report(f"getbbox {size} px, cached", best(lambda: bbox(font)), 0.4e-3, per_glyph=True)
        report(f"grey mask {size} px, first call", first_call(make, mask), per_glyph=True)
        mask(font)
        report(f"grey mask {size} px, cached", best(lambda: mask(font)), 0.5e-3 if size == 24 else None,
               per_glyph=True)
    report("truetype (0.7 MB, from bytes)", best(lambda: _core.ImageFont.truetype(io.BytesIO(data), 24)), 2e-3)
    report("load_default()", best(lambda: _core.ImageFont.load_default()), 0.3e-3)
    print(f"peak memory {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
