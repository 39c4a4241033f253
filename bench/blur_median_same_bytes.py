#!/usr/bin/env python3
"""Two builds of the module must give the same blur and median bytes: a speed
change of gaussian_blur / box_blur / unsharp_mask or of median_filter (and of
rank_filter, which shares its paths) is checked with this before it is timed.

Each build runs the corpus in a child process of its own, once for every
instruction level the run-time selected kernels may take (the test cap:
"baseline", "x86-64-v3", "x86-64-v4") and once more with the "simd" backend at
each level, and gives one outcome per case: the result's mode, size and SHA-256
of its bytes, or the error's type and message (bench/same_bytes.py). Both builds
run each level the same way and the outcomes are compared case by case. Exits 1
when any case differs.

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
import random
import sys

import same_bytes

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
LEVELS = ["baseline", "x86-64-v3", "x86-64-v4"]


def cases(big):
    """(mode, size, uniform, calls) of the corpus; calls name (label, method, args)."""
    for mode in same_bytes.FILTER_MODES:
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


def run_all(big):
    from vellum import _core

    # Both builds must run with the same backends (the vector one on or not).
    out = [("backends", ", ".join(_core.active_backends()))]
    for mode, size, uniform, calls in cases(big):
        rng = random.Random(f"{mode} {size} {uniform}")
        label = f"{mode} {size}{' uniform' if uniform else ''}"
        try:
            image = _core.Image.frombytes(mode, size, same_bytes.noise_with_runs(mode, size[0], size[1], rng, uniform))
        except Exception as e:  # noqa: BLE001 - a mode refused here must be refused by both builds
            out.append((f"{label} frombytes", same_bytes.error_text(e)))
            continue
        for name, arg in calls:
            args = arg if isinstance(arg, tuple) and name in ("unsharp_mask", "rank_filter") else (arg,)
            out.append((f"{label} {name}{args}", same_bytes.outcome(lambda: getattr(image, name)(*args))))
    return out


def plan(levels):
    """Both builds at each level, on the CPU backend and with the vector one on."""
    return [(f"{level:>9} {backend:<4}", same_bytes.Run(level, backend), same_bytes.Run(level, backend))
            for level in levels for backend in ("cpu", "simd")]


def main():
    return same_bytes.digest_main(__file__, run_all, "add 12-megapixel pictures", plan, LEVELS)


if __name__ == "__main__":
    sys.exit(main())
