#!/usr/bin/env python3
"""Compares our zlib encoder with Python's zlib at levels 1, 6 and 9.

Inputs: the filtered scanlines of a photo-like and of a flat-colour 4000x3000 RGB
image (rows of 12,001 bytes, as the PNG writer compresses them) and 24 MB of word
text (one row). For each input and level it prints our time and size, zlib's, and
the ratios ours/zlib (time ratio below 1.5 is the goal at levels 1 and 6). Every
stream we produce is checked with zlib.decompress.

    python3 bench/deflate_bench.py [--binary build/bench/bench_deflate_bench] [--repeats 3]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time
import zlib

DATASETS = [("photo", 12001), ("flat", 12001), ("text", None)]
LEVELS = [1, 6, 9]


def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--binary", default=os.path.join(here, "..", "build", "bench", "bench_deflate_bench"))
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--levels", default=",".join(map(str, LEVELS)))
    ap.add_argument("--datasets", default=",".join(d for d, _ in DATASETS))
    args = ap.parse_args()
    levels = [int(x) for x in args.levels.split(",")]
    wanted = set(args.datasets.split(","))

    print("baseline: Python zlib %s, same level, best of %d" % (zlib.ZLIB_RUNTIME_VERSION, args.repeats))
    print("%-6s %5s %12s %9s %12s %9s %10s %10s" %
          ("input", "level", "our bytes", "our s", "zlib bytes", "zlib s", "size x", "time x"))
    with tempfile.TemporaryDirectory() as tmp:
        for name, row_length in DATASETS:
            if name not in wanted:
                continue
            path = os.path.join(tmp, name + ".bin")
            subprocess.run([args.binary, "gen", name, path], check=True)
            data = open(path, "rb").read()
            rl = row_length or len(data)
            for level in levels:
                out = os.path.join(tmp, "out.z")
                res = subprocess.run([args.binary, "run", path, str(rl), str(level), str(args.repeats), out],
                                     check=True, capture_output=True, text=True)
                our_size, our_time = res.stdout.split()
                our_size, our_time = int(our_size), float(our_time)
                if zlib.decompress(open(out, "rb").read()) != data:
                    print("ROUND TRIP FAILED: %s level %d" % (name, level))
                    sys.exit(1)
                best = 1e30
                for _ in range(args.repeats):
                    t0 = time.perf_counter()
                    z = zlib.compress(data, level)
                    best = min(best, time.perf_counter() - t0)
                print("%-6s %5d %12d %9.3f %12d %9.3f %10.3f %10.3f" %
                      (name, level, our_size, our_time, len(z), best, our_size / len(z), our_time / best))
                sys.stdout.flush()


if __name__ == "__main__":
    main()
