#!/usr/bin/env python3
"""Two builds of the module must give the same `reduce` bytes: a speed change of the
CPU reduce kernels is checked with this before it is timed. Each build reduces a
corpus on the CPU backend alone, once at each instruction level the test hook
`_cap_cpu_level_for_tests` offers, and writes one small file per case (the digest
of the result's mode, size and bytes, or the error it raised); the files of the two
builds are compared one by one (bench/same_bytes.py).

The corpus: every mode the module makes ("1", "L", "LA", "P", "PA", "RGB", "RGBA",
"RGBa", "RGBX", "CMYK", "YCbCr", "HSV", "I", "I;16", "I;16L", "I;16B", "I;16N",
"F") at odd, one-pixel and small sizes with every factor pair 1-8 in x and y;
halvings of widths 2 to 140 (every tail of the vector steps) in the 8-bit and
word layouts; "RGBA" and "LA" with opaque, transparent, mixed and random alpha;
"F" with NaN payloads, infinities, -0 and subnormals and "I" with the 32-bit
extremes at every factor pair; sources of more than 2^18 pixels (rows spread over
the pool); boxes of 65,536 pixels and more, and boxes taller than 65,537 rows;
reduce with a box; thumbnails, whose reduce step is this kernel.
`--big` adds the 4000 x 3000 benchmark pictures.

    python3 bench/reduce_same_bytes.py --a OLD/build/python --b build/python [--big]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import same_bytes  # noqa: E402

LEVELS = ("baseline", "x86-64-v3", "x86-64-v4")
MODES = ("1", "L", "LA", "P", "PA", "RGB", "RGBA", "RGBa", "RGBX", "CMYK", "YCbCr", "HSV", "I", "I;16", "I;16L",
         "I;16B", "I;16N", "F")
FACTOR_SIZES = ((1, 1), (2, 2), (7, 1), (1, 9), (17, 13), (37, 23), (64, 31))
PAIRS = [(fx, fy) for fx in range(1, 9) for fy in range(1, 9)]
HALVING_MODES = ("L", "LA", "RGB", "RGBA", "CMYK", "F", "I")
POOL_MODES = ("L", "LA", "RGB", "RGBA", "RGBa", "F", "I", "I;16", "I;16B")
POOL_FACTORS = (2, 3, (2, 3), (5, 4), (1, 2), 8)
# Boxes at and past the sizes the row kernels take (65,536 pixels; 65,537 rows).
LARGE = (((1, 70003), ((1, 70003), (1, 65537), (1, 65538), (1, 40000))),
         ((70003, 1), ((70003, 1), (65536, 1), (40000, 1))),
         ((300, 300), ((300, 300), (256, 256), (257, 255), (300, 219))))
LARGE_MODES = ("L", "LA", "RGB", "RGBA", "F", "I", "I;16", "I;16B")
BOXES = ((0, 0, 10, 10), (3, 5, 31, 20), (1, 1, 36, 22), (5, 0, 6, 23), (0, 0, 37, 23))
THUMB_MODES = ("L", "LA", "RGB", "RGBA", "CMYK", "RGBa", "F", "I", "I;16", "I;16B")
F_SPECIALS = (0x7FC00000, 0x7FC12345, 0x7F800001, 0x7FA00ABC, 0xFFC00077, 0xFF812345, 0x7F800000, 0xFF800000,
              0x80000000, 0x00000001, 0x807FFFFF, 0x00400000, 0x7149F2CA, 0xF149F2CA, 0x7F7FFFFF, 0x80000001)


def sample_bytes(core, mode, w, h):
    """The byte length of a w x h picture of `mode` as frombytes takes it."""
    return len(core.Image.new(mode, (w, h)).tobytes_unpacked())


def noise(core, rng, mode, w, h):
    return core.Image.frombytes(mode, (w, h), rng.integers(0, 256, sample_bytes(core, mode, w, h),
                                                           dtype="uint8").tobytes())


def alpha_pictures(core, np, rng, mode, w, h):
    """Grey+alpha or RGBA pictures whose alpha is all opaque, all transparent,
    opaque but for a few pixels, opaque in every other row, and random."""
    ch = len(mode)
    px = rng.integers(0, 256, (h, w, ch), dtype=np.uint8)
    out = {}
    for name in ("opaque", "clear", "nearly", "striped", "random"):
        a = px.copy()
        if name == "opaque":
            a[..., -1] = 255
        elif name == "clear":
            a[..., -1] = 0
        elif name == "nearly":
            a[..., -1] = 255
            a[rng.integers(0, h, 3), rng.integers(0, w, 3), -1] = rng.integers(0, 255, 3)
        elif name == "striped":
            a[0::2, :, -1] = 255
        out[name] = core.Image.frombytes(mode, (w, h), a.tobytes())
    return out


def special_words(core, np, rng, w, h):
    """An "F" picture with specials among ordinary values and an "I" one with the
    32-bit extremes."""
    base = (rng.standard_normal((h, w)) * 100).astype(np.float32)
    bits = base.view(np.uint32)
    mask = rng.random((h, w)) < 0.08
    bits[mask] = rng.choice(np.array(F_SPECIALS, np.uint32), int(mask.sum()))
    ints = rng.integers(-2**31, 2**31, (h, w), dtype=np.int64)
    ints[rng.random((h, w)) < 0.1] = 2**31 - 1
    ints[rng.random((h, w)) < 0.1] = -2**31
    return {"F specials": core.Image.frombytes("F", (w, h), bits.tobytes()),
            "I extremes": core.Image.frombytes("I", (w, h), ints.astype(np.int32).tobytes())}


def cases(core, np, big):
    """(name, call) for every case of the corpus."""
    rng = np.random.default_rng(5)
    out = []

    def reduce_cases(label, im, factors, box=None):
        for f in factors:
            out.append((f"{label} reduce {f} {box}", lambda im=im, f=f: im.reduce(f, box)))

    for w, h in FACTOR_SIZES:
        for mode in MODES:
            reduce_cases(f"{mode} {w}x{h}", noise(core, rng, mode, w, h), PAIRS)
    for mode in HALVING_MODES:
        for w in range(2, 141):
            for h in (3, 4):
                reduce_cases(f"{mode} {w}x{h}", noise(core, rng, mode, w, h), (2,))
    for mode in ("LA", "RGBA"):
        for name, im in alpha_pictures(core, np, rng, mode, 67, 41).items():
            reduce_cases(f"{mode} {name} 67x41", im, PAIRS)
        for name, im in alpha_pictures(core, np, rng, mode, 133, 6).items():
            reduce_cases(f"{mode} {name} 133x6", im, (2, (2, 1), (3, 2)))
    for w, h in ((37, 23), (130, 10)):
        for name, im in special_words(core, np, rng, w, h).items():
            reduce_cases(f"{name} {w}x{h}", im, PAIRS)
    for w, h in ((700, 451), (1001, 601)):
        for mode in POOL_MODES:
            reduce_cases(f"{mode} {w}x{h}", noise(core, rng, mode, w, h), POOL_FACTORS)
    for (w, h), factors in LARGE:
        for mode in LARGE_MODES:
            reduce_cases(f"{mode} {w}x{h}", noise(core, rng, mode, w, h), factors)
    for mode in MODES:
        im = noise(core, rng, mode, 37, 23)
        for box in BOXES:
            reduce_cases(f"{mode} 37x23", im, (1, 2, 3, (2, 3), (4, 1)), box)
    for mode in THUMB_MODES:
        im = noise(core, rng, mode, 403, 298)
        for size in ((100, 100), (40, 90), (201, 149), (13, 7)):
            for resample in (1, 2, 3):
                def thumb(im=im, size=size, resample=resample):
                    copy = im.copy()
                    copy.thumbnail(size, resample)
                    return copy
                out.append((f"{mode} 403x298 thumbnail {size} {resample}", thumb))
    if big:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        from peer_timing import gradient_noise
        arr = gradient_noise(np, np.random.default_rng(1), 4000, 3000)
        rgb = core.Image.frombytes("RGB", (4000, 3000), arr.tobytes())
        rgba = core.Image.frombytes("RGBA", (4000, 3000),
                                    gradient_noise(np, np.random.default_rng(1), 4000, 3000, bands=4).tobytes())
        grey = rgb.convert("L")
        f32 = core.Image.frombytes("F", (4000, 3000), (np.frombuffer(grey.tobytes_unpacked(), np.uint8)
                                                       .astype(np.float32) * np.float32(1.5)).tobytes())
        for label, im in (("RGB", rgb), ("RGBA", rgba), ("L", grey), ("F", f32), ("LA", rgba.convert("LA")),
                          ("I", grey.convert("I"))):
            reduce_cases(f"big {label} 4000x3000", im, (2, 3, (2, 3), 4, 8))
    return out


def encode_all(outdir, big):
    import numpy as np
    from vellum import _core
    same_bytes.cpu_only(_core)
    for level in LEVELS:
        got = _core._cap_cpu_level_for_tests(level)
        for i, (name, call) in enumerate(cases(_core, np, big)):
            safe = "".join(ch if ch.isalnum() or ch in "-_." else "_" for ch in name)
            with open(os.path.join(outdir, f"{got}_{i:05d}_{safe}"[:200]), "w") as f:
                f.write(same_bytes.outcome(call) + "\n")
    _core._cap_cpu_level_for_tests("x86-64-v4")


if __name__ == "__main__":
    sys.exit(same_bytes.main(__file__, encode_all, big_help="add the 4000 x 3000 benchmark pictures"))
