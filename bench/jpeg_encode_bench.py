#!/usr/bin/env python3
"""JPEG encode of a 12 MP photo-like image: RGB 4:2:0 at quality 90 and at the default 75,
RGB 4:2:2 and 4:4:4, grey and CMYK at quality 90.

Sides, each timed without its start-up, interleaved after a warm-up, best of the repeats:
  ours    bench_jpeg_encode_bench (the library's encoder, timed inside the process)
  save    Image.save(BytesIO(), "JPEG", quality=Q, subsampling=...) from Python, timed inside
          its process, with the rise of its peak resident memory over what it held before its
          first save (the image's own pixels), for a save into a BytesIO and into a file path
  cjpeg   `cjpeg -quality Q [-sample HxV]` on the same PPM (PGM for grey): the whole process
          minus the time of the same command on a 1x1 image (start-up)
  opencv  cv2.imencode(".jpg", ..., IMWRITE_JPEG_QUALITY Q [, IMWRITE_JPEG_SAMPLING_FACTOR])
          with cv2.setNumThreads(1), timed inside its own process
Neither peer writes CMYK from this input, so that case prints our figures alone. Prints
seconds, megapixels per second, file sizes, peak memory of each process and the ratios
ours/peer (below 1 means faster than the peer). The 4:2:0 files differ from cjpeg's only
because 3000 is even and not a multiple of 16: the fused encoder makes the chroma rows below
the image from its last row alone.

    python3 bench/jpeg_encode_bench.py [--binary build/bench/bench_jpeg_encode_bench] [--repeats 5]
        [--python-path build/python]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

from save_peak import child_env

WIDTH, HEIGHT = 4000, 3000

OPENCV_SIDE = r"""
import sys, time, resource
import numpy as np, cv2
cv2.setNumThreads(1)
with open(sys.argv[1], "rb") as f:
    data = f.read()
h = int(sys.argv[2]); w = int(sys.argv[3]); repeats = int(sys.argv[4])
quality = int(sys.argv[5]); sampling = sys.argv[6]; channels = int(sys.argv[7])
pixels = np.frombuffer(data[len(data) - w * h * channels:], dtype=np.uint8)
img = pixels.reshape(h, w) if channels == 1 else np.ascontiguousarray(pixels.reshape(h, w, 3)[:, :, ::-1])
params = [cv2.IMWRITE_JPEG_QUALITY, quality]
if sampling == "422":
    params += [cv2.IMWRITE_JPEG_SAMPLING_FACTOR, cv2.IMWRITE_JPEG_SAMPLING_FACTOR_422]
elif sampling == "444":
    params += [cv2.IMWRITE_JPEG_SAMPLING_FACTOR, cv2.IMWRITE_JPEG_SAMPLING_FACTOR_444]
for _ in range(repeats):
    t0 = time.perf_counter()
    ok, enc = cv2.imencode(".jpg", img, params)
    print("%.6f" % (time.perf_counter() - t0))
print("bytes %d" % len(enc))
print("peak_kib %d" % resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""


SAVE_SIDE = r"""
import gc, io, os, sys, time
import numpy as np
from vellum import _core
from save_peak import peak_rise_kib
source, layout, quality, repeats, target = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
with open(source, "rb") as f:
    data = f.read()
magic, w, h = data.split(maxsplit=3)[:3]
w, h = int(w), int(h)
channels = 1 if magic == b"P5" else 3
pixels = np.frombuffer(data[len(data) - w * h * channels:], dtype=np.uint8)
options = {"quality": quality}
if layout == "cmyk":
    # R, G, B and their mean as C, M, Y, K, as the benchmark binary makes them.
    rgb = pixels.reshape(-1, 3).astype(np.uint16)
    cmyk = np.empty((w * h, 4), np.uint8)
    cmyk[:, :3] = rgb
    cmyk[:, 3] = rgb.sum(axis=1) // 3
    image = _core.Image.frombytes("CMYK", (w, h), cmyk.tobytes())
    del rgb, cmyk
else:
    image = _core.Image.frombytes("L" if channels == 1 else "RGB", (w, h), pixels.tobytes())
    if layout in ("420", "422", "444"):
        options["subsampling"] = "4:%s:%s" % (layout[1], layout[2])
del data, pixels
gc.collect()


def save():
    out = io.BytesIO() if target == "bytesio" else target
    image.save(out, "JPEG", **options)
    return out


# The first save, in a process that holds nothing freed (bench/save_peak.py): the rise of
# the peak counts every byte the save keeps at once. It is also the warm-up of the timings.
rise, out = peak_rise_kib(save)
size = len(out.getvalue()) if target == "bytesio" else os.path.getsize(target)
del out
for _ in range(repeats):
    t0 = time.perf_counter()
    save()
    print("%.6f" % (time.perf_counter() - t0))
print("bytes %d" % size)
print("rise_kib %d" % rise)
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
    # The grey picture the benchmark binary makes of the same pixels (the JPEG luma weights).
    p = pixels.astype(np.int64)
    grey = ((19595 * p[..., 0] + 38470 * p[..., 1] + 7471 * p[..., 2] + 32768) >> 16).astype(np.uint8)
    with open(path[:-4] + ".pgm", "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (WIDTH, HEIGHT))
        f.write(grey.tobytes())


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


# name, our layout, quality, cjpeg sampling (None: no cjpeg side), opencv sampling (None: no
# opencv side), grey input
CASES = [
    ("RGB 4:2:0 q90", "420", 90, "2x2", "420", False),
    ("RGB 4:2:0 q75", "420", 75, "2x2", "420", False),
    ("RGB 4:2:2 q90", "422", 90, "2x1", "422", False),
    ("RGB 4:4:4 q90", "444", 90, "1x1", "444", False),
    ("grey q90", "grey", 90, "", "grey", True),
    ("CMYK q90", "cmyk", 90, None, None, False),
]


def run_case(args, tmp, case, cjpeg, script, save_script, save_env):
    name, layout, quality, sample, cv_sampling, grey = case
    source = os.path.join(tmp, "photo.pgm" if grey else "photo.ppm")
    tiny = os.path.join(tmp, "tiny.pgm" if grey else "tiny.ppm")
    ours_out = os.path.join(tmp, "ours.jpg")
    ref_out = os.path.join(tmp, "ref.jpg")
    cj_cmd = None
    if cjpeg and sample is not None:
        cj_cmd = [cjpeg, "-quality", str(quality)] + (["-sample", sample] if sample else [])
    ours_t, cj_t, cv_t, save_t, path_t = [], [], [], [], []
    ours_extra = cv_extra = save_extra = path_extra = {}
    save_cmd = [sys.executable, save_script, source, layout, str(quality), "1"]
    cj_peak = 0
    # One warm-up round, then interleaved rounds.
    for rnd in range(args.repeats + 1):
        res = subprocess.run([args.binary, os.path.join(tmp, "photo.ppm"), str(quality), "1", ours_out, layout],
                             check=True, capture_output=True, text=True)
        t, ours_extra = parse_side(res.stdout)
        if rnd:
            ours_t += t
        res = subprocess.run(save_cmd + ["bytesio"], check=True, capture_output=True, text=True, env=save_env)
        t, save_extra = parse_side(res.stdout)
        if rnd:
            save_t += t
        res = subprocess.run(save_cmd + [os.path.join(tmp, "saved.jpg")], check=True, capture_output=True, text=True,
                             env=save_env)
        t, path_extra = parse_side(res.stdout)
        if rnd:
            path_t += t
        if cj_cmd:
            start, _ = run_timed(cj_cmd + ["-outfile", os.devnull, tiny])
            whole, peak = run_timed(cj_cmd + ["-outfile", ref_out, source])
            if rnd:
                cj_t.append(whole - start)
                cj_peak = max(cj_peak, peak)
        if cv_sampling:
            try:
                res = subprocess.run([sys.executable, script, source, str(HEIGHT), str(WIDTH), "1", str(quality),
                                      cv_sampling, "1" if grey else "3"], check=True, capture_output=True, text=True)
                t, cv_extra = parse_side(res.stdout)
                if rnd:
                    cv_t += t
            except subprocess.CalledProcessError as e:
                print("opencv side failed:", e.stderr.strip().splitlines()[-1:])
    mp = WIDTH * HEIGHT / 1e6
    ours = min(ours_t)
    print("%s:" % name)
    print("  ours:   %.3f s  %6.1f MP/s  %9d bytes  peak %d KiB" % (ours, mp / ours, ours_extra["bytes"],
                                                                   ours_extra["peak_kib"]))
    saved = min(save_t)
    same_file = open(ours_out, "rb").read() == open(os.path.join(tmp, "saved.jpg"), "rb").read()
    for label, best, extra in (("save:  ", saved, save_extra), ("to path", min(path_t), path_extra)):
        print("  %s %.3f s  %6.1f MP/s  %9d bytes  peak rise %d KiB (output + %d KiB)"
              % (label, best, mp / best, extra["bytes"], extra["rise_kib"], extra["rise_kib"] - extra["bytes"] // 1024))
    print("  the saved file is the encoder's: %s" % same_file)
    if cj_t:
        cj = min(cj_t)
        same = open(ours_out, "rb").read() == open(ref_out, "rb").read()
        print("  cjpeg:  %.3f s  %6.1f MP/s  %9d bytes  peak %d KiB (process, start-up subtracted)"
              % (cj, mp / cj, os.path.getsize(ref_out), cj_peak))
        print("  ratio ours/cjpeg time: %.3f   save/cjpeg: %.3f   files identical: %s"
              % (ours / cj, saved / cj, same))
    if cv_t:
        cv = min(cv_t)
        print("  opencv: %.3f s  %6.1f MP/s  %9d bytes  peak %d KiB (one thread)"
              % (cv, mp / cv, cv_extra["bytes"], cv_extra["peak_kib"]))
        print("  ratio ours/opencv time: %.3f   save/opencv: %.3f" % (ours / cv, saved / cv))


def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--binary", default=os.path.join(here, "..", "build", "bench", "bench_jpeg_encode_bench"))
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--only", help="run the cases whose name contains this text")
    ap.add_argument("--python-path", default=os.path.join(here, "..", "build", "python"),
                    help="where the built vellum package is")
    ap.add_argument("--make-photo", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.make_photo:
        photo_like(args.make_photo)
        return
    cjpeg = shutil.which("cjpeg")
    with tempfile.TemporaryDirectory() as tmp:
        # Made in a child process: a child forked from a parent holding the photo would
        # report the parent's pages in its own peak memory.
        subprocess.run([sys.executable, os.path.abspath(__file__), "--make-photo", os.path.join(tmp, "photo.ppm")],
                       check=True)
        with open(os.path.join(tmp, "tiny.ppm"), "wb") as f:
            f.write(b"P6\n1 1\n255\n\x80\x80\x80")
        with open(os.path.join(tmp, "tiny.pgm"), "wb") as f:
            f.write(b"P5\n1 1\n255\n\x80")
        script = os.path.join(tmp, "opencv_side.py")
        with open(script, "w") as f:
            f.write(OPENCV_SIDE)
        save_script = os.path.join(tmp, "save_side.py")
        with open(save_script, "w") as f:
            f.write(SAVE_SIDE)
        save_env = child_env(args.python_path)
        print("JPEG encode, %dx%d photo-like, best of %d interleaved runs after a warm-up" % (WIDTH, HEIGHT,
                                                                                              args.repeats))
        for case in CASES:
            if args.only is None or args.only in case[0]:
                run_case(args, tmp, case, cjpeg, script, save_script, save_env)


if __name__ == "__main__":
    main()
