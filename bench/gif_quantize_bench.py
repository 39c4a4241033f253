#!/usr/bin/env python3
"""GIF saving of images that need a quantiser, as whole processes on the same pixels:

  a 12 MP (4000x3000) photo-like RGB image (more than 256 colours: nearest-colour quantiser)
  a 1000x1000 RGBA image with clear and soft-edged areas (octree quantiser)

  ours:        bench_gif_bench save-pnm x.ppm o.gif
  vips:        vips copy x.ppm v.gif
  ImageMagick: convert x.ppm c.gif

The peers use other quantisers (their files differ); their times are reported for scale only.
Each process time has the tool's start-up subtracted (ours: `noop`; peers: `--version`).
Sides are interleaved after a warm-up; the median of the repeats is kept. The goal: the 12 MP
photo saves in under 3 s.

    python3 bench/gif_quantize_bench.py [--binary build/bench/bench_gif_bench] [--repeats 5]
"""
import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run(argv):
    t0 = time.perf_counter()
    proc = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - t0
    if proc.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(argv), proc.stderr.decode()))
    return elapsed


def measure(sides, repeats):
    for argv in sides.values():
        run(argv)
    times = {name: [] for name in sides}
    for _ in range(repeats):
        for name, argv in sides.items():
            times[name].append(run(argv))
    return {name: statistics.median(v) for name, v in times.items()}


def photo_rgb(w, h):
    """Smooth waves with grain in every channel: hundreds of thousands of colours."""
    import numpy as np
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    n = np.random.default_rng(1).integers(0, 9, (h, w))
    r = 128 + 90 * np.sin(x * 0.0021 + y * 0.0013) + n
    g = 128 + 80 * np.cos(np.hypot(x - w / 3, y - h / 2) * 0.004) + (n >> 1)
    b = 128 + 70 * np.sin((x + 2 * y) * 0.0017) + n % 5
    return np.stack([r, g, b], -1).clip(0, 255).astype(np.uint8).tobytes()


def sprite_rgba(w, h):
    """Coloured discs with soft edges over transparent black."""
    out = bytearray(4 * w * h)
    discs = [(w * 0.3, h * 0.4, w * 0.2, (220, 40, 30)), (w * 0.65, h * 0.55, w * 0.25, (30, 90, 230)),
             (w * 0.5, h * 0.8, w * 0.12, (250, 210, 40))]
    for y in range(h):
        for x in range(w):
            a, col = 0, (0, 0, 0)
            for cx, cy, r, c in discs:
                d = math.hypot(x - cx, y - cy)
                if d < r:
                    a, col = 255, tuple(int(v * (0.6 + 0.4 * (1 - d / r))) for v in c)
                elif d < r + 12 and a == 0:
                    a = int(40 * (1 - (d - r) / 12))
            i = 4 * (y * w + x)
            out[i:i + 4] = bytes((*col, a))
    return bytes(out)


def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--binary", default=os.path.join(here, "..", "build", "bench", "bench_gif_bench"))
    ap.add_argument("--repeats", type=int, default=5)
    args = ap.parse_args()
    for tool in ("vips", "convert"):
        if not shutil.which(tool):
            sys.exit("%s is not installed (benchmark peers: apt-get install libvips-tools imagemagick)" % tool)
    ours = os.path.abspath(args.binary)
    with tempfile.TemporaryDirectory() as tmp:
        startup = measure({"ours": [ours, "noop"], "vips": ["vips", "--version"],
                           "convert": ["convert", "--version"]}, args.repeats)
        cases = []
        w, h = 4000, 3000
        path = os.path.join(tmp, "photo.ppm")
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (w, h) + photo_rgb(w, h))
        cases.append(("12 MP RGB photo", path, "gif"))
        w, h = 1000, 1000
        path = os.path.join(tmp, "sprite.pam")
        with open(path, "wb") as f:
            f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (w, h)
                    + sprite_rgba(w, h))
        cases.append(("1000x1000 RGBA", path, "gif"))
        for label, path, _ in cases:
            outs = {k: os.path.join(tmp, k + ".gif") for k in ("ours", "vips", "convert")}
            t = measure({"ours": [ours, "save-pnm", path, outs["ours"]],
                         "vips": ["vips", "copy", path, outs["vips"]],
                         "convert": ["convert", path, outs["convert"]]}, args.repeats)
            net = {k: t[k] - startup[k] for k in t}
            print("%s" % label)
            print("  ours %7.0f ms   vips %7.0f ms (ratio %.2f)   convert %7.0f ms (ratio %.2f)" %
                  (1000 * net["ours"], 1000 * net["vips"], net["ours"] / net["vips"], 1000 * net["convert"],
                   net["ours"] / net["convert"]))
            print("  sizes ours %d  vips %d  convert %d bytes" % tuple(os.path.getsize(outs[k]) for k in outs))
        print("goal: the 12 MP photo under 3000 ms")


if __name__ == "__main__":
    main()
