#!/usr/bin/env python3
"""The vector backend's resampling against the CPU backend over many cases, one
thread: every filter on shrinks by 1/2, 1/4 and 0.37, a 852 x 567 preview and
enlargements by 2 and 1.7, in "L", "LA", "RGB", "RGBA", "I", "F" and "I;16", and
`reduce`, `thumbnail` and `ops_scale`. Each case is timed CPU-only and with
"simd" active, alternately, best of --repeats; the line ends with the two wall
times' ratio (simd / cpu; the goal is never above 1) and whether the bytes agree.

    taskset -c 5 env PYTHONPATH=build/python python3 bench/simd_resize_survey.py \
        [--size 2000x1500] [--repeats 5] [--only TEXT ...] [--level baseline]

--only keeps the cases whose name holds one of the texts; --level baseline caps the
row kernels of both backends to the baseline level (what processors without
AVX2 run; the vector adapters then take their own 128-bit kernels).
"""
import argparse
import random

from peer_timing import one_thread_noise_images, time_cpu_against_simd

FILTERS = {"nearest": 0, "lanczos": 1, "bilinear": 2, "bicubic": 3, "box": 4, "hamming": 5}
MODES = ("L", "LA", "RGB", "RGBA", "I", "F", "I;16")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--size", default="2000x1500")
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--only", nargs="*", default=[])
    ap.add_argument("--level", choices=("native", "baseline"), default="native",
                    help="baseline: the row kernels capped to the baseline level (the 128-bit vector kernels)")
    args = ap.parse_args()
    w, h = (int(v) for v in args.size.split("x"))
    _core, rgb, lum = one_thread_noise_images(w, h)
    if args.level == "baseline":
        _core._cap_cpu_level_for_tests("baseline")
    rng = random.Random(7)
    images = {
        "L": lum,
        "LA": _core.Image.frombytes("LA", (w, h), rng.randbytes(w * h * 2)),
        "RGB": rgb,
        "RGBA": _core.Image.frombytes("RGBA", (w, h), rng.randbytes(w * h * 4)),
        "I": lum.convert("I"),
        "F": lum.convert("F"),
        "I;16": lum.convert("I;16"),
    }
    for im in images.values():
        im.load()
    sizes = {
        "1/2": (w // 2, h // 2),
        "1/4": (w // 4, h // 4),
        "0.37": (round(w * 0.37), round(h * 0.37)),
        "preview": (852, 567),
        "x2": (w * 2, h * 2),
        "x1.7": (round(w * 1.7), round(h * 1.7)),
    }
    cases = []
    for mode, im in images.items():
        for fname, f in FILTERS.items():
            for sname, size in sizes.items():
                cases.append((f"{mode} {fname} {sname}", lambda im=im, size=size, f=f: im.resize(size, f)))
        cases.append((f"{mode} reduce 2", lambda im=im: im.reduce(2, None)))
        cases.append((f"{mode} reduce 3", lambda im=im: im.reduce(3, None)))

        def thumb(im=im):
            c = im.copy()
            c.thumbnail((w // 5, h // 5), None)
            return c

        cases.append((f"{mode} thumbnail 1/5", thumb))
        cases.append((f"{mode} ops_scale 0.5", lambda im=im: _core.ops_scale(im, 0.5, 2)))
    if args.only:
        cases = [c for c in cases if any(t in c[0] for t in args.only)]
    time_cpu_against_simd(_core, cases, args.repeats, name_width=24)


if __name__ == "__main__":
    main()
