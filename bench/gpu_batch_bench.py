#!/usr/bin/env python3
"""Cost of a GPU batch and of each op added to it.

Work: a 4000 x 3000 RGBA image; batches of 1 and 8 `Duplicate` ops, timed from
the Python calls to computed pixels (`load`), best of --repeats rounds, on the
"gpu" backend and, beside it, on the CPU backend. The GPU batch is uploaded once
and read back once whatever its length: the script checks that the upload and
readback byte counts of the two batches are equal.

Goal: each op beyond the first costs <= 0.8 x the one-op batch's time
(extra = (t8 - t1) / 7).

    PYTHONPATH=build/python python3 bench/gpu_batch_bench.py [--repeats 5]
"""
import argparse
import time

import vellum._core as core

W, H = 4000, 3000


def batch(image, n):
    for _ in range(n):
        image = core.chops_duplicate(image)
    return image


def best(image, n, repeats):
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        batch(image, n).load()
        times.append(time.perf_counter() - t0)
    return min(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=5)
    args = ap.parse_args()
    data = bytes((i * 131 + (i >> 12)) & 0xFF for i in range(W * H * 4))
    src = core.Image.frombytes("RGBA", (W, H), data)
    src.load()

    if not core.enable_backend("gpu"):
        raise SystemExit("the gpu backend cannot be enabled here")
    core.set_pipeline_telemetry(True)
    resources = {}
    for n in (1, 8):
        batch(src, n).load()  # warm-up: device, shader, pools
        t = core.take_pipeline_telemetry()
        if t["actual_backend"] != "gpu" or t["dispatch_count"] != n:
            raise SystemExit(f"batch of {n} did not run on the gpu: {t['actual_backend']}, {t['fallback_reason']}")
        resources[n] = (t["resource"]["upload_bytes"], t["resource"]["readback_bytes"])
    core.set_pipeline_telemetry(False)
    assert resources[1] == resources[8], resources
    gpu = {n: best(src, n, args.repeats) for n in (1, 8)}
    core.disable_backend("gpu")
    cpu = {n: best(src, n, args.repeats) for n in (1, 8)}

    extra = (gpu[8] - gpu[1]) / 7
    print(f"{W}x{H} RGBA, best of {args.repeats}; upload/readback bytes per batch {resources[1]}")
    for n in (1, 8):
        print(f"  {n} Duplicate(s): gpu {gpu[n] * 1e3:8.1f} ms   cpu {cpu[n] * 1e3:8.1f} ms")
    ratio = extra / gpu[1]
    print(f"  each extra op on the gpu: {extra * 1e3:.1f} ms = {ratio:.2f} x the one-op batch "
          f"(goal <= 0.8): {'met' if ratio <= 0.8 else 'NOT met'}")


if __name__ == "__main__":
    main()
