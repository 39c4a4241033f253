#!/usr/bin/env python3
"""Lossy WebP encode of two 12 MP pictures at quality 75, methods 0, 2, 4 and 6: the smooth
photo-like picture of the encoder benchmarks ("photo") and the noisy gradient of the round's
speed rows ("noise", peer_timing.gradient_noise with seed 1).

Sides, interleaved after a warm-up round, best of the repeats, one thread each:
  ours   Image.save(BytesIO(), "WEBP", quality=75, method=m) from Python, timed inside its
         own process (the image is built before the clock starts)
  cwebp  `cwebp -q 75 -m m` (no -mt) on the same PAM: the whole process minus the time of the
         same command on a 1x1 PAM (start-up)
Prints seconds, the ratio ours/cwebp (below 1: faster), the file sizes and the PSNR of the
luma (BT.601 weights) of each file decoded by dwebp against the source.

--sweep saves ours at method 4 over a range of qualities and interpolates our size at
cwebp's PSNR-Y (goal: within 10% of cwebp's size). --fallback saves a large detailed picture
(mostly 4x4 luma) whose first partition passes the format's limit, and checks that dwebp
decodes the result.

    PYTHONPATH=build/python taskset -c K python3 bench/webp_encode_bench.py [--repeats 5]
        [--methods 0,2,4,6] [--pictures photo,noise] [--sweep] [--fallback]

The machine's load average is printed before and after the timings. Beside each best wall time
the best processor time (user and system) of the same side is printed: on a loaded machine a
pinned process waits for its core, and the processor time shows the work itself.
"""
import argparse
import math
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
for _ in range(repeats):
    buf = io.BytesIO()
    t0, c0 = time.perf_counter(), time.process_time()
    image.save(buf, "WEBP", quality=int(sys.argv[4]), method=int(sys.argv[5]))
    print("%.6f %.6f" % (time.perf_counter() - t0, time.process_time() - c0))
open(out, "wb").write(buf.getvalue())
print("peak_kib %d" % resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""


def photo_like(np):
    return peer_timing.smooth_photo(np, WIDTH, HEIGHT)


PICTURES = {
    "photo": ("12 MP photo-like RGB", photo_like),
    "noise": ("12 MP noisy gradient RGB",
              lambda np: peer_timing.gradient_noise(np, np.random.default_rng(1), WIDTH, HEIGHT)),
}


def run_timed(cmd):
    """Wall time of a child process, its processor time (user and system) and its peak
    resident size in KiB."""
    t0 = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        sys.exit("%s failed" % cmd[0])
    return time.perf_counter() - t0, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def luma(np, rgb):
    p = rgb.astype(np.float64)
    return 0.299 * p[..., 0] + 0.587 * p[..., 1] + 0.114 * p[..., 2]


def psnr_y(np, tmp, source, webp):
    out = os.path.join(tmp, "check.pam")
    subprocess.run(["dwebp", "-quiet", "-nodither", webp, "-pam", "-o", out], check=True)
    px = read_pam(np, out)
    mse = float(np.mean((luma(np, source) - luma(np, px)) ** 2))
    return 10 * math.log10(255.0 ** 2 / mse)


def read_pam(np, path):
    data = open(path, "rb").read()
    end = data.index(b"ENDHDR\n") + 7
    return np.frombuffer(data[end:], np.uint8).reshape(HEIGHT, WIDTH, -1)[..., :3]


def compare(tmp, src, tiny, script, method, repeats):
    """Times both sides; the files stay for `report`, which reads pixels only after every
    timing (a child's peak resident size counts what the parent held when it forked)."""
    stem = os.path.splitext(os.path.basename(src))[0]
    ours_out = os.path.join(tmp, "ours_%s_%d.webp" % (stem, method))
    ref_out = os.path.join(tmp, "ref_%s_%d.webp" % (stem, method))
    cwebp = ["cwebp", "-quiet", "-q", "75", "-m", str(method)]
    ours_t, ref_t, ours_cpu, ref_cpu = [], [], [], []
    ours_peak = ref_peak = 0
    for rnd in range(repeats + 1):
        res = subprocess.run([sys.executable, script, src, "1", ours_out, "75", str(method)], check=True,
                             capture_output=True, text=True)
        start, start_cpu, _ = run_timed(cwebp + [tiny, "-o", os.devnull])
        whole, whole_cpu, peak = run_timed(cwebp + [src, "-o", ref_out])
        if rnd:
            lines = res.stdout.split("\n")
            wall, cpu = lines[0].split()
            ours_t.append(float(wall))
            ours_cpu.append(float(cpu))
            ours_peak = max(ours_peak, int(lines[1].split()[1]))
            ref_t.append(whole - start)
            ref_cpu.append(whole_cpu - start_cpu)
            ref_peak = max(ref_peak, peak)
    return (method, min(ours_t), min(ref_t), ours_peak, ref_peak, ours_out, ref_out, min(ours_cpu),
            min(ref_cpu))


def report(np, tmp, source, result, title):
    method, ours_best, ref_best, ours_peak, ref_peak, ours_out, ref_out, ours_cpu, ref_cpu = result
    ref_psnr = psnr_y(np, tmp, source, ref_out)
    print("%s, quality 75, method %d, one thread" % (title, method))
    print("  ours   %7.3f s (cpu %6.3f s)  %9d bytes  PSNR-Y %.2f dB  peak %5d MiB (process, image included)" % (
        ours_best, ours_cpu, os.path.getsize(ours_out), psnr_y(np, tmp, source, ours_out), ours_peak // 1024))
    print("  cwebp  %7.3f s (cpu %6.3f s)  %9d bytes  PSNR-Y %.2f dB  peak %5d MiB" % (
        ref_best, ref_cpu, os.path.getsize(ref_out), ref_psnr, ref_peak // 1024))
    print("  time ratio ours/cwebp %.2f, processor time ratio %.2f (goal at method 4: at most 1.3)" % (
        ours_best / ref_best, ours_cpu / ref_cpu))
    return os.path.getsize(ref_out), ref_psnr


def sweep(np, tmp, src, script, ref_size, ref_psnr):
    """Our size at cwebp's PSNR-Y, interpolated linearly between the two nearest qualities."""
    out = os.path.join(tmp, "sweep.webp")
    source = read_pam(np, src)
    points = []
    for q in (60, 65, 70, 75, 80, 85, 90, 95):
        subprocess.run([sys.executable, script, src, "1", out, str(q), "4"], check=True, capture_output=True)
        points.append((psnr_y(np, tmp, source, out), os.path.getsize(out), q))
        print("  sweep q%-3d %9d bytes  PSNR-Y %.2f dB" % (q, points[-1][1], points[-1][0]))
    points.sort()
    for (p0, s0, _), (p1, s1, _) in zip(points, points[1:]):
        if p0 <= ref_psnr <= p1:
            size = s0 + (s1 - s0) * (ref_psnr - p0) / (p1 - p0) if p1 > p0 else s0
            print("  at cwebp's PSNR-Y %.2f dB: ours %.0f bytes, cwebp %d bytes, ratio %.3f (goal: at most 1.10)" % (
                ref_psnr, size, ref_size, size / ref_size))
            return
    print("  cwebp's PSNR-Y %.2f dB lies outside the sweep" % ref_psnr)


def fallback(np, tmp, script):
    """A 20 MP picture of fine detail: mostly 4x4 luma, whose modes would overflow the first
    partition (a 1 MP crop of it shows the first partition per macroblock with 4x4 luma)."""
    w, h = 5400, 3800
    rng = np.random.default_rng(2)
    rgb = rng.integers(0, 256, (h, w, 3), dtype=np.uint8)
    for name, pixels in (("crop", rgb[:768, :1360]), ("whole", rgb)):
        path = os.path.join(tmp, "detail.pam")
        peer_timing.write_pam(path, np.ascontiguousarray(pixels))
        out = os.path.join(tmp, "detail.webp")
        res = subprocess.run([sys.executable, script, path, "1", out, "90", "4"], capture_output=True, text=True)
        ph, pw = pixels.shape[:2]
        if res.returncode != 0:
            print("  %d x %d detailed picture: save failed: %s" % (pw, ph, res.stderr.strip().splitlines()[-1]))
            continue
        data = open(out, "rb").read()
        first = data[20] >> 5 | data[21] << 3 | data[22] << 11
        mbs = ((pw + 15) // 16) * ((ph + 15) // 16)
        ok = subprocess.run(["dwebp", "-quiet", out, "-o", os.devnull]).returncode == 0
        print("  %d x %d detailed picture, quality 90: %d bytes, first partition %d bytes (%.2f per macroblock; "
              "limit 524287), %.1f s, dwebp %s" % (pw, ph, len(data), first, first / mbs, float(res.stdout.split()[0]),
                                                   "decodes it" if ok else "FAILS"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--methods", default="0,2,4,6")
    ap.add_argument("--pictures", default="photo,noise", help="photo, noise or both (comma-separated)")
    ap.add_argument("--sweep", action="store_true")
    ap.add_argument("--fallback", action="store_true")
    ap.add_argument("--make-source", help=argparse.SUPPRESS)
    args = ap.parse_args()
    import numpy as np
    pictures = args.pictures.split(",")
    if args.make_source:
        # In a child of its own, so that the timed processes start from a small parent (a
        # child's peak resident size counts what it held before exec).
        rgb = PICTURES[pictures[0]][1](np)
        peer_timing.write_pam(args.make_source, rgb)
        peer_timing.write_pam(args.make_source + ".tiny.pam", rgb[:1, :1])
        return
    if any(p not in PICTURES for p in pictures):
        sys.exit("unknown picture in %s" % args.pictures)
    if not shutil.which("cwebp") or not shutil.which("dwebp"):
        sys.exit("cwebp and dwebp are needed (Debian package webp)")
    one_cpu = {sorted(os.sched_getaffinity(0))[0]}
    os.sched_setaffinity(0, one_cpu)  # children inherit: one thread each
    with tempfile.TemporaryDirectory() as tmp:
        sources = {}
        for picture in pictures:
            src = os.path.join(tmp, "%s.pam" % picture)
            subprocess.run([sys.executable, __file__, "--make-source", src, "--pictures", picture], check=True)
            sources[picture] = src
        script = os.path.join(tmp, "ours.py")
        open(script, "w").write(OURS_SIDE)
        print("before timing: %s" % peer_timing.load_note(), flush=True)
        results = [(picture, compare(tmp, src, src + ".tiny.pam", script, int(m), args.repeats))
                   for m in args.methods.split(",") for picture, src in sources.items()]
        print("after timing: %s" % peer_timing.load_note(), flush=True)
        for picture, result in results:
            src = sources[picture]
            source = read_pam(np, src)
            ref_size, ref_psnr = report(np, tmp, source, result, PICTURES[picture][0])
            if result[0] == 4 and args.sweep:
                sweep(np, tmp, src, script, ref_size, ref_psnr)
        if args.fallback:
            fallback(np, tmp, script)


if __name__ == "__main__":
    main()
