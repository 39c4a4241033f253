#!/usr/bin/env python3
"""Resize cases against OpenCV (opencv-python-headless, run as a black box).

Cases, each ours `Image.resize` (computed with `load`) against cv2.resize:
  RGB 4000x3000 -> 2000x1500 bilinear       vs INTER_AREA (an exact 2:1 shrink)
  RGB 4000x3000 -> 1000x750 Lanczos         vs INTER_AREA (an exact 4:1 shrink)
  RGBA 4928x3279 -> 852x567 Lanczos         vs INTER_AREA
  "F" 4000x3000 -> 2000x1500 bilinear       vs INTER_LINEAR of float32
  RGBA 4000x3000 -> 2000x1500 bilinear      vs INTER_AREA
  RGBA 4000x3000 -> 1000x750 Lanczos        vs INTER_AREA
  RGBA 1000x750 -> 2000x1500 bicubic        vs INTER_CUBIC
  RGBA, alpha all 255, 1/2 bilinear         vs INTER_AREA
  LA 4000x3000 -> 2000x1500 bilinear        vs INTER_AREA (two channels)
  reduce(2) of "L", "RGB", "RGBA", "F" 4000x3000  vs INTER_AREA to exactly half (the
                                            same 2 x 2 average and rounding; "RGBA"
                                            also premultiplies, which OpenCV does not)
  reduce(3) of "RGB" 4000x3000 (1334x1000) vs INTER_AREA to the same size
"RGBA" and "LA" colour is premultiplied by alpha before resampling and divided
back after; OpenCV resamples the four (two) channels as they are.
The filters differ from OpenCV's (ours widens the filter when shrinking, theirs
averages boxes or does not widen), so the ratios compare the cost of a result,
not identical arithmetic. Interleaved best-of timing after a warm-up, once in a
child pinned to one CPU (OpenCV told to use one thread) and once on all CPUs;
the load average is printed with each run.

    PYTHONPATH=build/python python3 bench/resize_cases_bench.py [--repeats 5]

OpenCV and numpy are installed with pip by this script when missing.
"""
from peer_timing import gradient_noise, opencv_peer, run_main, time_cases

BILINEAR, LANCZOS = 2, 1


def child(threads, repeats):
    cv2, np, _core = opencv_peer(threads)
    rng = np.random.default_rng(1)
    rgb_arr = gradient_noise(np, rng, 4000, 3000)
    rgba_arr = gradient_noise(np, rng, 4928, 3279, bands=4)
    floats = rgb_arr[..., 0].astype(np.float32) * np.float32(1.5) - np.float32(90.0)
    rgb = _core.Image.frombytes("RGB", (4000, 3000), rgb_arr.tobytes())
    rgba = _core.Image.frombytes("RGBA", (4928, 3279), rgba_arr.tobytes())
    f32 = _core.Image.frombytes("F", (4000, 3000), floats.tobytes())
    rgba_big = gradient_noise(np, rng, 4000, 3000, bands=4)
    rgba_opaque = rgba_big.copy()
    rgba_opaque[..., 3] = 255
    rgba_small = gradient_noise(np, rng, 1000, 750, bands=4)
    la_arr = gradient_noise(np, rng, 4000, 3000, bands=2)
    rgba4k = _core.Image.frombytes("RGBA", (4000, 3000), rgba_big.tobytes())
    opaque4k = _core.Image.frombytes("RGBA", (4000, 3000), rgba_opaque.tobytes())
    rgba1k = _core.Image.frombytes("RGBA", (1000, 750), rgba_small.tobytes())
    la4k = _core.Image.frombytes("LA", (4000, 3000), la_arr.tobytes())
    lum = rgb.convert("L")
    lum.load()
    grey = np.frombuffer(lum.tobytes_unpacked(), dtype=np.uint8).reshape(3000, 4000)
    BICUBIC = 3
    area = cv2.INTER_AREA
    cases = [
        ("RGB 1/2 bilinear", "INTER_AREA", lambda: rgb.resize((2000, 1500), BILINEAR).load(),
         lambda: cv2.resize(rgb_arr, (2000, 1500), interpolation=area)),
        ("RGB 1/4 Lanczos", "INTER_AREA", lambda: rgb.resize((1000, 750), LANCZOS).load(),
         lambda: cv2.resize(rgb_arr, (1000, 750), interpolation=area)),
        ("RGBA Lanczos 852x567", "INTER_AREA", lambda: rgba.resize((852, 567), LANCZOS).load(),
         lambda: cv2.resize(rgba_arr, (852, 567), interpolation=area)),
        ("F 1/2 bilinear", "INTER_LINEAR", lambda: f32.resize((2000, 1500), BILINEAR).load(),
         lambda: cv2.resize(floats, (2000, 1500), interpolation=cv2.INTER_LINEAR)),
        ("RGBA 1/2 bilinear", "INTER_AREA", lambda: rgba4k.resize((2000, 1500), BILINEAR).load(),
         lambda: cv2.resize(rgba_big, (2000, 1500), interpolation=area)),
        ("RGBA 1/4 Lanczos", "INTER_AREA", lambda: rgba4k.resize((1000, 750), LANCZOS).load(),
         lambda: cv2.resize(rgba_big, (1000, 750), interpolation=area)),
        ("RGBA x2 bicubic", "INTER_CUBIC", lambda: rgba1k.resize((2000, 1500), BICUBIC).load(),
         lambda: cv2.resize(rgba_small, (2000, 1500), interpolation=cv2.INTER_CUBIC)),
        ("RGBA opaque 1/2 bilin", "INTER_AREA", lambda: opaque4k.resize((2000, 1500), BILINEAR).load(),
         lambda: cv2.resize(rgba_opaque, (2000, 1500), interpolation=area)),
        ("LA 1/2 bilinear", "INTER_AREA", lambda: la4k.resize((2000, 1500), BILINEAR).load(),
         lambda: cv2.resize(la_arr, (2000, 1500), interpolation=area)),
        ("L reduce 2", "INTER_AREA", lambda: lum.reduce(2, None).load(),
         lambda: cv2.resize(grey, (2000, 1500), interpolation=area)),
        ("RGB reduce 2", "INTER_AREA", lambda: rgb.reduce(2, None).load(),
         lambda: cv2.resize(rgb_arr, (2000, 1500), interpolation=area)),
        ("RGBA reduce 2", "INTER_AREA", lambda: rgba4k.reduce(2, None).load(),
         lambda: cv2.resize(rgba_big, (2000, 1500), interpolation=area)),
        ("F reduce 2", "INTER_AREA", lambda: f32.reduce(2, None).load(),
         lambda: cv2.resize(floats, (2000, 1500), interpolation=area)),
        ("RGB reduce 3", "INTER_AREA", lambda: rgb.reduce(3, None).load(),
         lambda: cv2.resize(rgb_arr, (1334, 1000), interpolation=area)),
    ]
    time_cases(threads, cases, repeats)


def main():
    run_main(__file__, child, lambda repeats: f"best of {repeats}; ratio = ours / OpenCV "
                                              "(goals: 1/2, 1/4 <= 1.5, RGBA <= 1.2, F <= 2; reduce <= 1, "
                                              "RGBA reduce <= 1.5 on one thread)")


if __name__ == "__main__":
    main()
