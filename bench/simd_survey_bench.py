#!/usr/bin/env python3
"""A survey of the vector backend against the CPU backend over the keys that have
no benchmark of their own: conversions, enhancements, tone tables, channel
operations, compositing, pastes, copies, transposes, convolutions, rank filters
and blurs of larger radii; and, so that one run sweeps every operation the
vector backend admits, the geometry, turns, maps, blends and tone tables the
other simd_*_bench.py files time against their peers, and the copies and
filters of the other layouts ("LA", "RGBA", "CMYK", "I", "F", "I;16", "P",
"1"). Resizes are swept by simd_resize_survey.py. One thread (the process pinned
to one CPU).

Work: a 4000 x 3000 "RGB" image of noise, its "L" form and an "RGBA" form where
alpha matters. Each case is timed CPU backend only and with "simd" active,
alternately, best of --repeats; the process's CPU time is printed beside the
wall time (on a loaded machine it is the steadier figure). Goal: "simd" never
slower than the CPU backend.

    PYTHONPATH=build/python python3 bench/simd_survey_bench.py [--repeats 3] [--only WORD] \
        [--level x86-64-v3|baseline]

--level caps the row kernels of both backends to that level (what processors
without AVX-512, or without AVX2, run).
"""
import argparse
import random

from peer_timing import one_thread_noise_images, time_cpu_against_simd

W, H = 4000, 3000


class Wrap:
    """An outside image object carrying a native image, as the Python layer does."""

    def __init__(self, image):
        self._native_image = image

    def load(self):
        pass


def pasted(im, src, xy, mask=None):
    out = im.copy()
    out.paste(Wrap(src), xy, None if mask is None else Wrap(mask))
    return out


def changed(im, change):
    out = im.copy()
    change(out)
    return out


def cases_for(_core, rgb, lum):
    rgba = _core.image_merge("RGBA", [Wrap(b) for b in (rgb.getchannel(0), rgb.getchannel(1), rgb.getchannel(2),
                                                         lum)])
    rgba.load()  # made once here: the rows time their own operation, not the merge
    other = {"RGB": _core.ops_mirror(rgb), "L": _core.ops_mirror(lum), "RGBA": _core.ops_mirror(rgba)}
    images = {"RGB": rgb, "L": lum, "RGBA": rgba}
    derived = {m: rgb.convert(m) for m in ("YCbCr", "HSV", "CMYK", "I", "F")}
    derived["I;16"] = lum.convert("I;16")
    derived["LA"] = lum.convert("LA")
    for im in derived.values():
        im.load()
    pal = rgb.convert("P")
    pal.load()
    order = list(range(255, -1, -1))
    table3d = [random.Random(3).uniform(-0.1, 1.1) for _ in range(17 ** 3 * 3)]

    cases = []
    add = lambda name, fn: cases.append((name, fn))  # noqa: E731
    for src, dst in (("YCbCr", "RGB"), ("HSV", "RGB"), ("CMYK", "RGB"), ("I", "L"), ("F", "L"), ("I;16", "L"),
                     ("I;16", "RGB"), ("LA", "RGBA")):
        add(f"convert {src}>{dst}", (lambda im, d: lambda: im.convert(d))(derived[src], dst))
    for src, dst in (("L", "RGB"), ("L", "RGBA"), ("L", "LA"), ("L", "I"), ("L", "F"), ("RGB", "L"),
                     ("RGB", "RGBA"), ("RGB", "CMYK"), ("RGB", "I"), ("RGB", "F"), ("RGBA", "RGB"),
                     ("RGBA", "L"), ("L", "CMYK")):
        add(f"convert {src}>{dst}", (lambda im, d: lambda: im.convert(d))(images[src], dst))
    for m in ("RGB", "L"):
        im, b = images[m], other[m]
        add(f"contrast {m}", (lambda im: lambda: im.enhance_contrast(1.3))(im))
        add(f"autocontrast {m}", (lambda im: lambda: _core.ops_autocontrast(im, 2, None))(im))
        add(f"equalize {m}", (lambda im: lambda: _core.ops_equalize(im, None))(im))
        add(f"sharpness {m}", (lambda im: lambda: im.enhance_sharpness(1.7))(im))
        add(f"unsharp {m}", (lambda im: lambda: im.unsharp_mask(2, 150, 3))(im))
        for name in ("chops_add", "chops_subtract"):
            add(f"{name[6:]} {m}", (lambda f, im, b: lambda: f(im, b, 1.0, 0.0))(getattr(_core, name), im, b))
            add(f"{name[6:]} s2 {m}", (lambda f, im, b: lambda: f(im, b, 2.0, 5.0))(getattr(_core, name), im, b))
        for name in ("chops_multiply", "chops_screen", "chops_darker", "chops_lighter", "chops_difference",
                     "chops_overlay", "chops_hard_light", "chops_soft_light", "chops_add_modulo",
                     "chops_subtract_modulo"):
            add(f"{name[6:]} {m}", (lambda f, im, b: lambda: f(im, b))(getattr(_core, name), im, b))
        add(f"composite {m}", (lambda im, b: lambda: _core.image_composite(im, b, lum))(im, b))
        add(f"paste mask {m}", (lambda im, b: lambda: pasted(im, b, (0, 0), lum))(im, b))
        add(f"putdata {m}", (lambda im: lambda: changed(im, lambda y: y.putdata_formatted(
            range(0, 256), 1.0, 0.0)))(im))
        add(f"flip {m}", (lambda im: lambda: _core.ops_flip(im))(im))
        add(f"mirror {m}", (lambda im: lambda: _core.ops_mirror(im))(im))
        for t in ("ROTATE_90", "ROTATE_180", "TRANSPOSE", "TRANSVERSE"):
            add(f"{t.lower()} {m}", (lambda im, t: lambda: im.transpose(t))(im, t))
        add(f"crop {m}", (lambda im: lambda: im.crop((7, 5, W - 9, H - 3)))(im))
        add(f"expand {m}", (lambda im: lambda: _core.ops_expand(im, 5, 0))(im))
        add(f"pad {m}", (lambda im: lambda: _core.ops_pad(im, (W + 40, H + 10), 0, None, (0.5, 0.5)))(im))
        add(f"duplicate {m}", (lambda im: lambda: _core.chops_duplicate(im))(im))
        add(f"offset {m}", (lambda im: lambda: _core.chops_offset(im, 123, 45))(im))
        add(f"spread {m}", (lambda im: lambda: im.effect_spread(3))(im))
        add(f"kernel 3x3 {m}", (lambda im: lambda: im.kernel_filter([1, 2, 1, 0, 3, 0, -1, 2, 1], None, 0,
                                                                     (3, 3)))(im))
        add(f"kernel 5x5 {m}", (lambda im: lambda: im.kernel_filter(list(range(-12, 13)), 9.0, 3.0, (5, 5)))(im))
        add(f"median 5 {m}", (lambda im: lambda: im.median_filter(5))(im))
        add(f"max 3 {m}", (lambda im: lambda: im.max_filter(3))(im))
        add(f"min 5 {m}", (lambda im: lambda: im.min_filter(5))(im))
        add(f"rank 3/2 {m}", (lambda im: lambda: im.rank_filter(3, 2))(im))
        add(f"box 5 {m}", (lambda im: lambda: im.box_blur(5))(im))
        add(f"gaussian 5 {m}", (lambda im: lambda: im.gaussian_blur(5))(im))
        add(f"gaussian 20 {m}", (lambda im: lambda: im.gaussian_blur(20))(im))
    bits, bits2 = lum.convert("1"), other["L"].convert("1")
    for name in ("chops_logical_and", "chops_logical_or", "chops_logical_xor"):
        add(f"{name[6:]} 1", (lambda f: lambda: f(bits, bits2))(getattr(_core, name)))
    add("constant L", lambda: _core.chops_constant(lum, 77))
    add("color RGB", lambda: rgb.enhance_color(1.4))
    add("grayscale RGB", lambda: _core.ops_grayscale(rgb))
    add("colorize L", lambda: _core.ops_colorize(lum, (10, 20, 30), (250, 240, 10), None, 0, 127, 255))
    add("noise L", lambda: _core.Image.effect_noise_from_size((W, H), 30))
    add("remap P", lambda: pal.remap_palette(order, None))
    add("3dlut 17 RGB", lambda: rgb.color3dlut((17, 17, 17), table3d, 3, None))
    add("alpha_comp RGBA", lambda: _core.image_alpha_composite(rgba, other["RGBA"]))
    add("composite RGBA", lambda: _core.image_composite(rgba, other["RGBA"], lum))
    add("paste RGBA>RGB", lambda: pasted(rgb, rgba, (0, 0)))
    add("paste mask RGBA", lambda: pasted(rgba, other["RGBA"], (0, 0), lum))
    add("paste mask I;16", lambda: pasted(derived["I;16"], derived["I;16"].transpose("ROTATE_180"), (0, 0), lum))
    add("putalpha RGB", lambda: changed(rgb, lambda y: y.putalpha_input(Wrap(lum))))
    add("putalpha L", lambda: changed(lum, lambda y: y.putalpha_input(Wrap(lum))))
    add("putalpha RGBA", lambda: changed(rgba, lambda y: y.putalpha_input(128)))
    add("merge RGB", lambda: _core.image_merge("RGB", [Wrap(lum), Wrap(other["L"]), Wrap(lum)]))
    add("merge RGBA", lambda: _core.image_merge("RGBA", [Wrap(lum), Wrap(other["L"]), Wrap(lum), Wrap(lum)]))
    add("getchannel RGB", lambda: rgb.getchannel(1))
    add("getchannel RGBA", lambda: rgba.getchannel(3))
    add("flip RGBA", lambda: _core.ops_flip(rgba))
    add("rotate_90 RGBA", lambda: rgba.transpose("ROTATE_90"))
    # The rows of the issue: a pad to a square (the image placed as it is) and
    # conversions to "CMYK".
    for m in ("RGB", "L", "RGBA"):
        add(f"pad square {m}", (lambda im: lambda: _core.ops_pad(im, (W, W), 0, None, (0.5, 0.5)))(images[m]))
    add("pad square bicubic RGB", lambda: _core.ops_pad(rgb, (W, W), 3, (10, 20, 30, 255), (0.5, 0.5)))
    add("pad shrink RGB", lambda: _core.ops_pad(rgb, (W // 2, W // 2), 2, None, (0.5, 0.5)))
    add("convert RGBA>CMYK", lambda: rgba.convert("CMYK"))
    add("convert LA>CMYK", lambda: derived["LA"].convert("CMYK"))
    cases += more_cases(_core, images, derived, other, pal, lum)
    return cases


def more_cases(_core, images, derived, other, pal, lum):
    """The admitted operations the rows above leave out."""
    cases = []
    add = lambda name, fn: cases.append((name, fn))  # noqa: E731
    rgb = images["RGB"]
    table = [(i * 7 + 3) % 256 for i in range(256)]
    affine = (1.1, 0.2, -100.0, -0.1, 0.9, 200.0)
    perspective = (1.1, 0.2, -100.0, -0.1, 0.9, 200.0, 0.00001, 0.00002)
    for m in ("RGB", "L"):
        im, b = images[m], other[m]
        add(f"contain {m}", (lambda im: lambda: _core.ops_contain(im, (W // 3, W // 3), 2))(im))
        add(f"cover {m}", (lambda im: lambda: _core.ops_cover(im, (W // 3, W // 3), 2))(im))
        add(f"fit {m}", (lambda im: lambda: _core.ops_fit(im, (W // 3, W // 3), 2, None, (0.5, 0.5)))(im))
        add(f"crop_border {m}", (lambda im: lambda: _core.ops_crop_border(im, 7))(im))
        add(f"rotate 90 {m}", (lambda im: lambda: im.rotate(90, 0))(im))
        add(f"rotate 30 nearest {m}", (lambda im: lambda: im.rotate(30, 0))(im))
        add(f"rotate 30 bilinear {m}", (lambda im: lambda: im.rotate(30, 2))(im))
        add(f"affine nearest {m}", (lambda im: lambda: im.transform((W, H), 0, affine, 0))(im))
        add(f"affine bilinear {m}", (lambda im: lambda: im.transform((W, H), 0, affine, 2))(im))
        add(f"perspective {m}", (lambda im: lambda: im.transform((W, H), 2, perspective, 0))(im))
        add(f"invert chops {m}", (lambda im: lambda: _core.chops_invert(im))(im))
        add(f"blend 0.5 {m}", (lambda im, b: lambda: _core.image_blend(im, b, 0.5))(im, b))
        add(f"blend 0.3 {m}", (lambda im, b: lambda: _core.image_blend(im, b, 0.3))(im, b))
        add(f"paste {m}", (lambda im, b: lambda: pasted(im, b, (11, 7)))(im, b))
        add(f"invert {m}", (lambda im: lambda: _core.ops_invert(im))(im))
        add(f"posterize {m}", (lambda im: lambda: _core.ops_posterize(im, 3))(im))
        add(f"solarize {m}", (lambda im: lambda: _core.ops_solarize(im, 128))(im))
        add(f"point {m}", (lambda im: lambda: im.point(table * len(im.getbands())))(im))
        add(f"brightness {m}", (lambda im: lambda: im.enhance_brightness(1.5))(im))
        add(f"median 3 {m}", (lambda im: lambda: im.median_filter(3))(im))
        add(f"median 9 {m}", (lambda im: lambda: im.median_filter(9))(im))
        add(f"max 7 {m}", (lambda im: lambda: im.max_filter(7))(im))
        add(f"box 2 {m}", (lambda im: lambda: im.box_blur(2))(im))
        add(f"gaussian 2 {m}", (lambda im: lambda: im.gaussian_blur(2))(im))
        add(f"multiply screen {m}", (lambda im, b: lambda: _core.chops_screen(_core.chops_multiply(im, b), b))(im, b))
    for src, dst in (("RGB", "YCbCr"), ("RGB", "HSV"), ("RGBA", "YCbCr"), ("L", "YCbCr"), ("L", "HSV"),
                     ("RGBA", "LA"), ("RGBA", "F"), ("RGBA", "I"), ("LA", "L"), ("LA", "RGB"), ("RGB", "LA")):
        add(f"convert {src}>{dst}", (lambda im, d: lambda: im.convert(d))(images.get(src, derived.get(src)), dst))
    for src, dst in (("I;16", "CMYK"), ("I;16", "RGBA"), ("LA", "F"), ("YCbCr", "HSV"), ("HSV", "YCbCr"),
                     ("I", "RGB"), ("F", "RGB")):
        add(f"convert {src}>{dst}", (lambda im, d: lambda: im.convert(d))(derived[src], dst))
    add("rotate 30 bicubic P", lambda: pal.rotate(30, 3))
    add("enhance color RGBA", lambda: images["RGBA"].enhance_color(1.4))
    add("sharpness RGBA", lambda: images["RGBA"].enhance_sharpness(1.7))
    add("contrast RGBA", lambda: images["RGBA"].enhance_contrast(1.3))
    add("brightness CMYK", lambda: derived["CMYK"].enhance_brightness(1.5))
    add("image_merge CMYK", lambda: _core.image_merge("CMYK", [Wrap(b) for b in derived["CMYK"].split()]))
    add("getchannel CMYK", lambda: derived["CMYK"].getchannel(3))
    add("logical_and L>1", lambda: _core.chops_logical_and(lum.convert("1"), other["L"].convert("1")))
    # Copies, turns, maps and filters of the other layouts.
    extra = dict(derived)
    extra["RGBA"] = images["RGBA"]
    extra["P"] = pal
    extra["1"] = lum.convert("1")
    calls = {
        "flip": lambda im: _core.ops_flip(im),
        "rotate_90": lambda im: im.transpose("ROTATE_90"),
        "transpose": lambda im: im.transpose("TRANSPOSE"),
        "crop": lambda im: im.crop((7, 5, im.size[0] - 9, im.size[1] - 3)),
        "expand": lambda im: _core.ops_expand(im, 5, 0),
        "pad square": lambda im: _core.ops_pad(im, (im.size[0], im.size[0]), 0, None, (0.5, 0.5)),
        "offset": lambda im: _core.chops_offset(im, 123, 45),
        "constant": lambda im: _core.chops_constant(im, 7),
        "rotate 30 nearest": lambda im: im.rotate(30, 0),
        "rotate 30 bilinear": lambda im: im.rotate(30, 2),
        "affine nearest": lambda im: im.transform(im.size, 0, affine, 0),
        "kernel 3x3": lambda im: im.kernel_filter([1, 2, 1, 0, 3, 0, -1, 2, 1], None, 0, (3, 3)),
        "median 3": lambda im: im.median_filter(3),
        "spread": lambda im: im.effect_spread(3),
        "composite": lambda im: _core.image_composite(im, im.transpose("ROTATE_180"), lum.crop((0, 0) + im.size)),
    }
    for m, im in extra.items():
        small = im.crop((0, 0, 40, 24))
        for name, call in calls.items():
            try:  # the operations a layout refuses whatever the backend are left out
                call(small).load()
            except (ValueError, TypeError, NotImplementedError):
                continue
            add(f"{name} {m}", (lambda call, im: lambda: call(im))(call, im))
    return cases


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--only", action="append", default=[], help="only cases whose name holds this word")
    ap.add_argument("--level", choices=("native", "x86-64-v3", "baseline"), default="native",
                    help="cap the row kernels of both backends to this level")
    args = ap.parse_args()
    _core, rgb, lum = one_thread_noise_images(W, H)
    if args.level != "native":
        _core._cap_cpu_level_for_tests(args.level)
    cases = cases_for(_core, rgb, lum)
    if args.only:
        cases = [c for c in cases if any(w in c[0] for w in args.only)]
    time_cpu_against_simd(_core, cases, args.repeats, 24)


if __name__ == "__main__":
    main()
