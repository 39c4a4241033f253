#!/usr/bin/env python3
"""Compares our zlib encoder with Python's zlib at levels 1, 6 and 9: time and peak memory.

Inputs: the filtered scanlines of a photo-like and of a flat-colour 4000x3000 RGB
image (rows of 12,001 bytes, as the PNG writer compresses them), 24 MB of word text
(one row) and 24 MB of already-compressed (structureless) data. For each input and
level the two sides run in turn, one after the other, for --repeats rounds after a
warm-up round; it prints the best time and size of each side, the ratios ours/zlib,
and the growth of each side's peak resident set over the call (measured in a fresh
process that has loaded the input). Goals: time ratio at most 1.1 at levels 6 and 9,
memory ratio at most 2. Every stream we produce is checked with zlib.decompress.

    python3 bench/deflate_bench.py [--binary build/bench/bench_deflate_bench] [--repeats 3]

--before OTHER/build/bench/bench_deflate_bench times a second build in the same rounds
(interleaved with ours and zlib) and prints its time and the ratio after/before;
--extra NAME=PATH[:ROW_LENGTH] adds an input file (one row when no row length is given,
the PNG writer's filtered rows with the row length of the image). The machine's load
average is printed beside every figure.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time
import zlib

DATASETS = [("photo", 12001), ("flat", 12001), ("text", None), ("compressed", None)]
LEVELS = [1, 6, 9]

# Same measure as our binary: reset the peak to the current resident set once the
# input is loaded, then read the peak after the call.
PEER_RSS = r"""
import sys, zlib
def status(field):
    for line in open("/proc/self/status"):
        if line.startswith(field + ":"):
            return int(line.split()[1]) * 1024
data = open(sys.argv[1], "rb").read()
open("/proc/self/clear_refs", "w").write("5")
before = status("VmRSS")
z = zlib.compress(data, int(sys.argv[2]))
print(status("VmHWM") - before)
"""


def ours(binary, path, rl, level, out):
    res = subprocess.run([binary, "run", path, str(rl), str(level), "1", out],
                         check=True, capture_output=True, text=True)
    size, secs, rss = res.stdout.split()
    return int(size), float(secs), int(rss)


def peer(data, level):
    t0 = time.perf_counter()
    z = zlib.compress(data, level)
    return len(z), time.perf_counter() - t0


def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--binary", default=os.path.join(here, "..", "build", "bench", "bench_deflate_bench"))
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--levels", default=",".join(map(str, LEVELS)))
    ap.add_argument("--datasets", default=",".join(d for d, _ in DATASETS))
    ap.add_argument("--before", help="a second build's bench_deflate_bench, timed in the same rounds")
    ap.add_argument("--extra", action="append", default=[], help="NAME=PATH[:ROW_LENGTH], an added input")
    args = ap.parse_args()
    levels = [int(x) for x in args.levels.split(",")]
    wanted = set(args.datasets.split(","))
    extras = []
    for extra in args.extra:
        name, rest = extra.split("=", 1)
        path, _, rl = rest.partition(":")
        extras.append((name, path, int(rl) if rl else None))
        wanted.add(name)

    print("peer: Python zlib %s, same level; best of %d interleaved rounds after a warm-up"
          % (zlib.ZLIB_RUNTIME_VERSION, args.repeats))
    print("%-12s %5s %11s %8s %11s %8s %7s %7s %9s %9s %6s%s  %s" %
          ("input", "level", "our bytes", "our s", "zlib bytes", "zlib s", "size x", "time x",
           "our MB", "zlib MB", "mem x", "  before s  after/before" if args.before else "", "load average"))
    with tempfile.TemporaryDirectory() as tmp:
        inputs = [(name, None, rl) for name, rl in DATASETS] + extras
        for name, given, row_length in inputs:
            if name not in wanted:
                continue
            path = given or os.path.join(tmp, name + ".bin")
            if not given:
                subprocess.run([args.binary, "gen", name, path], check=True)
            data = open(path, "rb").read()
            rl = row_length or len(data)
            for level in levels:
                out = os.path.join(tmp, "out.z")
                ours(args.binary, path, rl, level, out)  # warm-up
                peer(data, level)
                our_t, peer_t, our_rss, before_t = [], [], [], []
                for _ in range(args.repeats):
                    our_size, t, rss = ours(args.binary, path, rl, level, out)
                    our_t.append(t)
                    our_rss.append(rss)
                    peer_size, t = peer(data, level)
                    peer_t.append(t)
                    if args.before:
                        before_size, t, _ = ours(args.before, path, rl, level, out + ".before")
                        before_t.append(t)
                if zlib.decompress(open(out, "rb").read()) != data:
                    print("ROUND TRIP FAILED: %s level %d" % (name, level))
                    sys.exit(1)
                peer_rss = int(subprocess.run([sys.executable, "-c", PEER_RSS, path, str(level)], check=True,
                                              capture_output=True, text=True).stdout)
                if args.before and open(out, "rb").read() != open(out + ".before", "rb").read():
                    print("BYTES DIFFER FROM THE BEFORE BUILD: %s level %d" % (name, level))
                    sys.exit(1)
                extra = "  %8.3f  %12.3f" % (min(before_t), min(our_t) / min(before_t)) if args.before else ""
                one, five, fifteen = os.getloadavg()
                print("%-12s %5d %11d %8.3f %11d %8.3f %7.3f %7.3f %9.1f %9.1f %6.2f%s  %.1f %.1f %.1f" %
                      (name, level, our_size, min(our_t), peer_size, min(peer_t), our_size / peer_size,
                       min(our_t) / min(peer_t), min(our_rss) / 1e6, peer_rss / 1e6,
                       min(our_rss) / max(peer_rss, 1), extra, one, five, fifteen))
                sys.stdout.flush()


if __name__ == "__main__":
    main()
