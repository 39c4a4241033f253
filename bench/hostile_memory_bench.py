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

Pairs, each file against an honest one of the same output (time is the best
of the runs, taken inside the child around open and load):

- a progressive 13000 x 13000 grey JPEG whose 997 refinement scans are
  end-of-band runs over blocks with nothing to refine, against a baseline
  file of the same image, and the same in RGB (995 refinement scans, within
  the parser's 1000 scans): goal, at most 2x the time and
  1.5x the peak;
- an animated WebP whose one frame is a 13000 x 13000 lossless image
  covering the canvas, against the same frame as a still file: goal, at most
  1.2x the peak.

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
import sys, time
from vellum import _core
path = sys.argv[1]
elapsed = 0.0
if path != "-":
    start = time.perf_counter()
    im = _core.Image.open(path)
    im.load()
    elapsed = time.perf_counter() - start
    assert im.size == tuple(map(int, sys.argv[2:4])), im.size
with open("/proc/self/status") as status:
    print(next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmHWM:")), elapsed)
"""

MB = 1 << 20


def measure(path, size):
    """Peak RSS in bytes and seconds of open + load of a child that opens and
    loads `path`."""
    args = [sys.executable, "-c", CHILD, str(path)] + [str(v) for v in size]
    out = subprocess.run(args, check=True, capture_output=True, text=True, env=os.environ)
    peak, seconds = out.stdout.split()
    return int(peak), float(seconds)


def peak_of(path, size):
    """Peak RSS in bytes of a child that opens and loads `path`."""
    return measure(path, size)[0]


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


class BitWriter:
    """JPEG entropy-coded bits, most significant first, 0xFF stuffed."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, bits):
        for i in range(bits - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc = self.n = 0

    def done(self):
        if self.n:
            self.put((1 << (8 - self.n)) - 1, 8 - self.n)  # pad with ones
        return bytes(self.out)


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def dht(table_class, table_id, lengths):
    """A table from {symbol: code length}, codes given in symbol order."""
    counts = [0] * 16
    for length in lengths.values():
        counts[length - 1] += 1
    symbols = [sym for length in range(1, 17) for sym in lengths if lengths[sym] == length]
    return segment(0xC4, bytes([table_class << 4 | table_id]) + bytes(counts) + bytes(symbols))


def jpeg_head(side, sof, components=1):
    dqt = segment(0xDB, bytes([0]) + bytes([1] * 64))
    layout = b"".join(bytes([c, 0x11, 0]) for c in range(1, components + 1))
    frame = segment(sof, bytes([8]) + struct.pack(">HH", side, side) + bytes([components]) + layout)
    return b"\xff\xd8" + dqt + frame


def sos(ss, se, ah, al, components=(1,)):
    return segment(0xDA, bytes([len(components)]) + b"".join(bytes([c, 0]) for c in components) +
                   bytes([ss, se, ah << 4 | al]))


def grey_blocks(side):
    return ((side + 7) // 8) ** 2


def baseline_flat_jpeg(path, side=13000, components=1):
    # Every block a DC category 0 (code 0) and an end of block (code 0).
    head = jpeg_head(side, 0xC0, components) + dht(0, 0, {0: 1}) + dht(1, 0, {0x00: 1})
    data = bytes(grey_blocks(side) * 2 * components // 8 + 1)
    ids = tuple(range(1, components + 1))
    pathlib.Path(path).write_bytes(head + sos(0, 63, 0, 0, ids) + data + b"\xff\xd9")
    return (side, side), side * side * components


def progressive_bomb_jpeg(path, side=13000, refinements=997, components=1):
    # A DC scan (category 0 everywhere), an AC first scan and `refinements`
    # AC refinement scans made of end-of-band runs of 32767 blocks: every scan
    # spans the whole image for a few hundred bytes.
    blocks = grey_blocks(side)
    # End-of-band symbols r << 4 for r = 0..14, all with 4-bit codes (symbol order).
    eob = {r << 4: 4 for r in range(15)}
    runs = BitWriter()
    left = blocks
    while left:
        run = min(left, 32767)
        r = run.bit_length() - 1
        runs.put(r, 4)
        runs.put(run - (1 << r), r)
        left -= run
    runs = runs.done()
    ids = tuple(range(1, components + 1))
    out = bytearray(jpeg_head(side, 0xC2, components) + dht(0, 0, {0: 1}) + dht(1, 0, eob))
    out += sos(0, 0, 0, 0, ids) + bytes(blocks * components // 8 + 1)
    for c in ids:
        out += sos(1, 63, 0, 1, (c,)) + runs
    for n in range(refinements):
        out += sos(1, 63, 1, 0, (ids[n % components],)) + runs
    out += b"\xff\xd9"
    pathlib.Path(path).write_bytes(bytes(out))
    return (side, side), side * side * components


def lossless_webp(side):
    """A flat side x side lossless WebP made by cwebp (a few hundred bytes),
    or None when the tool is missing."""
    import shutil

    if not shutil.which("cwebp"):
        return None
    with tempfile.TemporaryDirectory() as tmp:
        pgm = pathlib.Path(tmp) / "flat.pgm"
        with open(pgm, "wb") as f:
            f.write(b"P5\n%d %d\n255\n" % (side, side))
            row = bytes([77]) * side
            for _ in range(side):
                f.write(row)
        webp = pathlib.Path(tmp) / "flat.webp"
        subprocess.run(["cwebp", "-quiet", "-lossless", "-z", "0", str(pgm), "-o", str(webp)], check=True)
        return webp.read_bytes()


def riff_chunk(fourcc, payload):
    return fourcc + struct.pack("<I", len(payload)) + payload + (b"\0" if len(payload) & 1 else b"")


_WEBP_CACHE = {}


def still_webp(path, side=13000):
    if side not in _WEBP_CACHE:
        _WEBP_CACHE[side] = lossless_webp(side)
    data = _WEBP_CACHE[side]
    if data is None:
        return None
    pathlib.Path(path).write_bytes(data)
    return (side, side), side * side * 3


def animated_webp(path, side=13000):
    if side not in _WEBP_CACHE:
        _WEBP_CACHE[side] = lossless_webp(side)
    data = _WEBP_CACHE[side]
    if data is None:
        return None
    vp8l = data[12:]  # the VP8L chunk of the still file
    u24 = lambda v: struct.pack("<I", v)[:3]
    vp8x = riff_chunk(b"VP8X", bytes([0x02, 0, 0, 0]) + u24(side - 1) + u24(side - 1))
    anim = riff_chunk(b"ANIM", bytes(4) + struct.pack("<H", 0))
    # Frame at (0, 0) covering the canvas, 100 ms, no blending, no disposal.
    anmf = riff_chunk(b"ANMF", u24(0) + u24(0) + u24(side - 1) + u24(side - 1) + u24(100) + bytes([0x02]) + vp8l)
    body = b"WEBP" + vp8x + anim + anmf
    pathlib.Path(path).write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)
    return (side, side), side * side * 3


# (label, file and maker of the costly file, file and maker of the honest one, goal on
# time (ratio or None), goal on peak (ratio))
PAIRS = [
    ("progressive refinement bomb vs baseline", ("bomb.jpg", progressive_bomb_jpeg),
     ("flat.jpg", baseline_flat_jpeg), 2.0, 1.5),
    ("the same, RGB (995 refinement scans)",
     ("bomb_rgb.jpg", lambda p: progressive_bomb_jpeg(p, refinements=995, components=3)),
     ("flat_rgb.jpg", lambda p: baseline_flat_jpeg(p, components=3)), 2.0, 1.5),
    ("animated 13000^2 WebP vs still", ("anim.webp", animated_webp), ("still.webp", still_webp), None, 1.2),
]


def run_pairs(work, base, args):
    failed = False
    print(f"\n{'pair':42} {'files':>16} {'time':>15} {'t ratio':>8} {'peaks above base':>20} {'m ratio':>8}  goal")
    for label, (name_a, make_a), (name_b, make_b), time_goal, mem_goal in PAIRS:
        if args.only and args.only not in name_a and args.only not in name_b:
            continue
        path_a, path_b = work / name_a, work / name_b
        made_a, made_b = make_a(path_a), make_b(path_b)
        if made_a is None or made_b is None:
            print(f"{label:42} skipped: a tool to make the files is missing")
            continue
        size = made_a[0]
        measure(path_a, size)
        measure(path_b, size)
        runs_a, runs_b = [], []
        for _ in range(3):  # interleaved
            runs_a.append(measure(path_a, size))
            runs_b.append(measure(path_b, size))
        peak_a = min(r[0] for r in runs_a) - base
        peak_b = min(r[0] for r in runs_b) - base
        time_a = min(r[1] for r in runs_a)
        time_b = min(r[1] for r in runs_b)
        t_ratio, m_ratio = time_a / time_b, peak_a / peak_b
        ok = m_ratio <= mem_goal and (time_goal is None or t_ratio <= time_goal)
        failed |= not ok
        goal_text = (f"time <= {time_goal}x, " if time_goal else "") + f"peak <= {mem_goal}x"
        print(f"{label:42} {os.path.getsize(path_a) / MB:7.2f}M/{os.path.getsize(path_b) / MB:6.2f}M "
              f"{time_a:6.2f}s/{time_b:6.2f}s {t_ratio:8.2f} {peak_a / MB:9.1f}M/{peak_b / MB:8.1f}M {m_ratio:8.2f}  "
              f"{goal_text}: {'met' if ok else 'MISSED'}")
        if not args.keep:
            path_a.unlink()
            path_b.unlink()
    return failed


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
    failed |= run_pairs(work, base, args)
    if not args.keep:
        work.rmdir()
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
