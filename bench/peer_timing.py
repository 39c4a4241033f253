"""Shared pieces of the benchmarks that time this library against a Python peer
(OpenCV, numpy) in one process: interleaved best-of timing with peak memory, the
peers' own install step, and the one-thread / all-threads child runs."""
import argparse
import os
import resource
import subprocess
import sys
import time


def time_cases(threads, cases, repeats):
    """cases: (name, peer name, ours, theirs). Both sides run once to warm up,
    then alternately; the best time of each is printed with the ratio. Returns
    {name: (ours, peer)} in seconds. The environment variable VELLUM_BENCH_CASES
    (comma-separated parts of names) limits the run to the cases it names."""
    results = {}
    # VELLUM_BENCH_CASES="a,b" keeps the cases whose names contain one of the parts
    # (it passes through bench/builds_ab.py to the children).
    only = [p for p in os.environ.get("VELLUM_BENCH_CASES", "").split(",") if p]
    for name, peer, mine, theirs in cases:
        if only and not any(p in name for p in only):
            continue
        mine(), theirs()
        best = [1e9, 1e9]
        for _ in range(repeats):
            for side, f in enumerate((mine, theirs)):
                t0 = time.perf_counter()
                f()
                best[side] = min(best[side], time.perf_counter() - t0)
        rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
        print(f"{threads:>3} {name:<22} ours {best[0] * 1e3:8.1f} ms  {peer:<12} {best[1] * 1e3:8.1f} ms  "
              f"ratio {best[0] / best[1]:5.2f}  peak RSS {rss:6.0f} MiB", flush=True)
        results[name] = (best[0], best[1])
    return results


def load_note():
    """The machine's load average, printed with every run: a loaded machine makes
    wall-clock figures noise (report them as measured under load)."""
    one, five, fifteen = os.getloadavg()
    return f"load average {one:.1f} {five:.1f} {fifteen:.1f} on {os.cpu_count()} CPUs"


def opencv_peer(threads):
    """The start of a child run: pins a one-thread child to one CPU and returns
    (cv2, numpy, vellum._core) with OpenCV's thread count set to match."""
    if threads == "one":
        os.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[0]})
    import cv2
    import numpy as np
    from vellum import _core

    cv2.setNumThreads(1 if threads == "one" else os.cpu_count())
    print(f"{threads:>3} {load_note()}", flush=True)
    return cv2, np, _core


def gradient_noise(np, rng, width, height, bands=3):
    """A photo-like test image: per-band gradients with noise, uint8 (height, width, bands)."""
    xs = (np.arange(width, dtype=np.uint16) // 5)[None, :, None]
    ys = (np.arange(height, dtype=np.uint16) // 7)[:, None, None]
    noise = rng.integers(0, 40, size=(height, width, bands), dtype=np.uint16)
    return ((xs + ys * np.arange(bands, dtype=np.uint16) + noise) % 256).astype(np.uint8)


def noise_rgb_and_grey(np, _core, seed, width, height):
    """A gradient_noise "RGB" picture and its "L" form, each as an array and a
    native image: (arr, rgb, lum, grey). The grey image is computed here, not
    inside the timed pipelines."""
    arr = gradient_noise(np, np.random.default_rng(seed), width, height)
    rgb = _core.Image.frombytes("RGB", (width, height), arr.tobytes())
    lum = rgb.convert("L")
    lum.load()
    grey = np.frombuffer(lum.tobytes_unpacked(), dtype=np.uint8).reshape(height, width)
    return arr, rgb, lum, grey


def smooth_photo(np, width, height):
    """A photo-like RGB picture: smooth waves, textured tiles and fine noise
    (the same picture for every encoder benchmark that uses it)."""
    rng = np.random.default_rng(1)
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    img = np.empty((height, width, 3), np.float32)
    img[..., 0] = 128 + 90 * np.sin(x / 310.0) * np.cos(y / 170.0)
    img[..., 1] = 110 + 70 * np.sin((x + y) / 240.0)
    img[..., 2] = 100 + 60 * np.cos(x / 95.0 - y / 130.0)
    tiles = ((x // 200 + y // 150) % 3 == 0)
    img[tiles] += (25 * np.sin(x[tiles] / 3.0))[:, None]
    img += rng.normal(0, 6, img.shape).astype(np.float32)
    return np.clip(img, 0, 255).astype(np.uint8)


def write_pam(path, px):
    """An (h, w, 3 or 4) array of bytes as a PAM file ("RGB" or "RGB_ALPHA"), for
    the peers that read files."""
    h, w, depth = px.shape
    kind = b"RGB_ALPHA" if depth == 4 else b"RGB"
    with open(path, "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n" % (w, h, depth, kind))
        f.write(px.tobytes())


def ensure_peer():
    """The benchmark's own install step: OpenCV and numpy from pip when missing
    (never needed by the build or the tests)."""
    try:
        import cv2  # noqa: F401
        import numpy  # noqa: F401
    except ImportError:
        subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "opencv-python-headless", "numpy"],
                       check=True)


def run_main(script, child, headline):
    """The command line of such a benchmark: child(threads, repeats) runs the cases
    in a process limited to one CPU ("one") or free to use all ("all").
    `headline(repeats)` is printed first."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--child", choices=["one", "all"])
    args = ap.parse_args()
    if args.child:
        child(args.child, args.repeats)
        return
    ensure_peer()
    print(headline(args.repeats))
    print(load_note(), flush=True)
    for threads in ("one", "all"):
        subprocess.run([sys.executable, script, "--child", threads, "--repeats", str(args.repeats)], check=True)


def simd_main(script, child, size, peer="peer"):
    """run_main for a benchmark of the vector backend against a peer."""
    w, h = size
    run_main(script, child,
             lambda repeats: f"{w}x{h}, best of {repeats}; ratio = ours / {peer} (goal for simd: <= 0.8 on one thread)")


def simd_versus_cpu(_core, threads, families, repeats):
    """Times each (name, peer name, ours, theirs) family three ways in turn, CPU
    backend only, with "simd" active (switched inside each timed call) and the
    peer, and prints the best times and their ratios."""

    def on(backend, fn):
        def run():
            if backend == "simd":
                _core.enable_backend("simd")
            else:
                _core.disable_backend("simd")
            return fn().load()
        return run

    # CPU, "simd" and the peer alternate within each round, so that a loaded
    # machine slows all three alike (their ratios are what is reported).
    for name, peer_name, ours, theirs in families:
        sides = (on("cpu", ours), on("simd", ours), theirs)
        for f in sides:
            f()
        best = [1e9, 1e9, 1e9]
        for _ in range(repeats):
            for k, f in enumerate(sides):
                t0 = time.perf_counter()
                f()
                best[k] = min(best[k], time.perf_counter() - t0)
        _core.disable_backend("simd")
        cpu, simd, peer = best
        rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
        print(f"{threads:>3} {name:<22} cpu {cpu * 1e3:8.1f} ms  simd {simd * 1e3:8.1f} ms  {peer_name:<12} "
              f"{peer * 1e3:8.1f} ms  peak RSS {rss:6.0f} MiB", flush=True)
        print(f"{threads:>3} {name:<22} simd / cpu {simd / cpu:5.2f}  simd / peer {simd / peer:5.2f}  "
              f"cpu / peer {cpu / peer:5.2f}", flush=True)


def one_thread_noise_images(width, height, seed=5):
    """A one-thread run's start: the process pinned to one CPU before the module
    is loaded (its pool sizes itself to the CPUs it may use), the load printed, and
    a noise "RGB" image with its "L" form (computed here, not timed). Returns
    (vellum._core, rgb, lum)."""
    import random

    os.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[0]})
    from vellum import _core

    one, five, fifteen = os.getloadavg()
    print(f"one thread; load average {one:.1f} {five:.1f} {fifteen:.1f} on {os.cpu_count()} CPUs", flush=True)
    rgb = _core.Image.frombytes("RGB", (width, height), random.Random(seed).randbytes(width * height * 3))
    lum = rgb.convert("L")
    lum.load()
    return _core, rgb, lum


def time_cpu_against_simd(_core, cases, repeats, name_width=18):
    """Times each (name, call) CPU-only and with "simd" active, alternately (the
    first of the pair changing each repeat), best of `repeats`; prints wall and
    process CPU time of both, their ratio, whether the two results have the same
    bytes, and which backend the telemetry names for the run with "simd" active
    (the last operation's)."""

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
        for r in range(repeats):
            # Which backend goes first alternates: a call that follows another of
            # its size can get fresh pages from the allocator where the first one
            # reused warm ones, which made the second of a fixed pair look slower.
            for backend in ("cpu", "simd") if r % 2 == 0 else ("simd", "cpu"):
                t, c, outs[backend] = timed(backend, fn)
                wall[backend] = min(wall[backend], t)
                cpu_time[backend] = min(cpu_time[backend], c)
        same = outs["cpu"].tobytes_unpacked() == outs["simd"].tobytes_unpacked()
        # Once more, untimed, to say which backend ran it with "simd" active: an
        # operation the vector backend refuses runs on the CPU either way.
        _core.enable_backend("simd")
        _core.set_pipeline_telemetry(True)
        fn().load()
        record = _core.take_pipeline_telemetry()
        _core.set_pipeline_telemetry(False)
        ran = record["actual_backend"] if record else "none"
        print(f"{name:<{name_width}} wall cpu {wall['cpu'] * 1e3:7.1f} ms simd {wall['simd'] * 1e3:7.1f} ms "
              f"({wall['simd'] / wall['cpu']:4.2f})  cpu time cpu {cpu_time['cpu'] * 1e3:7.1f} ms "
              f"simd {cpu_time['simd'] * 1e3:7.1f} ms ({cpu_time['simd'] / cpu_time['cpu']:4.2f})  "
              f"{'same bytes' if same else 'BYTES DIFFER'}  ran on {ran}", flush=True)
    _core.disable_backend("simd")
