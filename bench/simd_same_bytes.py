#!/usr/bin/env python3
"""Two builds of the module must give the same bytes for the operations whose
vector kernels or routes change with the vector backend's speed work: each build
runs the corpus in a child process of its own, build A on the CPU backend and
build B on the CPU backend and with "simd" active at each kernel level
("baseline", "x86-64-v3", "x86-64-v4"), one digest per case (mode, size and the
SHA-256 of the unpacked pixels, or the error raised); every run of B must print
A's lines. Exits 1 when any case differs.

Corpus: sources of every layout the operations take ("L", "LA", "RGB", "RGBA",
"RGBa", "RGBX", "CMYK", "P", "1", "I", "F", "I;16", "I;16B": noise with runs of 0
and 255, "F" with NaN, infinities and -0) at tiny, odd and pool-sized sizes;
pads placing the image at its own size (also of fewer than 16 bytes) or resized,
with and without a colour and at several centerings; conversions to "CMYK",
"I", "F", "L" and "LA"; a multiply then a screen of one second image; bilinear
turns; flips, crops and offsets; nearest and filtered enlargements of every
filter and exact shrinks by 2, 3 and 4; and, each child starting from the
generator's first state, noise and spread maps alone and before a pad.

    python3 bench/simd_same_bytes.py --a /work/base/build/python --b build/python
"""
import argparse
import hashlib
import os
import random
import struct
import subprocess
import sys

SIZES = [(1, 1), (3, 2), (8, 1), (17, 9), (64, 33), (331, 211), (700, 500)]
MODES = ["L", "LA", "RGB", "RGBA", "RGBa", "RGBX", "CMYK", "P", "1", "I", "F", "I;16", "I;16B"]
BANDS = {"L": 1, "P": 1, "LA": 2, "RGB": 3, "RGBA": 4, "RGBa": 4, "RGBX": 4, "CMYK": 4, "I;16": 2, "I;16B": 2}
FLOATS = [float("nan"), float("inf"), float("-inf"), -0.0, 1e30, -1e30, 0.5, 254.5]
LEVELS = ["baseline", "x86-64-v3", "x86-64-v4"]


class Wrap:
    def __init__(self, image):
        self._native_image = image


def raw(mode, w, h, rng):
    n = w * h
    if mode == "1":
        return rng.randbytes((w + 7) // 8 * h)
    if mode == "I":
        return struct.pack(f"<{n}i", *(rng.randrange(-2 ** 31, 2 ** 31) >> rng.randrange(32) for _ in range(n)))
    if mode == "F":
        return struct.pack(f"<{n}f", *(rng.choice(FLOATS) if rng.random() < 0.2 else rng.uniform(-300, 600)
                                       for _ in range(n)))
    data = bytearray(rng.randbytes(n * BANDS[mode]))
    for i in range(0, len(data), 11):
        data[i] = 255 if (i // 11) % 2 else 0
    return bytes(data)


def digest(thunk):
    try:
        im = thunk()
        return f"{im.mode} {im.size[0]}x{im.size[1]} {hashlib.sha256(im.tobytes_unpacked()).hexdigest()}"
    except Exception as e:  # the same error is part of the contract
        return f"error {type(e).__name__}: {e}"


def cases(core):
    """(name, thunk) of every case, in a fixed order."""
    rng = random.Random(20261214)
    out = []
    add = lambda name, fn: out.append((name, fn))  # noqa: E731
    for mode in MODES:
        for w, h in SIZES:
            im = core.Image.frombytes(mode, (w, h), raw(mode, w, h, rng))
            im.load()
            name = f"{mode} {w}x{h}"
            for tw, th in ((w, 2 * h), (2 * w, h), (w + 5, h), (max(1, w // 2), max(1, h // 3)), (2 * w + 3, 3 * h)):
                for f, fill, centering in ((0, None, (0.5, 0.5)), (2, 0x80402010, (0.0, 1.0)),
                                           (3, 250, (1.067, 1.167))):
                    add(f"pad {name} {tw}x{th} f{f} {fill} {centering}",
                        (lambda im, tw, th, f, fill, c: lambda: core.ops_pad(im, (tw, th), f, fill, c))(
                            im, tw, th, f, fill, centering))
            for target in ("CMYK", "I", "F", "L", "LA"):
                add(f"convert {name} {target}", (lambda im, t: lambda: im.convert(t))(im, target))
            other = im.transpose(3)
            add(f"multiply screen {name}",
                (lambda im, o: lambda: core.chops_screen(core.chops_multiply(im, o), o))(im, other))
            add(f"rotate 30 bilinear {name}", (lambda im: lambda: im.rotate(30, 2, True))(im))
            add(f"rotate 17 bilinear {name}", (lambda im: lambda: im.rotate(17.5, 2))(im))
            add(f"flip {name}", (lambda im: lambda: core.ops_flip(im))(im))
            add(f"crop {name}", (lambda im: lambda: im.crop((1, 0, max(1, w - 1), h)))(im))
            add(f"offset {name}", (lambda im: lambda: core.chops_offset(im, 7, -3))(im))
            for f in range(6):
                for size in ((2 * w, 2 * h), (w + 1, h + 3), (int(w * 1.7) + 1, int(h * 2.3) + 1), (3 * w, h)):
                    add(f"resize {name} {size} f{f}", (lambda im, s, f: lambda: im.resize(s, f))(im, size, f))
                for k in (2, 3, 4):
                    size = (max(1, w // k), max(1, h // k))
                    add(f"shrink {name} 1/{k} f{f}", (lambda im, s, f: lambda: im.resize(s, f))(im, size, f))
    # Random maps: each child starts from the generator's first state.
    add("noise 8x1", lambda: core.Image.effect_noise_from_size((8, 1), 30.0))
    add("noise then pad", lambda: core.ops_pad(core.Image.effect_noise_from_size((8, 1), 30.0), (16, 1), 2, 250,
                                               (1.067, 1.167)))
    add("noise 700x500", lambda: core.Image.effect_noise_from_size((700, 500), 17.5))
    grey = core.Image.frombytes("L", (331, 211), raw("L", 331, 211, rng))
    add("spread then pad", lambda: core.ops_pad(grey.effect_spread(5), (331, 400), 0, None, (0.5, 0.5)))
    add("noise then multiply", lambda: core.chops_multiply(
        grey.effect_spread(3), core.Image.effect_noise_from_size((331, 211), 5.0)))
    return out


def run_child(backend, level):
    from vellum import _core as core
    if backend == "simd":
        if "simd" not in core.available_backends():
            return ["no vector backend"]
        core.enable_backend("simd")
    if level:
        core._cap_cpu_level_for_tests(level)
    return [f"{name}: {digest(fn)}" for name, fn in cases(core)]


def child_lines(path, backend, level):
    cmd = [sys.executable, __file__, "--child", backend] + (["--level", level] if level else [])
    return subprocess.run(cmd, env=dict(os.environ, PYTHONPATH=path), check=True, capture_output=True,
                          text=True).stdout.splitlines()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--a", help="PYTHONPATH of build A")
    ap.add_argument("--b", help="PYTHONPATH of build B")
    ap.add_argument("--child", choices=["cpu", "simd"], help=argparse.SUPPRESS)
    ap.add_argument("--level", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.child:
        print("\n".join(run_child(args.child, args.level)))
        return 0
    if not args.a or not args.b:
        ap.error("--a and --b are needed")
    a = child_lines(args.a, "cpu", None)
    errors = sum(1 for x in a if ": error " in x)
    failed = 0
    for backend, level in [("cpu", None)] + [("simd", lv) for lv in LEVELS]:
        b = child_lines(args.b, backend, level)
        if len(a) != len(b):
            print(f"B {backend} {level or ''}: different case counts, {len(a)} and {len(b)}")
            failed += 1
            continue
        differ = [(x, y) for x, y in zip(a, b) if x != y]
        for x, y in differ[:10]:
            print(f"DIFFERS\n  a: {x}\n  b: {y}")
        print(f"B {backend} {level or '(no cap)'}: {len(a)} cases ({errors} refused alike), "
              f"{len(a) - len(differ)} of {len(a)} the same")
        failed += bool(differ)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
