#!/usr/bin/env python3
"""Two builds of the module must give the same blur and median bytes: a speed
change of gaussian_blur / box_blur / unsharp_mask or of median_filter (and of
rank_filter, which shares its paths) is checked with this before it is timed.

Each build runs the corpus in a child process of its own, once for every
instruction level the run-time selected kernels may take (the test cap:
"baseline", "x86-64-v3", "x86-64-v4") and once more with the "simd" backend at
each level, and writes one line per case: the case, then the result's mode, size
and SHA-256 of its bytes, or the error's type and message. Both builds run each
level the same way and the lists are compared line by line. Exits 1 when any
case differs.

Corpus: every mode the filters are offered for (the ones they refuse too, so the
errors are compared); sizes from 1 x 1 through odd, one-row and one-column images
and rows whose byte lengths leave every tail of a 64-byte block, up to 4000 x 300
and 1001 x 777 (both on the thread pool); noise with runs of equal samples and
the byte ends, and one-coloured images around the 4,096-pixel shortcut.
Gaussian radii from 0.3 to 130 (fractional and whole, negative, the short
windows of the 512-bit rows and the wide ones), box radii and (x, y) pairs,
unsharp masks; medians of 1 to 33 and other ranks of the 5 x 5 and 7 x 7
windows. "F" and "I" run the small images only (their paths sort every window).

    python3 bench/blur_median_same_bytes.py --a /work/before/python --b build/python [--big]

--big adds 4000 x 3000 and 4001 x 2999 "RGB" and "L" pictures.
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
# Row lengths of 1 to 4 channels leave tails of every length of a 64-byte block
# (and of the 16- and 32-byte ones) across these widths.
SMALL = [(1, 1), (1, 9), (9, 1), (2, 2), (3, 3), (5, 4), (4, 5), (17, 13), (21, 2), (63, 5), (64, 3), (65, 7),
         (3, 64), (33, 200), (127, 11), (257, 129)]
LARGE = [(1001, 777), (4000, 300)]
BIG = [(4000, 3000), (4001, 2999)]
UNIFORM = [(64, 64), (65, 64)]
GAUSS = [0.3, 0.5, 1, 1.375, -2, 2, 2.5, 3, 3.7, 5, 7.5, 10, 25, 50, 130]
GAUSS_LARGE = [0.5, 1, 2, 3.7, 5, 10, 50]
BOX = [1, 2, 3, 4, 5, 10, 64, 130, (0.5, 0.5), (1.5, 0), (0, 2.5), (2, 7), (4.9, 1.2), (127.5, 0.2)]
BOX_LARGE = [1, 2, 4, 10, (0.5, 2.5), (3.7, 0)]
UNSHARP = [(2, 150, 3), (0.7, 80, 0), (5, 200, 10)]
MEDIANS = [1, 3, 5, 7, 9, 11, 15, 21, 33]
MEDIANS_LARGE = [3, 5, 7, 9, 15]
RANKS = [(5, 0), (5, 6), (5, 11), (5, 13), (5, 24), (7, 12), (7, 23), (7, 25), (7, 48), (3, 2), (3, 6)]
FLOATS = [float("nan"), float("inf"), float("-inf"), -0.0, 0.0, 1e-45, -1e-45, 1.5, -2.25, 3.4e38, -3.4e38]
NAN_WORDS = [0x7FC00000, 0xFFC00001, 0x7F800001, 0xFFFFFFFF]
INTS = [-(2**31), 2**31 - 1, 0, -1, 1]
LEVELS = ["baseline", "x86-64-v3", "x86-64-v4"]


def pixels(mode, w, h, rng, uniform=False):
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
    bpp = BYTES_PER_PIXEL.get(mode, 1)
    if uniform:
        return rng.randbytes(bpp) * n
    size = n * bpp
    # Noise with runs of equal samples and the byte ends: each sample is random,
    # or 0, 255 or 7, chosen by a second random byte.
    noise, choice = rng.randbytes(size), rng.randbytes(size)
    return bytes(v if c < 128 else (0, 255, 7, v)[c & 3] for v, c in zip(noise, choice))


def cases(big):
    """(mode, size, uniform, calls) of the corpus; calls name (label, method, args)."""
    for mode in MODES:
        wide = mode not in ("F", "I")  # the 32-bit rank paths sort every window: small images only
        sizes = [(s, False) for s in SMALL] + [(s, True) for s in UNIFORM]
        if wide:
            sizes += [(s, False) for s in LARGE]
        if big and mode in ("RGB", "L"):
            sizes += [(s, False) for s in BIG]
        for (w, h), uniform in sizes:
            large = w * h > 100000
            calls = [("gaussian_blur", r) for r in (GAUSS_LARGE if large else GAUSS)]
            calls += [("box_blur", r) for r in (BOX_LARGE if large else BOX)]
            calls += [("unsharp_mask", u) for u in (UNSHARP[:1] if large else UNSHARP)]
            if wide or w * h <= 4000:
                calls += [("median_filter", n) for n in (MEDIANS_LARGE if large else MEDIANS)]
                calls += [("rank_filter", r) for r in (RANKS[:4] + RANKS[5:8] if large else RANKS)]
            yield mode, (w, h), uniform, calls


def run_all(path, level, backend, big):
    from vellum import _core

    _core._cap_cpu_level_for_tests(level)
    if backend == "simd" and not _core.enable_backend("simd"):
        backend = "cpu (no simd)"
    with open(path, "w") as out:
        out.write(f"level {level} backend {backend}\n")
        for mode, size, uniform, calls in cases(big):
            rng = random.Random(f"{mode} {size} {uniform}")
            label = f"{mode} {size}{' uniform' if uniform else ''}"
            try:
                image = _core.Image.frombytes(mode, size, pixels(mode, size[0], size[1], rng, uniform))
            except Exception as e:  # noqa: BLE001 - a mode refused here must be refused by both builds
                out.write(f"{label} frombytes: {type(e).__name__}: {e}\n")
                continue
            for name, arg in calls:
                args = arg if isinstance(arg, tuple) and name in ("unsharp_mask", "rank_filter") else (arg,)
                try:
                    r = getattr(image, name)(*args)
                    data = r.tobytes_unpacked()
                    text = f"{r.mode} {r.size} {hashlib.sha256(data).hexdigest()}"
                except Exception as e:  # noqa: BLE001 - errors are part of the behaviour compared
                    text = f"{type(e).__name__}: {e}"
                out.write(f"{label} {name}{args}: {text}\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--a", help="PYTHONPATH of build A")
    ap.add_argument("--b", help="PYTHONPATH of build B")
    ap.add_argument("--big", action="store_true", help="add 12-megapixel pictures")
    ap.add_argument("--levels", default=",".join(LEVELS), help="comma-separated levels to run (default: all)")
    ap.add_argument("--run-into", help=argparse.SUPPRESS)
    ap.add_argument("--level", help=argparse.SUPPRESS)
    ap.add_argument("--backend", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.run_into:
        run_all(args.run_into, args.level, args.backend, args.big)
        return 0
    if not args.a or not args.b:
        ap.error("--a and --b are needed")
    total_differ = 0
    with tempfile.TemporaryDirectory() as tmp:
        for level in args.levels.split(","):
            for backend in ("cpu", "simd"):
                lists = []
                for label, path in (("a", args.a), ("b", args.b)):
                    f = os.path.join(tmp, f"{label}-{level}-{backend}.txt")
                    cmd = [sys.executable, __file__, "--run-into", f, "--level", level, "--backend", backend]
                    subprocess.run(cmd + (["--big"] if args.big else []), env=dict(os.environ, PYTHONPATH=path),
                                   check=True)
                    lists.append(open(f).read().splitlines())
                a, b = lists
                differ = sum(x != y for x, y in zip(a, b)) + abs(len(a) - len(b))
                for x, y in zip(a, b):
                    if x != y:
                        print("DIFFERS:", x, "|", y)
                errors = sum("Error" in x for x in a)
                print(f"{level:>9} {backend:<4}: {len(a) - differ} of {len(a)} the same ({errors} of them errors), "
                      f"{differ} differ", flush=True)
                total_differ += differ
    return 1 if total_differ else 0


if __name__ == "__main__":
    sys.exit(main())
