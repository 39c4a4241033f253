#!/usr/bin/env python3
"""Gaussian blur on the GPU: its cost should not grow with the radius.

Work: a 4000 x 3000 RGB image (12 MP), Gaussian blur of radius 1 and of radius
50, timed from the Python call to computed pixels (`load`), best of --repeats
rounds, on the "gpu" backend (three box passes across and three down, one
invocation per row or column) and, beside it, on the CPU backend. The script
checks that both radii ran on the GPU (six dispatches each) and that the GPU's
bytes equal the CPU's.

Goal: GPU time at radius 50 <= 1.5 x GPU time at radius 1.

    PYTHONPATH=build/python python3 bench/gpu_filters_bench.py [--repeats 3]
"""
import argparse
import time

import vellum._core as core

W, H = 4000, 3000
RADII = (1, 50)


def best(image, radius, repeats):
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        image.gaussian_blur(radius).load()
        times.append(time.perf_counter() - t0)
    return min(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=3)
    args = ap.parse_args()
    data = bytes((i * 131 + (i >> 12)) & 0xFF for i in range(W * H * 3))
    src = core.Image.frombytes("RGB", (W, H), data)
    src.load()
    cpu_bytes = {r: src.gaussian_blur(r).tobytes_unpacked() for r in RADII}
    cpu = {r: best(src, r, args.repeats) for r in RADII}

    if not core.enable_backend("gpu"):
        raise SystemExit("the gpu backend cannot be enabled here")
    core.set_pipeline_telemetry(True)
    for r in RADII:
        same = src.gaussian_blur(r).tobytes_unpacked() == cpu_bytes[r]  # warm-up and check
        t = core.take_pipeline_telemetry()
        if t["actual_backend"] != "gpu" or t["dispatch_count"] != 6:
            raise SystemExit(f"radius {r} did not run on the gpu: {t['actual_backend']}, {t['fallback_reason']}")
        if not same:
            raise SystemExit(f"radius {r}: the gpu bytes differ from the cpu's")
    core.set_pipeline_telemetry(False)
    gpu = {r: best(src, r, args.repeats) for r in RADII}
    core.disable_backend("gpu")

    for r in RADII:
        print(f"radius {r:>2}: gpu {gpu[r] * 1000:9.1f} ms   cpu {cpu[r] * 1000:9.1f} ms")
    ratio = gpu[50] / gpu[1]
    print(f"gpu radius 50 / radius 1 = {ratio:.2f} (goal <= 1.5): {'met' if ratio <= 1.5 else 'NOT met'}")


if __name__ == "__main__":
    main()
