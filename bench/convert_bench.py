#!/usr/bin/env python3
"""Mode conversion and quantisation on a 4000x3000 RGB image, against OpenCV.

Work units (the source is decoded before timing; each result is computed in
full with load(), nothing is copied out):
  - convert to "L", "YCbCr" and "HSV" against cv2.cvtColor RGB2GRAY,
    RGB2YCrCb and RGB2HSV_FULL: ratio ours / OpenCV, goal <= 1.5 on one
    thread and <= 1.0 on all threads;
  - convert to "P" (web palette, with and without dithering) and quantize
    with methods 0 (median cut), 1 (maximum coverage) and 2 (octree):
    megapixels per second and the ratio to cv2.cvtColor RGB2GRAY of the same
    run; goals <= 10 for the undithered web palette and the octree, <= 40 for
    median cut, <= 50 dithered.
The sides run interleaved after a warm-up; the best of several runs is kept;
peak memory (max RSS) is printed at the end. Runs once pinned to one CPU and
once on all CPUs, each in a fresh process (the pool sizes itself on first use).

    PYTHONPATH=build/python python3 bench/convert_bench.py
"""
import os
import resource
import subprocess
import sys
import time

W, H = 4000, 3000


def best(fn, repeats):
    fn()
    times = []
    for _ in range(repeats):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def photo(np):
    """A photo-like image: smooth fields with noise."""
    y, x = np.mgrid[0:H, 0:W].astype(np.float32)
    rng = np.random.default_rng(1)
    r = 128 + 100 * np.sin(x / 90.0) * np.cos(y / 130.0)
    g = 110 + 90 * np.sin((x + y) / 170.0)
    b = 60 + 50 * np.cos(x / 50.0) + y / 40.0
    a = np.stack([r, g, b], axis=-1) + rng.normal(0, 6, size=(H, W, 3))
    return np.clip(a, 0, 255).astype(np.uint8)


def run(label):
    import cv2
    import numpy as np

    from vellum import _core

    if label == "one thread":
        cv2.setNumThreads(1)
    a = np.ascontiguousarray(photo(np))
    im = _core.Image.frombytes("RGB", (W, H), a.tobytes())
    im.load()

    def ours(mode, **kw):
        return lambda: im.convert(mode, **kw).load()

    load = os.getloadavg()
    print(f"--- {label} ({os.sched_getaffinity(0).__len__()} CPUs; load average "
          f"{load[0]:.1f} {load[1]:.1f} {load[2]:.1f}) ---")
    gray = None
    for name, fn, code in [
        ("L", ours("L"), cv2.COLOR_RGB2GRAY),
        ("YCbCr", ours("YCbCr"), cv2.COLOR_RGB2YCrCb),
        ("HSV", ours("HSV"), cv2.COLOR_RGB2HSV_FULL),
    ]:
        t_ours, t_cv = [], []
        for _ in range(3):
            t_ours.append(best(fn, 3))
            t_cv.append(best(lambda: cv2.cvtColor(a, code), 3))
        o, c = min(t_ours), min(t_cv)
        if name == "L":
            gray = c
        print(f"convert {name:6} ours {o * 1e3:8.2f} ms  cv2 {c * 1e3:8.2f} ms  ratio {o / c:5.2f}")

    mp = W * H / 1e6
    for name, fn in [
        ("P web", ours("P", dither=0)),
        ("P web dithered", ours("P")),
        ("quantize 0 (median cut)", lambda: im.quantize(256, 0).load()),
        ("quantize 1 (max coverage)", lambda: im.quantize(256, 1).load()),
        ("quantize 2 (octree)", lambda: im.quantize(256, 2).load()),
    ]:
        t_ours, t_cv = [], []
        for _ in range(2):
            t_ours.append(best(fn, 1))
            t_cv.append(best(lambda: cv2.cvtColor(a, cv2.COLOR_RGB2GRAY), 3))
        o, c = min(t_ours), min(t_cv)
        print(f"{name:26} {o * 1e3:9.1f} ms  {mp / o:8.1f} MP/s  ratio to cv2 gray {o / c:7.1f}")
    print(f"peak memory {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.0f} MiB")


def main():
    if len(sys.argv) > 1:
        if sys.argv[1] == "one":
            os.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[0]})
            run("one thread")
        else:
            run("all threads")
        return
    for which in ("one", "all"):
        subprocess.run([sys.executable, __file__, which], check=True)


if __name__ == "__main__":
    main()
