#!/usr/bin/env python3
"""Differential fuzzer of the lossy WebP writer across instruction levels: a random
picture saved with random options must give the same bytes at every level the test hook
`_cap_cpu_level_for_tests` offers (the mode searches have clones per level, and the
x86-64-v4 ones take their candidates side by side).

For each seed a case is drawn: a mode (RGB, RGBA with soft or hard transparency, L, LA,
P), a size (1-130 on each side, now and then up to 700 x 300), a kind of content (noise,
smooth gradients, flat, only 0 and 255, a checkerboard, noise over a gradient) and options
(quality 0-100, method 0-6). The picture is saved once at each
level; every file must equal the baseline's. A finding prints its seed and a replay
command; `--replay SEED` runs that case alone and prints its drawing.

    PYTHONPATH=build/python python3 fuzz/webp_levels_fuzz.py --seconds 300
    PYTHONPATH=build/python python3 fuzz/webp_levels_fuzz.py --seeds 0:200
    PYTHONPATH=build/python python3 fuzz/webp_levels_fuzz.py --replay 1234

Exit status: 0 without findings, 1 with findings.
"""

import argparse
import io
import random
import sys
import time

LEVELS = ["baseline", "x86-64-v3", "x86-64-v4"]
MODES = ["RGB", "RGBA", "L", "LA", "P"]
CONTENTS = ["noise", "smooth", "flat", "extremes", "checker", "noisy_gradient"]


def draw(seed):
    rng = random.Random(seed)
    big = rng.random() < 0.05
    w = rng.randint(1, 700 if big else 130)
    h = rng.randint(1, 300 if big else 130)
    options = {"quality": rng.randint(0, 100), "method": rng.randint(0, 6)}
    return {"mode": rng.choice(MODES), "size": (w, h), "content": rng.choice(CONTENTS),
            "soft_alpha": rng.random() < 0.5, "pixels_seed": rng.getrandbits(32), "options": options}


def plane(np, rng, content, w, h):
    y, x = np.mgrid[0:h, 0:w]
    if content == "noise":
        return rng.integers(0, 256, (h, w))
    if content == "smooth":
        return (128 + 100 * np.sin(x / (3.0 + rng.random() * 40)) * np.cos(y / (3.0 + rng.random() * 40))).astype(int)
    if content == "flat":
        return np.full((h, w), int(rng.integers(0, 256)))
    if content == "extremes":
        return rng.integers(0, 2, (h, w)) * 255
    if content == "checker":
        step = int(rng.integers(1, 9))
        return ((x // step + y // step) % 2) * 255
    return x * 3 + y * 2 + rng.integers(-20, 21, (h, w))


def picture(np, core, case):
    rng = np.random.default_rng(case["pixels_seed"])
    w, h = case["size"]
    mode = case["mode"]
    bands = {"RGB": 3, "RGBA": 4, "L": 1, "LA": 2, "P": 1}[mode]
    px = np.stack([plane(np, rng, case["content"], w, h) for _ in range(bands)], -1)
    if mode in ("RGBA", "LA"):
        a = plane(np, rng, "smooth" if case["soft_alpha"] else "checker", w, h)
        px[..., -1] = a
    px = np.clip(px, 0, 255).astype(np.uint8)
    im = core.Image.frombytes(mode, (w, h), np.ascontiguousarray(px).tobytes())
    if mode == "P":
        im.putpalette(list(rng.integers(0, 256, 768)))
    return im


def run_case(np, core, seed, offered):
    case = draw(seed)
    im = picture(np, core, case)
    files = {}
    for level in offered:
        core._cap_cpu_level_for_tests(level)
        buf = io.BytesIO()
        im.save(buf, "WEBP", **case["options"])
        files[level] = buf.getvalue()
    core._cap_cpu_level_for_tests("x86-64-v4")
    reference = files[offered[0]]
    differ = [level for level in offered[1:] if files[level] != reference]
    return case, differ


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=60.0)
    ap.add_argument("--seeds")
    ap.add_argument("--replay", type=int)
    args = ap.parse_args()
    import numpy as np
    from vellum import _core as core
    offered = []
    for level in LEVELS:
        if core._cap_cpu_level_for_tests(level) == level:
            offered.append(level)
    core._cap_cpu_level_for_tests("x86-64-v4")
    print("levels offered: %s" % ", ".join(offered), flush=True)
    if args.replay is not None:
        case, differ = run_case(np, core, args.replay, offered)
        print(case)
        print("different from %s: %s" % (offered[0], ", ".join(differ) or "none"))
        return 1 if differ else 0
    if args.seeds:
        first, last = (int(v) for v in args.seeds.split(":"))
        seeds = iter(range(first, last))
    else:
        start = random.randrange(1 << 30)
        seeds = iter(range(start, start + (1 << 30)))
    deadline = time.monotonic() + args.seconds
    done = findings = 0
    for seed in seeds:
        if not args.seeds and time.monotonic() > deadline:
            break
        case, differ = run_case(np, core, seed, offered)
        done += 1
        if differ:
            findings += 1
            print("FINDING seed %d: %s differ from %s; %s" % (seed, ", ".join(differ), offered[0], case))
            print("  replay: python3 fuzz/webp_levels_fuzz.py --replay %d" % seed, flush=True)
    print("%d cases, %d findings" % (done, findings))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
