#!/usr/bin/env python3
"""Mode conversion and quantisation on a 4000x3000 RGB image, against OpenCV.

Work units (the source is decoded before timing; each result is computed in
full with load(), nothing is copied out):
  - convert to "L", "YCbCr" and "HSV" against cv2.cvtColor RGB2GRAY,
    RGB2YCrCb and RGB2HSV_FULL: ratio ours / OpenCV, goal <= 1.5 on one
    thread and <= 1.0 on all threads;
  - convert to "CMYK", "I" and "F" against the fastest numpy/OpenCV
    expressions found for the same result: "CMYK" cv2.cvtColor RGB2RGBA then
    cv2.bitwise_not in place (255 - v, and K = 255 - 255 = 0; 6x faster than
    numpy's subtract into a strided view), "I" cv2.cvtColor RGB2GRAY widened
    with astype(int32), "F" cv2.transform of the float32 image with the
    weights 0.299, 0.587, 0.114 (cvtColor of a float32 image was no faster);
    these sides alternate one call each, best of --repeats (default 5);
    goal <= 1.5 on one thread for "CMYK";
  - convert to "P" (web palette, with and without dithering) and quantize
    with methods 0 (median cut), 1 (maximum coverage) and 2 (octree):
    megapixels per second and the ratio to cv2.cvtColor RGB2GRAY of the same
    run; goals <= 10 for the undithered web palette and the octree, <= 40 for
    median cut, <= 50 dithered.
The sides run interleaved after a warm-up; the best of several runs is kept;
peak memory (max RSS) is printed at the end. Runs once pinned to one CPU and
once on all CPUs, each in a fresh process (the pool sizes itself on first use).
The load average is printed with each run. VELLUM_BENCH_CASES (comma-separated
parts of case names) limits the cases; `--child one|all [--repeats N]` runs one
child, which is how bench/builds_ab.py compares two builds:

    PYTHONPATH=build/python python3 bench/convert_bench.py
    VELLUM_BENCH_CASES=CMYK,convert_I,convert_F python3 bench/builds_ab.py \
        --a /path/to/before/python --b build/python bench/convert_bench.py --rounds 3
"""
import os
import resource
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_timing import time_cases  # noqa: E402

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


def wanted(name):
    only = [p for p in os.environ.get("VELLUM_BENCH_CASES", "").split(",") if p]
    return not only or any(p in name for p in only)


def run(label, repeats=5):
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
        if not wanted(f"convert {name}"):
            continue
        t_ours, t_cv = [], []
        for _ in range(3):
            t_ours.append(best(fn, 3))
            t_cv.append(best(lambda: cv2.cvtColor(a, code), 3))
        o, c = min(t_ours), min(t_cv)
        if name == "L":
            gray = c
        print(f"convert {name:6} ours {o * 1e3:8.2f} ms  cv2 {c * 1e3:8.2f} ms  ratio {o / c:5.2f}")

    weights = np.array([[0.299, 0.587, 0.114]], np.float32)

    def cmyk_peer():
        out = cv2.cvtColor(a, cv2.COLOR_RGB2RGBA)
        return cv2.bitwise_not(out, dst=out)

    time_cases("one" if label == "one thread" else "all", [
        ("convert_CMYK", "rgba+not", ours("CMYK"), cmyk_peer),
        ("convert_I", "gray.astype", ours("I"), lambda: cv2.cvtColor(a, cv2.COLOR_RGB2GRAY).astype(np.int32)),
        ("convert_F", "transform", ours("F"), lambda: cv2.transform(a.astype(np.float32), weights)),
    ], repeats)

    mp = W * H / 1e6
    for name, fn in [
        ("P web", ours("P", dither=0)),
        ("P web dithered", ours("P")),
        ("quantize 0 (median cut)", lambda: im.quantize(256, 0).load()),
        ("quantize 1 (max coverage)", lambda: im.quantize(256, 1).load()),
        ("quantize 2 (octree)", lambda: im.quantize(256, 2).load()),
    ]:
        if not wanted(name):
            continue
        t_ours, t_cv = [], []
        for _ in range(2):
            t_ours.append(best(fn, 1))
            t_cv.append(best(lambda: cv2.cvtColor(a, cv2.COLOR_RGB2GRAY), 3))
        o, c = min(t_ours), min(t_cv)
        print(f"{name:26} {o * 1e3:9.1f} ms  {mp / o:8.1f} MP/s  ratio to cv2 gray {o / c:7.1f}")
    print(f"peak memory {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.0f} MiB")


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--child":
        # The interface of peer_timing.run_main (bench/builds_ab.py calls it).
        repeats = int(sys.argv[sys.argv.index("--repeats") + 1]) if "--repeats" in sys.argv else 5
        if sys.argv[2] == "one":
            os.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[0]})
            run("one thread", repeats)
        else:
            run("all threads", repeats)
        return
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
