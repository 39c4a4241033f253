#!/usr/bin/env python3
"""ImageOps tone speed against OpenCV (run as a black box).

Work: a 4000 x 3000 image of noise over gradients.
  ops_equalize on "L"       vs cv2.equalizeHist
  ops_invert on "RGB"       vs cv2.bitwise_not
Our side is timed from the Python call to computed pixels (`load` of the lazy
result). Each case runs once to warm up, then the two sides alternate for --repeats
rounds; the best time of each side is kept. The comparison runs twice, each time in
a fresh child process: pinned to one CPU (OpenCV told to use one thread) and with
every CPU.

Goal: both <= 1.5 x the peer on one thread.

    PYTHONPATH=build/python python3 bench/imageops_bench.py [--repeats 5]

OpenCV and numpy are installed with pip by this script when missing.
"""
from peer_timing import gradient_noise, opencv_peer, run_main, time_cases

W, H = 4000, 3000


def child(threads, repeats):
    cv2, np, _core = opencv_peer(threads)
    rng = np.random.default_rng(1)
    arr = gradient_noise(np, rng, W, H)
    grey = np.ascontiguousarray(arr[..., 1])
    rgb = _core.Image.frombytes("RGB", (W, H), arr.tobytes())
    lum = _core.Image.frombytes("L", (W, H), grey.tobytes())

    # Inversion agrees exactly; the two equalisations use different step rules, so
    # only their shape is compared.
    assert _core.ops_invert(rgb).tobytes_unpacked() == cv2.bitwise_not(arr).tobytes()
    assert len(_core.ops_equalize(lum, None).tobytes_unpacked()) == cv2.equalizeHist(grey).size

    cases = [
        ("ops_equalize L", "equalizeHist", lambda: _core.ops_equalize(lum, None).load(),
         lambda: cv2.equalizeHist(grey)),
        ("ops_invert RGB", "bitwise_not", lambda: _core.ops_invert(rgb).load(), lambda: cv2.bitwise_not(arr)),
    ]
    time_cases(threads, cases, repeats)



def main():
    run_main(__file__, child, lambda repeats: f"{W}x{H}, best of {repeats}; ratio = ours / peer (goal: <= 1.5 on one thread)")


if __name__ == "__main__":
    main()
