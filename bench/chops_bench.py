#!/usr/bin/env python3
"""Channel operation and blend speed against OpenCV (run as a black box).

Work: two 4000 x 3000 RGB images of noise over gradients.
  chops_multiply   vs cv2.multiply(a, b, scale=1/255)
  chops_add        vs cv2.add (saturating)
  image_blend 0.3  vs cv2.addWeighted(a, 0.7, b, 0.3, 0)
Our side is timed from the Python call to computed pixels (`load` of the lazy
result). The peers round where we truncate, so only the saturating add is compared
byte for byte. Each case runs once to warm up, then the two sides alternate for
--repeats rounds; the best time of each side is kept. The comparison runs twice,
each time in a fresh child process: pinned to one CPU (OpenCV told to use one
thread) and with every CPU.

Goal: <= 1.5 x the peer on one thread, <= 1.0 x with every CPU.

    PYTHONPATH=build/python python3 bench/chops_bench.py [--repeats 5]

OpenCV and numpy are installed with pip by this script when missing.
"""
from peer_timing import gradient_noise, opencv_peer, run_main, time_cases

W, H = 4000, 3000


def child(threads, repeats):
    cv2, np, _core = opencv_peer(threads)
    rng = np.random.default_rng(1)
    a = gradient_noise(np, rng, W, H)
    b = rng.integers(0, 256, size=(H, W, 3), dtype=np.uint8)
    ia = _core.Image.frombytes("RGB", (W, H), a.tobytes())
    ib = _core.Image.frombytes("RGB", (W, H), b.tobytes())
    ia.load()
    ib.load()

    assert _core.chops_add(ia, ib).tobytes_unpacked() == cv2.add(a, b).tobytes()

    cases = [
        ("chops_multiply RGB", "multiply", lambda: _core.chops_multiply(ia, ib).load(),
         lambda: cv2.multiply(a, b, scale=1 / 255)),
        ("chops_add RGB", "add", lambda: _core.chops_add(ia, ib).load(), lambda: cv2.add(a, b)),
        ("image_blend RGB", "addWeighted", lambda: _core.image_blend(ia, ib, 0.3).load(),
         lambda: cv2.addWeighted(a, 0.7, b, 0.3, 0)),
    ]
    time_cases(threads, cases, repeats)


def main():
    run_main(__file__, child,
             lambda repeats: f"{W}x{H}, best of {repeats}; ratio = ours / peer (goal: <= 1.5 on one thread, <= 1.0 on all)")


if __name__ == "__main__":
    main()
