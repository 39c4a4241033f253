#!/usr/bin/env python3
"""Image analysis against numpy on a 4000x3000 RGB image, one thread.

Work units (the image is decoded before timing; only the measurement is timed):
  - histogram_with_input() against numpy bincount of each band;
  - getextrema_formatted() against numpy min and max of each band;
  - getbbox(None) against a numpy bounding box from any() over rows and columns.
The sides run interleaved after a warm-up; the best of several runs is kept.
Goal: each ratio (ours / numpy) at most 1.0.

    PYTHONPATH=build/python taskset -c 0 python3 bench/analysis_bench.py
"""
import time

import numpy as np

from vellum import _core


def best(fn, repeats=7):
    fn()
    times = []
    for _ in range(repeats):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def numpy_bbox(a):
    rows = np.flatnonzero(a.any(axis=(1, 2)))
    cols = np.flatnonzero(a.any(axis=(0, 2)))
    return (cols[0], rows[0], cols[-1] + 1, rows[-1] + 1) if rows.size else None


def main():
    w, h = 4000, 3000
    rng = np.random.default_rng(1)
    a = rng.integers(0, 256, size=(h, w, 3), dtype=np.uint8)
    a[:100] = 0
    im = _core.Image.frombytes("RGB", (w, h), a.tobytes())
    im.tobytes_unpacked()
    cases = [
        ("histogram", lambda: im.histogram_with_input(),
         lambda: [np.bincount(a[..., b].ravel(), minlength=256) for b in range(3)]),
        ("extrema", lambda: im.getextrema_formatted(),
         lambda: [(a[..., b].min(), a[..., b].max()) for b in range(3)]),
        ("bbox", lambda: im.getbbox(None), lambda: numpy_bbox(a)),
    ]
    assert im.getbbox(None) == tuple(int(v) for v in numpy_bbox(a))
    for name, ours, theirs in cases:
        t_ours, t_np = [], []
        for _ in range(3):  # interleaved
            t_ours.append(best(ours, 3))
            t_np.append(best(theirs, 3))
        o, n = min(t_ours), min(t_np)
        print(f"{name:10} ours {o * 1e3:8.2f} ms  numpy {n * 1e3:8.2f} ms  ratio {o / n:5.2f}")


if __name__ == "__main__":
    main()
