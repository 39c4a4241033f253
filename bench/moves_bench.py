#!/usr/bin/env python3
"""Pixel moves and x2 upscales against OpenCV and numpy (run as black boxes).

Work: a 4928 x 3279 RGB image of noise over gradients.
  transpose ROTATE_90        vs cv2.rotate (ROTATE_90_COUNTERCLOCKWISE)
  transpose FLIP_LEFT_RIGHT  vs cv2.flip (code 1)
  transpose FLIP_TOP_BOTTOM  vs cv2.flip (code 0)
  crop (100, 100, W-100, H-100) vs numpy copy of the slice
  resize x2 bilinear         vs cv2.resize INTER_LINEAR
  resize x2 bicubic          vs cv2.resize INTER_CUBIC
  resize to 852 x 567 Lanczos vs cv2.resize INTER_AREA (the same anti-aliased purpose)
and on a 4000 x 3000 picture of the same kind (seed 1) as "L", "RGB", "RGBA" and "F":
  resize x2 nearest          vs cv2.resize INTER_NEAREST (the same bytes, checked)
The moves are the same bytes (checked). The resizes are not the same arithmetic
(different rounding and kernels), so those ratios compare the cost of a result. Our side is
timed from the Python call to computed pixels (`load` of the lazy result). Each
case runs once to warm up, then the sides alternate for --repeats rounds; the best
time of each is kept, in a fresh child pinned to one CPU (OpenCV told to use one
thread) and again with every CPU.

    PYTHONPATH=build/python python3 bench/moves_bench.py [--repeats 5]
"""

from peer_timing import gradient_noise, opencv_peer, run_main, time_cases

W, H = 4928, 3279
NW, NH = 4000, 3000


def child(threads, repeats):
    cv2, np, _core = opencv_peer(threads)
    rng = np.random.default_rng(1)
    arr = gradient_noise(np, rng, W, H)
    rgb = _core.Image.frombytes("RGB", (W, H), arr.tobytes())
    box = (100, 100, W - 100, H - 100)
    assert rgb.transpose(2).tobytes_unpacked() == cv2.rotate(arr, cv2.ROTATE_90_COUNTERCLOCKWISE).tobytes()
    assert rgb.transpose(0).tobytes_unpacked() == cv2.flip(arr, 1).tobytes()
    assert rgb.crop(box).tobytes_unpacked() == arr[100:H - 100, 100:W - 100].copy().tobytes()

    cases = [
        ("ROTATE_90", "cv2.rotate", lambda: rgb.transpose(2).load(),
         lambda: cv2.rotate(arr, cv2.ROTATE_90_COUNTERCLOCKWISE)),
        ("FLIP_LEFT_RIGHT", "cv2.flip", lambda: rgb.transpose(0).load(), lambda: cv2.flip(arr, 1)),
        ("FLIP_TOP_BOTTOM", "cv2.flip", lambda: rgb.transpose(1).load(), lambda: cv2.flip(arr, 0)),
        ("crop", "numpy copy", lambda: rgb.crop(box).load(), lambda: arr[100:H - 100, 100:W - 100].copy()),
        ("resize x2 bilinear", "cv2.resize", lambda: rgb.resize((2 * W, 2 * H), 2).load(),
         lambda: cv2.resize(arr, (2 * W, 2 * H), interpolation=cv2.INTER_LINEAR)),
        ("resize x2 bicubic", "cv2.resize", lambda: rgb.resize((2 * W, 2 * H), 3).load(),
         lambda: cv2.resize(arr, (2 * W, 2 * H), interpolation=cv2.INTER_CUBIC)),
        ("resize Lanczos down", "INTER_AREA", lambda: rgb.resize((852, 567), 1).load(),
         lambda: cv2.resize(arr, (852, 567), interpolation=cv2.INTER_AREA)),
    ]
    # The nearest enlargements: each mode's picture and the peer's array.
    arr3 = gradient_noise(np, np.random.default_rng(1), NW, NH)
    rgb3 = _core.Image.frombytes("RGB", (NW, NH), arr3.tobytes())
    grey = rgb3.convert("L")
    rgba = rgb3.convert("RGBA")
    floats = np.frombuffer(grey.tobytes_unpacked(), np.uint8).reshape(NH, NW).astype(np.float32) * np.float32(1.5)
    pictures = {
        "L": (grey, np.frombuffer(grey.tobytes_unpacked(), np.uint8).reshape(NH, NW)),
        "RGB": (rgb3, arr3),
        "RGBA": (rgba, np.frombuffer(rgba.tobytes_unpacked(), np.uint8).reshape(NH, NW, 4)),
        "F": (_core.Image.frombytes("F", (NW, NH), floats.tobytes()), floats),
    }
    for mode, (im, a) in pictures.items():
        im.load()
        ours = lambda im=im: im.resize((2 * NW, 2 * NH), 0).load()
        theirs = lambda a=a: cv2.resize(a, (2 * NW, 2 * NH), interpolation=cv2.INTER_NEAREST)
        assert im.resize((2 * NW, 2 * NH), 0).tobytes_unpacked() == theirs().tobytes()
        cases.append((f"nearest x2 {mode}", "cv2.resize", ours, theirs))
    time_cases(threads, cases, repeats)


def main():
    run_main(__file__, child, lambda repeats: f"{W}x{H} RGB, best of {repeats}; ratio = ours / peer")


if __name__ == "__main__":
    main()
