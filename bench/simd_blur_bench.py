#!/usr/bin/env python3
"""Box and Gaussian blur on the vector backend against the CPU backend and the
peer, one thread (the child pinned to one CPU, the peer told to use one thread)
and all threads.

Work: a 4000 x 3000 "RGB" image of noise (and its "L" form); box radius 1, 2, 5
and 50 against the peer's box filter of the same window, Gaussian radius 2, 5
and 50 against the peer's Gaussian of that sigma. Within each round the CPU
backend, "simd" and the peer run in turn, best of --repeats. Goals on one
thread: "simd" at most 0.8 x the peer, never slower than the CPU backend, and
its time flat in the radius (50 at most 1.3 x 5).

    PYTHONPATH=build/python python3 bench/simd_blur_bench.py [--child one] [--repeats 5]
"""
from peer_timing import noise_rgb_and_grey, opencv_peer, simd_main, simd_versus_cpu

W, H = 4000, 3000


def child(threads, repeats):
    cv2, np, _core = opencv_peer(threads)
    arr, rgb, lum, grey = noise_rgb_and_grey(np, _core, 5, W, H)
    families = []
    for name, im, a in (("RGB", rgb, arr), ("L", lum, grey)):
        for r in (1, 2, 5, 50):
            k = 2 * r + 1
            families.append((f"box {r} {name}", "peer box", (lambda im, r: lambda: im.box_blur(r))(im, r),
                             (lambda a, k: lambda: cv2.blur(a, (k, k)))(a, k)))
        for r in (2, 5, 50):
            families.append((f"gaussian {r} {name}", "peer Gauss",
                             (lambda im, r: lambda: im.gaussian_blur(r))(im, r),
                             (lambda a, r: lambda: cv2.GaussianBlur(a, (0, 0), r))(a, r)))
    simd_versus_cpu(_core, threads, families, repeats)


if __name__ == "__main__":
    simd_main(__file__, child, (W, H))
