#!/usr/bin/env python3
"""Rotate, transform, offset and spread on the vector backend against OpenCV (run
as a black box), with the CPU backend's time beside them.

Work: a 4000 x 3000 image of noise over gradients, "RGB" and its "L" form.
  rotate(90, expand)                 vs cv2.rotate(ROTATE_90_COUNTERCLOCKWISE)
  rotate(90) keeping the size        vs cv2.rotate (the nearest stand-in)
  rotate(30, BILINEAR)               vs cv2.warpAffine(INTER_LINEAR)
  rotate(30, NEAREST)                vs cv2.warpAffine(INTER_NEAREST)
  transform affine, BILINEAR         vs cv2.warpAffine(INTER_LINEAR)
  transform perspective, NEAREST     vs cv2.warpPerspective(INTER_NEAREST)
  chops_offset(1234, -567)           vs numpy.roll (both axes)
  effect_spread(5)                   against the CPU backend only (numpy.roll
                                     stands in as the reference time)
Each operation is timed twice: CPU backend only, and with "simd" active. The
peers' sampling rules differ from ours, so only the time is compared. Best of
--repeats alternating rounds, one thread (OpenCV told to use one) and every CPU,
each in a fresh child. The machine is shared: figures taken under load are noisy.

Goals (one thread): "simd" <= 0.8 x the peer and never slower than the CPU
backend; where the CPU backend takes over 1.6 x the peer, "simd" at least 2 x
faster than it.

    PYTHONPATH=build/python python3 bench/simd_rotate_bench.py [--repeats 5]

OpenCV and numpy are installed with pip by this script when missing.
"""
from peer_timing import noise_rgb_and_grey, opencv_peer, simd_main, simd_versus_cpu

W, H = 4000, 3000
NEAREST, BILINEAR = 0, 2
AFFINE, PERSPECTIVE = 0, 2


def child(threads, repeats):
    cv2, np, _core = opencv_peer(threads)
    arr, rgb, lum, grey = noise_rgb_and_grey(np, _core, 19, W, H)
    turn = cv2.getRotationMatrix2D((W / 2, H / 2), 30, 1.0)
    affine = (0.9, 0.2, -100.0, -0.15, 1.05, 50.0)
    cv_affine = np.array([[0.9, 0.2, -100.0], [-0.15, 1.05, 50.0]])
    persp = (1.0, 0.05, -20.0, 0.02, 1.0, 10.0, 0.00002, 0.00001)
    cv_persp = np.array([[1.0, 0.05, -20.0], [0.02, 1.0, 10.0], [0.00002, 0.00001, 1.0]])

    families = []
    for name, im, a in (("RGB", rgb, arr), ("L", lum, grey)):
        families += [
            (f"rotate 90 {name}", "rotate", lambda im=im: im.rotate(90, NEAREST, True),
             lambda a=a: cv2.rotate(a, cv2.ROTATE_90_COUNTERCLOCKWISE)),
            (f"rotate 90 keep {name}", "rotate", lambda im=im: im.rotate(90, NEAREST, False),
             lambda a=a: cv2.rotate(a, cv2.ROTATE_90_COUNTERCLOCKWISE)),
            (f"rotate 30 bil {name}", "warpAffine", lambda im=im: im.rotate(30, BILINEAR),
             lambda a=a: cv2.warpAffine(a, turn, (W, H), flags=cv2.INTER_LINEAR)),
            (f"rotate 30 near {name}", "warpAffine", lambda im=im: im.rotate(30, NEAREST),
             lambda a=a: cv2.warpAffine(a, turn, (W, H), flags=cv2.INTER_NEAREST)),
            (f"affine bil {name}", "warpAffine", lambda im=im: im.transform((W, H), AFFINE, affine, BILINEAR),
             lambda a=a: cv2.warpAffine(a, cv_affine, (W, H), flags=cv2.INTER_LINEAR | cv2.WARP_INVERSE_MAP)),
            (f"perspective {name}", "warpPersp", lambda im=im: im.transform((W, H), PERSPECTIVE, persp, NEAREST),
             lambda a=a: cv2.warpPerspective(a, cv_persp, (W, H), flags=cv2.INTER_NEAREST | cv2.WARP_INVERSE_MAP)),
            (f"offset {name}", "np.roll", lambda im=im: _core.chops_offset(im, 1234, -567),
             lambda a=a: np.roll(a, (-567, 1234), axis=(0, 1))),
            (f"spread 5 {name}", "np.roll", lambda im=im: im.effect_spread(5),
             lambda a=a: np.roll(a, (-567, 1234), axis=(0, 1))),
        ]
    simd_versus_cpu(_core, threads, families, repeats)


def main():
    simd_main(__file__, child, (W, H))


if __name__ == "__main__":
    main()
