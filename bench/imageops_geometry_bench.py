#!/usr/bin/env python3
"""ImageOps geometry speed against OpenCV (run as a black box).

Work: a 4000 x 3000 image of noise over gradients.
  ops_expand RGB by 100, fill 7             vs cv2.copyMakeBorder (constant)
  ops_pad RGB into 4000 x 4000 (no resize)  vs cv2.copyMakeBorder (500 rows top and bottom)
  ops_contain RGB into 1000 x 1000 bilinear vs cv2.resize INTER_AREA to 1000 x 750
  ops_scale "F" by 0.5 bilinear             vs cv2.resize INTER_LINEAR of float32
The resizes are not the same arithmetic (ours widens the bilinear filter when
shrinking; INTER_AREA averages boxes, INTER_LINEAR of the floats does not widen),
so those two ratios compare the cost of a result, not of identical work; the
canvases are the same bytes.
Our side is timed from the Python call to computed pixels (`load` of the lazy
result). Each case runs once to warm up, then the two sides alternate for --repeats
rounds; the best time of each side is kept, in a fresh child process pinned to one
CPU (OpenCV told to use one thread) and again with every CPU.

    PYTHONPATH=build/python python3 bench/imageops_geometry_bench.py [--repeats 5]

OpenCV and numpy are installed with pip by this script when missing.
"""
from peer_timing import gradient_noise, opencv_peer, run_main, time_cases

W, H = 4000, 3000


def child(threads, repeats):
    cv2, np, _core = opencv_peer(threads)
    rng = np.random.default_rng(1)
    arr = gradient_noise(np, rng, W, H)
    floats = arr[..., 0].astype(np.float32) * np.float32(1.5) - np.float32(90.0)
    rgb = _core.Image.frombytes("RGB", (W, H), arr.tobytes())
    f32 = _core.Image.frombytes("F", (W, H), floats.tobytes())

    border = lambda top, side, value: cv2.copyMakeBorder(arr, top, top, side, side, cv2.BORDER_CONSTANT, value=value)
    # The canvases are byte for byte the same.
    assert _core.ops_expand(rgb, 100, 7).tobytes_unpacked() == border(100, 100, (7, 0, 0)).tobytes()
    assert _core.ops_pad(rgb, (W, W), 2, 0, (0.5, 0.5)).tobytes_unpacked() == border(500, 0, (0, 0, 0)).tobytes()

    cases = [
        ("ops_expand RGB", "copyMakeBorder", lambda: _core.ops_expand(rgb, 100, 7).load(),
         lambda: border(100, 100, (7, 0, 0))),
        ("ops_pad RGB", "copyMakeBorder", lambda: _core.ops_pad(rgb, (W, W), 2, 0, (0.5, 0.5)).load(),
         lambda: border(500, 0, (0, 0, 0))),
        ("ops_contain RGB", "resize", lambda: _core.ops_contain(rgb, (1000, 1000), 2).load(),
         lambda: cv2.resize(arr, (1000, 750), interpolation=cv2.INTER_AREA)),
        ("ops_scale F", "resize", lambda: _core.ops_scale(f32, 0.5, 2).load(),
         lambda: cv2.resize(floats, (W // 2, H // 2), interpolation=cv2.INTER_LINEAR)),
    ]
    time_cases(threads, cases, repeats)


def main():
    run_main(__file__, child, lambda repeats: f"{W}x{H}, best of {repeats}; ratio = ours / peer")


if __name__ == "__main__":
    main()
