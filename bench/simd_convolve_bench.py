#!/usr/bin/env python3
"""3x3 and 5x5 convolutions (`kernel_filter`) on the vector backend against
OpenCV's filter2D (run as a black box), with the CPU backend's time beside them.

Work: 4000 x 3000 images of noise over gradients, "RGB" and "L", a smoothing 3x3
and an edge-weighted 5x5 kernel (every weight non-zero). Four sides alternate
within each round, best of --repeats: the CPU backend only; "simd" with the
kernels capped to x86-64-v3 (the vector adapter's choice on processors without
AVX-512, the CPU's own wider rows); "simd" uncapped (its 512-bit rows where the
processor has AVX-512 with byte permutes); and the peer. Wall and process CPU
time are printed (best of each). Pinned to one CPU
(OpenCV told to use one thread) and with every CPU, each in a fresh child.
The peer's arithmetic differs (its own rounding, a reflected border), so the
ratio compares the cost of a result, not identical work; the two "simd" sides
are checked to give the CPU backend's bytes.

Goals (one thread): "simd" <= 0.8 x the peer, never slower than the CPU
backend, at least 2 x faster than it where the CPU backend takes over 1.6 x the
peer's time.

    PYTHONPATH=build/python python3 bench/simd_convolve_bench.py [--repeats 5]

OpenCV and numpy are installed with pip by this script when missing.
"""
import resource
import time

from peer_timing import gradient_noise, opencv_peer, simd_main

W, H = 4000, 3000
K3 = [1, 2, 1, 2, 4, 2, 1, 2, 1]
K5 = [1, 2, 3, 2, 1, 2, 4, 6, 4, 2, 3, 6, 9, 6, 3, 2, 4, 6, 4, 2, 1, 2, 3, 2, 1]


def child(threads, repeats):
    cv2, np, _core = opencv_peer(threads)
    rng = np.random.default_rng(3)
    arr = gradient_noise(np, rng, W, H)
    grey = np.ascontiguousarray(arr[..., 1])
    rgb = _core.Image.frombytes("RGB", (W, H), arr.tobytes())
    lum = _core.Image.frombytes("L", (W, H), grey.tobytes())
    k3 = np.array(K3, dtype=np.float32).reshape(3, 3) / np.float32(sum(K3))
    k5 = np.array(K5, dtype=np.float32).reshape(5, 5) / np.float32(sum(K5))

    def ours(im, kernel, n):
        return lambda: im.kernel_filter(kernel, None, 0, (n, n))

    families = [
        ("3x3 RGB", ours(rgb, K3, 3), lambda: cv2.filter2D(arr, -1, k3)),
        ("3x3 L", ours(lum, K3, 3), lambda: cv2.filter2D(grey, -1, k3)),
        ("5x5 RGB", ours(rgb, K5, 5), lambda: cv2.filter2D(arr, -1, k5)),
        ("5x5 L", ours(lum, K5, 5), lambda: cv2.filter2D(grey, -1, k5)),
    ]

    def side(backend, cap, fn):
        def run():
            (_core.enable_backend if backend == "simd" else _core.disable_backend)("simd")
            _core._cap_cpu_level_for_tests(cap)
            out = fn()
            out.load()
            return out
        return run

    for name, mine, theirs in families:
        sides = (side("cpu", "x86-64-v4", mine), side("simd", "x86-64-v3", mine), side("simd", "x86-64-v4", mine))
        outs = [f() for f in sides]
        assert outs[0].tobytes_unpacked() == outs[1].tobytes_unpacked() == outs[2].tobytes_unpacked(), name
        theirs()
        best = [1e9] * 4
        cpu_time = [1e9] * 4
        for _ in range(repeats):
            for i, f in enumerate(sides + (theirs,)):
                t0, c0 = time.perf_counter(), time.process_time()
                f()
                best[i] = min(best[i], time.perf_counter() - t0)
                cpu_time[i] = min(cpu_time[i], time.process_time() - c0)
        _core.disable_backend("simd")
        _core._cap_cpu_level_for_tests("x86-64-v4")
        rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
        # Wall time, then the process's CPU time (on a loaded machine the steadier
        # figure of a one-thread run).
        for label, (cpu, v3, simd, peer) in (("wall", best), ("cpu time", cpu_time)):
            print(f"{threads:>3} {name:<8} {label:<8} cpu {cpu * 1e3:7.1f} ms  simd@v3 {v3 * 1e3:7.1f} ms  "
                  f"simd {simd * 1e3:7.1f} ms  filter2D {peer * 1e3:7.1f} ms  peak RSS {rss:5.0f} MiB", flush=True)
            print(f"{threads:>3} {name:<8} {label:<8} simd / cpu {simd / cpu:5.2f}  simd / peer {simd / peer:5.2f}  "
                  f"simd@v3 / peer {v3 / peer:5.2f}  cpu / peer {cpu / peer:5.2f}", flush=True)


def main():
    simd_main(__file__, child, (W, H), "filter2D")


if __name__ == "__main__":
    main()
