#!/usr/bin/env python3
"""Bitmap font masks: VlmFont.getmask of an 80-character line with the
embedded default font, from Python (argument conversion, Latin-1 encoding,
the copy of the glyph boxes and the packed "1" image included).

No outside program reads this font format, so there is no peer: the figure is
the time per call against a fixed goal of 20 µs. Also shown: the same line as
bytes, its measure alone (getlength) and the cost of an empty mask, which
is the per-call floor of the binding and the image constructor.

    PYTHONPATH=build/python taskset -c 0 python3 bench/vlmfont_bench.py
"""
import time
import tracemalloc

from vellum import _core

GOAL_US = 20.0
LINE = ("The quick brown fox jumps over the lazy dog. "
        "0123456789 äöü ÀÉÎ !?#%&*()[]{}<>~^")
assert len(LINE) == 80, len(LINE)


def per_call(fn, calls=2000, repeats=7):
    fn()
    best = float("inf")
    for _ in range(repeats):
        t = time.perf_counter()
        for _ in range(calls):
            fn()
        best = min(best, (time.perf_counter() - t) / calls)
    return best * 1e6


def main():
    font = _core.VlmFont.load_default()
    mask = font.getmask(LINE)
    assert mask.size == (480, 11) and mask.mode == "1"
    data = LINE.encode("latin-1")
    cases = [
        ("getmask(str)", lambda: font.getmask(LINE)),
        ("getmask(bytes)", lambda: font.getmask(data)),
        ("getlength(str)", lambda: font.getlength(LINE)),
        ("getmask('')", lambda: font.getmask("")),
    ]
    for name, fn in cases:
        us = per_call(fn)
        note = f"  goal {GOAL_US:.0f} µs, ratio {us / GOAL_US:4.2f}" if name == "getmask(str)" else ""
        print(f"{name:15} {us:8.2f} µs per call{note}")
    tracemalloc.start()
    for _ in range(1000):
        font.getmask(LINE)
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    print(f"Python-side peak over 1000 masks: {peak / 1024:.1f} KiB")


if __name__ == "__main__":
    main()
