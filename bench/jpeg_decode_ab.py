#!/usr/bin/env python3
"""JPEG decoding from Python (`Image.open(...).load()`, the file's bytes already in memory)
by two builds of the module against `djpeg -dct int`, on one CPU: 12-megapixel photo-like
files (cjpeg -quality 90) of every common layout, baseline and progressive.

Each build runs in a child process of its own that stays up for the whole run; the children
and djpeg are pinned to the same CPU and take turns: in every round each build decodes each
file once and djpeg decodes it once (its time is the process's wall time minus that of the
same process on a 1x1 file of the same layout: start-up). After a warm-up round, the best of
--rounds rounds is kept per side. Prints the times, each build's ratio to djpeg (below 1 is
faster) and the load average before and after each file. Each side is measured twice: wall
time, and processor time (the child's own for a build, the process's user and system time for
djpeg): on a loaded machine the wall times mostly measure the waits for the CPU, and the
processor times are the figures to compare.

    taskset -c 3 python3 bench/jpeg_decode_ab.py --a /work/before/python --b build/python [--rounds 7]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 4000, 3000

CASES = [
    ("4:2:0", ["-quality", "90"]),
    ("4:4:4", ["-quality", "90", "-sample", "1x1"]),
    ("4:2:2", ["-quality", "90", "-sample", "2x1"]),
    ("grey", ["-quality", "90", "-grayscale"]),
    ("4:2:0 restart 1", ["-quality", "90", "-restart", "1"]),
    ("4:2:0 progressive", ["-quality", "90", "-progressive"]),
    ("4:4:4 progressive", ["-quality", "90", "-sample", "1x1", "-progressive"]),
    ("grey progressive", ["-quality", "90", "-grayscale", "-progressive"]),
]


def serve():
    """The child: reads a path per line, decodes the file (read before the clock starts)
    and answers with the seconds the open and load took."""
    import io
    from vellum import _core
    for line in sys.stdin:
        with open(line.strip(), "rb") as f:
            data = f.read()
        t0, c0 = time.perf_counter(), time.process_time()
        im = _core.Image.open(io.BytesIO(data))
        im.load()
        t, c = time.perf_counter() - t0, time.process_time() - c0
        del im
        print("%.6f %.6f" % (t, c), flush=True)


def load():
    return "%.1f" % os.getloadavg()[0]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--a", help="PYTHONPATH of build A (before)")
    ap.add_argument("--b", help="PYTHONPATH of build B (after)")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--only", help="run the cases whose name contains this text")
    ap.add_argument("--serve", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.serve:
        serve()
        return 0
    if not args.a or not args.b:
        ap.error("--a and --b are needed")
    sys.path.insert(0, HERE)
    import numpy as np
    import jpeg_decode_bench

    cpu = sorted(os.sched_getaffinity(0))[0]
    os.sched_setaffinity(0, {cpu})
    children = []
    for path in (args.a, args.b):
        env = dict(os.environ, PYTHONPATH=path)
        children.append(subprocess.Popen([sys.executable, __file__, "--serve"], env=env, stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, text=True))

    def ours(child, path):
        child.stdin.write(path + "\n")
        child.stdin.flush()
        return [float(v) for v in child.stdout.readline().split()]

    def djpeg(path):
        t0 = time.perf_counter()
        p = subprocess.Popen(["djpeg", "-dct", "int", "-pnm", "-outfile", "/dev/null", path])
        _, status, usage = os.wait4(p.pid, 0)
        if status != 0:
            raise SystemExit("djpeg failed on " + path)
        return [time.perf_counter() - t0, usage.ru_utime + usage.ru_stime]

    model = subprocess.run(["sh", "-c", "grep -m1 'model name' /proc/cpuinfo | cut -d: -f2"], capture_output=True,
                           text=True).stdout.strip()
    print("%dx%d photo-like picture; one CPU (%d, %s); best of %d interleaved rounds" % (W, H, cpu, model,
                                                                                         args.rounds))
    print("%-18s %-5s %8s %8s %8s %7s %7s  %s" % ("file", "time", "A s", "B s", "djpeg s", "A/dj", "B/dj",
                                                    "load before/after"))
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, "in.ppm")
        with open(ppm, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (W, H) + jpeg_decode_bench.photo_like().tobytes())
        tiny_ppm = os.path.join(tmp, "t.ppm")
        with open(tiny_ppm, "wb") as f:
            f.write(b"P6\n1 1\n255\n\x80\x80\x80")
        for name, options in CASES:
            if args.only and args.only not in name:
                continue
            jpg, tiny = os.path.join(tmp, "in.jpg"), os.path.join(tmp, "tiny.jpg")
            subprocess.run(["cjpeg", *options, "-outfile", jpg, ppm], check=True)
            subprocess.run(["cjpeg", *options, "-outfile", tiny, tiny_ppm], check=True)
            before = load()
            best = [[1e9] * 4 for _ in range(2)]  # [wall, cpu][A, B, djpeg, djpeg start-up]
            for r in range(args.rounds + 1):
                times = [ours(children[0], jpg), ours(children[1], jpg), djpeg(jpg), djpeg(tiny)]
                if r > 0:
                    for kind in range(2):
                        best[kind] = [min(b, t[kind]) for b, t in zip(best[kind], times)]
            after = load()
            for kind, label in enumerate(("wall", "cpu")):
                a, b, dj = best[kind][0], best[kind][1], best[kind][2] - best[kind][3]
                print("%-18s %-5s %8.4f %8.4f %8.4f %7.2f %7.2f  %s/%s" % (name, label, a, b, dj, a / dj, b / dj,
                                                                          before, after), flush=True)
    for child in children:
        child.stdin.close()
        child.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
