#!/usr/bin/env python3
"""Speed of Image.putdata_formatted on a full 4000x3000 image from a Python list.

For each case the time of one putdata_formatted call is printed (best of
--repeats), with the time to build the Python list alone as the baseline:
the ratio putdata / list-build says how many list constructions the write
costs. The cases:

  RGB ints     an exact list of packed ints: the bulk road (one pass over the
               items, then one core write)
  L ints       an exact list of ints on a one-band image: the bulk road
  L floats     an exact list of floats: the bulk road as numbers
  L bytes      a bytes object: the byte-string road (no list; baseline is
               bytes(list))
  RGB tuples   an exact list of (r, g, b) tuples: the item-by-item road
               (skipped unless --items, it writes every pixel separately)

When the pipeline can run (the put-data kernel is registered), the time to
read the written image back (tobytes_unpacked) is printed as well.

    PYTHONPATH=build/python python3 bench/putdata_bench.py [--repeats 3] [--items]
"""
import argparse
import time

from vellum import _core as core

W, H = 4000, 3000
N = W * H


def best(fn, repeats):
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def make_data(kind):
    if kind == "RGB ints":
        return [(i * 2654435761) & 0xFFFFFF for i in range(N)]
    if kind == "L ints":
        return [i & 0xFF for i in range(N)]
    if kind == "L floats":
        return [float(i & 0xFF) + 0.5 for i in range(N)]
    if kind == "L bytes":
        return bytes(i & 0xFF for i in range(N))
    if kind == "RGB tuples":
        return [(i & 0xFF, (i >> 8) & 0xFF, (i >> 16) & 0xFF) for i in range(N)]
    raise ValueError(kind)


def readback(im):
    try:
        t0 = time.perf_counter()
        im.tobytes_unpacked()
        return time.perf_counter() - t0
    except ValueError as e:
        if "no native impl" in str(e):
            return None
        raise


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--items", action="store_true", help="also time the item-by-item road")
    args = ap.parse_args()

    cases = ["RGB ints", "L ints", "L floats", "L bytes"]
    if args.items:
        cases.append("RGB tuples")
    print(f"putdata_formatted on {W}x{H} ({N} pixels); baseline: building the input once")
    print(f"{'case':12} {'baseline s':>10} {'putdata s':>10} {'ratio':>7} {'Mpx/s':>8} {'readback s':>11}")
    for case in cases:
        baseline = best(lambda: make_data(case), 1)
        data = make_data(case)
        mode = case.split()[0]
        holder = {}

        def write():
            im = core.Image.new(mode, (W, H))
            holder["im"] = im
            im.putdata_formatted(data)

        # Image.new is timed with the write; it is small beside it.
        secs = best(write, 1 if case == "RGB tuples" else args.repeats)
        back = readback(holder["im"])
        back_text = f"{back:11.3f}" if back is not None else "   (no run)"
        print(f"{case:12} {baseline:10.3f} {secs:10.3f} {secs / baseline:7.2f} {N / secs / 1e6:8.1f} {back_text}")


if __name__ == "__main__":
    main()
