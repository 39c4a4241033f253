#!/usr/bin/env python3
"""Two builds of the module must give the same bytes for mode conversion to "CMYK",
"I" and "F" and for the 3x3 and 5x5 kernel filter: a speed change of those kernels
is checked with this before it is timed. Each build runs the corpus in a child
process of its own and prints one digest per case (mode, size and the SHA-256 of
the unpacked pixels, or the error raised); the two lists are compared line by
line. Exits 1 when any case differs.

Corpus: every source mode the module makes from raw bytes (noise with runs of
equal and extreme values; "I" with the 32-bit extremes, "F" with NaN, both
infinities, -0.0, huge and tiny values) at tiny, odd, uniform and pool-sized
sizes, converted to "CMYK", "I", "F" (and "L", which shares the frame); also a
cropped and a transposed source. The kernel filter runs on "L", "LA", "RGB",
"RGBA", "CMYK", "I", "F" and "I;16" images of the same sizes with smoothing,
sharpening, signed and huge weights, scales (the default sum, 1, 0, negative,
fractional) and offsets (0, fractional, negative, 1e9).

    python3 bench/convert_kernel_same_bytes.py --a /work/before/python --b build/python
"""
import argparse
import hashlib
import os
import random
import struct
import subprocess
import sys

SIZES = [(1, 1), (2, 2), (3, 3), (4, 3), (5, 5), (6, 2), (2, 7), (17, 9), (64, 64), (331, 211), (700, 500)]
SOURCE_MODES = ["1", "L", "LA", "P", "PA", "RGB", "RGBA", "RGBX", "CMYK", "YCbCr", "LAB", "HSV", "I", "F",
                "I;16", "I;16L", "I;16B"]
TARGETS = ["CMYK", "I", "F", "L"]
FILTER_MODES = ["L", "LA", "RGB", "RGBA", "CMYK", "I", "F", "I;16"]
FLOAT_SPECIALS = [float("nan"), float("inf"), float("-inf"), -0.0, 0.0, 1e38, -1e38, 1e-40, 0.5, 254.5, 255.49,
                  -1.0, 3.0e9, -3.0e9]
INT_SPECIALS = [0, 1, -1, 255, 256, 2 ** 31 - 1, -2 ** 31, 2 ** 24 + 1, -7, 65535]
KERNELS3 = [
    ([1, 2, 1, 2, 4, 2, 1, 2, 1], [None, 16, 1, 7.5]),
    ([0, -1, 0, -1, 5, -1, 0, -1, 0], [None, 1, -3, 0]),
    ([0.3, -1.7, 2.25, 0.125, 1e-3, -0.5, 4.0, 3.5, -2.0], [None, 2.5]),
    ([1e30, 1e30, -1e30, 0, 1e30, 0, -1e30, 1e30, 1], [None, 1e-10]),
]
KERNELS5 = [
    ([1, 2, 3, 2, 1, 2, 4, 6, 4, 2, 3, 6, 9, 6, 3, 2, 4, 6, 4, 2, 1, 2, 3, 2, 1], [None, 81, 1]),
    ([(-1) ** i * (i % 7 + 0.25) for i in range(25)], [None, -4.5, 0]),
]
OFFSETS = [0, 10.5, -20, 1e9]


def raw_bytes(mode, w, h, rng, uniform):
    n = w * h
    if mode == "I":
        vals = [INT_SPECIALS[0]] * n if uniform else [
            rng.choice(INT_SPECIALS) if rng.random() < 0.3 else rng.randrange(-2 ** 31, 2 ** 31) >> rng.randrange(32)
            for _ in range(n)]
        return struct.pack("<%di" % n, *vals)
    if mode == "F":
        vals = [12.25] * n if uniform else [
            rng.choice(FLOAT_SPECIALS) if rng.random() < 0.3 else rng.uniform(-300.0, 600.0) for _ in range(n)]
        return struct.pack("<%df" % n, *vals)
    bands = {"1": 0, "L": 1, "P": 1, "LA": 2, "PA": 2, "RGB": 3, "YCbCr": 3, "LAB": 3, "HSV": 3,
             "RGBA": 4, "RGBX": 4, "CMYK": 4, "I;16": 2, "I;16L": 2, "I;16B": 2}[mode]
    if mode == "1":
        size = (w + 7) // 8 * h
        return bytes([0xA5] * size) if uniform else rng.randbytes(size)
    if uniform:
        return bytes([37, 200, 5, 255][:bands] * n) if bands <= 4 else b""
    data = bytearray(rng.randbytes(n * bands))
    # Runs of 0 and 255 so that clipping and equal neighbours occur.
    for i in range(0, len(data), 11):
        data[i] = 255 if (i // 11) % 2 else 0
    return bytes(data)


def digest(thunk):
    try:
        im = thunk()
        data = im.tobytes_unpacked()
        return f"{im.mode} {im.size[0]}x{im.size[1]} {hashlib.sha256(data).hexdigest()}"
    except Exception as e:  # the error must be the same too
        return f"error {type(e).__name__}: {e}"


def sources(core, modes):
    """(name, image) for each mode, size and content kind the module accepts."""
    rng = random.Random(20261214)
    for mode in modes:
        for w, h in SIZES:
            for uniform in (False, True):
                if uniform and w * h > 4096 and (w, h) != (331, 211):
                    continue
                name = f"{mode} {w}x{h}{' uniform' if uniform else ''}"
                try:
                    im = core.Image.frombytes(mode, (w, h), raw_bytes(mode, w, h, rng, uniform))
                    im.load()
                except Exception as e:
                    yield name, None, f"error {type(e).__name__}: {e}"
                    continue
                yield name, im, None


def run_corpus():
    from vellum import _core as core
    lines = []
    for name, im, err in sources(core, SOURCE_MODES):
        for target in TARGETS:
            if err:
                lines.append(f"convert {name} -> {target}: {err}")
                continue
            lines.append(f"convert {name} -> {target}: {digest(lambda: im.convert(target))}")
            w, h = im.size
            if w > 2 and h > 2 and target != "L":
                lines.append(f"convert {name} cropped -> {target}: "
                             f"{digest(lambda: im.crop((1, 1, w - 1, h - 1)).convert(target))}")
                lines.append(f"convert {name} transposed -> {target}: "
                             f"{digest(lambda: im.transpose(2).convert(target))}")
    for name, im, err in sources(core, FILTER_MODES):
        for size, table in ((3, KERNELS3), (5, KERNELS5)):
            for kernel, scales in table:
                for scale in scales:
                    for offset in OFFSETS:
                        case = f"kernel {size}x{size} {name} k={kernel[:3]}.. scale={scale} offset={offset}"
                        if err:
                            lines.append(f"{case}: {err}")
                            continue
                        lines.append(f"{case}: "
                                     f"{digest(lambda: im.kernel_filter(kernel, scale, offset, (size, size)))}")
    return lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--a", help="PYTHONPATH of build A")
    ap.add_argument("--b", help="PYTHONPATH of build B")
    ap.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.child:
        print("\n".join(run_corpus()))
        return 0
    if not args.a or not args.b:
        ap.error("--a and --b are needed")
    outs = []
    for path in (args.a, args.b):
        out = subprocess.run([sys.executable, __file__, "--child"], env=dict(os.environ, PYTHONPATH=path),
                             check=True, capture_output=True, text=True).stdout.splitlines()
        outs.append(out)
    a, b = outs
    if len(a) != len(b):
        print(f"different case counts: {len(a)} and {len(b)}")
        return 1
    differ = [(x, y) for x, y in zip(a, b) if x != y]
    errors = sum(1 for x in a if ": error " in x)
    for x, y in differ[:20]:
        print(f"DIFFERS\n  a: {x}\n  b: {y}")
    print(f"{len(a)} cases ({len(a) - errors} images, {errors} refused alike in A), {len(differ)} differ")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
