#!/usr/bin/env python3
"""Lossless WebP encode of 12 MP photo-like and screenshot-like images.

Sides, interleaved after a warm-up round, best of the repeats, one thread each:
  ours   Image.save(BytesIO(), "WEBP", lossless=True) from Python (main image at effort 80),
         timed inside its own process (the image is built before the clock starts)
  cwebp  `cwebp -lossless -q 80 -m 4` (no -mt) on the same PAM: the whole process minus the
         time of the same command on a 1x1 PAM (start-up)
Prints seconds, the ratios ours/cwebp of time and size, and the peak resident size of both
processes; for ours also the peak of the same process when it only loads the image, so that
the encoder's own share can be read off. Our file is checked to decode (dwebp) to the source.
Goal: peak memory at most 2 x cwebp's; the time and size goals come with the transforms.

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
image = _core.Image.frombytes("RGB", (w, h), data[end:])
del data
buf = io.BytesIO()
for _ in range(repeats):
    buf = io.BytesIO()
    t0 = time.perf_counter()
    image.save(buf, "WEBP", lossless=True)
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


def write_pam(path, rgb):
    h, w, _ = rgb.shape
    with open(path, "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" % (w, h))
        f.write(rgb.tobytes())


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
    ap.add_argument("--make-source", nargs=2, help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.make_source:
        # In a child of its own, so that the timed processes start from a small parent.
        import numpy as np
        kind, path = args.make_source
        rgb = photo_like(np) if kind == "photo" else screenshot_like(np)
        write_pam(path, rgb)
        write_pam(path + ".tiny.pam", rgb[:1, :1])
        return
    if not shutil.which("cwebp") or not shutil.which("dwebp"):
        sys.exit("cwebp and dwebp are needed (Debian package webp)")
    one_cpu = {sorted(os.sched_getaffinity(0))[0]}
    os.sched_setaffinity(0, one_cpu)  # children inherit: one thread each
    print("12 MP RGB, lossless; ours at effort 80, cwebp -lossless -q 80 -m 4; one thread; wall-clock")
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "ours.py")
        open(script, "w").write(OURS_SIDE)
        for kind in ("photo", "screenshot"):
            src = os.path.join(tmp, kind + ".pam")
            tiny = src + ".tiny.pam"
            subprocess.run([sys.executable, __file__, "--make-source", kind, src], check=True)
            ours_out, ref_out = os.path.join(tmp, "ours.webp"), os.path.join(tmp, "ref.webp")
            cwebp = ["cwebp", "-quiet", "-lossless", "-q", "80", "-m", "4"]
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
            px = np.frombuffer(pam_pixels(check), np.uint8).reshape(HEIGHT * WIDTH, -1)[:, :3]
            exact = np.array_equal(px, np.frombuffer(pam_pixels(src), np.uint8).reshape(HEIGHT * WIDTH, 3))
            ours_best, ref_best = min(ours_t), min(ref_t)
            ours_size, ref_size = os.path.getsize(ours_out), os.path.getsize(ref_out)
            print("%s (dwebp decodes ours %s)" % (kind, "exactly" if exact else "WRONGLY"))
            print("  ours   %8.3f s  %9d bytes  peak %5d MiB (process; %d MiB with the image loaded only)" % (
                ours_best, ours_size, ours_peak // 1024, base_peak // 1024))
            print("  cwebp  %8.3f s  %9d bytes  peak %5d MiB" % (ref_best, ref_size, ref_peak // 1024))
            print("  ratios ours/cwebp: time %.2f, size %.3f, peak %.2f (encoder share %.2f; goal: peak at most 2)" % (
                ours_best / ref_best, ours_size / ref_size, ours_peak / ref_peak, (ours_peak - base_peak) / ref_peak))


if __name__ == "__main__":
    main()
