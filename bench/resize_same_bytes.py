#!/usr/bin/env python3
"""Two builds of the module must give the same resize bytes: a speed change of the
CPU resize passes is checked with this before it is timed. Each build resizes a
corpus in a child process of its own (CPU backend only) and writes one digest per
case; the digests are compared case by case. Exits 1 when any case differs.

The corpus: "F" pictures with NaN payloads (quiet, signalling, negative; sparse and
dense enough that two meet in one window, in the separately rounded taps and in the
fused tail), +-inf, -0, subnormals and +-1e30 among ordinary values, huge values
alone and beside tiny ones; "I" with the 32-bit extremes; "I;16", "L", "RGB", "RGBA"
noise; every filter; shrinks (up to 20:1, so windows of more than 16 taps),
enlargements, boxes, odd sizes, exact factors 2, 3, 4 and 8 (resize, reduce and
ops_scale), tall narrow pictures (vertical pass first), very wide ones, sizes that
stream through blocks of rows, and halvings both ways of every run length after the
blocks of eight and of heights that split unevenly over the pool; exact shrinks by
2, 3, 4, 5, 8 and 20 of "L", "LA", "RGB" and "RGBA" at widths that leave tails of
many lengths; nearest enlargements and shrinks of every mode by whole and broken
factors, of odd, one-pixel-wide and one-pixel-high pictures and of regions (--big:
4000 x 3000 "L", "RGB", "RGBA" and "F" to twice, one and a half times and a
quarter of the size). Build B runs at each instruction level (--levels, all three
by default), on every CPU and pinned to one CPU (the whole resize on one thread),
and must match build A everywhere.

    python3 bench/resize_same_bytes.py --a OLD/build/python --b build/python [--big] [--levels x86-64-v4]
"""
import sys

import same_bytes
from same_bytes import digest

FILTERS = {"nearest": 0, "lanczos": 1, "bilinear": 2, "bicubic": 3, "box": 4, "hamming": 5}

# (width, height) -> list of targets (out_w, out_h, box or None)
SHAPES = [
    ((37, 23), [(11, 7, None), (101, 67, None), (36, 23, None), (37, 5, None), (1, 1, None)]),
    ((331, 45), [(17, 91, None), (16, 9, None), (66, 45, None)]),
    ((340, 120), [(17, 6, None), (170, 60, None), (113, 40, None), (85, 30, None), (42, 15, None)]),
    ((200, 160), [(100, 80, None), (50, 40, None), (25, 20, None), (34, 27, None), (63, 91, (13, 7, 190, 151)),
                  (40, 40, (0, 0, 17, 160)), (311, 250, (5, 5, 150, 120))]),
    ((600, 400), [(300, 200, None), (150, 100, None), (104, 69, None), (75, 50, None), (200, 133, None)]),
    ((1000, 700), [(173, 121, None), (500, 350, None), (250, 175, None), (173, 700, None), (1000, 121, None)]),
    ((1200, 1400), [(207, 242, None), (600, 700, None)]),
    ((3, 400), [(2, 50, None), (1, 7, None)]),
    ((5, 700), [(3, 100, None)]),
    # Lines wider than one interleaved stretch of the "F" / "I" horizontal pass.
    ((20000, 3), [(1, 3, None), (37, 3, None), (19000, 2, None)]),
    # Halvings both ways (the "F" rows that fuse both passes): runs of equal windows
    # leaving every length after the blocks of eight, heights whose rows split over
    # the pool (or over one CPU's chunks) unevenly, 2 to 12 taps (every filter).
    ((20, 22), [(10, 11, None)]), ((22, 26), [(11, 13, None)]), ((24, 30), [(12, 15, None)]),
    ((26, 34), [(13, 17, None)]), ((28, 38), [(14, 19, None)]), ((30, 42), [(15, 21, None)]),
    ((32, 46), [(16, 23, None)]), ((34, 50), [(17, 25, None)]),
    ((146, 1002), [(73, 501, None)]),
    ((66, 2470), [(33, 1235, None)]),
    ((1030, 66), [(515, 33, None)]),
]
BIG = [((4928, 3279), [(852, 567, None), (2464, 1640, None), (1232, 820, None)])]

# Exact shrinks of the 8-bit layouts (one to four channels) by 2, 3, 4, 5, 8 and
# 20 (windows of more than 100 taps): output widths whose rows of equal windows
# leave every kind of tail after the vector blocks, heights whose middle rows have
# whole (symmetric) windows, and one side not exact.
EXACT_FACTORS = (2, 3, 4, 5, 8, 20)
EXACT_WIDTHS = (9, 23, 40, 61, 97, 130)
EXACT_MODES = ("L", "LA", "RGB", "RGBA")
EXACT_FILTERS = ("lanczos", "bicubic", "hamming", "bilinear", "box")

# Nearest enlargements and shrinks of every mode: whole and broken factors, odd
# sizes, one-pixel-wide and -high pictures, rows repeated many times, regions.
NEAREST_MODES = ("1", "L", "P", "LA", "PA", "I;16", "RGB", "YCbCr", "HSV", "RGBA", "RGBX", "CMYK", "I", "F")
NEAREST_SHAPES = [
    ((37, 23), [(74, 46), (111, 69), (55, 34), (36, 22), (13, 7), (1, 1), (37, 200), (300, 23), (41, 23)]),
    ((1, 17), [(5, 34), (1, 3), (9, 17)]),
    ((17, 1), [(34, 5), (3, 1), (17, 9)]),
    ((333, 211), [(666, 422), (500, 317), (999, 633), (120, 80), (334, 212)]),
]
NEAREST_BOXES = [((131, 77), (12, 3, 31, 20)), ((45, 90), (0, 0, 17, 23)), ((97, 61), (2, 1, 36, 22))]
# ops_fit crops a region given in fractions of a pixel (size, bleed, centering).
NEAREST_FITS = [((131, 77), 0.0, (0.5, 0.5)), ((50, 50), 0.1, (0.3, 0.7)), ((23, 90), 0.05, (0.0, 1.0))]
BIG_NEAREST = ((4000, 3000), [(8000, 6000), (6000, 4500), (1000, 750)])

F_SPECIALS = [0x7FC00000, 0x7FC12345, 0x7F800001, 0x7FA00ABC, 0xFFC00077, 0xFF812345, 0x7F800000, 0xFF800000,
              0x80000000, 0x00000001, 0x807FFFFF, 0x00400000, 0x7149F2CA, 0xF149F2CA, 0x7F7FFFFF]


def pictures(np, w, h, seed):
    rng = np.random.default_rng(seed)
    out = {}
    base = (rng.standard_normal((h, w)) * 100).astype(np.float32)
    out["F"] = base
    for label, density in (("F_sparse", 0.002), ("F_dense", 0.04)):
        bits = base.copy().view(np.uint32)
        mask = rng.random((h, w)) < density
        bits[mask] = rng.choice(np.array(F_SPECIALS, np.uint32), int(mask.sum()))
        out[label] = bits.view(np.float32)
    # Huge values only: sums that overflow to infinity and cancel to NaN.
    huge = np.where(rng.random((h, w)) < 0.5, np.float32(3e38), np.float32(-3e38)).astype(np.float32)
    out["F_huge"] = huge
    # Huge and tiny side by side: sums past the float range (infinity once rounded
    # between the passes), subnormal sums, values lost beside large ones.
    mix = np.array([3.3e38, -3.3e38, 1.7e38, 1e-45, -1e-45, 1e-40, 6e-39, 1.0, -0.0, 1e30, -1e30, 2.5e-7],
                   np.float32)
    out["F_mix"] = mix[rng.integers(0, len(mix), (h, w))]
    ints = rng.integers(-2**31, 2**31, (h, w), dtype=np.int64)
    ints[rng.random((h, w)) < 0.05] = 2**31 - 1
    ints[rng.random((h, w)) < 0.05] = -2**31
    out["I"] = ints.astype(np.int32)
    out["I;16"] = rng.integers(0, 65536, (h, w), dtype=np.uint16)
    out["L"] = rng.integers(0, 256, (h, w), dtype=np.uint8)
    out["RGB"] = rng.integers(0, 256, (h, w, 3), dtype=np.uint8)
    rgba = rng.integers(0, 256, (h, w, 4), dtype=np.uint8)
    rgba[..., 3][rng.random((h, w)) < 0.3] = 255
    rgba[..., 3][rng.random((h, w)) < 0.1] = 0
    out["RGBA"] = rgba
    return out


def run_all(big):
    import numpy as np
    from vellum import _core
    same_bytes.cpu_only(_core)
    results = {}
    shapes = SHAPES + (BIG if big else [])
    for seed, ((w, h), targets) in enumerate(shapes):
        for key, arr in pictures(np, w, h, seed).items():
            mode = key.split("_")[0]
            im = _core.Image.frombytes(mode, (w, h), np.ascontiguousarray(arr).tobytes())
            for fname, f in FILTERS.items():
                for ow, oh, box in targets:
                    if big and (w, h) == (4928, 3279) and mode not in ("F", "RGB") and fname not in ("lanczos",
                                                                                                 "bicubic"):
                        continue
                    r = im.resize((ow, oh), f, box)
                    results[f"{key} {w}x{h} {fname} -> {ow}x{oh} {box}"] = digest(r)
            for factor in (2, 3, 4, 8, (2, 3)):
                if w // (factor if isinstance(factor, int) else factor[0]) >= 1:
                    results[f"{key} {w}x{h} reduce {factor}"] = digest(im.reduce(factor, None))
            for fname in ("bilinear", "lanczos", "box"):
                results[f"{key} {w}x{h} ops_scale 0.5 {fname}"] = digest(_core.ops_scale(im, 0.5, FILTERS[fname]))
    rng = np.random.default_rng(7)
    shapes = NEAREST_SHAPES + ([BIG_NEAREST] if big else [])
    for (w, h), targets in shapes:
        for mode in NEAREST_MODES:
            if big and (w, h) == BIG_NEAREST[0] and mode not in ("L", "RGB", "RGBA", "F"):
                continue
            im = same_bytes.noise_image(_core, np, rng, mode, w, h)
            for ow, oh in targets:
                results[f"nearest {mode} {w}x{h} -> {ow}x{oh}"] = digest(im.resize((ow, oh), 0))
            if (w, h) == (37, 23):
                for (ow, oh), box in NEAREST_BOXES:
                    results[f"nearest {mode} {w}x{h} -> {ow}x{oh} {box}"] = digest(im.resize((ow, oh), 0, box))
                for size, bleed, centre in NEAREST_FITS:
                    results[f"nearest {mode} {w}x{h} fit {size} {bleed} {centre}"] = digest(
                        _core.ops_fit(im, size, 0, bleed, centre))
    rng = np.random.default_rng(99)
    for k in EXACT_FACTORS:
        for ow in EXACT_WIDTHS:
            oh = 12 if k < 8 else 7
            w, h = ow * k, oh * k + (ow % 3)
            for mode in EXACT_MODES:
                data = rng.integers(0, 256, w * h * len(mode), dtype=np.uint8).tobytes()
                im = _core.Image.frombytes(mode, (w, h), data)
                for fname in EXACT_FILTERS:
                    results[f"exact {mode} {w}x{h} {fname} -> {ow}x{oh}"] = digest(im.resize((ow, oh), FILTERS[fname]))
                results[f"exact {mode} {w}x{h} reduce {k}"] = digest(im.reduce(k, None))
    return results


def main():
    return same_bytes.digest_main(__file__, run_all, "add 4928 x 3279 pictures")


if __name__ == "__main__":
    sys.exit(main())
