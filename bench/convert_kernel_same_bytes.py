#!/usr/bin/env python3
"""Two builds of the module must give the same bytes for mode conversion to "CMYK",
"I" and "F" and for the 3x3 and 5x5 kernel filter: a speed change of those kernels
is checked with this before it is timed. Each build runs the corpus in a child
process of its own and gives one digest per case (mode, size and the SHA-256 of
the unpacked pixels, or the error raised); the two are compared case by case
(bench/same_bytes.py). Exits 1 when any case differs.

Corpus: every source mode the module makes from raw bytes (noise with runs of
equal and extreme values; "I" with the 32-bit extremes, "F" with NaN, both
infinities, -0.0, huge and tiny values) at tiny, odd, uniform and pool-sized
sizes, converted to "CMYK", "I", "F" (and "L", which shares the frame); also a
cropped and a transposed source. The kernel filter runs on "L", "LA", "RGB",
"RGBA", "CMYK", "I", "F" and "I;16" images of the same sizes with smoothing,
sharpening, signed and huge weights, scales (the default sum, 1, 0, negative,
fractional) and offsets (0, fractional, negative, 1e9).

    python3 bench/convert_kernel_same_bytes.py --a /work/before/python --b build/python
"""
import random
import struct
import sys

import same_bytes

SIZES = [(1, 1), (2, 2), (3, 3), (4, 3), (5, 5), (6, 2), (2, 7), (17, 9), (64, 64), (331, 211), (700, 500)]
SOURCE_MODES = ["1", "L", "LA", "P", "PA", "RGB", "RGBA", "RGBX", "CMYK", "YCbCr", "LAB", "HSV", "I", "F",
                "I;16", "I;16L", "I;16B"]
TARGETS = ["CMYK", "I", "F", "L"]
FILTER_MODES = ["L", "LA", "RGB", "RGBA", "CMYK", "I", "F", "I;16"]
FLOAT_SPECIALS = [float("nan"), float("inf"), float("-inf"), -0.0, 0.0, 1e38, -1e38, 1e-40, 0.5, 254.5, 255.49,
                  -1.0, 3.0e9, -3.0e9]
INT_SPECIALS = [0, 1, -1, 255, 256, 2 ** 31 - 1, -2 ** 31, 2 ** 24 + 1, -7, 65535]
KERNELS3 = [
    ([1, 2, 1, 2, 4, 2, 1, 2, 1], [None, 16, 1, 7.5]),
    ([0, -1, 0, -1, 5, -1, 0, -1, 0], [None, 1, -3, 0]),
    ([0.3, -1.7, 2.25, 0.125, 1e-3, -0.5, 4.0, 3.5, -2.0], [None, 2.5]),
    ([1e30, 1e30, -1e30, 0, 1e30, 0, -1e30, 1e30, 1], [None, 1e-10]),
]
KERNELS5 = [
    ([1, 2, 3, 2, 1, 2, 4, 6, 4, 2, 3, 6, 9, 6, 3, 2, 4, 6, 4, 2, 1, 2, 3, 2, 1], [None, 81, 1]),
    ([(-1) ** i * (i % 7 + 0.25) for i in range(25)], [None, -4.5, 0]),
]
OFFSETS = [0, 10.5, -20, 1e9]
# Three in ten "I" and "F" samples are specials.
SPECIALS = {"I": (INT_SPECIALS, 0.3), "F": (FLOAT_SPECIALS, 0.3)}


def raw_bytes(mode, w, h, rng, uniform):
    if not uniform:
        return same_bytes.raw_noise(mode, w, h, rng, SPECIALS)
    n = w * h
    if mode == "I":
        return struct.pack("<%di" % n, *[INT_SPECIALS[0]] * n)
    if mode == "F":
        return struct.pack("<%df" % n, *[12.25] * n)
    if mode == "1":
        return bytes([0xA5] * ((w + 7) // 8 * h))
    return bytes([37, 200, 5, 255][:same_bytes.BANDS[mode]] * n)


def sources(core, modes):
    """(name, image) for each mode, size and content kind the module accepts."""
    rng = random.Random(20261214)
    for mode in modes:
        for w, h in SIZES:
            for uniform in (False, True):
                if uniform and w * h > 4096 and (w, h) != (331, 211):
                    continue
                name = f"{mode} {w}x{h}{' uniform' if uniform else ''}"
                try:
                    im = core.Image.frombytes(mode, (w, h), raw_bytes(mode, w, h, rng, uniform))
                    im.load()
                except Exception as e:
                    yield name, None, same_bytes.error_text(e)
                    continue
                yield name, im, None


def run_all(big):
    from vellum import _core as core
    out = []
    for name, im, err in sources(core, SOURCE_MODES):
        for target in TARGETS:
            if err:
                out.append((f"convert {name} -> {target}", err))
                continue
            out.append((f"convert {name} -> {target}", same_bytes.outcome(lambda: im.convert(target))))
            w, h = im.size
            if w > 2 and h > 2 and target != "L":
                out.append((f"convert {name} cropped -> {target}",
                            same_bytes.outcome(lambda: im.crop((1, 1, w - 1, h - 1)).convert(target))))
                out.append((f"convert {name} transposed -> {target}",
                            same_bytes.outcome(lambda: im.transpose(2).convert(target))))
    for name, im, err in sources(core, FILTER_MODES):
        for size, table in ((3, KERNELS3), (5, KERNELS5)):
            for kernel, scales in table:
                for scale in scales:
                    for offset in OFFSETS:
                        case = f"kernel {size}x{size} {name} k={kernel[:3]}.. scale={scale} offset={offset}"
                        out.append((case, err or same_bytes.outcome(
                            lambda: im.kernel_filter(kernel, scale, offset, (size, size)))))
    return out


def main():
    return same_bytes.digest_main(__file__, run_all, plan=same_bytes.once, levels_option=False)


if __name__ == "__main__":
    sys.exit(main())
