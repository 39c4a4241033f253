#!/usr/bin/env python3
"""GPU resizing against the CPU backend.

Work: a 4000 x 3000 RGB image resized to 2000 x 1500 with Lanczos, and the same
image to 1000 x 750 with every filter, on the CPU backend and on "gpu", best of
--repeats rounds each, interleaved after a warm-up; every GPU result is checked
byte for byte against the CPU's. On machines without a GPU the device is Mesa's
software driver, so the GPU wall times here measure that driver, not a GPU.

The host preparation of the GPU resize (coefficient encoding and validation) is
timed by the C++ program bench_gpu_resize_prep_bench (built with the tree), which
prints its ratio to the CPU backend's whole resize. Goal: <= 0.05 x.

    PYTHONPATH=build/python python3 bench/gpu_resize_bench.py [--repeats 3] [--build build]
"""
import argparse
import os
import resource
import subprocess
import time

import vellum._core as core

W, H = 4000, 3000


def timed(f, repeats):
    best, out = 1e300, None
    for _ in range(repeats):
        t0 = time.perf_counter()
        out = f()
        best = min(best, time.perf_counter() - t0)
    return best, out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--build", default="build")
    args = ap.parse_args()
    image = core.Image.frombytes("RGB", (W, H), bytes((i * 2654435761 >> 13) & 255 for i in range(W * H * 3)))
    cases = [((2000, 1500), 3)] + [((1000, 750), f) for f in range(6)]
    print("resize of %dx%d RGB (GPU times are the Vulkan device's: Mesa's software driver here)" % (W, H))
    if not core.enable_backend("gpu"):
        print("gpu backend unavailable")
        return
    for size, f in cases:
        run = lambda: image.resize(size, f).tobytes_unpacked()
        # Warm-up on both sides: tables cached, pipelines compiled, buffers pooled.
        core.disable_backend("gpu")
        cpu_bytes = run()
        core.enable_backend("gpu")
        run()
        core.set_pipeline_telemetry(True)
        cpu_best = gpu_best = 1e300
        for _ in range(args.repeats):
            core.disable_backend("gpu")
            t, cpu_bytes = timed(run, 1)
            cpu_best = min(cpu_best, t)
            core.enable_backend("gpu")
            t, gpu_bytes = timed(run, 1)
            gpu_best = min(gpu_best, t)
        telemetry = core.take_pipeline_telemetry()
        core.set_pipeline_telemetry(False)
        print("-> %dx%d filter %d: CPU %.1f ms, GPU %.1f ms (x%.2f), backend %s, dispatches %s, same bytes %s"
              % (size[0], size[1], f, cpu_best * 1e3, gpu_best * 1e3, gpu_best / cpu_best,
                 telemetry and telemetry["actual_backend"], telemetry and telemetry["dispatch_count"],
                 gpu_bytes == cpu_bytes))
    print("peak memory %.0f MiB" % (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024))
    prep = os.path.join(args.build, "bench", "bench_gpu_resize_prep_bench")
    if os.path.exists(prep):
        print(subprocess.run([prep], capture_output=True, text=True).stdout, end="")
    else:
        print("(build %s to time the host preparation)" % prep)


if __name__ == "__main__":
    main()
