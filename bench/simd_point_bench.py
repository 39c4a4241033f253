#!/usr/bin/env python3
"""Point operations on the vector backend against OpenCV (run as a black box),
with the CPU backend's time beside them.

Work: 4000 x 3000 images of noise over gradients, "RGB" and "L".
  point (one random table for every band)   vs cv2.LUT
  point (three different bands, RGB)        vs cv2.LUT with a 3-channel table
  ops_invert                                vs cv2.bitwise_not
Each operation is timed twice: CPU backend only, and with "simd" active. Our
side is timed from the Python call to computed pixels (`load` of the lazy
result); the best of --repeats alternating rounds is kept, pinned to one CPU
(OpenCV told to use one thread) and with every CPU, each in a fresh child.

Goals (one thread): "simd" <= 0.8 x the peer and never slower than the CPU
backend; where the CPU backend takes over 1.6 x the peer, "simd" at least 2 x
faster than it.

    PYTHONPATH=build/python python3 bench/simd_point_bench.py [--repeats 5]

OpenCV and numpy are installed with pip by this script when missing.
"""
from peer_timing import gradient_noise, opencv_peer, simd_main, simd_versus_cpu

W, H = 4000, 3000


def child(threads, repeats):
    cv2, np, _core = opencv_peer(threads)
    rng = np.random.default_rng(7)
    arr = gradient_noise(np, rng, W, H)
    grey = np.ascontiguousarray(arr[..., 1])
    rgb = _core.Image.frombytes("RGB", (W, H), arr.tobytes())
    lum = _core.Image.frombytes("L", (W, H), grey.tobytes())
    lut = rng.integers(0, 256, size=256, dtype=np.uint8)
    rgb_table = list(lut) * 3
    grey_table = list(lut)
    # Three different bands: the peer takes them as a 256 x 1 table of 3 channels.
    luts3 = rng.integers(0, 256, size=(3, 256), dtype=np.uint8)
    rgb_tables = [int(v) for band in luts3 for v in band]
    cv_lut3 = np.ascontiguousarray(luts3.T.reshape(256, 1, 3))

    # Same bytes as the peer, on both backends.
    for backend in ("cpu", "simd"):
        (_core.enable_backend if backend == "simd" else _core.disable_backend)("simd")
        assert rgb.point(rgb_table).tobytes_unpacked() == cv2.LUT(arr, lut).tobytes()
        assert rgb.point(rgb_tables).tobytes_unpacked() == cv2.LUT(arr, cv_lut3).tobytes()
        assert _core.ops_invert(lum).tobytes_unpacked() == cv2.bitwise_not(grey).tobytes()

    families = [
        ("point RGB", "LUT", lambda: rgb.point(rgb_table), lambda: cv2.LUT(arr, lut)),
        ("point RGB 3 bands", "LUT", lambda: rgb.point(rgb_tables), lambda: cv2.LUT(arr, cv_lut3)),
        ("point L", "LUT", lambda: lum.point(grey_table), lambda: cv2.LUT(grey, lut)),
        ("ops_invert RGB", "bitwise_not", lambda: _core.ops_invert(rgb), lambda: cv2.bitwise_not(arr)),
        ("ops_invert L", "bitwise_not", lambda: _core.ops_invert(lum), lambda: cv2.bitwise_not(grey)),
    ]
    simd_versus_cpu(_core, threads, families, repeats)


def main():
    simd_main(__file__, child, (W, H))


if __name__ == "__main__":
    main()
