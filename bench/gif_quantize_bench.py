#!/usr/bin/env python3
"""GIF saving and quantize(256) of images with many colours, as whole processes on the same
pixels, on one core (`taskset -c N`) and on all cores:

  a 12 MP (4000x3000) photo-like RGB image with fine noise (hundreds of thousands of colours:
  the median cut with nearest-colour mapping)
  a 1000x1000 RGBA image with clear and soft-edged areas (octree quantiser)

  ours:        python3 gif_quantize_bench.py --child save IN.ppm OUT.gif   (Image.frombytes + save)
               python3 gif_quantize_bench.py --child quantize IN.ppm       (Image.frombytes + quantize(256))
  ImageMagick: convert IN.ppm OUT.gif
               convert IN.ppm -colors 256 OUT.ppm
  vips:        vips copy IN.ppm OUT.gif (when installed; GIF save only)

The peers use other quantisers (their files differ); the times compare the same work, not the
same bytes. Each process time has the tool's start-up subtracted (ours: the interpreter with
vellum imported and the PPM read; peers: `--version`). Sides are interleaved after a warm-up;
the median of the repeats and the largest peak resident size are kept. The goal: the 12 MP photo
save at most 0.5x convert's time on one core.

    python3 bench/gif_quantize_bench.py [--repeats 5] [--cores one|all|both] [--python-path build/python]
                                        [--before-python-path DIR]

--before-python-path times a second build of ours (another tree's build/python) as a side of its
own in the same interleaved run, for before/after figures.
"""
import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def read_pnm(path):
    """(mode, (w, h), pixel bytes) of a binary PPM (P6) or an RGB_ALPHA PAM (P7)."""
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"P7"):
        head, _, body = data.partition(b"ENDHDR\n")
        fields = dict(line.split(b" ", 1) for line in head.split(b"\n")[1:] if b" " in line)
        return "RGBA", (int(fields[b"WIDTH"]), int(fields[b"HEIGHT"])), body
    parts = data.split(maxsplit=4)
    return "RGB", (int(parts[1]), int(parts[2])), parts[4]


def child(argv):
    """One timed process of ours: the work of argv after the interpreter's start-up."""
    what = argv[0]
    if what in ("make-photo", "make-sprite"):
        # Made in a process of its own, so that the bench's own memory (which every child it
        # forks starts from) stays small and the peak sizes measure the tools alone.
        w, h = int(argv[2]), int(argv[3])
        with open(argv[1], "wb") as f:
            if what == "make-photo":
                f.write(b"P6\n%d %d\n255\n" % (w, h) + photo_rgb(w, h))
            else:
                f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (w, h)
                        + sprite_rgba(w, h))
        return
    from vellum import _core
    if what == "noop":
        read_pnm(argv[1])
        return
    mode, size, body = read_pnm(argv[1])
    image = _core.Image.frombytes(mode, size, body)
    if what == "save":
        image.save(argv[2], "GIF")
    elif what == "quantize":
        image.quantize(256).tobytes_unpacked()
    else:
        sys.exit("unknown child work %r" % what)


def run(argv):
    """(seconds, peak resident KiB) of one process."""
    t0 = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - t0
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(argv), err.decode()))
    return elapsed, usage.ru_maxrss


def measure(sides, repeats):
    """{side: (median seconds, peak KiB)} over the interleaved repeats, after one warm-up each."""
    for argv in sides.values():
        run(argv)
    times = {name: [] for name in sides}
    peaks = {name: 0 for name in sides}
    for _ in range(repeats):
        for name, argv in sides.items():
            elapsed, peak = run(argv)
            times[name].append(elapsed)
            peaks[name] = max(peaks[name], peak)
    return {name: (statistics.median(v), peaks[name]) for name, v in times.items()}


def photo_rgb(w, h):
    """Smooth waves with grain in every channel: hundreds of thousands of colours."""
    import numpy as np
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    n = np.random.default_rng(1).integers(0, 9, (h, w))
    r = 128 + 90 * np.sin(x * 0.0021 + y * 0.0013) + n
    g = 128 + 80 * np.cos(np.hypot(x - w / 3, y - h / 2) * 0.004) + (n >> 1)
    b = 128 + 70 * np.sin((x + 2 * y) * 0.0017) + n % 5
    return np.stack([r, g, b], -1).clip(0, 255).astype(np.uint8).tobytes()


def sprite_rgba(w, h):
    """Coloured discs with soft edges over transparent black."""
    out = bytearray(4 * w * h)
    discs = [(w * 0.3, h * 0.4, w * 0.2, (220, 40, 30)), (w * 0.65, h * 0.55, w * 0.25, (30, 90, 230)),
             (w * 0.5, h * 0.8, w * 0.12, (250, 210, 40))]
    for y in range(h):
        for x in range(w):
            a, col = 0, (0, 0, 0)
            for cx, cy, r, c in discs:
                d = math.hypot(x - cx, y - cy)
                if d < r:
                    a, col = 255, tuple(int(v * (0.6 + 0.4 * (1 - d / r))) for v in c)
                elif d < r + 12 and a == 0:
                    a = int(40 * (1 - (d - r) / 12))
            i = 4 * (y * w + x)
            out[i:i + 4] = bytes((*col, a))
    return bytes(out)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(sys.argv[2:])
        return
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--cores", choices=("one", "all", "both"), default="both")
    ap.add_argument("--cpu", type=int, default=None, help="the core of the one-core runs (default: the last allowed)")
    ap.add_argument("--python-path", default=os.path.join(here, "..", "build", "python"))
    ap.add_argument("--before-python-path", default=None, help="a second build of ours to time beside it")
    ap.add_argument("--skip-rgba", action="store_true", help="only the 12 MP photo")
    args = ap.parse_args()
    if not shutil.which("convert"):
        sys.exit("convert is not installed (benchmark peer: apt-get install imagemagick)")
    vips = shutil.which("vips")
    ours = ["env", "PYTHONPATH=" + os.path.abspath(args.python_path), sys.executable, os.path.abspath(__file__), "--child"]
    before = None
    if args.before_python_path:
        before = ["env", "PYTHONPATH=" + os.path.abspath(args.before_python_path), sys.executable,
                  os.path.abspath(__file__), "--child"]
    cpu = args.cpu if args.cpu is not None else sorted(os.sched_getaffinity(0))[-1]
    core_modes = ["one", "all"] if args.cores == "both" else [args.cores]

    with tempfile.TemporaryDirectory() as tmp:
        photo = os.path.join(tmp, "photo.ppm")
        subprocess.run([sys.executable, os.path.abspath(__file__), "--child", "make-photo", photo, "4000", "3000"],
                       check=True)
        cases = [("12 MP RGB photo, save as GIF", photo, "save"), ("12 MP RGB photo, quantize(256)", photo, "quantize")]
        if not args.skip_rgba:
            sprite = os.path.join(tmp, "sprite.pam")
            subprocess.run([sys.executable, os.path.abspath(__file__), "--child", "make-sprite", sprite, "1000", "1000"],
                           check=True)
            cases.append(("1000x1000 RGBA, save as GIF", sprite, "save"))

        for cores in core_modes:
            pin = ["taskset", "-c", str(cpu)] if cores == "one" else []
            print("== %s ==" % ("one core (cpu %d)" % cpu if cores == "one" else "all cores (%d)" % len(
                os.sched_getaffinity(0))), flush=True)
            for label, path, work in cases:
                out = {k: os.path.join(tmp, k + (".gif" if work == "save" else ".ppm"))
                       for k in ("ours", "before", "convert", "vips")}
                sides = {"ours": pin + ours + ([work, path, out["ours"]] if work == "save" else [work, path]),
                         "convert": pin + (["convert", path, out["convert"]] if work == "save"
                                           else ["convert", path, "-colors", "256", out["convert"]])}
                starts = {"ours": pin + ours + ["noop", path], "convert": pin + ["convert", "--version"]}
                if before:
                    sides["before"] = pin + before + ([work, path, out["before"]] if work == "save" else [work, path])
                    starts["before"] = pin + before + ["noop", path]
                if vips and work == "save":
                    sides["vips"] = pin + ["vips", "copy", path, out["vips"]]
                    starts["vips"] = pin + ["vips", "--version"]
                startup = measure(starts, args.repeats)
                t = measure(sides, args.repeats)
                net = {k: t[k][0] - startup[k][0] for k in t}
                peak = {k: t[k][1] / 1024 for k in t}
                line = "%-32s ours %6.0f ms %5.0f MiB   convert %6.0f ms %5.0f MiB (ratio %.2f)" % (
                    label, 1000 * net["ours"], peak["ours"], 1000 * net["convert"], peak["convert"],
                    net["ours"] / net["convert"])
                if "before" in net:
                    line += "   before %6.0f ms %5.0f MiB (ratio %.2f)" % (1000 * net["before"], peak["before"],
                                                                         net["before"] / net["convert"])
                if "vips" in net:
                    line += "   vips %6.0f ms %5.0f MiB (ours/vips %.2f)" % (1000 * net["vips"], peak["vips"],
                                                                            net["ours"] / net["vips"])
                print(line, flush=True)
        print("goal: the 12 MP photo save at most 0.50x convert's time on one core")


if __name__ == "__main__":
    main()
