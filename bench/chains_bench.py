#!/usr/bin/env python3
"""Long loops of small calls and concurrent callers.

1. Pixel-write loops: microseconds per `putpixel_mode` write and the peak RSS of
   a child process making 10^4 and 10^5 writes on a 1000x1000 "L" image, and
   20,000 on a "PA" one (goal: under 5 us per write, peak RSS under 3x the
   image's bytes plus a few MB, growth linear in the count).
2. A transpose loop reading `size` after every step, N = 10^3 and 10^4, on a
   100x80 RGB image: seconds and peak RSS (goal: linear in N).
3. Two and four Python threads each resizing their own 4000x3000 RGB image
   against the same work run serially on one thread (goal on 8 cores: at least
   1.7x with two threads, 3x with four).

Each measurement runs in a fresh child process so that its peak RSS is its own.

    PYTHONPATH=build/python python3 bench/chains_bench.py
"""
import json
import os
import resource
import subprocess
import sys
import time

CHILD = r'''
import json, random, resource, sys, threading, time
from vellum import _core
kind, n = sys.argv[1], int(sys.argv[2])
out = {}
rss = lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
if kind in ("L", "PA"):
    im = _core.Image.new(kind, (1000, 1000))
    rng = random.Random(1)
    pos = [(rng.randrange(1000), rng.randrange(1000), rng.randrange(256)) for _ in range(n)]
    value = (lambda v: (v, 255)) if kind == "PA" else (lambda v: v)
    rss0 = rss()  # the image and the list of positions exist; the loop adds the rest
    t = time.perf_counter()
    for x, y, v in pos:
        im.putpixel_mode((x, y), value(v))
    im.tobytes_unpacked()
    out["seconds"] = time.perf_counter() - t
    out["image_bytes"] = 1000 * 1000 * (2 if kind == "PA" else 1)
elif kind == "transpose":
    im = _core.Image.new("RGB", (100, 80))
    rss0 = rss()
    t = time.perf_counter()
    for k in range(n):
        im = im.transpose(k % 7)
        im.size
    im.tobytes_unpacked()
    out["seconds"] = time.perf_counter() - t
elif kind == "threads":
    data = random.Random(2).randbytes(4000 * 3000 * 3)
    imgs = [_core.Image.frombytes("RGB", (4000, 3000), data) for _ in range(n)]
    work = lambda im: im.resize((1999, 1499), 3).getpixel_formatted((0, 0))  # materialise, copy nothing out
    work(imgs[0])  # warm-up
    rss0 = rss()
    t = time.perf_counter()
    for im in imgs:
        work(im)
    serial = time.perf_counter() - t
    threads = [threading.Thread(target=work, args=(im,)) for im in imgs]
    t = time.perf_counter()
    for th in threads: th.start()
    for th in threads: th.join()
    out["serial"] = serial
    out["threaded"] = time.perf_counter() - t
out["peak_kb"] = rss()
out["start_kb"] = rss0
print(json.dumps(out))
'''


def child(kind, n):
    env = dict(os.environ)
    res = subprocess.run([sys.executable, "-c", CHILD, kind, str(n)], capture_output=True, text=True, env=env)
    if res.returncode != 0:
        raise SystemExit(res.stderr)
    return json.loads(res.stdout)


def main():
    print("pixel-write loops (1000x1000)")
    for kind, n in (("L", 10_000), ("L", 100_000), ("PA", 20_000)):
        r = child(kind, n)
        grown_mb = (r["peak_kb"] - r["start_kb"]) / 1024
        print(f"  {kind:2} {n:>7} writes: {1e6 * r['seconds'] / n:6.2f} us/write, "
              f"peak RSS +{grown_mb:7.1f} MB over the loop's start ({grown_mb * 2**20 / r['image_bytes']:.2f}x the image)")
    print("transpose loop reading size (100x80 RGB)")
    for n in (1_000, 10_000):
        r = child("transpose", n)
        print(f"  N={n:>6}: {r['seconds']:6.3f} s, {1e6 * r['seconds'] / n:6.1f} us/step, "
              f"peak RSS +{(r['peak_kb'] - r['start_kb']) / 1024:6.1f} MB")
    print(f"threads resizing their own 4000x3000 RGB image ({os.cpu_count()} cores)")
    for n in (2, 4):
        r = child("threads", n)
        print(f"  {n} threads: serial {r['serial']:.3f} s, threaded {r['threaded']:.3f} s, "
              f"speed-up {r['serial'] / r['threaded']:.2f}x")


if __name__ == "__main__":
    main()
