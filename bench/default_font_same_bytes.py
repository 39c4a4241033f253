#!/usr/bin/env python3
"""Before/after check for two builds of the module: text drawn with the
embedded default font (now opened once per process and size) and rank filters
of one-coloured and all-zero images (now answered by a copy on the vector
backend) must give the same bytes in both builds; the time of a small text
call with the default font is printed for each build.

    python3 bench/default_font_same_bytes.py --a /work/before/python --b build/python [--cpu 3]

Cases whose result the newer build was meant to change (text on the modes
that used to turn into "RGBA") are listed apart and not compared.
The timing is the best of 7 runs of 200 calls, each build's child pinned to
one CPU (--cpu) in turn; the load average is printed beside it.
"""
import argparse
import hashlib
import json
import os
import subprocess
import sys

CHILD = r'''
import hashlib, json, random, sys, time
from vellum import _core

MODES = ["1", "L", "P", "LA", "RGB", "HSV", "YCbCr", "RGBA", "CMYK", "I", "F"]
CHANGED = ["PA", "RGBX", "RGBa", "I;16", "I;16L", "I;16B", "I;16N"]
out = {}

def image(mode, size, seed):
    rng = random.Random(f"{mode}/{size}/{seed}")
    w, h = size
    n = {"1": 1, "L": 1, "P": 1, "LA": 2, "PA": 2, "RGB": 3, "HSV": 3, "YCbCr": 3}.get(mode, 4)
    if mode == "F":
        import struct
        return _core.Image.frombytes(mode, size, b"".join(struct.pack("<f", rng.uniform(-2, 300)) for _ in range(w * h)))
    if mode == "1":
        return _core.Image.frombytes(mode, size, rng.randbytes((w + 7) // 8 * h))
    return _core.Image.frombytes(mode, size, rng.randbytes(w * h * n))

def digest(im):
    return im.mode + " " + str(im.size) + " " + hashlib.sha256(im.tobytes_unpacked()).hexdigest()

texts = ["Hello, world", "Ag\nqy", "0123456789", "~!@#$%^&*()", "fi fl \u2026 \u201cq\u201d"]
for mode in MODES + CHANGED:
    for k, t in enumerate(texts):
        d = _core.ImageDraw(image(mode, (90, 40), k))
        d.text((k - 2, 3), t)
        d.multiline_text((1, 12), t, font_size=8 + 3 * k, stroke_width=k % 2)
        d.text((60, 20), t, anchor="mm")
        out[f"text {mode} {k}"] = digest(d.image)
    d = _core.ImageDraw(image(mode, (40, 20), 9))
    out[f"measure {mode}"] = str((d.textbbox((0, 0), "Hi"), d.textlength("Hi", font_size=13),
                                  d.multiline_textbbox((0, 0), "a\nb", font_size=17)))

ranks = {"median": lambda im: im.median_filter(3), "min5": lambda im: im.min_filter(5),
         "max3": lambda im: im.max_filter(3), "rank": lambda im: im.rank_filter(3, 2),
         "rank11": lambda im: im.rank_filter(11, 60)}
for backend in ("cpu", "simd"):
    if backend == "simd":
        if "simd" not in _core.available_backends():
            continue
        _core.enable_backend("simd")
    for mode, colour in (("L", 7), ("LA", (0, 0)), ("RGB", (1, 2, 3)), ("RGBA", (0, 0, 0, 0)), ("CMYK", (9, 9, 9, 9))):
        for size in ((1, 1), (64, 64), (65, 64), (256, 256), (300, 230)):
            for name, f in ranks.items():
                out[f"{backend} {name} {mode} {size} uniform"] = digest(f(_core.Image.new(mode, size, colour)))
                out[f"{backend} {name} {mode} {size} random"] = digest(f(image(mode, size, 1)))
    if backend == "simd":
        _core.disable_backend("simd")

def timed():
    canvas = _core.Image.new("RGB", (120, 24), (255, 255, 255))
    d = _core.ImageDraw(canvas)
    t0 = time.perf_counter()
    for i in range(200):
        d.text((2, 2), "Label %d" % i, (0, 0, 0))
    return (time.perf_counter() - t0) / 200 * 1e6

timed()
best = min(timed() for _ in range(7))
print(json.dumps({"digests": out, "text_us": best, "changed": CHANGED}))
'''


def run(pythonpath, cpu):
    env = dict(os.environ, PYTHONPATH=pythonpath)
    cmd = [sys.executable, "-c", CHILD]
    if cpu is not None:
        cmd = ["taskset", "-c", str(cpu)] + cmd
    done = subprocess.run(cmd, env=env, check=True, capture_output=True, text=True)
    return json.loads(done.stdout.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--a", required=True, help="PYTHONPATH of build A (before)")
    ap.add_argument("--b", required=True, help="PYTHONPATH of build B (after)")
    ap.add_argument("--cpu", type=int, default=None, help="pin each child to this CPU")
    args = ap.parse_args()
    load_before = os.getloadavg()
    a, b = run(args.a, args.cpu), run(args.b, args.cpu)
    load_after = os.getloadavg()
    changed = tuple(f"text {m} " for m in a["changed"])
    compared = differ = 0
    for key, value in a["digests"].items():
        if key.startswith(changed):
            continue
        compared += 1
        if b["digests"].get(key) != value:
            differ += 1
            print("DIFFERS", key, value, b["digests"].get(key))
    print(f"{compared} cases compared, {differ} differ")
    print(f"text call with the default font: A {a['text_us']:.1f} us, B {b['text_us']:.1f} us "
          f"(best of 7 x 200), load {load_before[0]:.2f} -> {load_after[0]:.2f}")
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
