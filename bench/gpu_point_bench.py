#!/usr/bin/env python3
"""Admission cost of a GPU batch of proven enhancements.

Work: a 1000 x 1000 RGB image and a batch of 10 enhancements (a Contrast first,
then Brightness and colour saturation factors that the exhaustive replays admit).
The GPU side reports its admission time (telemetry `route_ns` + `validation_ns`:
the dispatcher asks the GPU backend about every op there, which runs each op's
parameter proof, 65,536 pairs for the pull-toward factors, 256 values for
Brightness); the CPU side runs the whole batch on the CPU backend. Best of
--repeats rounds each, after a warm-up.

Goal: admission <= 0.1 x the CPU backend's time for the batch.

    PYTHONPATH=build/python python3 bench/gpu_point_bench.py [--repeats 5]
"""
import argparse
import random
import time

import vellum._core as core

W, H = 1000, 1000


def batch(image):
    image = image.enhance_contrast(1.25)
    for k, f in enumerate((0.5, 1.5, 1.25, 0.5, 2.0, 0.25, 0.25, 2.0, 1.5)):
        image = image.enhance_brightness(f) if k % 2 == 0 else image.enhance_color(f)
    return image


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=5)
    args = ap.parse_args()
    gen = random.Random(1)
    image = core.Image.frombytes("RGB", (W, H), bytes(gen.getrandbits(8) for _ in range(W * H * 3)))
    core.set_pipeline_telemetry(True)

    core.disable_backend("gpu")
    batch(image).load()  # warm-up
    cpu = []
    for _ in range(args.repeats):
        t0 = time.perf_counter()
        want = batch(image).tobytes_unpacked()
        cpu.append(time.perf_counter() - t0)
    core.take_pipeline_telemetry()

    if not core.enable_backend("gpu"):
        print("no GPU backend on this machine")
        return
    batch(image).load()  # warm-up: device, pipelines
    core.take_pipeline_telemetry()
    admission = []
    for _ in range(args.repeats):
        got = batch(image).tobytes_unpacked()
        t = core.take_pipeline_telemetry()
        if t["actual_backend"] != "gpu" or got != want:
            print("batch did not run on the GPU with the CPU's bytes:", t["actual_backend"], t["fallback_reason"])
            return
        admission.append((t["route_ns"] + t["validation_ns"]) / 1e9)
    a, c = min(admission), min(cpu)
    print(f"admission of 10 enhancements: {a * 1e3:.3f} ms; CPU backend batch: {c * 1e3:.3f} ms")
    print(f"ratio admission / CPU = {a / c:.4f} (goal <= 0.1)")


if __name__ == "__main__":
    main()
