#!/usr/bin/env python3
"""Enhancement and point-table speed against numpy and OpenCV (run as black boxes).

Work: a 4000 x 3000 RGB image of noise over gradients.
  enhance_brightness 0.57    vs numpy: clip(a * f, 0, 255) truncated to uint8, in f64
  enhance_contrast 1.3       vs numpy: the mean of the rounded luma, then
                               clip(m (1 - f) + f a, 0, 255) truncated, in f64
  point, 768-entry table     vs cv2.LUT with a 256 x 3 table
Our side is timed from the Python call to computed pixels (`load` of the lazy
result). Each case runs once to warm up, then the two sides alternate for --repeats
rounds; the best time of each side is kept. The comparison runs twice, each time in
a fresh child process: pinned to one CPU (OpenCV told to use one thread) and with
every CPU. numpy runs on one thread either way.

Goals: brightness and contrast <= 0.5 x numpy on one thread; point <= 1.5 x
cv2.LUT on one thread and <= 1.0 x with all threads.

    PYTHONPATH=build/python python3 bench/enhance_bench.py [--repeats 5]

OpenCV and numpy are installed with pip by this script when missing.
"""
from peer_timing import gradient_noise, opencv_peer, run_main, time_cases

W, H = 4000, 3000


def child(threads, repeats):
    cv2, np, _core = opencv_peer(threads)
    rng = np.random.default_rng(1)
    arr = gradient_noise(np, rng, W, H)
    ours = _core.Image.frombytes("RGB", (W, H), arr.tobytes())

    def brightness_np(a, f=0.57):
        return np.clip(a * f, 0, 255).astype(np.uint8)

    def contrast_np(a, f=1.3):
        r, g, b = (a[..., k].astype(np.int64) for k in range(3))
        s = int(((19595 * r + 38470 * g + 7471 * b + 32768) >> 16).sum())
        m = min(float(int(s / a[..., 0].size + 0.5)), 255.0)
        return np.clip(m * (1.0 - f) + f * a, 0, 255).astype(np.uint8)

    table = [(v * 7 + 3) % 256 for v in range(256)] + [255 - v for v in range(256)] + [v // 2 for v in range(256)]
    lut = np.array(table, dtype=np.uint8).reshape(3, 256).T.reshape(1, 256, 3).copy()

    # The formulas agree with ours before anything is timed.
    assert ours.enhance_brightness(0.57).tobytes_unpacked() == brightness_np(arr).tobytes()
    assert ours.enhance_contrast(1.3).tobytes_unpacked() == contrast_np(arr).tobytes()
    assert ours.point(table).tobytes_unpacked() == cv2.LUT(arr, lut).tobytes()

    cases = [
        ("enhance_brightness", "numpy", lambda: ours.enhance_brightness(0.57).load(), lambda: brightness_np(arr)),
        ("enhance_contrast", "numpy", lambda: ours.enhance_contrast(1.3).load(), lambda: contrast_np(arr)),
        ("point 768 table", "cv2.LUT", lambda: ours.point(table).load(), lambda: cv2.LUT(arr, lut)),
    ]
    time_cases(threads, cases, repeats)



def main():
    run_main(__file__, child, lambda repeats: f"{W}x{H} RGB, best of {repeats}; ratio = ours / peer "
          "(goals: enhance <= 0.5 x numpy on one thread; point <= 1.5 x cv2.LUT on one thread, <= 1.0 on all)")


if __name__ == "__main__":
    main()
