#!/usr/bin/env python3
"""Transposes, quarter and half turns, flips and mirrors on the vector backend
against OpenCV (run as a black box), with the CPU backend's time beside them.

Work: a 4000 x 3000 image of noise over gradients as "RGB", "RGBA" and "L".
  transpose methods 0..6             vs cv2.flip / cv2.transpose / cv2.rotate
  rotate(90|180|270, expand)         vs cv2.rotate
  rotate(90|270) keeping the size    vs cv2.rotate (the nearest stand-in)
  ops_flip / ops_mirror              vs cv2.flip
Each operation is timed four ways in turn within a round: CPU backend only,
"simd" active, "simd" with the kernels capped to x86-64-v3 (its 128-bit
transpose rows, what runs without AVX-512) and the peer; best of --repeats.
Compare two builds by running this script once per build
(PYTHONPATH=<build>/python), alternating builds.

Goals (one thread): "simd" <= 0.8 x the peer and never slower than the CPU
backend.

    PYTHONPATH=build/python python3 bench/simd_quarter_bench.py [--repeats 5] [--child one]
    (--modes RGB,L and --only 'rotate' narrow the run)
"""
import resource
import sys
import time

from peer_timing import noise_rgb_and_grey, opencv_peer, simd_main

W, H = 4000, 3000
NEAREST = 0
METHOD_NAMES = ("flip lr", "flip tb", "rot90", "rot180", "rot270", "transpose", "transverse")


def _option(name, default):
    if name in sys.argv:
        i = sys.argv.index(name)
        value = sys.argv[i + 1]
        del sys.argv[i:i + 2]
        return value
    return default


MODES = _option("--modes", "RGB,RGBA,L").split(",")
ONLY = _option("--only", "")


def four_ways(_core, threads, families, repeats):
    def on(backend, cap, fn):
        def run():
            _core._cap_cpu_level_for_tests(cap)
            if backend == "simd":
                _core.enable_backend("simd")
            else:
                _core.disable_backend("simd")
            return fn().load()
        return run

    for name, peer_name, ours, theirs in families:
        sides = (on("cpu", "x86-64-v4", ours), on("simd", "x86-64-v4", ours), on("simd", "x86-64-v3", ours), theirs)
        for f in sides:
            f()
        best = [1e9] * 4
        for _ in range(repeats):
            for k, f in enumerate(sides):
                t0 = time.perf_counter()
                f()
                best[k] = min(best[k], time.perf_counter() - t0)
        _core.disable_backend("simd")
        _core._cap_cpu_level_for_tests("x86-64-v4")
        cpu, simd, v3, peer = best
        rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
        print(f"{threads:>3} {name:<22} cpu {cpu * 1e3:7.1f} ms  simd {simd * 1e3:7.1f}  simd-v3 {v3 * 1e3:7.1f}  "
              f"{peer_name} {peer * 1e3:7.1f}  simd/cpu {simd / cpu:5.2f}  simd/peer {simd / peer:5.2f}  "
              f"v3/peer {v3 / peer:5.2f}  RSS {rss:5.0f} MiB", flush=True)


def child(threads, repeats):
    cv2, np, _core = opencv_peer(threads)
    arr, rgb, lum, grey = noise_rgb_and_grey(np, _core, 23, W, H)
    rgba = rgb.convert("RGBA")
    rgba.load()
    arr4 = np.ascontiguousarray(np.dstack([arr, np.full((H, W, 1), 255, np.uint8)]))
    peers = (
        lambda a: cv2.flip(a, 1),
        lambda a: cv2.flip(a, 0),
        lambda a: cv2.rotate(a, cv2.ROTATE_90_COUNTERCLOCKWISE),
        lambda a: cv2.rotate(a, cv2.ROTATE_180),
        lambda a: cv2.rotate(a, cv2.ROTATE_90_CLOCKWISE),
        lambda a: cv2.transpose(a),
        lambda a: cv2.flip(cv2.transpose(a), -1),
    )
    images = {"RGB": (rgb, arr), "RGBA": (rgba, arr4), "L": (lum, grey)}
    families = []
    for name in MODES:
        im, a = images[name]
        for m, label in enumerate(METHOD_NAMES):
            families.append((f"{label} {name}", "cv2", lambda im=im, m=m: im.transpose(m),
                             lambda a=a, m=m: peers[m](a)))
        for angle, m in ((90, 2), (180, 3), (270, 4)):
            families.append((f"rotate {angle} exp {name}", "cv2.rotate",
                             lambda im=im, angle=angle: im.rotate(angle, NEAREST, True),
                             lambda a=a, m=m: peers[m](a)))
        for angle, m in ((90, 2), (270, 4)):
            families.append((f"rotate {angle} keep {name}", "cv2.rotate",
                             lambda im=im, angle=angle: im.rotate(angle, NEAREST, False),
                             lambda a=a, m=m: peers[m](a)))
        families.append((f"ops_flip {name}", "cv2.flip", lambda im=im: _core.ops_flip(im),
                         lambda a=a: cv2.flip(a, 0)))
        families.append((f"ops_mirror {name}", "cv2.flip", lambda im=im: _core.ops_mirror(im),
                         lambda a=a: cv2.flip(a, 1)))
    if ONLY:
        families = [f for f in families if ONLY in f[0]]
    four_ways(_core, threads, families, repeats)


def main():
    simd_main(__file__, child, (W, H), peer="cv2")


if __name__ == "__main__":
    main()
