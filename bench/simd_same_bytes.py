#!/usr/bin/env python3
"""Two builds of the module must give the same bytes for the operations whose
vector kernels or routes change with the vector backend's speed work: each build
runs the corpus in a child process of its own, build A on the CPU backend and
build B on the CPU backend and with "simd" active at each kernel level
("baseline", "x86-64-v3", "x86-64-v4"), one digest per case (mode, size and the
SHA-256 of the unpacked pixels, or the error raised); every run of B must give
A's digests (bench/same_bytes.py). Exits 1 when any case differs.

Corpus: sources of every layout the operations take ("L", "LA", "RGB", "RGBA",
"RGBa", "RGBX", "CMYK", "P", "1", "I", "F", "I;16", "I;16B": noise with runs of 0
and 255, "F" with NaN, infinities and -0) at tiny, odd and pool-sized sizes;
pads placing the image at its own size (also of fewer than 16 bytes) or resized,
with and without a colour and at several centerings; conversions to "CMYK",
"I", "F", "L" and "LA"; a multiply then a screen of one second image, its add,
subtract and screen, and blends with it (weights with and without a fixed-point
form, 0 and 1, near 0 and 1, at and below the smallest the x86-64-v3 row scales,
negative, above 1 and far beyond) and of each image with itself (sums on whole
numbers); bilinear turns; quarter turns,
transposes, flips, crops and offsets; nearest and filtered enlargements of every
filter and exact shrinks by 2, 3 and 4; and, each child starting from the
generator's first state, noise and spread maps alone and before a pad.

    python3 bench/simd_same_bytes.py --a /work/base/build/python --b build/python
"""
import random
import sys

import same_bytes

SIZES = [(1, 1), (3, 2), (8, 1), (17, 9), (64, 33), (331, 211), (700, 500)]
MODES = ["L", "LA", "RGB", "RGBA", "RGBa", "RGBX", "CMYK", "P", "1", "I", "F", "I;16", "I;16B"]
FLOATS = [float("nan"), float("inf"), float("-inf"), -0.0, 1e30, -1e30, 0.5, 254.5]
SPECIALS = {"F": (FLOATS, 0.2)}  # a fifth of the "F" samples are specials
LEVELS = ["baseline", "x86-64-v3", "x86-64-v4"]


def cases(core):
    """(name, thunk) of every case, in a fixed order."""
    rng = random.Random(20261214)
    out = []
    add = lambda name, fn: out.append((name, fn))  # noqa: E731
    for mode in MODES:
        for w, h in SIZES:
            im = core.Image.frombytes(mode, (w, h), same_bytes.raw_noise(mode, w, h, rng, SPECIALS))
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
            for chop in ("add", "subtract", "screen"):
                add(f"{chop} {name}", (lambda im, o, f: lambda: f(im, o))(im, other, getattr(core, "chops_" + chop)))
            for alpha in (0.3, 0.7, 0.999, 1e-9, 0.0, 1.0, 0.5, 1 / 3, -0.4, 1.7, 1e7, 2.0**-948, 1e-310):
                add(f"blend {name} {alpha}", (lambda im, o, a: lambda: core.image_blend(im, o, a))(im, other, alpha))
            for alpha in (0.3, 0.7, 1 / 3):
                add(f"blend self {name} {alpha}", (lambda im, a: lambda: core.image_blend(im, im, a))(im, alpha))
            for method in (2, 4, 5, 6):
                add(f"transpose {method} {name}", (lambda im, m: lambda: im.transpose(m))(im, method))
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
    grey = core.Image.frombytes("L", (331, 211), same_bytes.raw_noise("L", 331, 211, rng, SPECIALS))
    add("spread then pad", lambda: core.ops_pad(grey.effect_spread(5), (331, 400), 0, None, (0.5, 0.5)))
    add("noise then multiply", lambda: core.chops_multiply(
        grey.effect_spread(3), core.Image.effect_noise_from_size((331, 211), 5.0)))
    return out


def run_all(big):
    from vellum import _core
    return [(name, same_bytes.outcome(fn)) for name, fn in cases(_core)]


def plan(levels):
    """Build A on the CPU backend; build B so, and with the vector backend on at each level."""
    return [("B cpu (no cap)", same_bytes.Run(), same_bytes.Run())] + [
        (f"B simd {level}", same_bytes.Run(), same_bytes.Run(level, "simd")) for level in levels]


def main():
    return same_bytes.digest_main(__file__, run_all, plan=plan, levels=LEVELS, levels_option=False)


if __name__ == "__main__":
    sys.exit(main())
