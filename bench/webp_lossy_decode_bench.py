"""Lossy WebP decode of a 12-megapixel photo-like image (cwebp -q 80): this library against
dwebp and OpenCV's imdecode (one thread).

    python3 bench/webp_lossy_decode_bench.py [--rounds N] [--build build]

Uses the picture of webp_decode_bench.py with grain and fine detail added, has cwebp -q 80 encode it (once, cached in the
temporary directory), checks that our decoder returns exactly dwebp's pixels (-nodither),
then runs the three sides interleaved after a warm-up:
- ours: build/bench/bench_webp_decode_bench, which times the decode inside its process;
- dwebp: the whole process writing PAM to /dev/null, minus its start-up (the same command on
  a 1 x 1 file);
- OpenCV: cv2.imdecode on the bytes in this process, with cv2.setNumThreads(1).
Prints the load average, the median times, the ratios (goal: ours <= 1.1 x dwebp, <= 1.5 x
OpenCV) and the peak resident memory of our process and of dwebp's.
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from webp_decode_bench import H, W, picture, run_child  # noqa: E402


def textured():
    """The benchmark picture with camera-like grain and fine detail, so the lossy file carries
    coefficients in most blocks (about 1.5 MB at q80) instead of mostly skipped macroblocks."""
    rng = np.random.default_rng(12)
    y, x = np.mgrid[0:H, 0:W]
    detail = 18 * np.sin(x * 0.9 + np.sin(y * 0.21) * 3) * np.cos(y * 0.7 - x * 0.05)
    grain = rng.normal(0, 9, (H, W))
    return (picture().astype(np.float64) + (detail + grain)[..., None]).clip(0, 255).astype(np.uint8)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--build", default="build")
    args = ap.parse_args()
    ours_exe = pathlib.Path(args.build) / "bench" / "bench_webp_decode_bench"
    if not ours_exe.exists():
        sys.exit(f"{ours_exe} is missing: build the tree first")
    import cv2

    cv2.setNumThreads(1)
    work = pathlib.Path(tempfile.gettempdir()) / "vellum_webp_bench"
    work.mkdir(exist_ok=True)
    big = work / "photo_textured_4000x3000_q80.webp"
    if not big.exists():
        ppm = work / "photo_textured.ppm"
        ppm.write_bytes(b"P6\n%d %d\n255\n" % (W, H) + textured().tobytes())
        subprocess.run(["cwebp", "-quiet", "-q", "80", str(ppm), "-o", str(big)], check=True)
    tiny = work / "tiny_lossy.webp"
    if not tiny.exists():
        ppm = work / "tiny.ppm"
        ppm.write_bytes(b"P6\n1 1\n255\n\x10\x20\x30")
        subprocess.run(["cwebp", "-quiet", str(ppm), "-o", str(tiny)], check=True)
    data = big.read_bytes()

    # Our pixels must be dwebp's.
    sys.path.insert(0, str(pathlib.Path(args.build) / "python"))
    try:
        import vellum._core as core

        got = core.Image.open(str(big)).tobytes_unpacked()
        ref = work / "photo_q80.pam"
        subprocess.run(["dwebp", "-quiet", "-nodither", str(big), "-pam", "-o", str(ref)], check=True)
        pam = ref.read_bytes()
        want = np.frombuffer(pam[pam.index(b"ENDHDR\n") + 7:], np.uint8).reshape(H, W, 4)[..., :3].tobytes()
        if got != want:
            sys.exit("our decode differs from dwebp's")
    except ImportError:
        print("(vellum._core not importable: pixel check skipped)")

    ours, dwebp, opencv, startup = [], [], [], []
    ours_rss = dwebp_rss = 0
    for r in range(args.rounds + 1):  # round 0 warms up
        t, rss, out = run_child([str(ours_exe), str(big), "1"])
        ms = float(out.split()[1])
        t_dw, rss_dw, _ = run_child(["dwebp", "-quiet", str(big), "-pam", "-o", "/dev/null"])
        t_st, _, _ = run_child(["dwebp", "-quiet", str(tiny), "-pam", "-o", "/dev/null"])
        t0 = time.perf_counter()
        cv2.imdecode(np.frombuffer(data, np.uint8), cv2.IMREAD_UNCHANGED)
        t_cv = time.perf_counter() - t0
        if r == 0:
            continue
        ours.append(ms / 1000)
        dwebp.append(t_dw)
        startup.append(t_st)
        opencv.append(t_cv)
        ours_rss = max(ours_rss, rss)
        dwebp_rss = max(dwebp_rss, rss_dw)

    o = statistics.median(ours)
    d = statistics.median(dwebp) - statistics.median(startup)
    c = statistics.median(opencv)
    print(f"file: {W}x{H} lossy q80, {len(data) / 1e6:.2f} MB, {args.rounds} rounds (medians)")
    print("load average: " + " ".join(f"{x:.1f}" for x in os.getloadavg()))
    print(f"ours   {o * 1000:8.1f} ms   peak RSS {ours_rss / 1024:7.1f} MiB")
    print(f"dwebp  {d * 1000:8.1f} ms   peak RSS {dwebp_rss / 1024:7.1f} MiB  (process minus {statistics.median(startup) * 1000:.1f} ms start-up)")
    print(f"opencv {c * 1000:8.1f} ms   (imdecode, one thread)")
    print(f"ratio ours/dwebp  {o / d:5.2f}   (goal <= 1.1)")
    print(f"ratio ours/opencv {o / c:5.2f}   (goal <= 1.5)")


if __name__ == "__main__":
    main()
