#!/usr/bin/env python3
"""Cost of a GPU batch and of each op added to it.

Work: a 4000 x 3000 RGBA image; batches of 1 and 8 `Duplicate` ops, timed from
the Python calls to computed pixels (`load`), best of --repeats rounds, on the
"gpu" backend and, interleaved round by round, on the CPU backend. The GPU batch
is uploaded once and read back once whatever its length: the script checks that
the upload and readback byte counts of the two batches are equal. A 4000 x 3000
RGB Equalize (four GPU passes: clear, count, table, remap) is timed the same way.

Goal: each op beyond the first costs <= 0.8 x the one-op batch's time
(extra = (t8 - t1) / 7).

The machines this runs on are shared: the figures are measured under load and
vary from run to run; the ratios are the point.

    PYTHONPATH=build/python python3 bench/gpu_batch_bench.py [--repeats 5]
"""
import argparse
import resource
import time

import vellum._core as core

W, H = 4000, 3000


def duplicates(n):
    def run(image):
        for _ in range(n):
            image = core.chops_duplicate(image)
        return image
    return run


def equalize(image):
    return core.ops_equalize(image, None)


def timed(work, image):
    t0 = time.perf_counter()
    work(image).load()
    return time.perf_counter() - t0


def on_gpu(work, image, dispatches):
    """Runs once on the gpu with telemetry; returns the resource record."""
    core.set_pipeline_telemetry(True)
    work(image).load()
    t = core.take_pipeline_telemetry()
    core.set_pipeline_telemetry(False)
    if t["actual_backend"] != "gpu" or t["dispatch_count"] != dispatches:
        raise SystemExit(f"batch did not run on the gpu: {t['actual_backend']}, {t['fallback_reason']}")
    return t["resource"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=5)
    args = ap.parse_args()
    data = bytes((i * 131 + (i >> 12)) & 0xFF for i in range(W * H * 4))
    rgba = core.Image.frombytes("RGBA", (W, H), data)
    rgb = core.Image.frombytes("RGB", (W, H), data[: W * H * 3])
    rgba.load()
    rgb.load()

    if not core.enable_backend("gpu"):
        raise SystemExit("the gpu backend cannot be enabled here")
    cases = [("1 Duplicate", duplicates(1), rgba, 1), ("8 Duplicates", duplicates(8), rgba, 8),
             ("Equalize RGB", equalize, rgb, 4)]
    resources = {name: on_gpu(work, image, n) for name, work, image, n in cases}  # also the warm-up
    r1, r8 = resources["1 Duplicate"], resources["8 Duplicates"]
    assert (r1["upload_bytes"], r1["readback_bytes"]) == (r8["upload_bytes"], r8["readback_bytes"]), (r1, r8)
    for _, work, image, _ in cases:  # CPU warm-up
        core.disable_backend("gpu")
        work(image).load()
        core.enable_backend("gpu")

    best = {name: {"gpu": float("inf"), "cpu": float("inf")} for name, *_ in cases}
    for _ in range(args.repeats):
        for name, work, image, _ in cases:
            best[name]["gpu"] = min(best[name]["gpu"], timed(work, image))
            core.disable_backend("gpu")
            best[name]["cpu"] = min(best[name]["cpu"], timed(work, image))
            core.enable_backend("gpu")

    print(f"{W}x{H}, best of {args.repeats}, gpu and cpu interleaved (measured under load); "
          f"upload/readback bytes per Duplicate batch {r1['upload_bytes']}/{r1['readback_bytes']}")
    for name, *_ in cases:
        g, c = best[name]["gpu"], best[name]["cpu"]
        print(f"  {name:13s}: gpu {g * 1e3:8.1f} ms   cpu {c * 1e3:8.1f} ms   cpu/gpu {c / g:5.2f}")
    g1, g8 = best["1 Duplicate"]["gpu"], best["8 Duplicates"]["gpu"]
    extra = (g8 - g1) / 7
    ratio = extra / g1
    print(f"  each extra op on the gpu: {extra * 1e3:.1f} ms = {ratio:.2f} x the one-op batch "
          f"(goal <= 0.8): {'met' if ratio <= 0.8 else 'NOT met'}")
    print(f"  peak memory: {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.0f} MiB")


if __name__ == "__main__":
    main()
