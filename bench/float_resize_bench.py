#!/usr/bin/env python3
"""The "F" resizes and the exact-factor shrinks against OpenCV (opencv-python-headless,
run as a black box), on one CPU and on all of them.

Cases, each ours computed with `load`, against cv2.resize:
  "F" 4928x3279 -> 852x567 Lanczos          vs INTER_AREA of float32
  "F" 4928x3279 -> 852x567 bicubic          vs INTER_AREA of float32
  ops_scale "F" 4000x3000 by 0.5 bilinear   vs INTER_LINEAR of float32
  RGB 4000x3000 -> 2000x1500 bilinear       vs INTER_AREA (an exact 2:1 shrink)
  RGB 4000x3000 -> 1000x750 Lanczos         vs INTER_AREA (an exact 4:1 shrink)
Our filters widen with the shrink and read every source sample, as INTER_AREA does;
INTER_LINEAR of the floats does not widen (it reads a 2x2 neighbourhood), so that
ratio compares the cost of a comparable-purpose call, not identical work.
Interleaved best-of timing after a warm-up; the load average is printed with each run.

    PYTHONPATH=build/python python3 bench/float_resize_bench.py [--repeats 5]
    python3 bench/builds_ab.py --a BEFORE/python --b build/python bench/float_resize_bench.py --repeats 5

OpenCV and numpy are installed with pip by this script when missing.
"""
from peer_timing import gradient_noise, opencv_peer, run_main, time_cases

BILINEAR, LANCZOS, BICUBIC = 2, 1, 3


def child(threads, repeats):
    cv2, np, _core = opencv_peer(threads)
    rng = np.random.default_rng(1)
    big = gradient_noise(np, rng, 4928, 3279, bands=1)[..., 0]
    big_f = big.astype(np.float32) * np.float32(1.5) - np.float32(90.0)
    rgb_arr = gradient_noise(np, rng, 4000, 3000)
    floats = rgb_arr[..., 0].astype(np.float32) * np.float32(1.5) - np.float32(90.0)
    f_big = _core.Image.frombytes("F", (4928, 3279), big_f.tobytes())
    f32 = _core.Image.frombytes("F", (4000, 3000), floats.tobytes())
    rgb = _core.Image.frombytes("RGB", (4000, 3000), rgb_arr.tobytes())
    area = cv2.INTER_AREA
    cases = [
        ("F Lanczos 852x567", "INTER_AREA", lambda: f_big.resize((852, 567), LANCZOS).load(),
         lambda: cv2.resize(big_f, (852, 567), interpolation=area)),
        ("F bicubic 852x567", "INTER_AREA", lambda: f_big.resize((852, 567), BICUBIC).load(),
         lambda: cv2.resize(big_f, (852, 567), interpolation=area)),
        ("ops_scale F 0.5", "INTER_LINEAR", lambda: _core.ops_scale(f32, 0.5, BILINEAR).load(),
         lambda: cv2.resize(floats, (2000, 1500), interpolation=cv2.INTER_LINEAR)),
        ("RGB 1/2 bilinear", "INTER_AREA", lambda: rgb.resize((2000, 1500), BILINEAR).load(),
         lambda: cv2.resize(rgb_arr, (2000, 1500), interpolation=area)),
        ("RGB 1/4 Lanczos", "INTER_AREA", lambda: rgb.resize((1000, 750), LANCZOS).load(),
         lambda: cv2.resize(rgb_arr, (1000, 750), interpolation=area)),
    ]
    time_cases(threads, cases, repeats)


def main():
    run_main(__file__, child, lambda repeats: f"best of {repeats}; ratio = ours / OpenCV (goal <= 1.2 on one thread)")


if __name__ == "__main__":
    main()
