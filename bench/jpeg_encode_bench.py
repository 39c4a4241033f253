#!/usr/bin/env python3
"""JPEG encode of a 12 MP photo-like RGB image at quality 90 (4:2:0).

Sides, each timed without its start-up, interleaved after a warm-up, best of the repeats:
  ours    bench_jpeg_encode_bench (the library's encoder, timed inside the process)
  cjpeg   `cjpeg -quality 90` on the same PPM: the whole process minus the time of the same
          command on a 1x1 PPM (start-up)
  opencv  cv2.imencode(".jpg", ..., IMWRITE_JPEG_QUALITY 90) with cv2.setNumThreads(1),
          timed inside its own process
Prints seconds, megapixels per second, file sizes, peak memory of each process and the
ratios ours/peer (below 1 means faster than the peer).

    python3 bench/jpeg_encode_bench.py [--binary build/bench/bench_jpeg_encode_bench] [--repeats 5]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT = 4000, 3000
QUALITY = 90

OPENCV_SIDE = r"""
import sys, time, resource
import numpy as np, cv2
cv2.setNumThreads(1)
with open(sys.argv[1], "rb") as f:
    data = f.read()
h = int(sys.argv[2]); w = int(sys.argv[3]); repeats = int(sys.argv[4])
rgb = np.frombuffer(data[len(data) - w * h * 3:], dtype=np.uint8).reshape(h, w, 3)
bgr = np.ascontiguousarray(rgb[:, :, ::-1])
for _ in range(repeats):
    t0 = time.perf_counter()
    ok, enc = cv2.imencode(".jpg", bgr, [cv2.IMWRITE_JPEG_QUALITY, 90])
    print("%.6f" % (time.perf_counter() - t0))
print("bytes %d" % len(enc))
print("peak_kib %d" % resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""


def photo_like(path):
    import numpy as np
    rng = np.random.default_rng(1)
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float32)
    img = np.empty((HEIGHT, WIDTH, 3), np.float32)
    img[..., 0] = 128 + 90 * np.sin(x / 310.0) * np.cos(y / 170.0)
    img[..., 1] = 110 + 70 * np.sin((x + y) / 240.0)
    img[..., 2] = 100 + 60 * np.cos(x / 95.0 - y / 130.0)
    # Edges and texture: tiles of stripes, and sensor-like noise.
    tiles = ((x // 200 + y // 150) % 3 == 0)
    img[tiles] += (25 * np.sin(x[tiles] / 3.0))[:, None]
    img += rng.normal(0, 6, img.shape).astype(np.float32)
    pixels = np.clip(img, 0, 255).astype(np.uint8)
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT))
        f.write(pixels.tobytes())


def parse_side(stdout):
    times, extra = [], {}
    for line in stdout.split("\n"):
        parts = line.split()
        if len(parts) == 1:
            times.append(float(parts[0]))
        elif len(parts) == 2:
            extra[parts[0]] = int(parts[1])
    return times, extra


def run_timed(cmd):
    """Wall time of a child process and its peak resident size in KiB."""
    t0 = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - t0
    if status != 0:
        sys.exit("%s failed: %s" % (cmd[0], proc.stderr.read().decode()))
    return elapsed, usage.ru_maxrss


def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--binary", default=os.path.join(here, "..", "build", "bench", "bench_jpeg_encode_bench"))
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--make-photo", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.make_photo:
        photo_like(args.make_photo)
        return
    cjpeg = shutil.which("cjpeg")
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, "photo.ppm")
        tiny = os.path.join(tmp, "tiny.ppm")
        # Made in a child process: a child forked from a parent holding the photo would
        # report the parent's pages in its own peak memory.
        subprocess.run([sys.executable, os.path.abspath(__file__), "--make-photo", ppm], check=True)
        with open(tiny, "wb") as f:
            f.write(b"P6\n1 1\n255\n\x80\x80\x80")
        ours_out = os.path.join(tmp, "ours.jpg")
        ref_out = os.path.join(tmp, "ref.jpg")
        script = os.path.join(tmp, "opencv_side.py")
        with open(script, "w") as f:
            f.write(OPENCV_SIDE)

        ours_t, cj_t, cv_t = [], [], []
        ours_extra = cv_extra = {}
        cj_peak = 0
        # One warm-up round, then interleaved rounds.
        for rnd in range(args.repeats + 1):
            res = subprocess.run([args.binary, ppm, str(QUALITY), "1", ours_out], check=True, capture_output=True,
                                 text=True)
            t, ours_extra = parse_side(res.stdout)
            if rnd:
                ours_t += t
            if cjpeg:
                start, _ = run_timed([cjpeg, "-quality", str(QUALITY), "-outfile", os.devnull, tiny])
                whole, peak = run_timed([cjpeg, "-quality", str(QUALITY), "-outfile", ref_out, ppm])
                if rnd:
                    cj_t.append(whole - start)
                    cj_peak = max(cj_peak, peak)
            try:
                res = subprocess.run([sys.executable, script, ppm, str(HEIGHT), str(WIDTH), "1"], check=True,
                                     capture_output=True, text=True)
                t, cv_extra = parse_side(res.stdout)
                if rnd:
                    cv_t += t
            except subprocess.CalledProcessError as e:
                print("opencv side failed:", e.stderr.strip().splitlines()[-1:])
        mp = WIDTH * HEIGHT / 1e6
        ours = min(ours_t)
        print("JPEG encode, %dx%d RGB photo-like, quality %d, 4:2:0, best of %d interleaved runs after a warm-up"
              % (WIDTH, HEIGHT, QUALITY, args.repeats))
        print("ours:   %.3f s  %6.1f MP/s  %9d bytes  peak %d KiB" % (ours, mp / ours, ours_extra["bytes"],
                                                                     ours_extra["peak_kib"]))
        if cj_t:
            cj = min(cj_t)
            print("cjpeg:  %.3f s  %6.1f MP/s  %9d bytes  peak %d KiB (process, start-up subtracted)"
                  % (cj, mp / cj, os.path.getsize(ref_out), cj_peak))
            same = open(ours_out, "rb").read() == open(ref_out, "rb").read()
            print("ratio ours/cjpeg time: %.3f   files identical: %s" % (ours / cj, same))
        if cv_t:
            cv = min(cv_t)
            print("opencv: %.3f s  %6.1f MP/s  %9d bytes  peak %d KiB (one thread)"
                  % (cv, mp / cv, cv_extra["bytes"], cv_extra["peak_kib"]))
            print("ratio ours/opencv time: %.3f" % (ours / cv))


if __name__ == "__main__":
    main()
