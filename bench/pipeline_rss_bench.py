#!/usr/bin/env python3
"""Peak resident memory of a whole file pipeline against OpenCV (run as a black box).

Work: a 5000 x 5000 RGB TIFF (uncompressed, noise over gradients) is opened,
cropped by 100 pixels on every side, resized by 0.9 (bilinear; OpenCV
INTER_LINEAR) and written as TIFF. Each side runs in its own fresh child process
(one thread) and reports the peak resident memory of that process above the
memory it held before the pipeline began (the interpreter and modules), and the
wall time. The sides alternate for --rounds rounds; the smallest peak and best
time of each side are printed with the ratios ours / OpenCV (below 1: we use less).

    PYTHONPATH=build/python python3 bench/pipeline_rss_bench.py [--rounds 3]
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time

N = 5000
CROP = 100
SCALE = 0.9


def peak_kb():
    # The high-water mark of this process's own memory (ru_maxrss would carry over
    # the parent's peak into a fresh child).
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def child(side, src, dst):
    os.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[0]})
    if side == "ours":
        from vellum import _core
        base = peak_kb()
        t0 = time.perf_counter()
        im = _core.Image.open(src)
        box = (CROP, CROP, N - CROP, N - CROP)
        cropped = im.crop(box)
        side_px = N - 2 * CROP
        out = cropped.resize((int(side_px * SCALE), int(side_px * SCALE)), 2)
        out.save(dst, "TIFF")
    else:
        import cv2
        cv2.setNumThreads(1)
        base = peak_kb()
        t0 = time.perf_counter()
        arr = cv2.imread(src, cv2.IMREAD_UNCHANGED)
        cropped = arr[CROP:N - CROP, CROP:N - CROP]
        side_px = N - 2 * CROP
        out = cv2.resize(cropped, (int(side_px * SCALE), int(side_px * SCALE)), interpolation=cv2.INTER_LINEAR)
        cv2.imwrite(dst, out, [cv2.IMWRITE_TIFF_COMPRESSION, 1])
    elapsed = time.perf_counter() - t0
    print(f"RESULT {(peak_kb() - base) / 1024:.1f} {elapsed * 1e3:.1f}")


def run(side, src, dst):
    out = subprocess.run([sys.executable, __file__, "--child", side, src, dst], check=True,
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("RESULT "):
            _, mib, ms = line.split()
            return float(mib), float(ms)
    raise RuntimeError(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--child", nargs=3)
    args = ap.parse_args()
    if args.child:
        child(*args.child)
        return 0
    try:
        import cv2
        import numpy as np
    except ImportError:
        print("OpenCV is not installed (bash scripts/bench_setup.sh): no ratios", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.tif")
        rng = np.random.default_rng(1)
        xs = (np.arange(N, dtype=np.uint16) // 5)[None, :, None]
        ys = (np.arange(N, dtype=np.uint16) // 7)[:, None, None]
        arr = ((xs + ys * np.array([0, 1, 2], dtype=np.uint16) + rng.integers(0, 40, size=(N, N, 3), dtype=np.uint16))
               % 256).astype(np.uint8)
        cv2.imwrite(src, arr, [cv2.IMWRITE_TIFF_COMPRESSION, 1])
        del arr
        best = {"ours": [1e12, 1e12], "opencv": [1e12, 1e12]}
        for _ in range(args.rounds):
            for side in ("ours", "opencv"):
                mib, ms = run(side, src, os.path.join(tmp, f"out_{side}.tif"))
                print(f"  round: {side:<7} {mib:7.1f} MiB {ms:8.1f} ms", flush=True)
                best[side] = [min(best[side][0], mib), min(best[side][1], ms)]
        o, c = best["ours"], best["opencv"]
        print(f"TIFF {N}x{N} -> crop -> x{SCALE} -> TIFF, one thread, best of {args.rounds}")
        print(f"  peak RSS above start: ours {o[0]:7.1f} MiB  OpenCV {c[0]:7.1f} MiB  ratio {o[0] / c[0]:.2f}")
        print(f"  time:                 ours {o[1]:7.1f} ms   OpenCV {c[1]:7.1f} ms   ratio {o[1] / c[1]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
