#!/usr/bin/env python3
"""Box and Gaussian blur on the vector backend against the CPU backend, one
thread (the process pinned to one CPU).

Work: a 4000 x 3000 "RGB" image of noise (and its "L" form); box radius 1, 5 and
50, Gaussian radius 2, 5 and 50. Each case is timed CPU backend only and with
"simd" active, alternately, best of --repeats; the process's CPU time is printed
beside the wall time (on a loaded machine it is the steadier figure). Goal: "simd" never slower than
the CPU backend, and its time flat in the radius (50 at most 1.3 x 5).

    PYTHONPATH=build/python python3 bench/simd_blur_bench.py [--repeats 3]
"""
import argparse

from peer_timing import one_thread_noise_images, time_cpu_against_simd

W, H = 4000, 3000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=3)
    args = ap.parse_args()
    _core, rgb, lum = one_thread_noise_images(W, H)
    cases = []
    for name, im in (("RGB", rgb), ("L", lum)):
        for r in (1, 5, 50):
            cases.append((f"box {r} {name}", (lambda im, r: lambda: im.box_blur(r))(im, r)))
        for r in (2, 5, 50):
            cases.append((f"gaussian {r} {name}", (lambda im, r: lambda: im.gaussian_blur(r))(im, r)))

    time_cpu_against_simd(_core, cases, args.repeats, 16)

if __name__ == "__main__":
    main()
