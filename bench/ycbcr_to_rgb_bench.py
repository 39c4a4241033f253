#!/usr/bin/env python3
"""YCbCr -> RGB conversion speed against OpenCV (run as a black box).

Work: a 4000 x 3000 "YCbCr" image of noise over gradients converted to "RGB",
against cv2.cvtColor COLOR_YCrCb2RGB on the same bytes (its channel order puts
Cr before Cb; the work is the same). Our side is timed from the Python call to
computed pixels. The two sides alternate for --repeats rounds after a warm-up;
the best time of each is kept. Runs once pinned to one CPU (OpenCV on one
thread) and once with every CPU; pass --child one for the one-thread run only.

    PYTHONPATH=build/python python3 bench/ycbcr_to_rgb_bench.py [--repeats 5]
"""
from peer_timing import gradient_noise, opencv_peer, run_main, time_cases

W, H = 4000, 3000


def child(threads, repeats):
    cv2, np, _core = opencv_peer(threads)
    arr = gradient_noise(np, np.random.default_rng(1), W, H)
    ours = _core.Image.frombytes("YCbCr", (W, H), arr.tobytes())
    cases = [
        ("YCbCr -> RGB", "cvtColor", lambda: ours.convert("RGB").load(),
         lambda: cv2.cvtColor(arr, cv2.COLOR_YCrCb2RGB)),
    ]
    time_cases(threads, cases, repeats)


def main():
    run_main(__file__, child,
             lambda repeats: f"{W}x{H}, best of {repeats}; ratio = ours / OpenCV (goal: one thread <= 1.5)")


if __name__ == "__main__":
    main()
