#!/usr/bin/env python3
"""Rank filters on the vector backend against OpenCV (run as a black box), with
the CPU backend's time beside them.

Work: a 4000 x 3000 image of noise over gradients, "RGB" and its "L" form.
  median_filter(3), (5), (7)        vs cv2.medianBlur(3), (5), (7)
  median_filter(9) ... (15)         vs cv2.medianBlur of the same size
  max_filter(3), (5)                vs cv2.dilate (square kernel of that size)
  min_filter(3)                     vs cv2.erode
  rank_filter(5, 6), (7, 12), (7, 36)  medianBlur of the same size as the
                                    reference time (OpenCV has no other ranks)
CPU backend only, with "simd" active and the peer alternate within each round,
best of --repeats; one thread (OpenCV told to use one, the process pinned to one
CPU) and every CPU, each in a fresh child (--child one|all runs one of them).
The machine is shared: figures taken under load are noisy (the load average is
printed).

Goals (one thread): "simd" <= 0.8 x OpenCV for median 3/5 and max 3, and never
slower than the CPU backend.

    PYTHONPATH=build/python python3 bench/simd_rank_bench.py [--repeats 5] [--child one]

OpenCV and numpy are installed with pip by this script when missing.
"""
from peer_timing import noise_rgb_and_grey, opencv_peer, simd_main, simd_versus_cpu

W, H = 4000, 3000


def child(threads, repeats):
    cv2, np, _core = opencv_peer(threads)
    arr, rgb, lum, grey = noise_rgb_and_grey(np, _core, 23, W, H)
    families = []
    for name, im, a in (("RGB", rgb, arr), ("L", lum, grey)):
        for size in (3, 5, 7):
            families.append((f"median {size} {name}", "medianBlur", lambda im=im, s=size: im.median_filter(s),
                             lambda a=a, s=size: cv2.medianBlur(a, s)))
        for size in (3, 5):
            kernel = np.ones((size, size), np.uint8)
            families.append((f"max {size} {name}", "dilate", lambda im=im, s=size: im.max_filter(s),
                             lambda a=a, k=kernel: cv2.dilate(a, k)))
        kernel3 = np.ones((3, 3), np.uint8)
        families.append((f"min 3 {name}", "erode", lambda im=im: im.min_filter(3),
                         lambda a=a: cv2.erode(a, kernel3)))
        # Windows past 7 x 7 count the value range per lane.
        for size in (9, 11, 13, 15):
            families.append((f"median {size} {name}", "medianBlur", lambda im=im, s=size: im.median_filter(s),
                             lambda a=a, s=size: cv2.medianBlur(a, s)))
        for size, rank in ((5, 6), (7, 12), (7, 36)):
            families.append((f"rank {size}/{rank} {name}", "medianBlur",
                             lambda im=im, s=size, r=rank: im.rank_filter(s, r),
                             lambda a=a, s=size: cv2.medianBlur(a, s)))
    simd_versus_cpu(_core, threads, families, repeats)


if __name__ == "__main__":
    simd_main(__file__, child, (W, H), "OpenCV")
