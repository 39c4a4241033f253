#!/usr/bin/env python3
"""Rank filters of "F" images and RGB -> "HSV" on the GPU against the CPU backend.

Work: a 512 x 512 "F" image of random values with a NaN, an infinity and -0.0
every few pixels, median filters of size 3 and 15 and a rank filter of size 7;
and a 2048 x 2048 RGB image converted to "HSV". Each is timed from the Python
call to the result's bytes, best of --repeats rounds, on the "gpu" backend and
on the CPU backend. The script checks that every case ran on the GPU and gave
the CPU's bytes. The float filters rank each word by its bits (a key searched
bit by bit, 32 passes over the window), so their cost grows with the window;
on Mesa's software driver the GPU is expected to be slower than the CPU.

    PYTHONPATH=build/python python3 bench/gpu_float_rank_bench.py [--repeats 3]
"""
import argparse
import random
import struct
import time

import vellum._core as core


def best(fn, repeats):
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=3)
    args = ap.parse_args()
    rng = random.Random(7)
    specials = [float("nan"), float("inf"), -0.0]
    values = [specials[i % 3] if i % 11 == 0 else rng.uniform(-1e6, 1e6) for i in range(512 * 512)]
    f = core.Image.frombytes("F", (512, 512), struct.pack("<%df" % len(values), *values))
    rgb = core.Image.frombytes("RGB", (2048, 2048), bytes(rng.getrandbits(8) for _ in range(3 * 2048 * 2048)))
    cases = {
        "F median 3": lambda: f.median_filter(3).tobytes_unpacked(),
        "F median 15": lambda: f.median_filter(15).tobytes_unpacked(),
        "F rank 7, 20": lambda: f.rank_filter(7, 20).tobytes_unpacked(),
        "RGB -> HSV": lambda: rgb.convert("HSV").tobytes_unpacked(),
    }
    want = {name: fn() for name, fn in cases.items()}
    cpu = {name: best(fn, args.repeats) for name, fn in cases.items()}

    if not core.enable_backend("gpu"):
        raise SystemExit("the gpu backend cannot be enabled here")
    core.set_pipeline_telemetry(True)
    for name, fn in cases.items():
        same = fn() == want[name]  # warm-up and check
        t = core.take_pipeline_telemetry()
        if t["actual_backend"] != "gpu":
            raise SystemExit(f"{name} did not run on the gpu: {t['fallback_reason']}")
        if not same:
            raise SystemExit(f"{name}: the gpu bytes differ from the cpu's")
    core.set_pipeline_telemetry(False)
    gpu = {name: best(fn, args.repeats) for name, fn in cases.items()}
    core.disable_backend("gpu")
    for name in cases:
        print(f"{name:<14} gpu {gpu[name] * 1000:9.1f} ms   cpu {cpu[name] * 1000:9.1f} ms   "
              f"gpu / cpu {gpu[name] / cpu[name]:6.2f}")


if __name__ == "__main__":
    main()
