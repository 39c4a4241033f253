"""The operations of the binding applied to images with a side of 0, shared by the
CPU, vector and GPU tests of empty images (the GPU child imports it too).

Each case is (name, apply, size rule): `apply` takes the image and returns the
result image; the size rule maps the input size to the result size, or is None
where the result size depends on more than the input size (contain, thumbnail,
an expanded rotation). Every case takes the same arguments on every mode; where a
mode refuses them the refusal is part of the outcome compared."""

import vellum._core as core


class Wrap:
    """An outside image object carrying a native image, as the Python layer does."""

    def __init__(self, image):
        self._native_image = image


def blank(mode, size):
    return core.Image.new(mode, size, 0)


def like(x, mode=None):
    return blank(mode or x.mode, x.size)


def in_place(x, change):
    """What a method that changes its image in place leaves, done on a copy."""
    out = x.copy()
    got = change(out)
    return out if got is None else got


def drawn(x, draw):
    d = core.ImageDraw(x.copy(), None)
    draw(d)
    return d.image


def ink(mode, v=9):
    n = len(blank(mode, (1, 1)).getbands())
    return v if n == 1 else tuple(v + k for k in range(n))


def ink_of(x, v=9):
    return ink(x.mode, v)


SAME = lambda s: s  # noqa: E731
SWAPPED = lambda s: (s[1], s[0])  # noqa: E731
FIXED = lambda size: lambda s: size  # noqa: E731

CHOPS = ("multiply", "screen", "darker", "lighter", "difference", "overlay", "hard_light", "soft_light", "add_modulo",
         "subtract_modulo", "logical_and", "logical_or", "logical_xor")
CONVERT_MODES = ("1", "L", "LA", "La", "P", "PA", "RGB", "RGBA", "RGBa", "RGBX", "CMYK", "YCbCr", "LAB", "HSV", "I",
                 "F", "I;16", "I;16B")
AFFINE = (1, 0.2, 0, 0.1, 1, 0)

CASES = [
    # geometry
    ("resize", lambda x: x.resize((3, 2), 0), FIXED((3, 2))),
    ("resize_bicubic", lambda x: x.resize((3, 2), 3), FIXED((3, 2))),
    ("resize_to_empty", lambda x: x.resize((0, 2), 1), FIXED((0, 2))),
    ("resize_same", lambda x: x.resize(x.size, 2), SAME),
    ("resize_box", lambda x: x.resize((2, 2), 1, (0, 0, 0, 0)), FIXED((2, 2))),
    ("rotate_0", lambda x: x.rotate(0, 0, False), SAME),
    ("rotate_45", lambda x: x.rotate(45, 0, False), SAME),
    ("rotate_45_bilinear", lambda x: x.rotate(45, 2, False), SAME),
    ("rotate_45_expand", lambda x: x.rotate(45, 0, True), None),
    ("rotate_90", lambda x: x.rotate(90, 0, False), SAME),
    ("rotate_270", lambda x: x.rotate(270, 2, False), SAME),
    ("rotate_90_expand", lambda x: x.rotate(90, 0, True), SWAPPED),
    ("rotate_180", lambda x: x.rotate(180, 0, False), SAME),
    ("rotate_about", lambda x: x.rotate(30, 0, False, center=(1, 1)), SAME),
    ("transpose_flip", lambda x: x.transpose("FLIP_LEFT_RIGHT"), SAME),
    ("transpose_rotate_90", lambda x: x.transpose("ROTATE_90"), SWAPPED),
    ("transpose_transverse", lambda x: x.transpose("TRANSVERSE"), SWAPPED),
    ("crop_empty_box", lambda x: x.crop((0, 0, 0, 0)), FIXED((0, 0))),
    ("crop_outside", lambda x: x.crop((-1, -1, 2, 3)), FIXED((3, 4))),
    ("reduce", lambda x: x.reduce(2, None), None),
    ("thumbnail", lambda x: in_place(x, lambda y: y.thumbnail((4, 4), 1)), None),
    ("transform_affine", lambda x: x.transform((3, 2), 0, AFFINE, 0), FIXED((3, 2))),
    ("transform_affine_bilinear", lambda x: x.transform((3, 2), 0, AFFINE, 2), FIXED((3, 2))),
    ("transform_perspective", lambda x: x.transform((3, 2), 2, (1, 0.1, 0, 0, 1, 0, -0.2, 0), 0), FIXED((3, 2))),
    ("transform_quad", lambda x: x.transform((3, 2), 3, (0, 0, 1, 5, 7, 6, 6, 0), 0), FIXED((3, 2))),
    ("transform_mesh", lambda x: x.transform((3, 2), 4, [((0, 0, 3, 2), (0, 0, 0, 4, 4, 4, 4, 0))], 0),
     FIXED((3, 2))),
    ("flip", lambda x: core.ops_flip(x), SAME),
    ("mirror", lambda x: core.ops_mirror(x), SAME),
    ("exif_transpose", lambda x: core.ops_exif_transpose(x), SAME),
    ("expand", lambda x: core.ops_expand(x, 1, 0), lambda s: (s[0] + 2, s[1] + 2)),
    ("crop_border", lambda x: core.ops_crop_border(x, 0), SAME),
    ("contain", lambda x: core.ops_contain(x, (4, 4), 1), None),
    ("cover", lambda x: core.ops_cover(x, (4, 4), 1), None),
    ("pad", lambda x: core.ops_pad(x, (4, 4), 1, None, (0.5, 0.5)), FIXED((4, 4))),
    ("fit", lambda x: core.ops_fit(x, (4, 4), 1, 0.0, (0.5, 0.5)), FIXED((4, 4))),
    ("scale", lambda x: core.ops_scale(x, 2.0, 1), lambda s: (2 * s[0], 2 * s[1])),
    # filters
    ("box_blur", lambda x: x.box_blur(1), SAME),
    ("gaussian_blur", lambda x: x.gaussian_blur(2), SAME),
    ("median_filter", lambda x: x.median_filter(3), SAME),
    ("max_filter", lambda x: x.max_filter(3), SAME),
    ("min_filter", lambda x: x.min_filter(3), SAME),
    ("rank_filter", lambda x: x.rank_filter(3, 4), SAME),
    ("mode_filter", lambda x: x.mode_filter(3), SAME),
    ("kernel_filter", lambda x: x.kernel_filter([1] * 9, None, 0, (3, 3)), SAME),
    ("kernel_filter_5x5", lambda x: x.kernel_filter([1.0] * 25, 25, 1, (5, 5)), SAME),
    ("unsharp_mask", lambda x: x.unsharp_mask(2, 150, 3), SAME),
    ("effect_spread", lambda x: x.effect_spread(0), SAME),
    # enhancers
    ("enhance_brightness", lambda x: x.enhance_brightness(1.7), SAME),
    ("enhance_color", lambda x: x.enhance_color(0.5), SAME),
    ("enhance_contrast", lambda x: x.enhance_contrast(1.5), SAME),
    ("enhance_sharpness", lambda x: x.enhance_sharpness(1.5), SAME),
    # conversions
    *[("convert_" + m, (lambda m: lambda x: x.convert(m))(m), SAME) for m in CONVERT_MODES],
    ("convert_matrix", lambda x: x.convert("L", (0.5, 0.5, 0, 10)), SAME),
    ("quantize", lambda x: x.quantize(4), SAME),
    ("remap_palette", lambda x: x.remap_palette([1, 0], None), SAME),
    ("apply_transparency", lambda x: in_place(x, lambda y: y.apply_transparency()), SAME),
    # point operations
    ("point", lambda x: x.point(list(range(255, -1, -1)) * len(x.getbands())), SAME),
    ("invert", lambda x: core.ops_invert(x), SAME),
    ("posterize", lambda x: core.ops_posterize(x, 3), SAME),
    ("solarize", lambda x: core.ops_solarize(x, 100), SAME),
    ("grayscale", lambda x: core.ops_grayscale(x), SAME),
    ("colorize", lambda x: core.ops_colorize(x, (10, 20, 30), (250, 240, 10), None, 0, 127, 255), SAME),
    ("equalize", lambda x: core.ops_equalize(x, None), SAME),
    ("autocontrast", lambda x: core.ops_autocontrast(x, 2, None), SAME),
    ("color3dlut", lambda x: x.color3dlut((2, 2, 2), [0.5] * 24, 3, None), SAME),
    # bands
    ("getchannel", lambda x: x.getchannel(0), SAME),
    ("split_last", lambda x: x.split()[-1], SAME),
    ("putalpha", lambda x: in_place(x, lambda y: y.putalpha_input(7)), SAME),
    ("putalpha_image", lambda x: in_place(x, lambda y: y.putalpha_input(Wrap(like(y, "L")))), SAME),
    ("merge", lambda x: core.image_merge(x.mode, [Wrap(b) for b in x.split()]), SAME),
    # channel operations
    ("offset", lambda x: core.chops_offset(x, 1, 2), SAME),
    ("duplicate", lambda x: core.chops_duplicate(x), SAME),
    ("constant", lambda x: core.chops_constant(x, 7), SAME),
    ("chops_invert", lambda x: core.chops_invert(x), SAME),
    ("add", lambda x: core.chops_add(x, like(x), 2.0, 5.0), SAME),
    ("subtract", lambda x: core.chops_subtract(x, like(x), 2.0, 5.0), SAME),
    *[(name, (lambda f: lambda x: f(x, like(x)))(getattr(core, "chops_" + name)), SAME) for name in CHOPS],
    # combining
    ("blend", lambda x: core.image_blend(x, like(x), 0.5), SAME),
    ("blend_pending_other", lambda x: core.image_blend(x, core.chops_invert(like(x)), 0.25), SAME),
    ("composite", lambda x: core.image_composite(x, like(x), like(x, "L")), SAME),
    ("alpha_composite", lambda x: core.image_alpha_composite(x, like(x)), SAME),
    ("alpha_composite_method", lambda x: in_place(x, lambda y: y.alpha_composite(y.copy(), (0, 0))), SAME),
    # pasting
    ("paste_into", lambda x: in_place(x, lambda y: y.paste(Wrap(blank(y.mode, (3, 2))), (0, 0))), SAME),
    ("paste_masked", lambda x: in_place(x, lambda y: y.paste(Wrap(blank(y.mode, (3, 2))), (0, 0),
                                                             Wrap(blank("L", (3, 2))))), SAME),
    ("paste_colour", lambda x: in_place(x, lambda y: y.paste(ink_of(y), (0, 0, 2, 2))), SAME),
    ("paste_from", lambda x: in_place(blank(x.mode, (3, 2)), lambda y: y.paste(Wrap(x), (1, 1))), FIXED((3, 2))),
    ("putpixel", lambda x: in_place(x, lambda y: y.putpixel_mode((0, 0), ink_of(y))), SAME),
    ("putdata", lambda x: in_place(x, lambda y: y.putdata_formatted([], 1.0, 0.0)), SAME),
    # drawing
    ("draw_line", lambda x: drawn(x, lambda d: d.line([(0, 0), (3, 3)], ink_of(x), 2)), SAME),
    ("draw_rectangle", lambda x: drawn(x, lambda d: d.rectangle([0, 0, 3, 3], ink_of(x), ink_of(x, 3), 1)), SAME),
    ("draw_rounded_rectangle", lambda x: drawn(x, lambda d: d.rounded_rectangle((0, 0, 4, 4), 1, ink_of(x),
                                                                                ink_of(x, 2), 1)), SAME),
    ("draw_polygon", lambda x: drawn(x, lambda d: d.polygon([(0, 0), (3, 1), (1, 3)], ink_of(x), ink_of(x, 4), 1)),
     SAME),
    ("draw_regular_polygon", lambda x: drawn(x, lambda d: d.regular_polygon((2, 2, 2), 4, None, ink_of(x), None,
                                                                            None)), SAME),
    ("draw_ellipse", lambda x: drawn(x, lambda d: d.ellipse((0, 0, 3, 3), ink_of(x), ink_of(x, 5), 1)), SAME),
    ("draw_circle", lambda x: drawn(x, lambda d: d.circle((1, 1), 2, ink_of(x))), SAME),
    ("draw_arc", lambda x: drawn(x, lambda d: d.arc((0, 0, 3, 3), 0, 90, ink_of(x), 1)), SAME),
    ("draw_chord", lambda x: drawn(x, lambda d: d.chord((0, 0, 3, 3), 0, 90, ink_of(x), ink_of(x), 1)), SAME),
    ("draw_pieslice", lambda x: drawn(x, lambda d: d.pieslice((0, 0, 5, 5), 10, 200, ink_of(x), ink_of(x), 1)),
     SAME),
    ("draw_point", lambda x: drawn(x, lambda d: d.point([(0, 0), (1, 1)], ink_of(x))), SAME),
    ("draw_bitmap", lambda x: drawn(x, lambda d: d.bitmap((0, 0), blank("L", (2, 2)), ink_of(x))), SAME),
]

# Operations queued before the case's own that keep the mode and the size, so
# that the case meets an image whose pixels are still to be computed.
PENDING = {
    "none": lambda x: x,
    "flip": lambda x: x.transpose("FLIP_LEFT_RIGHT"),
    "offset": lambda x: core.chops_offset(x, 1, 0),
    "two_turns": lambda x: x.transpose("ROTATE_90").transpose("ROTATE_270"),
}

MODES = ["1", "L", "P", "LA", "PA", "RGB", "RGBA", "CMYK", "YCbCr", "HSV", "I", "F", "I;16"]
SIZES = [(0, 0), (0, 5), (5, 0)]

# The errors an operation may give on an empty image where it works on a 1x1
# image: the refusals of a zero side (the pixel-buffer check, the size checks of
# the fitting front ends and their divisions by a zero side, a pixel outside).
EMPTY_REFUSALS = {
    ("ValueError", "height and width must be > 0"),
    ("ZeroDivisionError", "division by zero"),
    ("ZeroDivisionError", "float division by zero"),
    ("IndexError", "image index out of range"),
}
ZERO_SIDE_PREFIX = "image dimensions cannot be zero: "


def outcome(build):
    """("ok", mode, size, palette, bytes) of the image `build` gives, or ("error",
    exception name, message)."""
    try:
        out = build()
        palette = out.getpalette_with_input("RGB") if out.mode in ("P", "PA") else None
        return ("ok", out.mode, tuple(out.size), palette, out.tobytes_unpacked())
    except Exception as e:  # the same error on every backend is part of the contract
        return ("error", type(e).__name__, str(e))


def case_outcomes(mode, pending_names=tuple(PENDING)):
    """{(case, size, pending): outcome} of every case on `mode`."""
    got = {}
    for name, apply, _ in CASES:
        for size in SIZES:
            for p in pending_names:
                got[(name, size, p)] = outcome(lambda: apply(PENDING[p](blank(mode, size))))
    return got
