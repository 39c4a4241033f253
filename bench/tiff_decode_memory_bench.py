#!/usr/bin/env python3
"""Peak memory of decoding TIFF files whose stored bytes differ from their pixels,
each in a child process (its peak resident set size above that of a child that only
imports the module), against the size of the decoded output:

- 4000 x 4000 RGB in one strip: uncompressed, LZW (with and without horizontal
  differencing), Deflate and PackBits, and LZW in strips of 64 rows;
- 4000 x 4000 palette images of 4 and 1 bits per index (one byte per pixel decoded);
- 4000 x 4000 YCbCr with 2 x 2 and 4 x 1 subsampling, uncompressed and Deflate (RGB
  decoded).

The files are opened by path and mapped; the decode reads every page of them, and a
loaded TIFF keeps its file as its EXIF block, so the peaks are reported less the
file's size (the goal allows the input beside the output). Goal: at most 1.2 x the
output (the output, plus a strip or a row, plus the input).

    PYTHONPATH=build/python python3 bench/tiff_decode_memory_bench.py [--keep DIR]

The LZW and PackBits files are made by the TIFF tools' tiffcp (a black box) from
uncompressed files written here; the Deflate strips are compressed here.
"""

import argparse
import os
import pathlib
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

MB = 1 << 20
N = 4000

CHILD = r"""
import sys
from vellum import _core
path = sys.argv[1]
if path != "-":
    im = _core.Image.open(path)
    im.load()
with open("/proc/self/status") as status:
    print(next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmHWM:")))
"""


def peak_of(path):
    out = subprocess.run([sys.executable, "-c", CHILD, str(path)], check=True, capture_output=True, text=True,
                         env=os.environ)
    return int(out.stdout.strip())


def write_tiff(path, entries, strip):
    """A little-endian TIFF of one strip: `entries` as (tag, type, values)."""
    entries = sorted(entries + [(273, 4, [8]), (278, 4, [N]), (279, 4, [len(strip)])])
    ifd_at = 8 + len(strip) + (len(strip) & 1)
    extra_at = ifd_at + 2 + 12 * len(entries) + 4
    extra = b""
    table = b""
    for tag, kind, values in entries:
        data = struct.pack("<%d%s" % (len(values), {3: "H", 4: "I"}[kind]), *values)
        if len(data) <= 4:
            field = data.ljust(4, b"\0")
        else:
            field = struct.pack("<I", extra_at + len(extra))
            extra += data + b"\0" * (len(data) & 1)
        table += struct.pack("<HHI", tag, kind, len(values)) + field
    with open(path, "wb") as f:
        f.write(b"II*\0" + struct.pack("<I", ifd_at) + strip + b"\0" * (len(strip) & 1))
        f.write(struct.pack("<H", len(entries)) + table + b"\0\0\0\0" + extra)


def noise(n, seed):
    # Gradients with a little noise: compressible, as photographs are.
    rnd = random.Random(seed)
    row = bytes((x // 7 + rnd.randrange(24)) & 255 for x in range(N * 3))
    return b"".join(row[y % 97:] + row[:y % 97] for y in range(n // len(row) + 1))[:n]


# Layouts: (directory entries but the strip's, stored bytes, decoded output size).
def rgb():
    return [(256, 4, [N]), (257, 4, [N]), (258, 3, [8, 8, 8]), (262, 3, [2]), (277, 3, [3])], \
        noise(N * N * 3, 1), N * N * 3


def palette(bits):
    colours = [(i * 37) % 65536 for i in range(3 << bits)]
    return [(256, 4, [N]), (257, 4, [N]), (258, 3, [bits]), (262, 3, [3]), (277, 3, [1]), (320, 3, colours)], \
        noise((N * bits + 7) // 8 * N, 2), N * N


def ycbcr(hs, vs):
    units = ((N + hs - 1) // hs) * ((N + vs - 1) // vs)
    return [(256, 4, [N]), (257, 4, [N]), (258, 3, [8, 8, 8]), (262, 3, [6]), (277, 3, [3]),
            (530, 3, [hs, vs])], noise(units * (hs * vs + 2), 3), N * N * 3


def maker(layout, compression=None, *tiffcp_options):
    """Writes the layout uncompressed, or with its strip as Deflate (made here), or
    rewritten by tiffcp with the options; returns the decoded output's size."""
    def make(path):
        entries, strip, out = layout()
        code = 8 if compression == "deflate" else 1
        write_tiff(path, entries + [(259, 3, [code])], zlib.compress(strip, 6) if code == 8 else strip)
        if tiffcp_options:
            plain = str(path) + ".plain.tif"
            os.replace(path, plain)
            subprocess.run(["tiffcp", *tiffcp_options, plain, str(path)], check=True)
            os.unlink(plain)
        return out
    return make


ONE_STRIP = ["-r", str(N)]
CASES = [
    ("rgb.tif", "RGB, uncompressed", maker(rgb)),
    ("rgb_lzw.tif", "RGB, LZW, one strip", maker(rgb, None, "-c", "lzw", *ONE_STRIP)),
    ("rgb_lzw2.tif", "RGB, LZW + predictor, one strip", maker(rgb, None, "-c", "lzw:2", *ONE_STRIP)),
    ("rgb_zip.tif", "RGB, Deflate, one strip", maker(rgb, "deflate")),
    ("rgb_packbits.tif", "RGB, PackBits, one strip", maker(rgb, None, "-c", "packbits", *ONE_STRIP)),
    ("rgb_lzw_64.tif", "RGB, LZW, 64-row strips", maker(rgb, None, "-c", "lzw", "-r", "64")),
    ("p4.tif", "palette, 4 bits", maker(lambda: palette(4))),
    ("p1.tif", "palette, 1 bit", maker(lambda: palette(1))),
    ("ycc22.tif", "YCbCr 2x2", maker(lambda: ycbcr(2, 2))),
    ("ycc41.tif", "YCbCr 4x1", maker(lambda: ycbcr(4, 1))),
    ("ycc22_zip.tif", "YCbCr 2x2, Deflate, one strip", maker(lambda: ycbcr(2, 2), "deflate")),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--keep", help="directory for the test files, kept between runs")
    parser.add_argument("--only", help="run only the cases whose file name contains this text")
    args = parser.parse_args()
    if shutil.which("tiffcp") is None:
        print("tiffcp is not installed (apt-get install libtiff-tools)", file=sys.stderr)
        return 1
    work = pathlib.Path(args.keep) if args.keep else pathlib.Path(tempfile.mkdtemp(prefix="vellum-tiffmem-"))
    work.mkdir(parents=True, exist_ok=True)
    base = min(peak_of("-") for _ in range(3))
    print(f"baseline (import only): {base / MB:.1f} MB")
    print(f"{'case':34} {'file':>9} {'output':>9} {'peak less file':>15} {'ratio':>6}  goal 1.2x output")
    failed = False
    for name, label, make in CASES:
        if args.only and args.only not in name:
            continue
        path = work / name
        out_bytes = make(path)
        peak_of(path)  # warm-up (page cache)
        peak = min(peak_of(path) for _ in range(2)) - base - os.path.getsize(path)
        ok = peak <= 1.2 * out_bytes
        failed |= not ok
        print(f"{label:34} {os.path.getsize(path) / MB:8.1f}M {out_bytes / MB:8.1f}M {peak / MB:14.1f}M "
              f"{peak / out_bytes:6.2f}  {'met' if ok else 'MISSED'}", flush=True)
        if not args.keep:
            path.unlink()
    if not args.keep:
        work.rmdir()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
