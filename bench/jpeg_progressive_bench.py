#!/usr/bin/env python3
"""Progressive JPEG on a photo-like 12-megapixel 4:2:0 image.

Decode: a `cjpeg -progressive -quality 90` file, our decoder (parse and reconstruction, in its
own process, file already read) against djpeg (the whole process decoding to a PPM on
/dev/null, minus the same process on a 1x1 progressive file: start-up) and OpenCV's imdecode
on one thread. Goal: at most 2x either peer.

Encode: our progressive encoder at quality 90 (in its own process, image already read)
against `cjpeg -progressive -quality 90` (process minus the start-up on a 1x1 image); the two
files must be equal byte for byte.

Sides are interleaved after a warm-up; the best of the rounds is kept. Prints the times, the
ratios ours/peer (below 1 is faster) and peak resident memory.

    python3 bench/jpeg_progressive_bench.py [--binary build/bench/bench_jpeg_progressive_bench] [--rounds 5]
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
    img += rng.normal(0, 9, img.shape)
    img[(x // 250 + y // 250) % 5 == 0] *= 0.6
    return np.clip(img, 0, 255).astype(np.uint8)


def child(args):
    """(wall seconds, peak RSS KiB, stdout) of a command run under /usr/bin/time."""
    t0 = time.perf_counter()
    p = subprocess.run(["/usr/bin/time", "-f", "%M", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wall = time.perf_counter() - t0
    if p.returncode != 0:
        raise SystemExit("failed: %s\n%s" % (" ".join(args), p.stderr.decode()))
    return wall, int(p.stderr.split()[-1]), p.stdout


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", default=os.path.join(here, "..", "build", "bench", "bench_jpeg_progressive_bench"))
    ap.add_argument("--rounds", type=int, default=5)
    args = ap.parse_args()
    import cv2

    cv2.setNumThreads(1)
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, "in.ppm")
        with open(ppm, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (W, H) + photo_like().tobytes())
        tiny_ppm = os.path.join(tmp, "t.ppm")
        with open(tiny_ppm, "wb") as f:
            f.write(b"P6\n1 1\n255\n\x80\x80\x80")
        jpg = os.path.join(tmp, "in.jpg")
        tiny = os.path.join(tmp, "tiny.jpg")
        cjpeg = ["cjpeg", "-dct", "int", "-progressive", "-quality", "90"]
        subprocess.run([*cjpeg, "-outfile", jpg, ppm], check=True)
        subprocess.run([*cjpeg, "-outfile", tiny, tiny_ppm], check=True)
        data = open(jpg, "rb").read()
        buf = np.frombuffer(data, np.uint8)
        ours_jpg = os.path.join(tmp, "ours.jpg")

        def ours_decode():
            _, rss, out = child([args.binary, "decode", jpg, "1"])
            secs, size, _ = out.split()
            assert int(size) == W * H * 3
            return float(secs), rss

        def ours_encode():
            _, rss, out = child([args.binary, "encode", ppm, "90", "1", ours_jpg])
            return float(out.split()[0]), rss

        def djpeg(path):
            wall, rss, _ = child(["djpeg", "-dct", "int", "-pnm", "-outfile", "/dev/null", path])
            return wall, rss

        def cjpeg_run(path):
            wall, rss, _ = child([*cjpeg, "-outfile", "/dev/null", path])
            return wall, rss

        def opencv():
            t0 = time.perf_counter()
            im = cv2.imdecode(buf, cv2.IMREAD_COLOR)
            t = time.perf_counter() - t0
            assert im.shape == (H, W, 3)
            return t

        ours_decode(), djpeg(jpg), djpeg(tiny), opencv(), ours_encode(), cjpeg_run(ppm), cjpeg_run(tiny_ppm)
        best = dict.fromkeys(["dec", "djpeg", "djpeg0", "opencv", "enc", "cjpeg", "cjpeg0"], 1e9)
        peak = dict.fromkeys(["dec", "djpeg", "enc", "cjpeg"], 0)
        for _ in range(args.rounds):
            for key, f, arg in (("dec", ours_decode, None), ("djpeg", djpeg, jpg), ("enc", ours_encode, None),
                                ("cjpeg", cjpeg_run, ppm)):
                t, rss = f(arg) if arg else f()
                best[key], peak[key] = min(best[key], t), max(peak[key], rss)
            best["djpeg0"] = min(best["djpeg0"], djpeg(tiny)[0])
            best["cjpeg0"] = min(best["cjpeg0"], cjpeg_run(tiny_ppm)[0])
            best["opencv"] = min(best["opencv"], opencv())
        same = open(ours_jpg, "rb").read() == data
    dj = best["djpeg"] - best["djpeg0"]
    cj = best["cjpeg"] - best["cjpeg0"]
    print("image: %dx%d 4:2:0, progressive quality 90, %d bytes; best of %d interleaved rounds" %
          (W, H, len(data), args.rounds))
    print("decode  ours   %.4f s  peak RSS %d KiB" % (best["dec"], peak["dec"]))
    print("        djpeg  %.4f s  (process %.4f s minus start-up %.4f s)  peak RSS %d KiB" %
          (dj, best["djpeg"], best["djpeg0"], peak["djpeg"]))
    print("        opencv %.4f s  (imdecode, one thread)" % best["opencv"])
    print("        ratio ours/djpeg %.2f   ours/opencv %.2f   (goal <= 2)" % (best["dec"] / dj, best["dec"] / best["opencv"]))
    print("encode  ours   %.4f s  peak RSS %d KiB" % (best["enc"], peak["enc"]))
    print("        cjpeg  %.4f s  (process %.4f s minus start-up %.4f s)  peak RSS %d KiB" %
          (cj, best["cjpeg"], best["cjpeg0"], peak["cjpeg"]))
    print("        ratio ours/cjpeg %.2f   files equal: %s" % (best["enc"] / cj, same))


if __name__ == "__main__":
    main()
