#!/usr/bin/env python3
"""Rank filters on the vector backend against the CPU backend, one thread (the
process pinned to one CPU).

Work: a 4000 x 3000 "RGB" image of noise (and its "L" form); rank filters of
windows 3, 5 and 7 at low, middle and high ranks (the middle one the median).
Each case is timed CPU backend only and with "simd" active, alternately, best of
--repeats; the process's CPU time is printed beside the wall time (on a loaded
machine it is the steadier figure). Goal: "simd" never slower than the CPU
backend.

    PYTHONPATH=build/python python3 bench/simd_rank_bench.py [--repeats 3] [--only 7]
"""
import argparse

from peer_timing import one_thread_noise_images, time_cpu_against_simd

W, H = 4000, 3000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--only", type=int, default=0, help="only windows of this size")
    args = ap.parse_args()
    _core, rgb, lum = one_thread_noise_images(W, H)
    cases = []
    for name, im in (("RGB", rgb), ("L", lum)):
        for size, ranks in ((3, (2, 4)), (5, (6, 12, 18)), (7, (12, 24, 36))):
            if args.only and size != args.only:
                continue
            for rank in ranks:
                cases.append((f"rank {size}/{rank} {name}",
                              (lambda im, s, r: lambda: im.rank_filter(s, r))(im, size, rank)))

    time_cpu_against_simd(_core, cases, args.repeats, 18)

if __name__ == "__main__":
    main()
