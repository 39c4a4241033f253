"""Cases of the differential fuzzer (differential_fuzz.py): random source images
and random chains of operations, written as Python code so that a finding can be
replayed, shrunk and pasted into a test.

A case is a program of two parts: `setup` lines make the images (each one built
and materialised on the CPU backend alone, so a source is the same bytes whatever
backend runs the chain), `chain` lines run the operations under test on `im`.
The chain is drawn one operation at a time: each drawn line is run at once on a
CPU-only shadow of the image, so the next draw knows the exact mode and size
(second images of two-image operations get the current size); a line that fails
there ends the chain (its error is still compared between the backends).
"""

from __future__ import annotations

import contextlib
import math
import random
import struct

import vellum._core as core

# The modes `new` and `frombytes` create ("La" and "LAB" are refused there, so
# they appear only as targets of convert).
MODES = ["1", "L", "P", "PA", "LA", "RGB", "RGBA", "RGBa", "RGBX", "CMYK", "YCbCr", "HSV",
         "I", "I;16", "I;16L", "I;16B", "I;16N", "F"]
BYTES = {"1": 1, "L": 1, "P": 1, "PA": 2, "LA": 2, "La": 2, "RGB": 3, "YCbCr": 3, "LAB": 3, "HSV": 3,
         "RGBA": 4, "RGBa": 4, "RGBX": 4, "CMYK": 4, "I": 4, "F": 4,
         "I;16": 2, "I;16L": 2, "I;16B": 2, "I;16N": 2}
BANDS = {"1": 1, "L": 1, "P": 1, "PA": 2, "LA": 2, "La": 2, "RGB": 3, "YCbCr": 3, "LAB": 3, "HSV": 3,
         "RGBA": 4, "RGBa": 4, "RGBX": 4, "CMYK": 4, "I": 1, "F": 1, "I;16": 1, "I;16L": 1, "I;16B": 1,
         "I;16N": 1}
EIGHT_BIT = ["L", "LA", "RGB", "RGBA", "CMYK", "RGBa", "RGBX", "P", "PA", "1", "La", "YCbCr", "LAB", "HSV"]

# NaN words of both signs, quiet and signalling, with several payloads.
NAN_WORDS = [0x7FC00000, 0xFFC00000, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFEE93D, 0x7F800001, 0xFF800001, 0x7FA5A5A5]
F_SPECIAL = [math.inf, -math.inf, 1e30, -1e30, -0.0, 0.0, 1e-45, -1e-45, 1e-40, -3e-39, 1.1754942e-38,
             3.4028235e38, -3.4028235e38, 0.5, 1.0, 255.0, 255.5, -1.0, 65535.0, 2.0 ** 24 + 2]
I_SPECIAL = [-2 ** 31, 2 ** 31 - 1, -(2 ** 31) + 1, 0, -1, 1, 255, 256, 300, 7, 65535, 65536, -65536, 2 ** 24 + 1]


class Wrap:
    """An outside image object carrying a native image, as the Python layer passes
    images to paste, putalpha and image_merge."""

    def __init__(self, image):
        self._native_image = image

    def load(self):
        pass


@contextlib.contextmanager
def cpu_only():
    """Every backend but the CPU switched off for the block (and back on after)."""
    others = [b for b in core.active_backends() if b != "cpu"]
    for b in others:
        core.disable_backend(b)
    try:
        yield
    finally:
        for b in others:
            core.enable_backend(b)


def _f_word(rng, flavour):
    if flavour == "special" and rng.random() < 0.5:
        if rng.random() < 0.3:
            return struct.pack("<I", rng.choice(NAN_WORDS))
        return struct.pack("<f", rng.choice(F_SPECIAL))
    if flavour == "few":
        return struct.pack("<f", rng.choice([0.0, 1.0, 127.5, 255.0, -3.25]))
    return struct.pack("<f", rng.uniform(-2, 300) if rng.random() < 0.8 else rng.uniform(-1e6, 1e6))


def _i_word(rng, flavour):
    if flavour == "special" and rng.random() < 0.5:
        return struct.pack("<i", rng.choice(I_SPECIAL))
    if flavour == "few":
        return struct.pack("<i", rng.choice([0, 1, 255, 1000]))
    return struct.pack("<i", rng.randrange(-300, 70000) if rng.random() < 0.9 else rng.randrange(-2 ** 31, 2 ** 31))


def image_bytes(mode, size, rng, flavour):
    """The raw bytes `frombytes` takes for `mode` (bits packed for "1")."""
    w, h = size
    if mode == "F":
        return b"".join(_f_word(rng, flavour) for _ in range(w * h))
    if mode == "I":
        return b"".join(_i_word(rng, flavour) for _ in range(w * h))
    n = (w + 7) // 8 * h if mode == "1" else w * h * BYTES[mode]
    if flavour == "few":
        pool = bytes([0, 255, rng.randrange(256), rng.randrange(256)])
        return bytes(rng.choice(pool) for _ in range(n))
    if flavour == "smooth":
        return bytes((i * 7 // max(1, w) + (i % max(1, w)) * 3) & 255 for i in range(n))
    return rng.randbytes(n)


def make_image(mode, size, seed, flavour="random"):
    """A source image, the same for the same arguments: raw bytes of the flavour
    ("random", "few", "smooth", "special" numbers for "F"/"I", "grey" for "1":
    bytes other than 0 and 255 made by the CPU's own blur or putdata), a palette
    for "P"/"PA" (with alpha at times), built and materialised on the CPU
    backend alone."""
    rng = random.Random(f"{mode}/{size}/{seed}/{flavour}")
    w, h = size
    with cpu_only():
        if w == 0 or h == 0:
            im = core.Image.new(mode, size, None if rng.random() < 0.5 else 0)
        else:
            try:
                im = core.Image.frombytes(mode, size, image_bytes(mode, size, rng, flavour))
            except ValueError:
                im = core.Image.new(mode, size, rng.randrange(256) if BANDS[mode] == 1 else None)
            if mode in ("P", "PA") and rng.random() < 0.8:
                colours = rng.choice([1, 2, 16, 256])
                # A third of the palettes carry alpha (an RGBA palette).
                if rng.random() < 0.3:
                    im.putpalette(rng.randbytes(4 * colours), "RGBA")
                else:
                    im.putpalette(rng.randbytes(3 * colours), "RGB")
            if mode == "1" and flavour == "grey":
                k = rng.randrange(3)
                if k == 0:
                    im = im.box_blur(rng.choice([1, 2]))
                elif k == 1:
                    im = im.gaussian_blur(rng.choice([0.7, 1, 3]))
                else:
                    im.putdata_formatted([rng.randrange(256) for _ in range(w * h)], 1.0, 0.0)
        im.tobytes_unpacked()
    return im


# ---- source draws -------------------------------------------------------------------

def draw_size(rng):
    r = rng.random()
    if r < 0.05:
        return (0, rng.randrange(0, 9)) if rng.random() < 0.5 else (rng.randrange(0, 9), 0)
    if r < 0.10:
        return rng.randrange(501, 700), rng.choice([1, 2, 3, 5])
    w = rng.choice([1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33]) if rng.random() < 0.5 else rng.randrange(1, 131)
    h = rng.choice([1, 2, 3, 5, 7, 9, 11]) if rng.random() < 0.6 else rng.randrange(1, 41)
    return w, h


def draw_flavour(rng, mode):
    if mode in ("F", "I") and rng.random() < 0.5:
        return "special"
    if mode == "1" and rng.random() < 0.4:
        return "grey"
    return rng.choice(["random", "random", "few", "smooth"])


# ---- operation draws ----------------------------------------------------------------
# Each takes (rng, case) and returns the chain line(s); `case.aux(...)` adds a setup
# image and gives its name. Parameters reach past their valid ranges at times.

def _coord(rng, n):
    return rng.choice([0, n, n // 2, -1, n + 1, rng.randrange(-3, n + 4)])


def _box(rng, w, h):
    if rng.random() < 0.7:
        x0, x1 = sorted([rng.randrange(-2, w + 3), rng.randrange(-2, w + 3)])
        y0, y1 = sorted([rng.randrange(-2, h + 3), rng.randrange(-2, h + 3)])
        return x0, y0, x1, y1
    return _coord(rng, w), _coord(rng, h), _coord(rng, w), _coord(rng, h)


def _target(rng, w, h):
    def side(n):
        return rng.choice([max(1, n // 2), max(1, n // 3), n + 1, n * 2, 1, rng.randrange(1, 40),
                           rng.randrange(1, 140), 0 if rng.random() < 0.05 else 3])
    return side(w), side(h)


def _ink(rng, mode):
    n = BANDS.get(mode, 4)
    if mode == "F":
        return rng.choice([0.5, -1.0, 1e30, 300.25])
    if mode in ("I", "I;16", "I;16L", "I;16B", "I;16N"):
        return rng.choice([0, 1, 255, 300, 65535, -5])
    if n == 1 or rng.random() < 0.1:
        return rng.randrange(256)
    return tuple(rng.randrange(256) for _ in range(n))


def _floats(rng, n, lo, hi):
    return tuple(round(rng.uniform(lo, hi), 3) for _ in range(n))


def op_resize(rng, c):
    size = _target(rng, c.w, c.h)
    f = rng.randrange(6)
    if rng.random() < 0.3 and c.w and c.h:
        box = (rng.randrange(-1, c.w // 2 + 1), rng.randrange(-1, c.h // 2 + 1),
               rng.randrange(c.w // 2 + 1, c.w + 2), rng.randrange(c.h // 2 + 1, c.h + 2))
        return [f"im = im.resize({size}, {f}, {box})"]
    return [f"im = im.resize({size}, {f})"]


def op_reduce(rng, c):
    f = rng.choice([1, 2, 3, 4, (2, 1), (1, 3), (3, 2), 7, 0 if rng.random() < 0.1 else 2])
    box = None if rng.random() < 0.7 else _box(rng, c.w, c.h)
    return [f"im = im.reduce({f!r}, {box!r})"]


def op_thumbnail(rng, c):
    return [f"im.thumbnail({_target(rng, c.w, c.h)}, {rng.choice([None, 0, 1, 2, 3, 4, 5])})"]


def op_fitting(rng, c):
    size, f = _target(rng, c.w, c.h), rng.randrange(6)
    k = rng.randrange(6)
    if k == 0:
        return [f"im = core.ops_contain(im, {size}, {f})"]
    if k == 1:
        return [f"im = core.ops_cover(im, {size}, {f})"]
    if k == 2:
        bleed, centering = rng.choice([0.0, 0.1, 0.3]), _floats(rng, 2, 0, 1)
        return [f"im = core.ops_fit(im, {size}, {f}, {bleed}, {centering})"]
    if k == 3:
        return [f"im = core.ops_pad(im, {size}, {f}, {_ink(rng, c.mode)!r}, {_floats(rng, 2, -0.2, 1.2)})"]
    if k == 4:
        return [f"im = core.ops_scale(im, {rng.choice([0.5, 0.25, 1.0, 1.7, 2.0, 0.33])}, {f})"]
    return [f"im = core.ops_expand(im, {rng.choice([0, 1, 2, 5])}, {_ink(rng, c.mode)!r})"
            if rng.random() < 0.5 else f"im = core.ops_crop_border(im, {rng.choice([0, 1, 2, 3, 50])})"]


def op_crop(rng, c):
    return [f"im = im.crop({_box(rng, c.w, c.h)})"]


def op_rotate(rng, c):
    angle = rng.choice([0, 90, 180, 270, -90, 360, 45, 30, 117.5, round(rng.uniform(-400, 400), 3)])
    resample, expand = rng.choice([0, 2, 3]), rng.random() < 0.5
    args = f"{angle}, {resample}, {expand}"
    if rng.random() < 0.3:
        args += f", center={_floats(rng, 2, -5, 20)}, translate={_floats(rng, 2, -9, 9)}"
    if rng.random() < 0.3:
        args += f", fillcolor={_ink(rng, c.mode)!r}"
    return [f"im = im.rotate({args})"]


def op_transpose(rng, c):
    return [f"im = im.transpose({rng.randrange(7)})"]


def op_transform(rng, c):
    size = _target(rng, c.w, c.h)
    method, resample = rng.choice([0, 0, 1, 2, 3, 4]), rng.choice([0, 2, 3])
    if method == 0:
        data = (round(rng.uniform(-2, 2), 3), round(rng.uniform(-1, 1), 3), round(rng.uniform(-9, 9), 3),
                round(rng.uniform(-1, 1), 3), round(rng.uniform(-2, 2), 3), round(rng.uniform(-9, 9), 3))
    elif method == 1:
        data = _floats(rng, 4, -3, max(c.w, c.h) + 3)
    elif method == 2:
        data = _floats(rng, 6, -2, 2) + _floats(rng, 2, -0.05, 0.05)
    elif method == 3:
        data = _floats(rng, 8, -3, max(c.w, c.h) + 3)
    else:
        data = [((0, 0) + size, _floats(rng, 8, -3, max(c.w, c.h) + 3))]
    extra = f", fillcolor={_ink(rng, c.mode)!r}" if rng.random() < 0.3 else ""
    return [f"im = im.transform({size}, {method}, {data!r}, {resample}{extra})"]


CONVERT_TARGETS = ["1", "L", "LA", "La", "P", "PA", "RGB", "RGBA", "RGBa", "RGBX", "CMYK", "YCbCr", "LAB", "HSV",
                   "I", "F", "I;16", "I;16L", "I;16B", "I;16N"]


def op_convert(rng, c):
    k = rng.random()
    if k < 0.15:
        target = rng.choice(["L", "RGB"])
        n = rng.choice([4, 12, 12, 3])
        return [f"im = im.convert({target!r}, {_floats(rng, n, -0.5, 1.5)})"]
    target = rng.choice(CONVERT_TARGETS)
    if k < 0.3:
        return [f"im = im.convert({target!r}, None, {rng.choice([0, 3])})"]
    return [f"im = im.convert({target!r})"]


def op_point(rng, c):
    n = BANDS.get(c.mode, 1) if rng.random() < 0.9 else 1
    if rng.random() < 0.5:
        table = [rng.randrange(256) for _ in range(256)] * n
    elif rng.random() < 0.9:
        table = [rng.randrange(256) for _ in range(256 * n)]
    else:
        table = [rng.randrange(-5, 300) for _ in range(256 * n)]
    mode = ""
    if c.mode in ("I", "F") or rng.random() < 0.05:
        mode = ", " + repr(rng.choice(["L", "1", None]))
    return [f"im = im.point({table!r}{mode})"]


def op_tone(rng, c):
    k = rng.randrange(7)
    if k == 0:
        return ["im = core.ops_invert(im)"]
    if k == 1:
        return [f"im = core.ops_posterize(im, {rng.choice([0, 1, 2, 4, 7, 8, 9])})"]
    if k == 2:
        return [f"im = core.ops_solarize(im, {rng.choice([0, 1, 128, 255, 256, -1])})"]
    if k == 3:
        return ["im = core.ops_grayscale(im)"]
    if k == 4:
        mid = None if rng.random() < 0.5 else tuple(rng.randrange(256) for _ in range(3))
        bp, mp, wp = sorted(rng.randrange(-5, 260) for _ in range(3))
        return [f"im = core.ops_colorize(im, {tuple(rng.randrange(256) for _ in range(3))}, "
                f"{tuple(rng.randrange(256) for _ in range(3))}, {mid}, {bp}, {mp}, {wp})"]
    mask = c.aux("L", (c.w, c.h), "few") if rng.random() < 0.2 else None
    if k == 5:
        return [f"im = core.ops_autocontrast(im, {rng.choice([0, 0.5, 2, 10, 49.9, 50])}, {mask})"]
    return [f"im = core.ops_equalize(im, {mask})"]


def op_enhance(rng, c):
    name = rng.choice(["brightness", "contrast", "color", "sharpness"])
    factor = rng.choice([0.0, 0.3, 0.5, 1.0, 1.5, 2.0, -1.0, 7.25, round(rng.uniform(-2, 4), 4)])
    return [f"im = im.enhance_{name}({factor})"]


def op_filter(rng, c):
    k = rng.randrange(8)
    if k == 0:
        n = rng.choice([3, 5])
        kernel = [rng.randrange(-3, 4) if rng.random() < 0.6 else round(rng.uniform(-2, 2), 3) for _ in range(n * n)]
        scale = rng.choice([None, 1, 0.5, 3.5, sum(kernel) or 1])
        return [f"im = im.kernel_filter({kernel}, {scale}, {rng.choice([0, 4, -4.25])}, {(n, n)})"]
    if k == 1:
        return [f"im = im.box_blur({rng.choice([0, 0.5, 1, 2, 3, 7, 40])})"]
    if k == 2:
        return [f"im = im.gaussian_blur({rng.choice([0, 0.5, 1, 2, 3.3, 9])})"]
    if k == 3:
        size = rng.choice([1, 3, 5, 7, 9, 15, 2, 17])
        return [f"im = im.rank_filter({size}, {rng.choice([0, size * size // 2, size * size - 1, size * size])})"]
    if k == 4:
        return [f"im = im.{rng.choice(['median_filter', 'min_filter', 'max_filter'])}({rng.choice([1, 3, 5, 9, 15])})"]
    if k == 5:
        return [f"im = im.mode_filter({rng.choice([1, 3, 5])})"]
    if k == 6:
        return [f"im = im.unsharp_mask({rng.choice([0, 1, 2, 5])}, {rng.choice([0, 50, 150, 500])}, "
                f"{rng.choice([0, 3, 10])})"]
    return [f"im = im.enhance_sharpness({rng.choice([0.0, 0.5, 2.0])})"]


def op_color3dlut(rng, c):
    s = (rng.choice([2, 3]), rng.choice([2, 3]), rng.choice([2, 4]))
    ch = rng.choice([3, 3, 4])
    table = [round(rng.uniform(-0.2, 1.2), 4) for _ in range(s[0] * s[1] * s[2] * ch)]
    target = rng.choice([None, None, "RGB", "RGBA", "CMYK"])
    return [f"im = im.color3dlut({s}, {table}, {ch}, {target!r})"]


CHOPS = ["chops_multiply", "chops_screen", "chops_darker", "chops_lighter", "chops_difference", "chops_overlay",
         "chops_hard_light", "chops_soft_light", "chops_add_modulo", "chops_subtract_modulo", "chops_logical_and",
         "chops_logical_or", "chops_logical_xor"]


def _other(rng, c, mode=None):
    """A second image, of the current mode and size mostly."""
    mode = mode or (c.mode if rng.random() < 0.9 else rng.choice(MODES))
    size = (c.w, c.h) if rng.random() < 0.9 else draw_size(rng)
    return c.aux(mode, size, draw_flavour(rng, mode))


def op_chops(rng, c):
    k = rng.randrange(6)
    if k == 0:
        name = rng.choice(["chops_add", "chops_subtract"])
        return [f"im = core.{name}(im, {_other(rng, c)}, {rng.choice([1.0, 2.0, 0.5])}, "
                f"{rng.choice([0.0, 5.0, -20.0])})"]
    if k == 1:
        return ["im = core.chops_invert(im)"]
    if k == 2:
        return [f"im = core.chops_offset(im, {rng.randrange(-40, 41)}, {rng.randrange(-40, 41)})"]
    if k == 3:
        return ["im = core.chops_duplicate(im)"]
    if k == 4:
        return [f"im = core.chops_constant(im, {rng.choice([0, 7, 255, 300, -1])})"]
    return [f"im = core.{rng.choice(CHOPS)}(im, {_other(rng, c)})"]


def op_combine(rng, c):
    k = rng.randrange(5)
    if k == 0:
        alpha = rng.choice([0.0, 0.3, 0.5, 1.0, 1.5, -0.5, round(rng.random(), 4)])
        return [f"im = core.image_blend(im, {_other(rng, c)}, {alpha})"]
    if k == 1:
        mask = _other(rng, c, rng.choice(["1", "L", "LA", "RGBA", "RGBa"]))
        return [f"im = core.image_composite(im, {_other(rng, c)}, {mask})"]
    if k == 2:
        return [f"im = core.image_alpha_composite(im, {_other(rng, c)})"]
    if k == 3:
        dest = (rng.randrange(-2, 4), rng.randrange(-2, 4))
        return [f"im.alpha_composite({_other(rng, c)}, {dest})"]
    target = rng.choice(["L", "LA", "RGB", "RGBA", "CMYK", "YCbCr", "HSV", "PA"])
    bands = [f"Wrap(im.getchannel(0))" if i == 0 and c.mode not in ("1", "P", "I", "F") else
             f"Wrap({_other(rng, c, 'L')})" for i in range(BANDS[target])]
    return [f"im = core.image_merge({target!r}, [{', '.join(bands)}])"]


def op_paste(rng, c):
    k = rng.randrange(5)
    if k == 3:
        alpha = rng.randrange(256) if rng.random() < 0.5 else f"Wrap({_other(rng, c, 'L')})"
        return [f"im.putalpha_input({alpha})"]
    if k == 4:
        n = rng.choice([c.w * c.h, c.w * c.h, max(0, c.w * c.h - 3), 5])
        values = [rng.randrange(-5, 300) for _ in range(min(n, 5000))]
        return [f"im.putdata_formatted({values}, {rng.choice([1.0, 2.0])}, {rng.choice([0.0, 3.0])})"]
    sw, sh = rng.randrange(1, max(2, c.w + 3)), rng.randrange(1, max(2, c.h + 3))
    src = c.aux(c.mode if rng.random() < 0.85 else rng.choice(MODES), (sw, sh), "random")
    xy = (rng.randrange(-sw, max(1, c.w + 1)), rng.randrange(-sh, max(1, c.h + 1)))
    box = xy if rng.random() < 0.8 else xy + (xy[0] + sw, xy[1] + sh)
    if k == 0:
        return [f"im.paste(Wrap({src}), {box})"]
    if k == 1:
        if rng.random() < 0.3:
            return [f"im.paste({_ink(rng, c.mode)!r}, {xy + (xy[0] + sw, xy[1] + sh)})"]
        return [f"im.paste(Wrap({src}), {box})"]
    mask = c.aux(rng.choice(["1", "L", "LA", "RGBA", "RGBa"]), (sw, sh), "few")
    return [f"im.paste(Wrap({src}), {box}, Wrap({mask}))"]


def op_channel(rng, c):
    k = rng.randrange(4)
    if k == 0:
        return [f"im = im.getchannel({rng.randrange(-1, 5)})"]
    if k == 1:
        table = [rng.randrange(256) for _ in range(rng.choice([1, 4, 16, 256, 257]))]
        return [f"im = im.remap_palette({table})"]
    if k == 2:
        xy = (rng.randrange(-1, c.w + 1), rng.randrange(-1, c.h + 1))
        return [f"im.putpixel_mode({xy}, {_ink(rng, c.mode)!r})"]
    return ["im = core.ops_flip(im)" if rng.random() < 0.5 else "im = core.ops_mirror(im)"]


def op_random_effect(rng, c):
    if rng.random() < 0.7:
        return [f"im = im.effect_spread({rng.choice([0, 1, 3, 9, 40])})"]
    size = (c.w, c.h) if rng.random() < 0.7 else draw_size(rng)
    return [f"im = core.chops_add(im, core.Image.effect_noise_from_size({size}, "
            f"{rng.choice([0.0, 5.0, 30.0, 128.0])}), 1.0, 0.0)"
            if rng.random() < 0.5 else
            f"im = core.Image.effect_noise_from_size({size}, {rng.choice([0.0, 5.0, 30.0, 128.0])})"]


def op_gradient(rng, c):
    return [f"im = core.image_linear_gradient({rng.choice(['L', 'P', '1', 'F', 'I'])!r})"]


def _points(rng, c, n):
    return [(rng.randrange(-10, c.w + 10), rng.randrange(-10, c.h + 10)) for _ in range(n)]


def op_draw(rng, c):
    rgba = c.mode == "RGB" and rng.random() < 0.3
    mode = ", 'RGBA'" if rgba else ""
    lines = [f"d = core.ImageDraw(im{mode})"]
    ink = (lambda: tuple(rng.randrange(256) for _ in range(4))) if rgba else (lambda: _ink(rng, c.mode))
    for _ in range(rng.randrange(1, 4)):
        k = rng.randrange(10)
        p = _points(rng, c, 2)
        box = (min(p[0][0], p[1][0]), min(p[0][1], p[1][1]), max(p[0][0], p[1][0]), max(p[0][1], p[1][1]))
        width = rng.choice([0, 1, 2, 5, 30])
        if k == 0:
            lines.append(f"d.line({_points(rng, c, rng.randrange(2, 5))}, {ink()!r}, {width}"
                         f"{', joint=' + repr('curve') if rng.random() < 0.3 else ''})")
        elif k == 1:
            lines.append(f"d.rectangle({box}, {ink()!r}, {ink()!r}, {width})")
        elif k == 2:
            lines.append(f"d.polygon({_points(rng, c, rng.randrange(2, 7))}, {ink()!r}, {ink()!r}, {width})")
        elif k == 3:
            name = rng.choice(["pieslice", "chord"])
            lines.append(f"d.{name}({box}, {round(rng.uniform(-400, 400), 2)}, {round(rng.uniform(-400, 400), 2)}, "
                         f"{ink()!r}, {ink()!r}, {width})")
        elif k == 4:
            lines.append(f"d.arc({box}, {rng.randrange(-360, 360)}, {rng.randrange(-360, 360)}, {ink()!r}, {width})")
        elif k == 5:
            lines.append(f"d.ellipse({box}, {ink()!r}, {ink()!r}, {width})")
        elif k == 6:
            lines.append(f"d.rounded_rectangle({box}, {rng.choice([0, 2, 9])}, {ink()!r}, {ink()!r}, {width})")
        elif k == 7:
            lines.append(f"d.point({_points(rng, c, 4)}, {ink()!r})")
        elif k == 8:
            circle = (p[0][0], p[0][1], rng.choice([0, 1, 4, 15]))
            lines.append(f"d.regular_polygon({circle}, {rng.choice([3, 3, 4, 5, 8, 2])}, {rng.randrange(-90, 360)}, "
                         f"{ink()!r}, {ink()!r}, {rng.choice([1, 2, 6])})")
        else:
            text = rng.choice(["Ag", "vellum 42", "x", "Wy!"])
            lines.append(f"d.text({p[0]}, {text!r}, {ink()!r}"
                         f"{', stroke_width=1' if rng.random() < 0.2 else ''})")
    lines.append("im = d.image")
    return lines


OPERATIONS = [
    (op_resize, 6), (op_reduce, 3), (op_thumbnail, 2), (op_fitting, 4), (op_crop, 4), (op_rotate, 4),
    (op_transpose, 2), (op_transform, 4), (op_convert, 5), (op_point, 2), (op_tone, 4), (op_enhance, 3),
    (op_filter, 5), (op_color3dlut, 1), (op_chops, 4), (op_combine, 3), (op_paste, 3), (op_channel, 2),
    (op_random_effect, 1), (op_gradient, 0.3), (op_draw, 3),
]
RANDOM_EFFECTS = ("effect_spread", "effect_noise_from_size")
AUX_MAX_PIXELS = 1 << 19


def draws_random(chain):
    """Whether the chain draws from the process random generator (each run of
    it then needs a fresh interpreter, to start from the generator's first state)."""
    return any(e in line for line in chain for e in RANDOM_EFFECTS)


class Case:
    """The program of one seed: `setup` and `chain` lines, drawn against a CPU-only
    shadow run that knows each step's mode and size."""

    def __init__(self, seed):
        self.seed = seed
        self.setup, self.chain = [], []
        self.ns = {"core": core, "make_image": make_image, "Wrap": Wrap}
        self.mode, self.w, self.h = "L", 0, 0

    def aux(self, mode, size, flavour):
        # A second image drawn at the size of a current image grown huge (an
        # expanding resize or turn) would take the fuzzer's own memory and
        # minutes of pure-Python filling: past the cap it is drawn smaller,
        # which tests the size-mismatch path instead.
        if size[0] * size[1] > AUX_MAX_PIXELS:
            size = (min(size[0], 1024), min(size[1], AUX_MAX_PIXELS // 1024))
        name = f"a{len(self.setup)}"
        line = f"{name} = make_image({mode!r}, {tuple(size)}, {self.seed}, {flavour!r})"
        exec(line, self.ns)
        self.setup.append(line)
        return name

    @property
    def random(self):
        return draws_random(self.chain)

    def code(self):
        return "\n".join(self.setup + self.chain)


def _draw_source(rng, c, mode):
    """The chain's first line: an image of `mode` (drawn size and flavour), at
    times a window of a larger one."""
    size = draw_size(rng)
    flavour = draw_flavour(rng, mode)
    if rng.random() < 0.2 and size[0] and size[1]:
        # A source that is a window of a larger image.
        x0, y0 = rng.randrange(1, 9), rng.randrange(1, 6)
        big = c.aux(mode, (size[0] + x0 + rng.randrange(0, 5), size[1] + y0 + rng.randrange(0, 4)), flavour)
        c.chain.append(f"im = {big}.crop({(x0, y0, x0 + size[0], y0 + size[1])})")
    else:
        c.chain.append(f"im = {c.aux(mode, size, flavour)}")
    exec(c.chain[-1], c.ns)
    c.mode, (c.w, c.h) = mode, size


def _draw_step(rng, c, op, redraw):
    """Draws `op` and runs it on the shadow; an operation the shadow refuses is
    drawn again (`redraw` gives the next one) most of the time, since a chain
    that fails early tests little; kept otherwise. True when the step failed
    (the chain ends with it, its error compared)."""
    for attempt in range(4):
        kept, before = len(c.setup), c.ns.get("im")
        lines = op(rng, c)
        try:
            for line in lines:
                exec(line, c.ns)
            im = c.ns["im"]
            c.mode, (c.w, c.h) = im.mode, im.size
            failed = False
            break
        except Exception:
            failed = True
            if attempt == 3 or rng.random() < 0.15:
                break
            del c.setup[kept:]
            c.ns["im"] = before
            op = redraw()
    c.chain.extend(lines)
    return failed


def any_but_a_generator(rng):
    """An operation drawn by its weight, a crop for a generator: a generator
    replaces the image, so it comes only as the first step, and no operation
    before it is left unrun."""
    ops, weights = zip(*OPERATIONS)
    op = rng.choices(ops, weights)[0]
    return op_crop if op is op_gradient else op


def draw_case(seed, max_ops=4):
    """The case of a seed (deterministic for a given build of the module)."""
    rng = random.Random(seed)
    c = Case(seed)
    ops, weights = zip(*OPERATIONS)
    with cpu_only():
        _draw_source(rng, c, rng.choice(MODES))
        for step in range(rng.randint(1, max_ops)):
            op = rng.choices(ops, weights)[0]
            if op is op_gradient and step:
                op = op_crop
            if _draw_step(rng, c, op, lambda: any_but_a_generator(rng)):
                break
        core.take_pipeline_telemetry()
    return c


# ---- palette chains -----------------------------------------------------------------
# A band taken out of a palette or grey-and-alpha image, given a palette by a
# remap, then combined with a second image: three steps that each change what
# the pending list runs on (index values, grey bytes, colours) while the image
# reports "L" then "P". Drawn at random among the other operations such chains
# are rare, so the split mode draws a share of its cases this way.

PALETTE_SOURCES = ("P", "PA", "LA")


def op_band(rng, c):
    band = rng.randrange(BANDS.get(c.mode, 1)) if rng.random() < 0.9 else rng.randrange(-1, 3)
    return [f"im = im.getchannel({band})"]


def op_remap(rng, c):
    table = [rng.randrange(256) for _ in range(rng.choice([1, 2, 4, 7, 16, 256]))]
    if rng.random() < 0.7:
        return [f"im = im.remap_palette({table}, None)"]
    entry = rng.choice([3, 4])
    return [f"im = im.remap_palette({table}, {list(rng.randbytes(entry * rng.choice([2, 16, 256])))})"]


def op_second_image(rng, c):
    """A second image over the current one: pasted whole, in a region or through
    a mask, composited through a mask, alpha composited, or (at times) any other
    paste or combination."""
    k = rng.randrange(6)
    if k == 5:
        return rng.choice([op_paste, op_combine])(rng, c)
    mode = c.mode if rng.random() < 0.7 else rng.choice(["P", "PA", "L", "LA", "RGBA"])
    if k == 0:
        return [f"im.paste(Wrap({_other(rng, c, mode)}), (0, 0))"]
    if k in (1, 2):
        sw, sh = rng.randrange(1, max(2, c.w + 1)), rng.randrange(1, max(2, c.h + 1))
        src = c.aux(mode, (sw, sh), "random")
        xy = (rng.randrange(-1, max(1, c.w)), rng.randrange(-1, max(1, c.h)))
        box = xy if rng.random() < 0.7 else xy + (xy[0] + sw, xy[1] + sh)
        if k == 1:
            return [f"im.paste(Wrap({src}), {box})"]
        mask = c.aux(rng.choice(["1", "L", "LA", "RGBA"]), (sw, sh), "few")
        return [f"im.paste(Wrap({src}), {box}, Wrap({mask}))"]
    if k == 3:
        mask = _other(rng, c, rng.choice(["1", "L", "LA", "RGBA"]))
        return [f"im = core.image_composite(im, {_other(rng, c, mode)}, {mask})"]
    if rng.random() < 0.5:
        return [f"im = core.image_alpha_composite(im, {_other(rng, c, mode)})"]
    return [f"im.alpha_composite({_other(rng, c, mode)}, {(rng.randrange(-1, 3), rng.randrange(-1, 3))})"]


def draw_palette_case(seed, max_ops=4):
    """A palette chain of a seed: a "P", "PA" or "LA" source, a band, a remap and
    a second image pasted or composited, in that order, with at times one other
    operation put in anywhere (at most `max_ops` steps)."""
    rng = random.Random(f"palette/{seed}")
    c = Case(seed)
    plan = [op_band, op_remap, op_second_image]
    if rng.random() < 0.5:
        other = any_but_a_generator(rng)
        plan.insert(rng.randrange(len(plan) + 1), other)
    plan = plan[:max_ops]
    with cpu_only():
        _draw_source(rng, c, rng.choice(PALETTE_SOURCES))
        for op in plan:
            # A refused step is drawn again as the same kind of step.
            if _draw_step(rng, c, op, lambda op=op: op):
                break
        core.take_pipeline_telemetry()
    return c


# The share of the split mode's cases that are palette chains.
PALETTE_SHARE = 0.25


def draws_palette_chain(seed):
    """Whether the split mode draws a palette chain for this seed."""
    return random.Random(f"split-kind/{seed}").random() < PALETTE_SHARE


def draw_split_case(seed, max_ops=4):
    """The case of a seed in the split mode: a palette chain for a share of the
    seeds, the case of draw_case otherwise."""
    if draws_palette_chain(seed):
        return draw_palette_case(seed, max_ops)
    return draw_case(seed, max_ops)
