#!/usr/bin/env python3
"""Box and Gaussian blur on the vector backend against the CPU backend, one
thread (the process pinned to one CPU).

Work: a 4000 x 3000 "RGB" image of noise (and its "L" form); box radius 1, 5 and
50, Gaussian radius 2, 5 and 50. Each case is timed CPU backend only and with
"simd" active, alternately, best of --repeats; the process's CPU time is printed
beside the wall time (on a loaded machine it is the steadier figure). Goal: "simd" never slower than
the CPU backend, and its time flat in the radius (50 at most 1.3 x 5).

    PYTHONPATH=build/python python3 bench/simd_blur_bench.py [--repeats 3]
"""
import argparse
import os
import random
import time

W, H = 4000, 3000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=3)
    args = ap.parse_args()
    os.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[0]})
    from vellum import _core

    one, five, fifteen = os.getloadavg()
    print(f"one thread; load average {one:.1f} {five:.1f} {fifteen:.1f} on {os.cpu_count()} CPUs", flush=True)
    rgb = _core.Image.frombytes("RGB", (W, H), random.Random(5).randbytes(W * H * 3))
    lum = rgb.convert("L")
    lum.load()
    cases = []
    for name, im in (("RGB", rgb), ("L", lum)):
        for r in (1, 5, 50):
            cases.append((f"box {r} {name}", (lambda im, r: lambda: im.box_blur(r))(im, r)))
        for r in (2, 5, 50):
            cases.append((f"gaussian {r} {name}", (lambda im, r: lambda: im.gaussian_blur(r))(im, r)))

    def timed(backend, fn):
        (_core.enable_backend if backend == "simd" else _core.disable_backend)("simd")
        t0, c0 = time.perf_counter(), time.process_time()
        out = fn()
        out.load()
        return time.perf_counter() - t0, time.process_time() - c0, out

    for name, fn in cases:
        wall = {"cpu": 1e9, "simd": 1e9}
        cpu_time = dict(wall)
        outs = {}
        for _ in range(args.repeats):
            for backend in ("cpu", "simd"):
                t, c, outs[backend] = timed(backend, fn)
                wall[backend] = min(wall[backend], t)
                cpu_time[backend] = min(cpu_time[backend], c)
        same = outs["cpu"].tobytes_unpacked() == outs["simd"].tobytes_unpacked()
        print(f"{name:<16} wall cpu {wall['cpu'] * 1e3:7.1f} ms simd {wall['simd'] * 1e3:7.1f} ms "
              f"({wall['simd'] / wall['cpu']:4.2f})  cpu time cpu {cpu_time['cpu'] * 1e3:7.1f} ms "
              f"simd {cpu_time['simd'] * 1e3:7.1f} ms ({cpu_time['simd'] / cpu_time['cpu']:4.2f})  "
              f"{'same bytes' if same else 'BYTES DIFFER'}", flush=True)
    _core.disable_backend("simd")


if __name__ == "__main__":
    main()
