#!/usr/bin/env python3
"""Two builds of the module must give the same minimum and maximum filter bytes:
a speed change of min_filter / max_filter (and of rank_filter at rank 0 and at
the last rank, which take the same path) is checked with this before it is timed.

Each build runs the corpus in a child process of its own and gives one outcome
per case: the result's mode, size and SHA-256 of its bytes, or the error's type
and message (bench/same_bytes.py). The outcomes are compared case by case. Exits
1 when any case differs.

Corpus: every mode the filters are offered for (the ones they refuse too, so the
errors are compared), sizes from 1 x 1 through odd and one-row / one-column
images up to 4000 x 300 and 1001 x 777 (both on the thread pool), windows 1 to
101 (wider and taller than the image included, even sizes too), noise with runs
of equal samples; "F" with NaNs of several payloads, +-inf, -0, +0 and
subnormals, "I" with its extremes.

    python3 bench/minmax_same_bytes.py --a /work/before/python --b build/python
"""
import random
import sys

import same_bytes

SMALL = [(1, 1), (1, 9), (9, 1), (2, 2), (3, 3), (5, 4), (4, 5), (17, 13), (64, 3), (3, 64), (33, 200), (257, 129)]
LARGE = [(1001, 777), (4000, 300)]
WINDOWS = [0, 1, 2, 3, 4, 5, 7, 9, 11, 13, 15, 17, 21, 33, 101]
LARGE_WINDOWS = [3, 5, 7, 9, 11, 21]


def cases():
    """(mode, size, windows) of the corpus."""
    for mode in same_bytes.FILTER_MODES:
        wide = mode not in ("F", "I")  # the 32-bit paths sort every window: small images only
        for w, h in SMALL + (LARGE if wide else []):
            if (w, h) in LARGE:
                yield mode, (w, h), LARGE_WINDOWS
            elif not wide and w * h > 4000:
                yield mode, (w, h), [3, 5, 9]
            else:
                yield mode, (w, h), WINDOWS


def run_all(big):
    from vellum import _core

    out = []
    for mode, size, windows in cases():
        rng = random.Random(f"{mode} {size}")
        try:
            image = _core.Image.frombytes(mode, size, same_bytes.noise_with_runs(mode, size[0], size[1], rng))
        except Exception as e:  # noqa: BLE001 - a mode refused here must be refused by both builds
            out.append((f"{mode} {size} frombytes", same_bytes.error_text(e)))
            continue
        for n in windows:
            calls = [("min", lambda: image.min_filter(n)), ("max", lambda: image.max_filter(n)),
                     ("rank0", lambda: image.rank_filter(n, 0)),
                     ("ranklast", lambda: image.rank_filter(n, max(n * n - 1, 0)))]
            for name, call in calls:
                out.append((f"{mode} {size} {name}({n})", same_bytes.outcome(call)))
    return out


def main():
    return same_bytes.digest_main(__file__, run_all, plan=same_bytes.once, levels_option=False)


if __name__ == "__main__":
    sys.exit(main())
