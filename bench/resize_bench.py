#!/usr/bin/env python3
"""Resize speed against a reference library's resize (OpenCV from pip, when installed).

Runs bench_resize_bench (4928x3279 -> 852x567, RGB and RGBA, each filter, one thread
and all threads), times cv2.resize on the same size of image with the nearest
matching interpolation at one thread and at all threads, and prints for each case
our MP/s, the reference's MP/s and the ratio ours / reference (above 1: we are
faster). MP/s counts source megapixels.

The reference's filters are not the same computation: its linear and cubic
interpolations sample a fixed 2- or 4-tap neighbourhood and do not widen the
kernel when shrinking, so they read far fewer source pixels than our bilinear and
bicubic (which average over the whole footprint); INTER_AREA is its box average;
it has no Hamming filter (compared with INTER_AREA). Read the ratios as speed of
comparable-purpose calls, not of identical work.

    python3 bench/resize_bench.py [--binary build/bench/bench_resize_bench] [--repeats 3]
"""
import argparse
import os
import subprocess
import sys
import time


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", default=os.path.join(here, "..", "build", "bench", "bench_resize_bench"))
    ap.add_argument("--repeats", type=int, default=3)
    args = ap.parse_args()

    out = subprocess.run([args.binary, str(args.repeats)], check=True, capture_output=True, text=True).stdout
    ours = {}
    for line in out.splitlines():
        if line.startswith("RESULT "):
            _, layout, filt, threads, secs, mps = line.split()
            ours[(layout, filt, threads)] = float(mps)
        else:
            print(line)

    try:
        import cv2
        import numpy as np
    except ImportError:
        print("reference library not installed (pip install opencv-python-headless): no ratios")
        for k, v in sorted(ours.items()):
            print("%-4s %-8s %-3s ours %8.1f MP/s" % (k[0], k[1], k[2], v))
        return 0

    w, h, ow, oh = 4928, 3279, 852, 567
    mp = w * h / 1e6
    rng = np.random.default_rng(1)
    interp = {
        "nearest": cv2.INTER_NEAREST,
        "bilinear": cv2.INTER_LINEAR,
        "bicubic": cv2.INTER_CUBIC,
        "lanczos": cv2.INTER_LANCZOS4,
        "box": cv2.INTER_AREA,
        "hamming": cv2.INTER_AREA,
    }
    all_threads = cv2.getNumThreads()
    print("reference %s, %d threads" % (cv2.__version__, all_threads))
    print("%-4s %-8s %-3s %10s %10s %8s" % ("", "filter", "thr", "ours MP/s", "ref MP/s", "ratio"))
    for layout, ch in (("RGB", 3), ("RGBA", 4)):
        img = rng.integers(0, 256, size=(h, w, ch), dtype=np.uint8)
        for filt, flag in interp.items():
            for threads, n in (("1", 1), ("all", all_threads)):
                cv2.setNumThreads(n)
                cv2.resize(img, (ow, oh), interpolation=flag)
                best = 1e9
                for _ in range(args.repeats):
                    t0 = time.perf_counter()
                    cv2.resize(img, (ow, oh), interpolation=flag)
                    best = min(best, time.perf_counter() - t0)
                ref = mp / best
                o = ours.get((layout, filt, threads), float("nan"))
                print("%-4s %-8s %-3s %10.1f %10.1f %8.2f" % (layout, filt, threads, o, ref, o / ref))
    cv2.setNumThreads(all_threads)
    return 0


if __name__ == "__main__":
    sys.exit(main())
