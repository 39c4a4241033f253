#!/usr/bin/env python3
"""Resize speed against OpenCV's resize (opencv-python-headless from pip; install it
with scripts/bench_setup.sh).

For each case (4928x3279 -> 852x567, RGB and RGBA, each filter) the rounds
alternate: one run of bench_resize_bench for that case (our best at one thread
and at all threads, after its own warm-up), then cv2.resize on an image of the
same size at one thread and at all threads. Each side keeps its best over the
rounds. It prints our MP/s, OpenCV's MP/s and the ratio ours / OpenCV (above 1:
we are faster), MP/s counting source megapixels, then the peak resident memory
of our benchmark process and of this process (which holds OpenCV's images).

OpenCV's filters are not the same computation: its linear and cubic
interpolations sample a fixed 2- or 4-tap neighbourhood and do not widen the
kernel when shrinking, so they read far fewer source pixels than our bilinear and
bicubic (which average over the whole footprint); INTER_AREA is its box average;
it has no Hamming filter (compared with INTER_AREA). Read the ratios as speed of
comparable-purpose calls, not of identical work.

    python3 bench/resize_bench.py [--binary build/bench/bench_resize_bench] [--rounds 3]
"""
import argparse
import os
import resource
import subprocess
import sys
import time

W, H, OW, OH = 4928, 3279, 852, 567
FILTERS = ["nearest", "bilinear", "bicubic", "lanczos", "box", "hamming"]


def ours(binary, layout, filt):
    out = subprocess.run([binary, "1", layout, filt], check=True, capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        if line.startswith("RESULT "):
            _, _, _, threads, _, mps = line.split()
            found[threads] = float(mps)
    return found


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", default=os.path.join(here, "..", "build", "bench", "bench_resize_bench"))
    ap.add_argument("--rounds", type=int, default=3)
    args = ap.parse_args()
    try:
        import cv2
        import numpy as np
    except ImportError:
        print("OpenCV is not installed (bash scripts/bench_setup.sh): no ratios", file=sys.stderr)
        return 1

    interp = {
        "nearest": cv2.INTER_NEAREST, "bilinear": cv2.INTER_LINEAR, "bicubic": cv2.INTER_CUBIC,
        "lanczos": cv2.INTER_LANCZOS4, "box": cv2.INTER_AREA, "hamming": cv2.INTER_AREA,
    }
    mp = W * H / 1e6
    all_threads = cv2.getNumThreads()
    rng = np.random.default_rng(1)
    print("OpenCV %s, %d threads; best of %d interleaved rounds" % (cv2.__version__, all_threads, args.rounds))
    print("%-4s %-8s %-3s %10s %10s %8s" % ("", "filter", "thr", "ours MP/s", "cv2 MP/s", "ratio"))
    for layout, ch in (("RGB", 3), ("RGBA", 4)):
        img = rng.integers(0, 256, size=(H, W, ch), dtype=np.uint8)
        for filt in FILTERS:
            best_ours = {"1": 0.0, "all": 0.0}
            best_ref = {"1": 0.0, "all": 0.0}
            for _ in range(args.rounds):
                for k, v in ours(args.binary, layout, filt).items():
                    best_ours[k] = max(best_ours[k], v)
                for threads, n in (("1", 1), ("all", all_threads)):
                    cv2.setNumThreads(n)
                    cv2.resize(img, (OW, OH), interpolation=interp[filt])  # warm-up
                    t0 = time.perf_counter()
                    cv2.resize(img, (OW, OH), interpolation=interp[filt])
                    best_ref[threads] = max(best_ref[threads], mp / (time.perf_counter() - t0))
            for threads in ("1", "all"):
                o, r = best_ours[threads], best_ref[threads]
                print("%-4s %-8s %-3s %10.1f %10.1f %8.2f" % (layout, filt, threads, o, r, o / r))
    cv2.setNumThreads(all_threads)
    kib_ours = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    kib_self = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print("peak memory: ours %.0f MB (benchmark process), OpenCV side %.0f MB (this process)"
          % (kib_ours / 1024, kib_self / 1024))
    return 0


if __name__ == "__main__":
    sys.exit(main())
