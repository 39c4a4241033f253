#!/usr/bin/env python3
"""Lossless WebP encode of 12 MP photo-like and screenshot-like images, and the lossy encode of
a 12 MP photo with a soft-edged alpha plane.

Sides, interleaved after a warm-up round, best of the repeats, one thread each:
  ours   Image.save(BytesIO(), "WEBP", lossless=True) from Python (main image at effort 80), or
         for the RGBA picture Image.save(BytesIO(), "WEBP", quality=75, method=4), timed inside
         its own process (the image is built before the clock starts)
  cwebp  `cwebp -lossless -q 80 -m 4`, or `cwebp -q 75 -m 4` for the RGBA picture (no -mt), on
         the same PAM: the whole process minus the time of the same command on a 1x1 PAM
         (start-up)
Prints seconds, the ratios ours/cwebp of time and size, and the peak resident size of both
processes; for ours also the peak of the same process when it only loads the image, so that
the encoder's own share can be read off. Our lossless files are checked to decode (dwebp) to
the source, and the lossy file to carry the source's alpha exactly.
Goals: lossless time at most 2 x cwebp's, size at most 1.10 x, peak memory at most 2 x; lossy
RGBA time at most 2 x.

    PYTHONPATH=build/python python3 bench/webp_lossless_encode_bench.py [--repeats 2]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peer_timing  # noqa: E402

WIDTH, HEIGHT = 4000, 3000

OURS_SIDE = r"""
import io, resource, sys, time
from vellum import _core

path, repeats, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
data = open(path, "rb").read()
end = data.index(b"ENDHDR\n") + 7
header = dict(l.split(" ", 1) for l in data[:end].decode().splitlines() if " " in l)
w, h = int(header["WIDTH"]), int(header["HEIGHT"])
rgba = header["DEPTH"] == "4"
image = _core.Image.frombytes("RGBA" if rgba else "RGB", (w, h), data[end:])
del data
options = dict(quality=75, method=4) if rgba else dict(lossless=True)
buf = io.BytesIO()
for _ in range(repeats):
    buf = io.BytesIO()
    t0 = time.perf_counter()
    image.save(buf, "WEBP", **options)
    print("%.6f" % (time.perf_counter() - t0))
if repeats:
    open(out, "wb").write(buf.getvalue())
print("peak_kib %d" % resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""


def photo_like(np):
    return peer_timing.smooth_photo(np, WIDTH, HEIGHT)


def screenshot_like(np):
    """Flat panels, title bars, text-like glyph rows and a few gradients and icons."""
    rng = np.random.default_rng(2)
    img = np.full((HEIGHT, WIDTH, 3), 246, np.uint8)
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    for top in range(0, HEIGHT, 600):
        img[top:top + 36] = (52, 101, 164)
        img[top + 36:top + 600, :280] = (230, 233, 238)
    glyphs = rng.integers(0, 2, (9, 7, 64)).astype(bool)
    rows = ((y % 24) < 9) & ((x % 700) > 300)
    which = (x // 8 * 7 + y // 24 * 3) % 64
    ink = rows & glyphs[y % 24 % 9, x % 8 % 7, which]
    img[ink] = (30, 30, 30)
    grad = (y // 600 % 2 == 1) & (x > 3200)
    img[grad] = np.stack([(x[grad] - 3200) // 4, y[grad] % 256, np.full(grad.sum(), 200)], -1).astype(np.uint8)
    for k in range(40):
        cy, cx = rng.integers(60, HEIGHT - 60), rng.integers(20, 260)
        img[cy:cy + 32, cx:cx + 32] = rng.integers(0, 256, 3)
    return img


def photo_with_alpha(np):
    """The photo with a soft-edged alpha: opaque middle, fading rims, fully clear corners."""
    rgb = photo_like(np)
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float32)
    d = np.hypot((x - WIDTH / 2) / (WIDTH / 2), (y - HEIGHT / 2) / (HEIGHT / 2))
    alpha = np.clip((1.1 - d) * 600, 0, 255).astype(np.uint8)
    return np.concatenate([rgb, alpha[..., None]], axis=-1)


def run_timed(cmd):
    """Wall time of a child process and its peak resident size in KiB."""
    t0 = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        sys.exit("%s failed" % cmd[0])
    return time.perf_counter() - t0, usage.ru_maxrss


def pam_pixels(path):
    data = open(path, "rb").read()
    return data[data.index(b"ENDHDR\n") + 7:]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=2)
    ap.add_argument("--only", choices=("photo", "screenshot", "photo-rgba"), help="run one picture only")
    ap.add_argument("--make-source", nargs=2, help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.make_source:
        # In a child of its own, so that the timed processes start from a small parent.
        import numpy as np
        kind, path = args.make_source
        makers = {"photo": photo_like, "screenshot": screenshot_like, "photo-rgba": photo_with_alpha}
        px = makers[kind](np)
        peer_timing.write_pam(path, px)
        peer_timing.write_pam(path + ".tiny.pam", px[:1, :1])
        return
    if not shutil.which("cwebp") or not shutil.which("dwebp"):
        sys.exit("cwebp and dwebp are needed (Debian package webp)")
    one_cpu = {sorted(os.sched_getaffinity(0))[0]}
    os.sched_setaffinity(0, one_cpu)  # children inherit: one thread each
    print("12 MP; RGB lossless: ours at effort 80, cwebp -lossless -q 80 -m 4; RGBA lossy: both quality 75,"
          " method 4; one thread; wall-clock")
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "ours.py")
        open(script, "w").write(OURS_SIDE)
        for kind in ("photo", "screenshot", "photo-rgba"):
            if args.only and kind != args.only:
                continue
            lossy = kind == "photo-rgba"
            src = os.path.join(tmp, kind + ".pam")
            tiny = src + ".tiny.pam"
            subprocess.run([sys.executable, __file__, "--make-source", kind, src], check=True)
            ours_out, ref_out = os.path.join(tmp, "ours.webp"), os.path.join(tmp, "ref.webp")
            cwebp = ["cwebp", "-quiet", "-q", "75", "-m", "4"] if lossy else \
                ["cwebp", "-quiet", "-lossless", "-q", "80", "-m", "4"]
            ours_t, ref_t = [], []
            ours_peak = ref_peak = 0
            for rnd in range(args.repeats + 1):
                res = subprocess.run([sys.executable, script, src, "1", ours_out], check=True, capture_output=True, text=True)
                start, _ = run_timed(cwebp + [tiny, "-o", os.devnull])
                whole, peak = run_timed(cwebp + [src, "-o", ref_out])
                if rnd:
                    lines = res.stdout.split("\n")
                    ours_t.append(float(lines[0]))
                    ours_peak = max(ours_peak, int(lines[1].split()[1]))
                    ref_t.append(whole - start)
                    ref_peak = max(ref_peak, peak)
            base = subprocess.run([sys.executable, script, src, "0", os.devnull], check=True, capture_output=True, text=True)
            base_peak = int(base.stdout.split()[1])
            check = os.path.join(tmp, "check.pam")
            subprocess.run(["dwebp", "-quiet", ours_out, "-pam", "-o", check], check=True)
            import numpy as np
            got = np.frombuffer(pam_pixels(check), np.uint8).reshape(HEIGHT * WIDTH, -1)
            want = np.frombuffer(pam_pixels(src), np.uint8).reshape(HEIGHT * WIDTH, -1)
            if lossy:
                exact = got.shape[1] == 4 and np.array_equal(got[:, 3], want[:, 3])
            else:
                exact = np.array_equal(got[:, :3], want[:, :3])
            ours_best, ref_best = min(ours_t), min(ref_t)
            ours_size, ref_size = os.path.getsize(ours_out), os.path.getsize(ref_out)
            what = "alpha" if lossy else "pixels"
            print("%s (dwebp decodes our %s %s)" % (kind, what, "exactly" if exact else "WRONGLY"))
            print("  ours   %8.3f s  %9d bytes  peak %5d MiB (process; %d MiB with the image loaded only)" % (
                ours_best, ours_size, ours_peak // 1024, base_peak // 1024))
            print("  cwebp  %8.3f s  %9d bytes  peak %5d MiB" % (ref_best, ref_size, ref_peak // 1024))
            goals = "time at most 2" if lossy else "time at most 2, size at most 1.10, peak at most 2"
            print("  ratios ours/cwebp: time %.2f, size %.3f, peak %.2f (encoder share %.2f; goals: %s)" % (
                ours_best / ref_best, ours_size / ref_size, ours_peak / ref_peak, (ours_peak - base_peak) / ref_peak,
                goals))


if __name__ == "__main__":
    main()
