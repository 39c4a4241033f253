"""Peak memory of opening and loading legal but costly files, each measured in
a child process (its peak resident set size, less that of a child that only
imports the module):

- a 10 x 10 PNG followed by 3 GB of padding (a sparse file): goal, within
  2x the image's bytes plus a few MB;
- a 13377 x 13377 16-bit RGBA PNG of about 1.4 MB: goal, at most 1.2x its
  decoded output (RGBA, 8 bits per sample);
- an RLE8 BMP of a few hundred bytes declaring a 13000 x 13000 canvas: goal,
  at most 1.2x its output (one index byte per pixel);
- a small PNG with 100 MB of text chunks: goal, under 32 MB above the image.
  The file is mapped and every chunk's checksum is read, so its pages count in
  the resident set while they are read; this case reports the peak less the
  file's size (what the decode itself holds).

    PYTHONPATH=build/python python3 bench/hostile_memory_bench.py [--keep DIR]

The test files are written to a temporary directory (or DIR, where they are
kept for the next run). Nothing here is compared with a peer: the figures
are this module's own peaks against the goals above.
"""

import argparse
import io
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import zlib

# The peak is read from VmHWM, which starts afresh at exec (ru_maxrss would
# carry the parent's peak into the child).
CHILD = r"""
import sys
from vellum import _core
path = sys.argv[1]
if path != "-":
    im = _core.Image.open(path)
    im.load()
    assert im.size == tuple(map(int, sys.argv[2:4])), im.size
with open("/proc/self/status") as status:
    print(next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmHWM:")))
"""

MB = 1 << 20


def peak_of(path, size):
    """Peak RSS in bytes of a child that opens and loads `path`."""
    args = [sys.executable, "-c", CHILD, str(path)] + [str(v) for v in size]
    out = subprocess.run(args, check=True, capture_output=True, text=True, env=os.environ)
    return int(out.stdout.strip())


def chunk(kind, payload):
    body = kind + payload
    return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body))


def png_head(width, height, depth, color_type):
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 0))


def padded_png(path):
    from vellum import _core

    out = io.BytesIO()
    _core.Image.frombytes("RGB", (10, 10), bytes(range(256)) * 1 + bytes(44)).save(out, "PNG")
    with open(path, "wb") as f:
        f.write(out.getvalue())
        f.truncate(len(out.getvalue()) + 3 * (1 << 30))
    return (10, 10), 10 * 10 * 3


def big_png16(path, side=13377):
    # Rows of a short repeating pattern, filter None: about 1.4 MB compressed.
    pattern = b"".join(struct.pack(">HHHH", x * 9000, 65535 - x * 9000, x * 300, 65535) for x in range(7))
    row = b"\x00" + (pattern * (side // 7 + 1))[: side * 8]
    z = zlib.compressobj(9)
    with open(path, "wb") as f:
        f.write(png_head(side, side, 16, 6))
        pending = b""
        for y in range(side + 1):
            pending += z.compress(row) if y < side else z.flush()
            if len(pending) >= (1 << 20) or y == side:
                f.write(chunk(b"IDAT", pending))
                pending = b""
        f.write(chunk(b"IEND", b""))
    return (side, side), side * side * 4


def rle_bmp(path, side=13000):
    # Two palette entries, then a stream of deltas that walks the canvas
    # (each moves 255 rows down) and a final run that fills the last row.
    commands = bytearray()
    rows_left = side - 1
    while rows_left > 0:
        step = min(255, rows_left)
        commands += bytes([0, 2, 0, step])
        rows_left -= step
    x = 0
    while x < side:
        n = min(255, side - x)
        commands += bytes([n, 1])
        x += n
    commands += bytes([0, 1])
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, side, side, 1, 8, 1, len(commands), 2835, 2835, 2, 0)
    head = b"BM" + struct.pack("<IHHI", offset + len(commands), 0, 0, offset)
    data = head + info + palette + bytes(commands)
    pathlib.Path(path).write_bytes(data)
    return (side, side), side * side


def texty_png(path):
    text = chunk(b"tEXt", b"Comment\0" + b"x" * (MB - 8))
    idat = chunk(b"IDAT", zlib.compress(b"\x00" + bytes(64 * 3) * 1 + b"".join(b"\x00" + bytes(64 * 3) for _ in range(63))))
    with open(path, "wb") as f:
        f.write(png_head(64, 64, 8, 2))
        for _ in range(100):
            f.write(text)
        f.write(idat + chunk(b"IEND", b""))
    return (64, 64), 64 * 64 * 3


# (file, label, maker, goal for the peak given the output size, goal text,
# whether the file's own size is taken off the peak)
CASES = [
    ("padded.png", "10x10 PNG + 3 GB padding", padded_png, lambda out: 2 * out + 4 * MB, "2x image + 4 MB", False),
    ("big16.png", "13377^2 16-bit RGBA PNG", big_png16, lambda out: int(1.2 * out), "1.2x output", False),
    ("rle.bmp", "RLE8 BMP, 13000^2 canvas", rle_bmp, lambda out: int(1.2 * out), "1.2x output", False),
    ("texts.png", "PNG + 100 MB of tEXt (less file)", texty_png, lambda out: out + 32 * MB, "image + 32 MB", True),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--keep", help="directory for the test files, kept between runs")
    parser.add_argument("--only", help="run only the case whose file name contains this text")
    args = parser.parse_args()
    work = pathlib.Path(args.keep) if args.keep else pathlib.Path(tempfile.mkdtemp(prefix="vellum-mem-"))
    work.mkdir(parents=True, exist_ok=True)
    base = min(peak_of("-", ()) for _ in range(3))
    print(f"baseline (import only): {base / MB:.1f} MB")
    print(f"{'case':32} {'file':>10} {'output':>10} {'peak above base':>16} {'ratio':>7}  goal")
    failed = False
    for name, label, make, goal, goal_text, less_file in CASES:
        if args.only and args.only not in name:
            continue
        path = work / name
        size, out_bytes = make(path)
        # Warm-up (page cache), then the best of two runs.
        peak_of(path, size)
        peak = min(peak_of(path, size) for _ in range(2)) - base
        if less_file:
            peak -= os.path.getsize(path)
        ok = peak <= goal(out_bytes)
        failed |= not ok
        print(f"{label:32} {os.path.getsize(path) / MB:9.1f}M {out_bytes / MB:9.1f}M {peak / MB:15.1f}M "
              f"{peak / out_bytes:7.2f}  {goal_text}: {'met' if ok else 'MISSED'}")
        if not args.keep:
            path.unlink()
    if not args.keep:
        work.rmdir()
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
