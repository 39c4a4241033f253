#!/usr/bin/env python3
"""ImageOps tone speed against OpenCV (run as a black box).

Work: a 4000 x 3000 image of noise over gradients.
  ops_equalize on "L"       vs cv2.equalizeHist
  ops_invert on "RGB"       vs cv2.bitwise_not
Our side is timed from the Python call to computed pixels (`load` of the lazy
result). Each case runs once to warm up, then the two sides alternate for --repeats
rounds; the best time of each side is kept. The comparison runs twice, each time in
a fresh child process: pinned to one CPU (OpenCV told to use one thread) and with
every CPU.

Goal: both <= 1.5 x the peer on one thread.

    PYTHONPATH=build/python python3 bench/imageops_bench.py [--repeats 5]

OpenCV and numpy are installed with pip by this script when missing.
"""
import argparse
import os
import resource
import subprocess
import sys
import time

W, H = 4000, 3000


def child(threads, repeats):
    if threads == "one":
        os.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[0]})
    import cv2
    import numpy as np
    from vellum import _core

    cv2.setNumThreads(1 if threads == "one" else os.cpu_count())
    rng = np.random.default_rng(1)
    xs = (np.arange(W, dtype=np.uint16) // 5)[None, :, None]
    ys = (np.arange(H, dtype=np.uint16) // 7)[:, None, None]
    arr = ((xs + ys * np.array([0, 1, 2], dtype=np.uint16) + rng.integers(0, 40, size=(H, W, 3), dtype=np.uint16))
           % 256).astype(np.uint8)
    grey = np.ascontiguousarray(arr[..., 1])
    rgb = _core.Image.frombytes("RGB", (W, H), arr.tobytes())
    lum = _core.Image.frombytes("L", (W, H), grey.tobytes())

    # Inversion agrees exactly; the two equalisations use different step rules, so
    # only their shape is compared.
    assert _core.ops_invert(rgb).tobytes_unpacked() == cv2.bitwise_not(arr).tobytes()
    assert len(_core.ops_equalize(lum, None).tobytes_unpacked()) == cv2.equalizeHist(grey).size

    cases = [
        ("ops_equalize L", "equalizeHist", lambda: _core.ops_equalize(lum, None).load(),
         lambda: cv2.equalizeHist(grey)),
        ("ops_invert RGB", "bitwise_not", lambda: _core.ops_invert(rgb).load(), lambda: cv2.bitwise_not(arr)),
    ]
    for name, peer, mine, theirs in cases:
        mine(), theirs()
        best = [1e9, 1e9]
        for _ in range(repeats):
            for side, f in enumerate((mine, theirs)):
                t0 = time.perf_counter()
                f()
                best[side] = min(best[side], time.perf_counter() - t0)
        rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
        print(f"{threads:>3} {name:<20} ours {best[0] * 1e3:8.1f} ms  {peer:<12} {best[1] * 1e3:8.1f} ms  "
              f"ratio {best[0] / best[1]:5.2f}  peak RSS {rss:6.0f} MiB", flush=True)


def ensure_peer():
    """The benchmark's own install step: OpenCV and numpy from pip when missing
    (never needed by the build or the tests)."""
    try:
        import cv2  # noqa: F401
        import numpy  # noqa: F401
    except ImportError:
        subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "opencv-python-headless", "numpy"],
                       check=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--child", choices=["one", "all"])
    args = ap.parse_args()
    if args.child:
        child(args.child, args.repeats)
        return
    ensure_peer()
    print(f"{W}x{H}, best of {args.repeats}; ratio = ours / peer (goal: <= 1.5 on one thread)")
    for threads in ("one", "all"):
        subprocess.run([sys.executable, __file__, "--child", threads, "--repeats", str(args.repeats)], check=True)


if __name__ == "__main__":
    main()
