"""Lossless WebP decode of a 12-megapixel photo-like image: this library against dwebp and
OpenCV's imdecode (one thread).

    python3 bench/webp_decode_bench.py [--rounds N] [--build build]

Makes a smooth, noisy 4000 x 3000 RGB picture, has cwebp -lossless encode it (once, cached in
the temporary directory), checks that our decoder returns exactly the picture, then runs
the three sides interleaved after a warm-up:
- ours: build/bench/bench_webp_decode_bench, which times the decode inside its process;
- dwebp: the whole process writing PAM to /dev/null, minus its start-up (the same command on
  a 1 x 1 file);
- OpenCV: cv2.imdecode on the bytes in this process, with cv2.setNumThreads(1).
Prints the median times, the ratios (goal: ours <= 1.5 x each peer) and the peak resident
memory of our process and of dwebp's.
"""

import argparse
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

W, H = 4000, 3000


def picture():
    rng = np.random.default_rng(11)
    y, x = np.mgrid[0:H, 0:W].astype(np.float64)
    sky = 0.5 + 0.5 * np.sin(y * 0.0021 + np.cos(x * 0.0013) * 1.7)
    hills = np.sin(x * 0.0047 + y * 0.0009) * np.cos(y * 0.0031 - x * 0.0007)
    chans = [40 + 150 * sky * (0.7 + 0.15 * c) + 45 * hills * (1 - 0.3 * c) + rng.normal(0, 2.5, (H, W)) for c in range(3)]
    return np.stack(chans, -1).clip(0, 255).astype(np.uint8)


def run_child(cmd):
    """Wall time (s), peak RSS (kB) and stdout of one child process. The child runs under
    /usr/bin/time: a process forked straight from this large one would inherit its memory
    high-water mark."""
    t0 = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, capture_output=True)
    elapsed = time.perf_counter() - t0
    if proc.returncode != 0:
        sys.exit(f"{cmd[0]} failed with status {proc.returncode}")
    rss = int(proc.stderr.decode().strip().splitlines()[-1])
    return elapsed, rss, proc.stdout.decode()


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
    img = picture()
    big = work / "photo_4000x3000_lossless.webp"
    if not big.exists():
        ppm = work / "photo.ppm"
        ppm.write_bytes(b"P6\n%d %d\n255\n" % (W, H) + img.tobytes())
        subprocess.run(["cwebp", "-quiet", "-lossless", str(ppm), "-o", str(big)], check=True)
    tiny = work / "tiny.webp"
    if not tiny.exists():
        ppm = work / "tiny.ppm"
        ppm.write_bytes(b"P6\n1 1\n255\n\x10\x20\x30")
        subprocess.run(["cwebp", "-quiet", "-lossless", str(ppm), "-o", str(tiny)], check=True)
    data = big.read_bytes()

    # Our pixels must be the picture's.
    sys.path.insert(0, str(pathlib.Path(args.build) / "python"))
    try:
        import vellum._core as core

        got = core.Image.open(str(big)).tobytes_unpacked()
        if got != img.tobytes():
            sys.exit("our decode differs from the source picture")
    except ImportError:
        print("(vellum._core not importable: pixel check skipped)")
    theirs = cv2.imdecode(np.frombuffer(data, np.uint8), cv2.IMREAD_UNCHANGED)
    if theirs is None or not np.array_equal(theirs[:, :, ::-1], img):
        print("(OpenCV's decode differs from the picture)")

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
    print(f"file: {W}x{H} lossless, {len(data) / 1e6:.1f} MB, {args.rounds} rounds (medians)")
    print(f"ours   {o * 1000:8.1f} ms   peak RSS {ours_rss / 1024:7.1f} MiB")
    print(f"dwebp  {d * 1000:8.1f} ms   peak RSS {dwebp_rss / 1024:7.1f} MiB  (process minus {statistics.median(startup) * 1000:.1f} ms start-up)")
    print(f"opencv {c * 1000:8.1f} ms   (imdecode, one thread)")
    print(f"ratio ours/dwebp  {o / d:5.2f}   (goal <= 1.5)")
    print(f"ratio ours/opencv {o / c:5.2f}   (goal <= 1.5)")


if __name__ == "__main__":
    main()
