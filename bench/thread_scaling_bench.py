#!/usr/bin/env python3
"""Thread scaling of the pool kernels against OpenCV's (run as a black box).

Work on a 4000 x 3000 RGB image: a Lanczos shrink to 1000 x 750, GaussianBlur
radius 10 and BoxBlur radius 10 (OpenCV: resize INTER_AREA, GaussianBlur sigma 10,
blur 21 x 21). Each thread count runs in a fresh child pinned to that many CPUs
(our pool sizes itself to the CPUs it may use; OpenCV is told the same count):
1, 2, 4 and all. Printed per case and count: the best time of each side
(interleaved, after a warm-up) and each side's speed-up over its own one-thread
time. On a quiet machine every kernel should reach at least 0.6 x the core count
at 4 cores; on a loaded one the figures are noise (the load average is printed).

    PYTHONPATH=build/python python3 bench/thread_scaling_bench.py [--repeats 3]
"""
import argparse
import json
import os
import subprocess
import sys
import time

from peer_timing import ensure_peer, gradient_noise, load_note

W, H = 4000, 3000
LANCZOS = 1


def best(fn, repeats):
    fn()
    t = 1e9
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        t = min(t, time.perf_counter() - t0)
    return t


def child(n, repeats):
    cpus = sorted(os.sched_getaffinity(0))[:n]
    os.sched_setaffinity(0, set(cpus))
    import cv2
    import numpy as np
    from vellum import _core

    cv2.setNumThreads(n)
    arr = gradient_noise(np, np.random.default_rng(1), W, H)
    im = _core.Image.frombytes("RGB", (W, H), arr.tobytes())
    cases = {
        "Lanczos 1/4": (lambda: im.resize((1000, 750), LANCZOS).load(),
                        lambda: cv2.resize(arr, (1000, 750), interpolation=cv2.INTER_AREA)),
        "GaussianBlur r=10": (lambda: im.gaussian_blur(10).load(), lambda: cv2.GaussianBlur(arr, (0, 0), 10)),
        "BoxBlur r=10": (lambda: im.box_blur(10).load(), lambda: cv2.blur(arr, (21, 21))),
    }
    out = {}
    for name, (ours, theirs) in cases.items():
        o, t = 1e9, 1e9
        for _ in range(repeats):
            o = min(o, best(ours, 1))
            t = min(t, best(theirs, 1))
        out[name] = (o, t)
    print(json.dumps(out))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--child", type=int)
    args = ap.parse_args()
    if args.child:
        child(args.child, args.repeats)
        return
    ensure_peer()
    all_cpus = len(os.sched_getaffinity(0))
    counts = sorted({c for c in (1, 2, 4, all_cpus) if c <= all_cpus})
    print(f"{W}x{H} RGB, best of {args.repeats}; speed-up = one-thread time / time; {load_note()}")
    results = {}
    for n in counts:
        r = subprocess.run([sys.executable, __file__, "--child", str(n), "--repeats", str(args.repeats)],
                           check=True, capture_output=True, text=True)
        results[n] = json.loads(r.stdout.strip().splitlines()[-1])
    print(f"{'case':<20} {'thr':>3} {'ours ms':>9} {'speed-up':>8} {'cv2 ms':>9} {'speed-up':>8}")
    for name in results[counts[0]]:
        o1, t1 = results[counts[0]][name]
        for n in counts:
            o, t = results[n][name]
            print(f"{name:<20} {n:>3} {o * 1e3:9.1f} {o1 / o:8.2f} {t * 1e3:9.1f} {t1 / t:8.2f}")
    print(load_note())


if __name__ == "__main__":
    main()
