"""Lossy WebP decode of 12-megapixel files made by cwebp -q 80: this library against dwebp and
OpenCV's imdecode, on one pinned core.

    python3 bench/webp_lossy_decode_bench.py [--rounds N] [--build build] [--before OLD/build] [--cpu C]
                                             [--pictures noise photo]

Two 4000 x 3000 pictures, each encoded once by cwebp -q 80 (cached in the temporary directory):
- noise: the bench's gradient_noise picture (bench/peer_timing.py, seed 1), about 4.4 MB;
- photo: the picture of webp_decode_bench.py with grain and fine detail added, about 3.3 MB.
For each, the script checks that our decoder returns exactly dwebp's pixels (-nodither), then
runs the sides interleaved after a warm-up round, every process pinned to one core (--cpu, by
default the first core this process may use):
- ours: build/bench/bench_webp_decode_bench, which times the decode inside its process (wall
  clock and the thread's processor time);
- dwebp: the whole process writing PAM to /dev/null, minus the same command on a 1 x 1 file
  (wall clock, and user + system time of the child);
- OpenCV: cv2.imdecode on the bytes in this process, with cv2.setNumThreads(1);
- before (with --before, a build tree or its bench executable): an older build's decode, timed
  like ours in the same rounds (wall clock only if its executable prints no processor time).
Prints the load average, the best and median times, the ratios of the best times (goal: ours
<= 1.0 x dwebp; the processor-time ratio is the steadier one on a loaded machine) and the peak
resident memory of our process and of dwebp's.
"""

import argparse
import os
import pathlib
import resource
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from peer_timing import gradient_noise  # noqa: E402
from webp_decode_bench import H, W, picture  # noqa: E402


def textured():
    """The benchmark picture with camera-like grain and fine detail, so the lossy file carries
    coefficients in most blocks (about 3.3 MB at q80) instead of mostly skipped macroblocks."""
    rng = np.random.default_rng(12)
    y, x = np.mgrid[0:H, 0:W]
    detail = 18 * np.sin(x * 0.9 + np.sin(y * 0.21) * 3) * np.cos(y * 0.7 - x * 0.05)
    grain = rng.normal(0, 9, (H, W))
    return (picture().astype(np.float64) + (detail + grain)[..., None]).clip(0, 255).astype(np.uint8)


PICTURES = {
    "noise": lambda: gradient_noise(np, np.random.default_rng(1), W, H),
    "photo": textured,
}


def children_cpu():
    """Processor time (user + system, s) of the children this process has reaped."""
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def run_child(cmd):
    """Wall time (s), processor time (user + system, s), peak RSS (kB) and stdout of one child
    process. The child runs under /usr/bin/time, which reports its peak RSS (a process forked
    straight from this large one would inherit its memory high-water mark); the processor time
    is that of both, of which /usr/bin/time's own is a few hundred microseconds, the same in
    every run and taken away with the 1 x 1 file's time."""
    c0 = children_cpu()
    t0 = time.perf_counter()
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M"] + cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = proc.communicate()
    elapsed = time.perf_counter() - t0
    if proc.returncode != 0:
        sys.exit(f"{cmd[0]} failed with status {proc.returncode}")
    rss = int(err.decode().strip().splitlines()[-1])
    return elapsed, children_cpu() - c0, rss, out.decode()


def lossy_file(work, name, pixels):
    path = work / f"{name}_{W}x{H}_q80.webp"
    if not path.exists():
        ppm = work / f"{name}.ppm"
        ppm.write_bytes(b"P6\n%d %d\n255\n" % (W, H) + pixels().tobytes())
        subprocess.run(["cwebp", "-quiet", "-q", "80", str(ppm), "-o", str(path)], check=True)
        ppm.unlink()
    return path


def check_pixels(build, path):
    """Our pixels must be dwebp's."""
    sys.path.insert(0, str(pathlib.Path(build) / "python"))
    try:
        import vellum._core as core
    except ImportError:
        print("(vellum._core not importable: pixel check skipped)")
        return
    got = core.Image.open(str(path)).tobytes_unpacked()
    pam = subprocess.run(["dwebp", "-quiet", "-nodither", str(path), "-pam", "-o", "-"], check=True,
                         capture_output=True).stdout
    want = np.frombuffer(pam[pam.index(b"ENDHDR\n") + 7:], np.uint8).reshape(H, W, 4)[..., :3].tobytes()
    if got != want:
        sys.exit(f"our decode of {path.name} differs from dwebp's")


def decode_times(exe, path):
    """Wall and processor time (s) of one in-process decode, and the process's peak RSS (kB);
    the processor time is None when the executable does not print it."""
    _, _, rss, out = run_child([str(exe), str(path), "1"])
    fields = out.split()
    return float(fields[1]) / 1000, float(fields[3]) / 1000 if fields[2] == "cpu_ms" else None, rss


def bench_file(ours_exe, before_exe, path, tiny, rounds, cv2):
    data = path.read_bytes()
    wall = {"ours": [], "before": [], "dwebp": [], "start": [], "opencv": []}
    cpu = {"ours": [], "before": [], "dwebp": [], "start": []}
    ours_rss = dwebp_rss = 0
    for r in range(rounds + 1):  # round 0 warms up
        t_ours, c_ours, rss = decode_times(ours_exe, path)
        if before_exe:
            t_before, c_before, _ = decode_times(before_exe, path)
        t_dw, c_dw, rss_dw, _ = run_child(["dwebp", "-quiet", str(path), "-pam", "-o", "/dev/null"])
        t_st, c_st, _, _ = run_child(["dwebp", "-quiet", str(tiny), "-pam", "-o", "/dev/null"])
        t0 = time.perf_counter()
        cv2.imdecode(np.frombuffer(data, np.uint8), cv2.IMREAD_UNCHANGED)
        t_cv = time.perf_counter() - t0
        if r == 0:
            continue
        wall["ours"].append(t_ours)
        cpu["ours"].append(c_ours)
        if before_exe:
            wall["before"].append(t_before)
            if c_before is not None:
                cpu["before"].append(c_before)
        wall["dwebp"].append(t_dw)
        cpu["dwebp"].append(c_dw)
        wall["start"].append(t_st)
        cpu["start"].append(c_st)
        wall["opencv"].append(t_cv)
        ours_rss = max(ours_rss, rss)
        dwebp_rss = max(dwebp_rss, rss_dw)

    def ms(v):
        return f"best {min(v) * 1000:7.1f} ms  median {statistics.median(v) * 1000:7.1f} ms"

    # dwebp's work: each run less the start-up of the 1 x 1 file (its best and median).
    dw_wall = [t - min(wall["start"]) for t in wall["dwebp"]]
    dw_cpu = [t - min(cpu["start"]) for t in cpu["dwebp"]]
    print(f"{path.name}: {len(data) / 1e6:.2f} MB, {rounds} rounds")
    print(f"  ours   wall {ms(wall['ours'])}   cpu {ms(cpu['ours'])}   peak RSS {ours_rss / 1024:6.1f} MiB")
    if before_exe:
        line = f"  before wall {ms(wall['before'])}"
        if cpu["before"]:
            line += f"   cpu {ms(cpu['before'])}   ratio before/dwebp cpu {min(cpu['before']) / min(dw_cpu):5.2f}"
        print(line + f"   ratio before/dwebp wall {min(wall['before']) / min(dw_wall):5.2f}")
    print(f"  dwebp  wall {ms(dw_wall)}   cpu {ms(dw_cpu)}   peak RSS {dwebp_rss / 1024:6.1f} MiB"
          f"  (less the 1x1 file's {min(wall['start']) * 1000:.1f} ms wall, {min(cpu['start']) * 1000:.1f} ms cpu)")
    print(f"  opencv wall {ms(wall['opencv'])}   (imdecode, one thread)")
    print(f"  ratio ours/dwebp   wall {min(wall['ours']) / min(dw_wall):5.2f}   cpu {min(cpu['ours']) / min(dw_cpu):5.2f}"
          "   (goal <= 1.0)")
    print(f"  ratio ours/opencv  wall {min(wall['ours']) / min(wall['opencv']):5.2f}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--build", default="build")
    ap.add_argument("--before", help="an older build tree (or its bench_webp_decode_bench) timed in the same rounds")
    ap.add_argument("--cpu", type=int, help="the core to pin every side to (default: the first this process may use)")
    ap.add_argument("--pictures", nargs="+", choices=sorted(PICTURES), default=sorted(PICTURES))
    args = ap.parse_args()
    cpu = args.cpu if args.cpu is not None else sorted(os.sched_getaffinity(0))[0]
    os.sched_setaffinity(0, {cpu})  # inherited by the children
    ours_exe = pathlib.Path(args.build) / "bench" / "bench_webp_decode_bench"
    if not ours_exe.exists():
        sys.exit(f"{ours_exe} is missing: build the tree first")
    before_exe = None
    if args.before:
        before_exe = pathlib.Path(args.before)
        if before_exe.is_dir():
            before_exe = before_exe / "bench" / "bench_webp_decode_bench"
        if not before_exe.exists():
            sys.exit(f"{before_exe} is missing")
    import cv2

    cv2.setNumThreads(1)
    work = pathlib.Path(tempfile.gettempdir()) / "vellum_webp_bench"
    work.mkdir(exist_ok=True)
    tiny = work / "tiny_lossy.webp"
    if not tiny.exists():
        ppm = work / "tiny.ppm"
        ppm.write_bytes(b"P6\n1 1\n255\n\x10\x20\x30")
        subprocess.run(["cwebp", "-quiet", str(ppm), "-o", str(tiny)], check=True)
    print(f"pinned to core {cpu}; load average " + " ".join(f"{x:.1f}" for x in os.getloadavg()))
    for name in args.pictures:
        path = lossy_file(work, name, PICTURES[name])
        check_pixels(args.build, path)
        bench_file(ours_exe, before_exe, path, tiny, args.rounds, cv2)
    print("load average " + " ".join(f"{x:.1f}" for x in os.getloadavg()))


if __name__ == "__main__":
    main()
