#!/usr/bin/env python3
"""Colour operations on the vector backend against OpenCV (run as a black box),
with the CPU backend's time beside them.

Work: a 4000 x 3000 image of noise over gradients, "RGB" (and its "L" form).
  convert("L")                      vs cv2.cvtColor(COLOR_RGB2GRAY)
  convert("YCbCr")                  vs cv2.cvtColor(COLOR_RGB2YCrCb)
  convert("HSV")                    vs cv2.cvtColor(COLOR_RGB2HSV_FULL)
  enhance_brightness(0.57)          vs cv2.convertScaleAbs(alpha=0.57)
  ops_equalize (L)                  vs cv2.equalizeHist
  ops_colorize (L), convert("RGBA") against the CPU backend only (the peer's
                                    cvtColor stands in as the reference time)
Each operation is timed twice: CPU backend only, and with "simd" active (an
operation the vector backend does not make runs on the CPU either way). The
peers' formulas differ from ours in rounding and channel order, so only the
time is compared. Best of --repeats alternating rounds, one thread (OpenCV told
to use one) and every CPU, each in a fresh child.

Goals (one thread): "simd" <= 0.8 x the peer and never slower than the CPU
backend; where the CPU backend takes over 1.6 x the peer, "simd" at least 2 x
faster than it.

    PYTHONPATH=build/python python3 bench/simd_colour_bench.py [--repeats 5]

OpenCV and numpy are installed with pip by this script when missing.
"""
from peer_timing import noise_rgb_and_grey, opencv_peer, simd_main, simd_versus_cpu

W, H = 4000, 3000


def child(threads, repeats):
    cv2, np, _core = opencv_peer(threads)
    arr, rgb, lum, grey = noise_rgb_and_grey(np, _core, 11, W, H)

    # The grey conversion is the one formula both sides share: the same bytes.
    for backend in ("cpu", "simd"):
        (_core.enable_backend if backend == "simd" else _core.disable_backend)("simd")
        got = np.frombuffer(rgb.convert("L").tobytes_unpacked(), dtype=np.uint8).reshape(H, W)
        assert int(np.abs(got.astype(int) - cv2.cvtColor(arr, cv2.COLOR_RGB2GRAY).astype(int)).max()) <= 1

    families = [
        ("RGB->L", "RGB2GRAY", lambda: rgb.convert("L"), lambda: cv2.cvtColor(arr, cv2.COLOR_RGB2GRAY)),
        ("RGB->YCbCr", "RGB2YCrCb", lambda: rgb.convert("YCbCr"), lambda: cv2.cvtColor(arr, cv2.COLOR_RGB2YCrCb)),
        ("RGB->HSV", "RGB2HSV_FULL", lambda: rgb.convert("HSV"), lambda: cv2.cvtColor(arr, cv2.COLOR_RGB2HSV_FULL)),
        ("brightness RGB", "convertScaleAbs", lambda: rgb.enhance_brightness(0.57),
         lambda: cv2.convertScaleAbs(arr, alpha=0.57)),
        ("equalize L", "equalizeHist", lambda: _core.ops_equalize(lum, None), lambda: cv2.equalizeHist(grey)),
        ("colorize L", "RGB2GRAY", lambda: _core.ops_colorize(lum, (10, 20, 30), (240, 200, 100), None, 0, 127, 255),
         lambda: cv2.cvtColor(arr, cv2.COLOR_RGB2GRAY)),
        ("RGB->RGBA", "RGB2RGBA", lambda: rgb.convert("RGBA"), lambda: cv2.cvtColor(arr, cv2.COLOR_RGB2RGBA)),
    ]
    simd_versus_cpu(_core, threads, families, repeats)


def main():
    simd_main(__file__, child, (W, H))


if __name__ == "__main__":
    main()
