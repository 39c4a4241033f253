#!/usr/bin/env python3
"""Rank filters on the vector backend against the CPU backend, one thread (the
process pinned to one CPU).

Work: a 4000 x 3000 "RGB" image of noise (and its "L" form); rank filters of
windows 3, 5 and 7 at low, middle and high ranks (the middle one the median).
Each case is timed CPU backend only and with "simd" active, alternately, best of
--repeats; the process's CPU time is printed beside the wall time (on a loaded
machine it is the steadier figure). Goal: "simd" never slower than the CPU
backend.

    PYTHONPATH=build/python python3 bench/simd_rank_bench.py [--repeats 3] [--only 7]
"""
import argparse
import os
import random
import time

W, H = 4000, 3000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--only", type=int, default=0, help="only windows of this size")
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
        for size, ranks in ((3, (2, 4)), (5, (6, 12, 18)), (7, (12, 24, 36))):
            if args.only and size != args.only:
                continue
            for rank in ranks:
                cases.append((f"rank {size}/{rank} {name}",
                              (lambda im, s, r: lambda: im.rank_filter(s, r))(im, size, rank)))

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
        print(f"{name:<18} wall cpu {wall['cpu'] * 1e3:7.1f} ms simd {wall['simd'] * 1e3:7.1f} ms "
              f"({wall['simd'] / wall['cpu']:4.2f})  cpu time cpu {cpu_time['cpu'] * 1e3:7.1f} ms "
              f"simd {cpu_time['simd'] * 1e3:7.1f} ms ({cpu_time['simd'] / cpu_time['cpu']:4.2f})  "
              f"{'same bytes' if same else 'BYTES DIFFER'}", flush=True)
    _core.disable_backend("simd")


if __name__ == "__main__":
    main()
