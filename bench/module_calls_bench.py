#!/usr/bin/env python3
"""Module-function call cost and the SIMD linear gradient, one thread.

Work units:
  - call overhead: one call of a small module function (transpose_from_int(2),
    backend_enabled("cpu"), getrgb("red")), as the mean of a tight loop of
    200,000 calls; the baseline is the same loop calling Python's built-in
    abs(), which shows the interpreter's own share. Goal: each at most 2 us.
  - image_linear_gradient("L") (and "F") with the SIMD backend active against
    the scalar path (SIMD inactive), 2,000 calls a run, the two sides
    interleaved after a warm-up, best of seven runs. Goal: SIMD / scalar at
    most 0.5.
The process's peak resident memory is printed at the end. The backend set is
restored before the script exits.

    PYTHONPATH=build/python taskset -c 0 python3 bench/module_calls_bench.py
"""
import resource
import time

from vellum import _core

LOOP = 200_000


def raw_bytes(im):
    return im.tobytes_encoded(im.mode, "raw", [])


def per_call(fn, arg, loops=LOOP):
    t = time.perf_counter()
    for _ in range(loops):
        fn(arg)
    return (time.perf_counter() - t) / loops


def best_per_call(fn, arg, repeats=5):
    per_call(fn, arg, 2_000)
    return min(per_call(fn, arg) for _ in range(repeats))


def gradient_run(mode, simd, calls=2_000):
    if simd:
        _core.enable_backend("simd")
    else:
        _core.disable_backend("simd")
    t = time.perf_counter()
    for _ in range(calls):
        _core.image_linear_gradient(mode)
    return (time.perf_counter() - t) / calls


def main():
    baseline = best_per_call(abs, -1)
    print(f"baseline abs(): {baseline * 1e6:.3f} us/call")
    for name, fn, arg in [
        ("transpose_from_int(2)", _core.transpose_from_int, 2),
        ('backend_enabled("cpu")', _core.backend_enabled, "cpu"),
        ('getrgb("red")', _core.getrgb, "red"),
    ]:
        t = best_per_call(fn, arg)
        print(f"{name}: {t * 1e6:.3f} us/call (goal <= 2 us), {t / baseline:.2f}x abs()")

    saved = _core.active_backends()
    try:
        for mode in ("L", "F"):
            _core.disable_backend("simd")
            scalar_bytes = raw_bytes(_core.image_linear_gradient(mode))
            _core.enable_backend("simd")
            assert raw_bytes(_core.image_linear_gradient(mode)) == scalar_bytes
            gradient_run(mode, True, 200)
            gradient_run(mode, False, 200)
            simd, scalar = [], []
            for _ in range(7):
                simd.append(gradient_run(mode, True))
                scalar.append(gradient_run(mode, False))
            s, c = min(simd), min(scalar)
            print(f'image_linear_gradient("{mode}"): SIMD {s * 1e6:.2f} us, scalar {c * 1e6:.2f} us, '
                  f"ratio {s / c:.2f} (goal <= 0.5)")
    finally:
        for name in _core.available_backends():
            (_core.enable_backend if name in saved else _core.disable_backend)(name)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(f"peak RSS: {peak / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
