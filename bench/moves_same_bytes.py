#!/usr/bin/env python3
"""Two builds of the module must give the same bytes for the whole-pixel moves: a
speed change of the transposes, quarter and half turns and flips is checked with
this before it is timed. Each build moves a corpus in a child process of its own
(CPU backend only) and writes one digest per case; the digests are compared case
by case. Exits 1 when any case differs.

The corpus: every mode, every transpose method (flips, quarter and half turns,
transpose, transverse), rotate by 90, 180 and 270 with and without expand, and
ops_flip / ops_mirror, over odd sizes, one-pixel-wide and -high pictures, sizes
around the tiles and bands of the moves, and pictures large enough to be split
over the pool (--big: 4928 x 3279 and 4000 x 3000). Build B runs at each
instruction level (--levels, all three by default), on every CPU and pinned to one
CPU, and must match build A everywhere.

    python3 bench/moves_same_bytes.py --a OLD/build/python --b build/python [--big] [--levels x86-64-v4]
"""
import sys

import same_bytes
from same_bytes import digest

MODES = ("1", "L", "P", "LA", "PA", "I;16", "RGB", "YCbCr", "HSV", "RGBA", "RGBX", "CMYK", "I", "F")
SIZES = [(1, 1), (1, 7), (7, 1), (2, 2), (3, 5), (17, 1), (1, 130), (15, 63), (16, 64), (17, 65), (63, 129),
         (130, 67), (131, 257), (257, 33), (600, 450), (1031, 517)]
BIG = [(4928, 3279), (4000, 3000)]
BIG_MODES = ("L", "RGB", "RGBA", "F")


def run_all(big):
    import numpy as np
    from vellum import _core
    same_bytes.cpu_only(_core)
    rng = np.random.default_rng(3)
    results = {}
    for w, h in SIZES + (BIG if big else []):
        for mode in MODES:
            if (w, h) in BIG and mode not in BIG_MODES:
                continue
            im = same_bytes.noise_image(_core, np, rng, mode, w, h)
            for method in range(7):
                results[f"{mode} {w}x{h} transpose {method}"] = digest(im.transpose(method))
            for angle in (90, 180, 270):
                for expand in (True, False):
                    results[f"{mode} {w}x{h} rotate {angle} {expand}"] = digest(im.rotate(angle, 0, expand))
            results[f"{mode} {w}x{h} ops_flip"] = digest(_core.ops_flip(im))
            results[f"{mode} {w}x{h} ops_mirror"] = digest(_core.ops_mirror(im))
    return results


def main():
    return same_bytes.digest_main(__file__, run_all, "add 4928 x 3279 and 4000 x 3000 pictures")


if __name__ == "__main__":
    sys.exit(main())
