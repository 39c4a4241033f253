#!/usr/bin/env python3
"""The speed rows that depend on the processor's instruction set, at each level the
kernels can be capped to (VELLUM_CPU_LEVEL), against their peers, one thread.

Each level runs in a fresh child process started with VELLUM_CPU_LEVEL set ("native"
leaves it unset: what the processor has), pinned to one CPU (--cpu, default the first
allowed), OpenCV told to use one thread. Inside a child every case times its sides
(our CPU backend, our "simd" backend, the peer) alternately after a warm-up, best of
--repeats; with --rounds above 1 the levels' children alternate and each figure is the
best over the rounds. Pictures are the benches' gradient_noise (seed 1) at 4000 x 3000,
4928 x 3279 for the quarter turn and the smooth photo at 4928 x 3279 for the "simd"
enlargements, as the benches that set these rows used.

Rows (ratio, goal):
  reduce(2) "RGBA" / "RGB" / "F"      ours / cv2.resize INTER_AREA    <= 1.5 / 1.0 / 1.0
                                      "simd" / CPU backend             <= 1.0
  ops_scale "F" 0.5 bilinear          ours / INTER_LINEAR of float32   <= 1.2
  "RGB" 1/2 bilinear, 1/4 Lanczos     ours / INTER_AREA                <= 1.2
  gaussian_blur(2) "RGB"              ours / cv2.GaussianBlur sigma 2  <= 1.0
  image_blend 0.3 "RGB"               CPU / cv2.addWeighted            <= 1.5
                                      "simd" / cv2.addWeighted         <= 0.8
  ROTATE_90 "RGB"                     CPU, "simd" / cv2.rotate         <= 0.8, and "simd" / CPU <= 1.0
  bilinear, bicubic x2 "RGB"          "simd" / INTER_LINEAR, CUBIC     <= 0.8
  chops_multiply, box_blur(5) "RGB"   "simd" / CPU backend             <= 1.0
  lossy WebP q75 m4, noisy picture    ours / cwebp -q 75 -m 4          <= 1.3
                                      (cwebp: the process less the same command on a 1x1 file)

    PYTHONPATH=build/python python3 bench/cpu_levels_bench.py [--levels native,x86-64-v3,baseline]
        [--repeats 5] [--rounds 1] [--cpu K] [--only WORD,WORD]

--only keeps the cases whose names contain one of the words. OpenCV and numpy are
installed with pip when missing; cwebp comes from Debian's webp package
(scripts/bench_setup.sh installs both).
"""
import argparse
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from peer_timing import ensure_peer, gradient_noise, load_note, smooth_photo, write_pam

W, H = 4000, 3000
TW, TH = 4928, 3279
LANCZOS, BILINEAR, BICUBIC = 1, 2, 3

# (case, ratio label, numerator side, denominator side, goal)
CHECKS = [
    ("reduce2 RGBA", "ours / INTER_AREA", "cpu", "peer", 1.5),
    ("reduce2 RGBA", "simd / cpu", "simd", "cpu", 1.0),
    ("reduce2 RGB", "ours / INTER_AREA", "cpu", "peer", 1.0),
    ("reduce2 RGB", "simd / cpu", "simd", "cpu", 1.0),
    ("reduce2 F", "ours / INTER_AREA", "cpu", "peer", 1.0),
    ("reduce2 F", "simd / cpu", "simd", "cpu", 1.0),
    ("scale F 0.5 bilinear", "ours / INTER_LINEAR", "cpu", "peer", 1.2),
    ("RGB 1/2 bilinear", "ours / INTER_AREA", "cpu", "peer", 1.2),
    ("RGB 1/4 Lanczos", "ours / INTER_AREA", "cpu", "peer", 1.2),
    ("gaussian_blur 2 RGB", "ours / GaussianBlur", "cpu", "peer", 1.0),
    ("blend 0.3 RGB", "cpu / addWeighted", "cpu", "peer", 1.5),
    ("blend 0.3 RGB", "simd / addWeighted", "simd", "peer", 0.8),
    ("ROTATE_90 RGB", "cpu / cv2.rotate", "cpu", "peer", 0.8),
    ("ROTATE_90 RGB", "simd / cv2.rotate", "simd", "peer", 0.8),
    ("ROTATE_90 RGB", "simd / cpu", "simd", "cpu", 1.0),
    ("bilinear x2 RGB", "simd / INTER_LINEAR", "simd", "peer", 0.8),
    ("bicubic x2 RGB", "simd / INTER_CUBIC", "simd", "peer", 0.8),
    ("chops_multiply RGB", "simd / cpu", "simd", "cpu", 1.0),
    ("box_blur 5 RGB", "simd / cpu", "simd", "cpu", 1.0),
    ("webp q75 m4 noise", "ours / cwebp", "cpu", "peer", 1.3),
]


def cases(cv2, np, _core):
    """(name, {side: callable}); the "cpu" and "simd" sides return a lazy image that
    the timer computes with `load`, the peer side does its whole work."""
    rng = np.random.default_rng(1)
    rgb_arr = gradient_noise(np, rng, W, H)
    rgba_arr = gradient_noise(np, np.random.default_rng(1), W, H, bands=4)
    floats = rgb_arr[..., 0].astype(np.float32) * np.float32(1.5) - np.float32(90.0)
    blend_b = np.random.default_rng(1).integers(0, 256, size=(H, W, 3), dtype=np.uint8)
    turn_arr = gradient_noise(np, np.random.default_rng(1), TW, TH)
    photo_arr = smooth_photo(np, TW, TH)
    rgb = _core.Image.frombytes("RGB", (W, H), rgb_arr.tobytes())
    rgba = _core.Image.frombytes("RGBA", (W, H), rgba_arr.tobytes())
    f32 = _core.Image.frombytes("F", (W, H), floats.tobytes())
    other = _core.Image.frombytes("RGB", (W, H), blend_b.tobytes())
    turn = _core.Image.frombytes("RGB", (TW, TH), turn_arr.tobytes())
    photo = _core.Image.frombytes("RGB", (TW, TH), photo_arr.tobytes())
    area = cv2.INTER_AREA

    def both(fn):
        return {"cpu": fn, "simd": fn}

    webp_tmp = tempfile.mkdtemp(prefix="levels_bench_")
    src, tiny = os.path.join(webp_tmp, "noise.pam"), os.path.join(webp_tmp, "tiny.pam")
    write_pam(src, rgb_arr)
    write_pam(tiny, rgb_arr[:1, :1])

    def cwebp():
        cmd = ["cwebp", "-quiet", "-q", "75", "-m", "4"]
        start = run_process(cmd + [tiny, "-o", os.devnull])
        return run_process(cmd + [src, "-o", os.devnull]) - start

    def webp_save():
        rgb.save(io.BytesIO(), "WEBP", quality=75, method=4)

    return [
        ("reduce2 RGBA", dict(both(lambda: rgba.reduce(2, None)),
                              peer=lambda: cv2.resize(rgba_arr, (W // 2, H // 2), interpolation=area))),
        ("reduce2 RGB", dict(both(lambda: rgb.reduce(2, None)),
                             peer=lambda: cv2.resize(rgb_arr, (W // 2, H // 2), interpolation=area))),
        ("reduce2 F", dict(both(lambda: f32.reduce(2, None)),
                           peer=lambda: cv2.resize(floats, (W // 2, H // 2), interpolation=area))),
        ("scale F 0.5 bilinear", {"cpu": lambda: _core.ops_scale(f32, 0.5, BILINEAR),
                                  "peer": lambda: cv2.resize(floats, (W // 2, H // 2),
                                                             interpolation=cv2.INTER_LINEAR)}),
        ("RGB 1/2 bilinear", {"cpu": lambda: rgb.resize((W // 2, H // 2), BILINEAR),
                              "peer": lambda: cv2.resize(rgb_arr, (W // 2, H // 2), interpolation=area)}),
        ("RGB 1/4 Lanczos", {"cpu": lambda: rgb.resize((W // 4, H // 4), LANCZOS),
                             "peer": lambda: cv2.resize(rgb_arr, (W // 4, H // 4), interpolation=area)}),
        ("gaussian_blur 2 RGB", {"cpu": lambda: rgb.gaussian_blur(2),
                                 "peer": lambda: cv2.GaussianBlur(rgb_arr, (0, 0), 2)}),
        ("blend 0.3 RGB", dict(both(lambda: _core.image_blend(rgb, other, 0.3)),
                               peer=lambda: cv2.addWeighted(rgb_arr, 0.7, blend_b, 0.3, 0))),
        ("ROTATE_90 RGB", dict(both(lambda: turn.transpose(2)),
                               peer=lambda: cv2.rotate(turn_arr, cv2.ROTATE_90_COUNTERCLOCKWISE))),
        ("bilinear x2 RGB", {"simd": lambda: photo.resize((2 * TW, 2 * TH), BILINEAR),
                             "peer": lambda: cv2.resize(photo_arr, (2 * TW, 2 * TH),
                                                        interpolation=cv2.INTER_LINEAR)}),
        ("bicubic x2 RGB", {"simd": lambda: photo.resize((2 * TW, 2 * TH), BICUBIC),
                            "peer": lambda: cv2.resize(photo_arr, (2 * TW, 2 * TH),
                                                       interpolation=cv2.INTER_CUBIC)}),
        ("chops_multiply RGB", both(lambda: _core.chops_multiply(rgb, other))),
        ("box_blur 5 RGB", both(lambda: rgb.box_blur(5))),
        ("webp q75 m4 noise", {"cpu": webp_save, "peer": cwebp}),
    ]


def run_process(cmd):
    """A child process's wall time (it inherits this process's CPU)."""
    t0 = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - t0


def child(level, cpu, repeats, only):
    os.sched_setaffinity(0, {cpu})
    import cv2
    import numpy as np
    from vellum import _core

    cv2.setNumThreads(1)
    in_effect = _core._cap_cpu_level_for_tests("x86-64-v4")

    def timed(side, fn):
        if side == "peer":
            t0 = time.perf_counter()
            extra = fn()
            took = time.perf_counter() - t0
            # A peer that runs as a process reports its own time (start-up taken off).
            return extra if isinstance(extra, float) else took
        (_core.enable_backend if side == "simd" else _core.disable_backend)("simd")
        t0 = time.perf_counter()
        out = fn()
        if out is not None:
            out.load()
        return time.perf_counter() - t0

    results = {}
    for name, sides in cases(cv2, np, _core):
        if only and not any(word in name for word in only):
            continue
        for side, fn in sides.items():
            timed(side, fn)
        best = {side: 1e9 for side in sides}
        order = list(sides)
        for r in range(repeats):
            for side in order if r % 2 == 0 else order[::-1]:
                best[side] = min(best[side], timed(side, sides[side]))
        _core.disable_backend("simd")
        results[name] = best
        print("  %-10s %-22s %s" % (level, name, "  ".join("%s %8.1f ms" % (s, t * 1e3) for s, t in best.items())),
              file=sys.stderr, flush=True)
    print(json.dumps({"level": level, "in_effect": in_effect, "results": results}))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--levels", default="native,x86-64-v3,baseline")
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--rounds", type=int, default=1)
    ap.add_argument("--cpu", type=int, default=None)
    ap.add_argument("--only", default="")
    ap.add_argument("--child", default=None)
    args = ap.parse_args()
    only = [w for w in args.only.split(",") if w]
    cpu = args.cpu if args.cpu is not None else sorted(os.sched_getaffinity(0))[0]
    if args.child:
        child(args.child, cpu, args.repeats, only)
        return
    ensure_peer()
    if not shutil.which("cwebp"):
        sys.exit("cwebp is needed (Debian package webp; scripts/bench_setup.sh)")
    levels = [l for l in args.levels.split(",") if l]
    print(f"one thread on CPU {cpu}, best of {args.repeats} x {args.rounds} round(s); {load_note()}", flush=True)
    best, in_effect = {}, {}
    for _ in range(args.rounds):
        for level in levels:
            env = dict(os.environ)
            env.pop("VELLUM_CPU_LEVEL", None)
            if level != "native":
                env["VELLUM_CPU_LEVEL"] = level
            out = subprocess.run([sys.executable, __file__, "--child", level, "--cpu", str(cpu), "--repeats",
                                  str(args.repeats), "--only", args.only], env=env, check=True,
                                 stdout=subprocess.PIPE, text=True).stdout
            got = json.loads(out.strip().splitlines()[-1])
            in_effect[level] = got["in_effect"]
            for name, sides in got["results"].items():
                for side, t in sides.items():
                    key = (level, name, side)
                    best[key] = min(best.get(key, 1e9), t)
    print(f"after: {load_note()}")
    print()
    print("%-22s %-20s %5s  " % ("case", "ratio", "goal") +
          "  ".join("%-17s" % f"{l} ({in_effect[l]})" for l in levels))
    for name, label, num, den, goal in CHECKS:
        cells = []
        for level in levels:
            a, b = best.get((level, name, num)), best.get((level, name, den))
            if a is None or b is None:
                cells.append("%-17s" % "-")
                continue
            ratio = a / b
            cells.append("%-17s" % ("%.2f%s (%.1f/%.1f)" % (ratio, "" if ratio <= goal else "!", a * 1e3, b * 1e3)))
        print("%-22s %-20s %5.2f  " % (name, label, goal) + "  ".join(cells))
    print("\n! marks a ratio above its goal; in brackets the two times in ms.")


if __name__ == "__main__":
    main()
