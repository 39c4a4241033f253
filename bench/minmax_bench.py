#!/usr/bin/env python3
"""Minimum and maximum filter speed against OpenCV (opencv-python-headless, run
as a black box).

Work: a 4000 x 3000 picture of noise over gradients, "L" and "RGB", filtered by
  min_filter(n) / max_filter(n)   vs cv2.erode / cv2.dilate with an n x n kernel
for n = 3 (the three-row pass), 5 (the direct pass of taller windows), 9 and 21
(the strip pass). Both give the extreme of the window; OpenCV's border
differs (it ignores pixels outside the image, ours repeats the edge, which gives
the same extremes), so the two compute the same result.

Our side is timed from the Python call to computed pixels (`load` of the lazy
result). Each case runs once to warm up, then the two sides alternate for
--repeats rounds and the best time of each side is kept. The comparison runs
twice, each time in a fresh child process: once pinned to one CPU (OpenCV told
to use one thread) and once with every CPU. The load average is printed with
every run.

    PYTHONPATH=build/python python3 bench/minmax_bench.py [--repeats 5]
    python3 bench/builds_ab.py --a BEFORE/python --b build/python bench/minmax_bench.py

OpenCV and numpy are installed with pip by this script when missing.
"""
from peer_timing import noise_rgb_and_grey, opencv_peer, run_main, time_cases

W, H = 4000, 3000


def child(threads, repeats):
    cv2, np, _core = opencv_peer(threads)
    arr, rgb, lum, grey = noise_rgb_and_grey(np, _core, 1, W, H)
    cases = []
    for n in (3, 5, 9, 21):
        kernel = np.ones((n, n), np.uint8)
        for mode, ours, theirs in (("L", lum, grey), ("RGB", rgb, arr)):
            cases.append((f"min_filter({n}) {mode}", "cv2.erode",
                          lambda o=ours, n=n: o.min_filter(n).load(),
                          lambda t=theirs, k=kernel: cv2.erode(t, k)))
            cases.append((f"max_filter({n}) {mode}", "cv2.dilate",
                          lambda o=ours, n=n: o.max_filter(n).load(),
                          lambda t=theirs, k=kernel: cv2.dilate(t, k)))
    time_cases(threads, cases, repeats)


def main():
    run_main(__file__, child,
             lambda repeats: f"{W}x{H}, best of {repeats}; ratio = ours / OpenCV (goal for n = 3: one thread <= 1.5)")


if __name__ == "__main__":
    main()
