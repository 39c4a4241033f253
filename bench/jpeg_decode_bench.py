#!/usr/bin/env python3
"""Baseline JPEG decoding of a photo-like 12-megapixel 4:2:0 file (cjpeg -quality 90), and
of the same picture as 4:4:4, 4:2:2, grey and 4:2:0 with a restart marker after every MCU row.

Times our decoder (parse and reconstruction, in its own process, file already read) against
djpeg (the whole process decoding to a PPM on /dev/null, minus the same process on a 1x1
file: start-up) and OpenCV's imdecode on one thread. Sides are interleaved after a warm-up;
the best of the rounds is kept (each process time includes the start-up of /usr/bin/time,
which measures its peak memory, on both sides of the djpeg subtraction). Prints the times,
the ratios ours/peer (below 1 is faster) and peak resident memory, one line per file; the
goal is a ratio of at most 1.5 against each peer. The last column is our decoder forced onto
its whole-plane path, for comparison.

    python3 bench/jpeg_decode_bench.py [--binary build/bench/bench_jpeg_decode_bench] [--rounds 5]
"""
import argparse
import os
import subprocess
import tempfile
import time

import numpy as np

W, H = 4000, 3000


def photo_like():
    rng = np.random.default_rng(7)
    y, x = np.mgrid[0:H, 0:W].astype(np.float32)
    r = 128 + 100 * np.sin(x / 310.0) * np.cos(y / 170.0)
    g = 128 + 90 * np.sin((x + y) / 420.0)
    b = 128 + 80 * np.cos(np.hypot(x - W / 2, y - H / 2) / 150.0)
    img = np.stack([r, g, b], -1)
    # Texture and a few hard-edged shapes, as in real scenes.
    img += rng.normal(0, 9, img.shape)
    img[(x // 250 + y // 250) % 5 == 0] *= 0.6
    return np.clip(img, 0, 255).astype(np.uint8)


def child(args):
    """Runs a command under /usr/bin/time (a small parent, so the peak resident memory it
    reports is the command's own, not this process's); returns (wall seconds, peak RSS KiB,
    stdout)."""
    t0 = time.perf_counter()
    p = subprocess.run(["/usr/bin/time", "-f", "%M", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wall = time.perf_counter() - t0
    if p.returncode != 0:
        raise SystemExit("failed: %s" % " ".join(args))
    return wall, int(p.stderr.split()[-1]), p.stdout


CASES = [
    ("4:2:0", ["-quality", "90"]),
    ("4:4:4", ["-quality", "90", "-sample", "1x1"]),
    ("4:2:2", ["-quality", "90", "-sample", "2x1"]),
    ("grey", ["-quality", "90", "-grayscale"]),
    ("4:2:0 restart 1", ["-quality", "90", "-restart", "1"]),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", default=os.path.join(here, "..", "build", "bench", "bench_jpeg_decode_bench"))
    ap.add_argument("--rounds", type=int, default=5)
    args = ap.parse_args()
    import cv2

    cv2.setNumThreads(1)
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, "in.ppm")
        with open(ppm, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (W, H) + photo_like().tobytes())
        with open(os.path.join(tmp, "t.ppm"), "wb") as f:
            f.write(b"P6\n1 1\n255\n\x80\x80\x80")
        print("%dx%d photo-like picture, cjpeg -quality 90; best of %d interleaved rounds; goal: ratio <= 1.5" %
              (W, H, args.rounds))
        print("%-16s %9s %9s %9s %7s %7s %10s %10s %10s" %
              ("file", "ours s", "djpeg s", "opencv s", "/djpeg", "/opencv", "ours KiB", "djpeg KiB", "generic s"))
        for name, options in CASES:
            jpg = os.path.join(tmp, "in.jpg")
            tiny = os.path.join(tmp, "tiny.jpg")
            subprocess.run(["cjpeg", *options, "-outfile", jpg, ppm], check=True)
            subprocess.run(["cjpeg", *options, "-outfile", tiny, os.path.join(tmp, "t.ppm")], check=True)
            grey = "-grayscale" in options
            channels = 1 if grey else 3
            data = open(jpg, "rb").read()
            buf = np.frombuffer(data, np.uint8)

            def ours(*extra):
                _, rss, out = child([args.binary, jpg, "1", *extra])
                secs, size, _ = out.split()
                assert int(size) == W * H * channels
                return float(secs), rss

            def djpeg(path):
                wall, rss, _ = child(["djpeg", "-dct", "int", "-pnm", "-outfile", "/dev/null", path])
                return wall, rss

            def opencv():
                t0 = time.perf_counter()
                im = cv2.imdecode(buf, cv2.IMREAD_GRAYSCALE if grey else cv2.IMREAD_COLOR)
                t = time.perf_counter() - t0
                assert im.shape[:2] == (H, W)
                return t

            ours(), ours("generic"), djpeg(jpg), djpeg(tiny), opencv()  # warm-up
            best = {"ours": 1e9, "generic": 1e9, "djpeg": 1e9, "startup": 1e9, "opencv": 1e9}
            peak = {"ours": 0, "djpeg": 0}
            for _ in range(args.rounds):
                t, rss = ours()
                best["ours"], peak["ours"] = min(best["ours"], t), max(peak["ours"], rss)
                best["generic"] = min(best["generic"], ours("generic")[0])
                t, rss = djpeg(jpg)
                best["djpeg"], peak["djpeg"] = min(best["djpeg"], t), max(peak["djpeg"], rss)
                best["startup"] = min(best["startup"], djpeg(tiny)[0])
                best["opencv"] = min(best["opencv"], opencv())
            dj = best["djpeg"] - best["startup"]
            print("%-16s %9.4f %9.4f %9.4f %7.2f %7.2f %10d %10d %10.4f" %
                  (name, best["ours"], dj, best["opencv"], best["ours"] / dj, best["ours"] / best["opencv"],
                   peak["ours"], peak["djpeg"], best["generic"]), flush=True)


if __name__ == "__main__":
    main()
