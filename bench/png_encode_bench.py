#!/usr/bin/env python3
"""PNG save of a photo-like 4000x3000 RGB image with the default options (level 6).

Prints the writer's speed in megapixels per second and the size of its compressed image
data against Python's zlib at level 6 compressing the same filtered rows (the writer's own
filter choices, inflated back from the file). The zlib time is printed for scale; the
writer's time also covers filter selection and chunk writing.

    python3 bench/png_encode_bench.py [--binary build/bench/bench_png_encode_bench] [--repeats 3]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time
import zlib

PIXELS = 4000 * 3000


def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--binary", default=os.path.join(here, "..", "build", "bench", "bench_png_encode_bench"))
    ap.add_argument("--repeats", type=int, default=3)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        png = os.path.join(tmp, "out.png")
        rows = os.path.join(tmp, "rows.bin")
        res = subprocess.run([args.binary, "run", png, rows, str(args.repeats)], check=True,
                             capture_output=True, text=True)
        file_bytes, idat_bytes, seconds = res.stdout.split()
        file_bytes, idat_bytes, seconds = int(file_bytes), int(idat_bytes), float(seconds)
        filtered = open(rows, "rb").read()
        if len(filtered) != 3000 * (4000 * 3 + 1):
            print("unexpected filtered length %d" % len(filtered))
            sys.exit(1)
        best = 1e30
        for _ in range(args.repeats):
            t0 = time.perf_counter()
            z = zlib.compress(filtered, 6)
            best = min(best, time.perf_counter() - t0)
    print("baseline: Python zlib %s level 6 on the same filtered rows, best of %d" %
          (zlib.ZLIB_RUNTIME_VERSION, args.repeats))
    print("PNG save: %.3f s, %.1f MP/s, file %d bytes, image data %d bytes" %
          (seconds, PIXELS / 1e6 / seconds, file_bytes, idat_bytes))
    print("zlib:     %.3f s (deflate only), %d bytes" % (best, len(z)))
    print("image data size ours/zlib: %.4f   time ours(whole save)/zlib(deflate): %.3f" %
          (idat_bytes / len(z), seconds / best))


if __name__ == "__main__":
    main()
