#!/usr/bin/env python3
"""Resampling on the vector backend against OpenCV (run as a black box), with the
CPU backend's time beside it.

Work: a 4928 x 3279 photo-like picture in "RGB", "RGBA", "L" and "F".
  resize to 852 x 567, Lanczos / Bicubic / Bilinear   vs cv2.resize INTER_LANCZOS4 / INTER_CUBIC / INTER_LINEAR
  resize to half size, Box                            vs cv2.resize INTER_AREA
  reduce(2)                                           vs cv2.resize INTER_AREA
  resize to twice the size, Nearest                   vs cv2.resize INTER_NEAREST
  resize to twice the size, Bicubic                   vs cv2.resize INTER_CUBIC
Each case is timed CPU backend only and with "simd" active; our side from the
Python call to computed pixels (`load` of the lazy result). The filters differ
from OpenCV's in their exact weights (the bytes are not compared with the peer);
the two backends of ours give the same bytes, checked once per case here.
Best of --repeats alternating rounds, pinned to one CPU (OpenCV told to use one
thread) and with every CPU, each in a fresh child. The machine is shared: the
load average is printed, and figures taken under load are noisy.

Goals (one thread): "simd" <= 0.8 x OpenCV where it has the operation, >= 2 x
faster than the CPU backend where that takes over 1.6 x OpenCV's time, never
slower than the CPU backend; peak memory no more than the CPU backend's.

    PYTHONPATH=build/python python3 bench/simd_resize_bench.py [--repeats 3]

OpenCV and numpy are installed with pip by this script when missing.
"""
from peer_timing import opencv_peer, simd_main, smooth_photo, time_cases

W, H = 4928, 3279
PREVIEW = (852, 567)
# The Python filter numbers (NEAREST 0, LANCZOS 1, BILINEAR 2, BICUBIC 3, BOX 4).
NEAREST, LANCZOS, BILINEAR, BICUBIC, BOX = 0, 1, 2, 3, 4


def child(threads, repeats):
    cv2, np, _core = opencv_peer(threads)
    rgb_arr = smooth_photo(np, W, H)
    alpha = ((np.arange(W, dtype=np.uint32)[None, :] + np.arange(H, dtype=np.uint32)[:, None]) % 256).astype(np.uint8)
    rgba_arr = np.ascontiguousarray(np.dstack([rgb_arr, alpha]))
    grey_arr = np.ascontiguousarray(rgb_arr[..., 1])
    float_arr = grey_arr.astype(np.float32) * 1.5
    images = {
        "RGB": (_core.Image.frombytes("RGB", (W, H), rgb_arr.tobytes()), rgb_arr),
        "RGBA": (_core.Image.frombytes("RGBA", (W, H), rgba_arr.tobytes()), rgba_arr),
        "L": (_core.Image.frombytes("L", (W, H), grey_arr.tobytes()), grey_arr),
        "F": (_core.Image.frombytes("F", (W, H), float_arr.tobytes()), float_arr),
    }

    def on(backend, fn):
        def run():
            (_core.enable_backend if backend == "simd" else _core.disable_backend)("simd")
            return fn().load()
        return run

    def same_on_both(fn):
        _core.disable_backend("simd")
        cpu = fn().tobytes_unpacked()
        _core.enable_backend("simd")
        simd = fn().tobytes_unpacked()
        _core.disable_backend("simd")
        assert cpu == simd

    jobs = []
    for mode, (im, arr) in images.items():
        jobs += [
            (f"{mode} lanczos", lambda im=im: im.resize(PREVIEW, LANCZOS), "LANCZOS4",
             lambda arr=arr: cv2.resize(arr, PREVIEW, interpolation=cv2.INTER_LANCZOS4)),
            (f"{mode} bicubic", lambda im=im: im.resize(PREVIEW, BICUBIC), "CUBIC",
             lambda arr=arr: cv2.resize(arr, PREVIEW, interpolation=cv2.INTER_CUBIC)),
            (f"{mode} bilinear", lambda im=im: im.resize(PREVIEW, BILINEAR), "LINEAR",
             lambda arr=arr: cv2.resize(arr, PREVIEW, interpolation=cv2.INTER_LINEAR)),
            (f"{mode} box 1/2", lambda im=im: im.resize((W // 2, H // 2), BOX), "AREA",
             lambda arr=arr: cv2.resize(arr, (W // 2, H // 2), interpolation=cv2.INTER_AREA)),
            (f"{mode} reduce 2", lambda im=im: im.reduce(2, None), "AREA",
             lambda arr=arr: cv2.resize(arr, (W // 2, H // 2), interpolation=cv2.INTER_AREA)),
            (f"{mode} nearest x2", lambda im=im: im.resize((W * 2, H * 2), NEAREST), "NEAREST",
             lambda arr=arr: cv2.resize(arr, (W * 2, H * 2), interpolation=cv2.INTER_NEAREST)),
            (f"{mode} bicubic x2", lambda im=im: im.resize((W * 2, H * 2), BICUBIC), "CUBIC",
             lambda arr=arr: cv2.resize(arr, (W * 2, H * 2), interpolation=cv2.INTER_CUBIC)),
        ]
    cases = []
    for name, ours, peer, theirs in jobs:
        same_on_both(ours)
        for backend in ("cpu", "simd"):
            cases.append((f"{name} {backend}", peer, on(backend, ours), theirs))
    time_cases(threads, cases, repeats)
    _core.disable_backend("simd")


def main():
    simd_main(__file__, child, (W, H), peer="OpenCV")


if __name__ == "__main__":
    main()
