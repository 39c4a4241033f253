#!/usr/bin/env python3
"""GIF decode and save of 8-bit (256-colour) images, 1000x1000 and 4000x3000, as whole
processes against two peers run on the same file:

  save:   bench_gif_bench resave x.gif y.gif   vs  gifsicle x.gif -o y.gif (decodes and recompresses)
  decode: bench_gif_bench decode x.gif x.raw   vs  vips copy x.gif x.v

Each process time has the tool's own start-up subtracted (ours: `noop`; gifsicle and vips:
`--version`). Sides are interleaved after a warm-up; the median of the repeats is kept.
Prints ours/peer time ratios (the goal is at most 1.5) and each side's peak memory.

    python3 bench/gif_bench.py [--binary build/bench/bench_gif_bench] [--repeats 7]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


MEMORY = os.path.join(tempfile.gettempdir(), "gif_bench_peak_%d" % os.getpid())


def run(argv):
    """Wall time and peak resident memory (KiB) of one process. GNU time starts it, so that
    the peak is the tool's own rather than that of the Python process it was forked from (the
    same launcher runs for every side and for the start-up runs, so it cancels out)."""
    t0 = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", MEMORY] + argv, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - t0
    if proc.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(argv), proc.stderr.decode()))
    with open(MEMORY) as f:
        return elapsed, int(f.read().split()[-1])


def measure(sides, repeats):
    """sides: name -> argv. Interleaved runs after one warm-up each; median time, max memory."""
    for argv in sides.values():
        run(argv)
    times = {name: [] for name in sides}
    peaks = {name: 0 for name in sides}
    for _ in range(repeats):
        for name, argv in sides.items():
            t, m = run(argv)
            times[name].append(t)
            peaks[name] = max(peaks[name], m)
    return {name: statistics.median(v) for name, v in times.items()}, peaks


def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--binary", default=os.path.join(here, "..", "build", "bench", "bench_gif_bench"))
    ap.add_argument("--repeats", type=int, default=7)
    args = ap.parse_args()
    for tool in ("gifsicle", "vips", "/usr/bin/time"):
        if not shutil.which(tool):
            sys.exit("%s is not installed (benchmark peers: apt-get install gifsicle libvips-tools)" % tool)
    ours = os.path.abspath(args.binary)
    with tempfile.TemporaryDirectory() as tmp:
        startup, _ = measure({"ours": [ours, "noop"], "gifsicle": ["gifsicle", "--version"],
                              "vips": ["vips", "--version"]}, args.repeats)
        print("start-up subtracted: ours %.1f ms, gifsicle %.1f ms, vips %.1f ms" %
              tuple(1000 * startup[k] for k in ("ours", "gifsicle", "vips")))
        for w, h in ((1000, 1000), (4000, 3000)):
            src = os.path.join(tmp, "x_%dx%d.gif" % (w, h))
            subprocess.run([ours, "make", str(w), str(h), src], check=True)
            # The peer's own encoding of the same pixels as a second input, so that neither
            # side only reads files of its own making.
            peer_src = os.path.join(tmp, "g_%dx%d.gif" % (w, h))
            subprocess.run(["gifsicle", src, "-o", peer_src], check=True)
            for label, path in (("our file", src), ("gifsicle's file", peer_src)):
                save, save_mem = measure({
                    "ours": [ours, "resave", path, os.path.join(tmp, "o.gif")],
                    "gifsicle": ["gifsicle", path, "-o", os.path.join(tmp, "g.gif")],
                }, args.repeats)
                dec, dec_mem = measure({
                    "ours": [ours, "decode", path, os.path.join(tmp, "o.raw")],
                    "vips": ["vips", "copy", path, os.path.join(tmp, "v.v")],
                }, args.repeats)
                s_ours = save["ours"] - startup["ours"]
                s_peer = save["gifsicle"] - startup["gifsicle"]
                d_ours = dec["ours"] - startup["ours"]
                d_peer = dec["vips"] - startup["vips"]
                print("%dx%d %s (%d bytes)" % (w, h, label, os.path.getsize(path)))
                print("  save   ours %7.1f ms  gifsicle %7.1f ms  ratio %.2f   peak %d / %d KiB   sizes %d / %d" %
                      (1000 * s_ours, 1000 * s_peer, s_ours / s_peer, save_mem["ours"], save_mem["gifsicle"],
                       os.path.getsize(os.path.join(tmp, "o.gif")), os.path.getsize(os.path.join(tmp, "g.gif"))))
                print("  decode ours %7.1f ms  vips copy %6.1f ms  ratio %.2f   peak %d / %d KiB" %
                      (1000 * d_ours, 1000 * d_peer, d_ours / d_peer, dec_mem["ours"], dec_mem["vips"]))


if __name__ == "__main__":
    main()
