#!/usr/bin/env python3
"""Release of the interpreter lock: do two Python threads decoding large images
run at the same time?

Work unit: `load` (the decode) of an image just opened from an in-memory PNG,
and separately `tobytes_unpacked` of a freshly opened image (decode plus the
copy out). Only these calls are timed; both run their core work with the
interpreter lock released.

Baseline: the same two work units run one after the other on one thread.
Printed for each work unit:
  - sequential and two-thread wall times, and the ratio sequential / threaded
    (about 2 when the threads overlap fully, about 1 when they are serialised;
    the core's own data-parallel pool may already use several cores for one
    decode, which lowers the ceiling);
  - a probe: iterations a pure-Python counting thread makes while the main
    thread is inside one native call, over the iterations it makes in the same
    time with the main thread idle (near 0 would mean the call held the lock).

    PYTHONPATH=build/python python3 bench/threads_gil.py [--size 3000] [--repeats 3]
"""
import argparse
import io
import threading
import time

from vellum import _core


def make_png(side):
    # Noise over a gradient: little for the compressor to find, so the decode
    # does real inflate and unfiltering work.
    import random
    rng = random.Random(1)
    noise = rng.randbytes(side * 3 + 251)
    data = b"".join(noise[y % 251:y % 251 + side * 3] for y in range(side))
    out = io.BytesIO()
    _core.Image.frombytes("RGB", (side, side), data).save(out, "PNG")
    return out.getvalue()


def decode(png):
    im = _core.Image.open(io.BytesIO(png))
    t0 = time.perf_counter()
    im.load()
    return t0, time.perf_counter()


def unpack(png):
    im = _core.Image.open(io.BytesIO(png))
    t0 = time.perf_counter()
    im.tobytes_unpacked()
    return t0, time.perf_counter()


def sequential(work, png):
    """The timed parts of two work units run one after the other."""
    return sum(end - start for start, end in (work(png), work(png)))


def threaded(work, png):
    spans = [None, None]
    barrier = threading.Barrier(2)

    def run(i):
        barrier.wait()
        spans[i] = work(png)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return max(s[1] for s in spans) - min(s[0] for s in spans)


def probe(work, png):
    """Counting-thread iterations during one native call / during idle time."""
    stop = threading.Event()
    count = [0]

    def counter():
        while not stop.is_set():
            count[0] += 1

    def measure(action):
        count[0] = 0
        stop.clear()
        t = threading.Thread(target=counter)
        t.start()
        time.sleep(0.01)
        start_count = count[0]
        t0 = time.perf_counter()
        action()
        elapsed = time.perf_counter() - t0
        n = count[0] - start_count
        stop.set()
        t.join()
        return n, elapsed

    during, elapsed = measure(lambda: work(png))
    idle, _ = measure(lambda: time.sleep(elapsed))
    return during / max(idle, 1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--size", type=int, default=3000)
    ap.add_argument("--repeats", type=int, default=3)
    args = ap.parse_args()
    png = make_png(args.size)
    print(f"PNG {args.size}x{args.size} RGB, {len(png)} bytes; best of {args.repeats}")
    for name, work in (("open+load", decode), ("open+tobytes_unpacked", unpack)):
        work(png)  # warm up
        seq = min(sequential(work, png) for _ in range(args.repeats))
        par = min(threaded(work, png) for _ in range(args.repeats))
        ratio = probe(work, png)
        print(f"{name:24s} sequential {seq:7.3f} s  two threads {par:7.3f} s  "
              f"sequential/threaded {seq / par:5.2f}  probe {ratio:4.2f}")


if __name__ == "__main__":
    main()
