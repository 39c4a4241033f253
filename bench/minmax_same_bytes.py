#!/usr/bin/env python3
"""Two builds of the module must give the same minimum and maximum filter bytes:
a speed change of min_filter / max_filter (and of rank_filter at rank 0 and at
the last rank, which take the same path) is checked with this before it is timed.

Each build runs the corpus in a child process of its own and writes one line per
case: the case, then the result's mode, size and SHA-256 of its bytes, or the
error's type and message. The two lists are compared line by line. Exits 1 when
any case differs.

Corpus: every mode the filters are offered for (the ones they refuse too, so the
errors are compared), sizes from 1 x 1 through odd and one-row / one-column
images up to 4000 x 300 and 1001 x 777 (both on the thread pool), windows 1 to
101 (wider and taller than the image included, even sizes too), noise with runs
of equal samples; "F" with NaNs of several payloads, +-inf, -0, +0 and
subnormals, "I" with its extremes.

    python3 bench/minmax_same_bytes.py --a /work/before/python --b build/python
"""
import argparse
import hashlib
import os
import random
import struct
import subprocess
import sys
import tempfile

MODES = ["1", "L", "LA", "La", "P", "PA", "RGB", "RGBA", "RGBa", "RGBX", "CMYK", "YCbCr", "LAB", "HSV", "I", "F",
         "I;16"]
BYTES_PER_PIXEL = {"LA": 2, "La": 2, "PA": 2, "RGB": 3, "YCbCr": 3, "LAB": 3, "HSV": 3, "RGBA": 4, "RGBa": 4,
                   "RGBX": 4, "CMYK": 4, "I": 4, "F": 4, "I;16": 2}
SMALL = [(1, 1), (1, 9), (9, 1), (2, 2), (3, 3), (5, 4), (4, 5), (17, 13), (64, 3), (3, 64), (33, 200), (257, 129)]
LARGE = [(1001, 777), (4000, 300)]
WINDOWS = [0, 1, 2, 3, 4, 5, 7, 9, 11, 13, 15, 17, 21, 33, 101]
LARGE_WINDOWS = [3, 5, 7, 9, 11, 21]
FLOATS = [float("nan"), float("inf"), float("-inf"), -0.0, 0.0, 1e-45, -1e-45, 1.5, -2.25, 3.4e38, -3.4e38]
NAN_WORDS = [0x7FC00000, 0xFFC00001, 0x7F800001, 0xFFFFFFFF]
INTS = [-(2**31), 2**31 - 1, 0, -1, 1]


def pixels(mode, w, h, rng):
    if mode == "1":
        return bytes(rng.randrange(256) for _ in range((w + 7) // 8 * h))
    n = w * h
    if mode == "F":
        words = []
        for _ in range(n):
            r = rng.random()
            if r < 0.1:
                words.append(struct.pack("<I", rng.choice(NAN_WORDS)))
            elif r < 0.4:
                words.append(struct.pack("<f", rng.choice(FLOATS)))
            else:
                words.append(struct.pack("<f", rng.uniform(-1000, 1000)))
        return b"".join(words)
    if mode == "I":
        return b"".join(struct.pack("<i", rng.choice(INTS) if rng.random() < 0.4 else rng.randrange(-99999, 99999))
                        for _ in range(n))
    size = n * BYTES_PER_PIXEL.get(mode, 1)
    # Noise with runs of equal samples and the byte ends: each sample is random,
    # or 0, 255 or 7, chosen by a second random byte.
    noise, choice = rng.randbytes(size), rng.randbytes(size)
    return bytes(v if c < 128 else (0, 255, 7, v)[c & 3] for v, c in zip(noise, choice))


def cases():
    """(mode, size, windows) of the corpus."""
    for mode in MODES:
        wide = mode not in ("F", "I")  # the 32-bit paths sort every window: small images only
        for w, h in SMALL + (LARGE if wide else []):
            if (w, h) in LARGE:
                yield mode, (w, h), LARGE_WINDOWS
            elif not wide and w * h > 4000:
                yield mode, (w, h), [3, 5, 9]
            else:
                yield mode, (w, h), WINDOWS


def run_all(path):
    from vellum import _core

    with open(path, "w") as out:
        for mode, size, windows in cases():
            rng = random.Random(f"{mode} {size}")
            try:
                image = _core.Image.frombytes(mode, size, pixels(mode, size[0], size[1], rng))
            except Exception as e:  # noqa: BLE001 - a mode refused here must be refused by both builds
                out.write(f"{mode} {size} frombytes: {type(e).__name__}: {e}\n")
                continue
            for n in windows:
                calls = [("min", lambda: image.min_filter(n)), ("max", lambda: image.max_filter(n)),
                         ("rank0", lambda: image.rank_filter(n, 0)),
                         ("ranklast", lambda: image.rank_filter(n, max(n * n - 1, 0)))]
                for name, call in calls:
                    try:
                        r = call()
                        data = r.tobytes_unpacked()
                        text = f"{r.mode} {r.size} {hashlib.sha256(data).hexdigest()}"
                    except Exception as e:  # noqa: BLE001 - errors are part of the behaviour compared
                        text = f"{type(e).__name__}: {e}"
                    out.write(f"{mode} {size} {name}({n}): {text}\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--a", help="PYTHONPATH of build A")
    ap.add_argument("--b", help="PYTHONPATH of build B")
    ap.add_argument("--run-into", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.run_into:
        run_all(args.run_into)
        return 0
    if not args.a or not args.b:
        ap.error("--a and --b are needed")
    with tempfile.TemporaryDirectory() as tmp:
        lists = []
        for label, path in (("a", args.a), ("b", args.b)):
            f = os.path.join(tmp, label + ".txt")
            subprocess.run([sys.executable, __file__, "--run-into", f],
                           env=dict(os.environ, PYTHONPATH=path), check=True)
            lists.append(open(f).read().splitlines())
    a, b = lists
    differ = sum(x != y for x, y in zip(a, b)) + abs(len(a) - len(b))
    for x, y in zip(a, b):
        if x != y:
            print("DIFFERS:", x, "|", y)
    errors = sum("Error" in x for x in a)
    print(f"{len(a)} results compared ({errors} of them errors), {differ} differ")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
