"""Seeded random pipelines of every queued operation the binding offers, on
every mode: run CPU-only and with "simd" active they must give the same mode,
size, palette and bytes (or the same error), whatever the vector backend admits.
A pipeline locked to "simd" that admission refuses fails before anything runs."""

import random

import pytest

from simd_differential import Wrap, random_image

MODES = ["1", "L", "P", "LA", "PA", "RGB", "RGBA", "RGBa", "RGBX", "CMYK", "YCbCr", "HSV", "I", "F",
         "I;16", "I;16B"]


def make(core, mode, size, seed):
    return random_image(core, mode, size, seed, int32=lambda rng: rng.randrange(-70000, 70000))


def steps(core):
    """(name, parameter drawer, apply) for each queued operation; a drawer takes
    the random generator and the image and returns the arguments. The spread and
    noise effects draw from the process-wide generator, so two runs of them differ
    on any backend: they are left out."""
    like = lambda x, seed: make(core, x.mode, x.size, seed)  # noqa: E731
    return [
        ("resize", lambda r, x: ((r.randrange(1, 20), r.randrange(1, 20)), r.randrange(6)),
         lambda x, a: x.resize(a[0], a[1])),
        ("resize_whole_shrink", lambda r, x: (r.randrange(2, 5), r.randrange(1, 6)),
         lambda x, a: x.resize((max(1, x.size[0] // a[0]), max(1, x.size[1] // a[0])), a[1])),
        ("rotate", lambda r, x: (r.choice([0, 90, 180, 270, 30, 45, 117.5]), r.randrange(3), r.random() < 0.5),
         lambda x, a: x.rotate(a[0], a[1], a[2])),
        ("rotate_about", lambda r, x: (r.uniform(-400, 400), r.choice([0, 2]), r.random() < 0.5,
                                       r.choice([None, (r.uniform(-5, 20), r.uniform(-5, 20))]),
                                       r.choice([None, (r.uniform(-9, 9), r.uniform(-9, 9))])),
         lambda x, a: x.rotate(a[0], a[1], a[2], center=a[3], translate=a[4])),
        ("transpose", lambda r, x: r.choice(["FLIP_LEFT_RIGHT", "FLIP_TOP_BOTTOM", "ROTATE_90", "ROTATE_180",
                                             "ROTATE_270", "TRANSPOSE", "TRANSVERSE"]),
         lambda x, a: x.transpose(a)),
        ("crop", lambda r, x: (r.randrange(3), r.randrange(3), r.randrange(3, 12), r.randrange(3, 12)),
         lambda x, a: x.crop(a)),
        ("reduce", lambda r, x: r.randrange(1, 4), lambda x, a: x.reduce(a, None)),
        ("thumbnail", lambda r, x: ((r.randrange(1, 8), r.randrange(1, 8)), r.randrange(6)),
         lambda x, a: in_place(x, lambda y: y.thumbnail(a[0], a[1]))),
        ("box_blur", lambda r, x: r.choice([0, 1, 2]), lambda x, a: x.box_blur(a)),
        ("gaussian_blur", lambda r, x: r.choice([0, 0.5, 2]), lambda x, a: x.gaussian_blur(a)),
        ("median_filter", lambda r, x: r.choice([1, 3, 5]), lambda x, a: x.median_filter(a)),
        ("max_filter", lambda r, x: r.choice([1, 3]), lambda x, a: x.max_filter(a)),
        ("min_filter", lambda r, x: r.choice([1, 3]), lambda x, a: x.min_filter(a)),
        ("rank_filter", lambda r, x: (3, r.randrange(9)), lambda x, a: x.rank_filter(*a)),
        ("rank_filter_large", lambda r, x: (lambda s: (s, r.randrange(s * s)))(r.choice([9, 11, 15])),
         lambda x, a: x.rank_filter(*a)),
        ("kernel_filter", lambda r, x: [r.randrange(-2, 3) for _ in range(9)],
         lambda x, a: x.kernel_filter(a, None, 0, (3, 3))),
        ("kernel_filter_5x5", lambda r, x: ([r.uniform(-2, 2) for _ in range(25)], r.uniform(0.5, 4), r.uniform(-9, 9)),
         lambda x, a: x.kernel_filter(a[0], a[1], a[2], (5, 5))),
        ("unsharp_mask", lambda r, x: None, lambda x, a: x.unsharp_mask(2, 150, 3)),
        ("enhance_brightness", lambda r, x: r.choice([0.0, 0.5, 1.5]), lambda x, a: x.enhance_brightness(a)),
        ("enhance_color", lambda r, x: r.choice([0.0, 0.5, 1.5]), lambda x, a: x.enhance_color(a)),
        ("enhance_contrast", lambda r, x: r.choice([0.0, 0.5, 1.5]), lambda x, a: x.enhance_contrast(a)),
        ("enhance_sharpness", lambda r, x: r.choice([0.0, 0.5, 1.5]), lambda x, a: x.enhance_sharpness(a)),
        ("convert", lambda r, x: r.choice(["L", "LA", "RGB", "RGBA", "CMYK", "YCbCr", "HSV", "I", "F", "P", "1"]),
         lambda x, a: x.convert(a)),
        ("point", lambda r, x: [r.randrange(256) for _ in range(256 * len(x.getbands()))],
         lambda x, a: x.point(a)),
        ("point_same_bands", lambda r, x: [r.randrange(256) for _ in range(256)] * len(x.getbands()),
         lambda x, a: x.point(a)),
        # Rows longer than a 64-byte register for the steps after it.
        ("resize_wide", lambda r, x: (r.randrange(22, 90), r.randrange(6)),
         lambda x, a: x.resize((a[0], x.size[1]), a[1])),
        ("getchannel", lambda r, x: r.randrange(4), lambda x, a: x.getchannel(a)),
        ("putalpha", lambda r, x: r.randrange(256), lambda x, a: in_place(x, lambda y: y.putalpha_input(a))),
        ("putalpha_image", lambda r, x: r.randrange(99),
         lambda x, a: in_place(x, lambda y: y.putalpha_input(Wrap(make(core, "L", x.size, a))))),
        ("putdata", lambda r, x: [r.randrange(256) for _ in range(r.randrange(x.size[0] * x.size[1] + 2))],
         lambda x, a: in_place(x, lambda y: y.putdata_formatted(a, 1.0, 0.0))),
        ("paste", lambda r, x: (r.randrange(-2, 4), r.randrange(-2, 4), r.randrange(99)),
         lambda x, a: paste(x, make(core, x.mode, (3, 2), a[2]), a[:2])),
        ("paste_masked", lambda r, x: (r.randrange(-2, 4), r.randrange(-2, 4), r.randrange(99),
                                       r.choice(["1", "L", "LA", "RGBA"])),
         lambda x, a: paste(x, make(core, x.mode, (9, 3), a[2]), a[:2], make(core, a[3], (9, 3), a[2]))),
        ("transform", lambda r, x: ((r.randrange(1, 12), r.randrange(1, 12)), r.randrange(2),
                                    (1.0, r.uniform(-0.5, 0.5), r.uniform(-2, 2), 0.2, 1.0, 0.5)),
         lambda x, a: x.transform(a[0], 0, a[2], a[1])),
        ("transform_maps", lambda r, x: ((r.randrange(1, 12), r.randrange(1, 12)), r.choice([0, 2, 3, 4]),
                                         r.choice([0, 2]), [r.uniform(-3, 12) for _ in range(8)]),
         lambda x, a: x.transform(a[0], a[1], a[3] if a[1] != 4 else [((0, 0) + a[0], tuple(a[3]))], a[2])),
        ("invert", lambda r, x: None, lambda x, a: core.ops_invert(x)),
        ("chops_invert", lambda r, x: None, lambda x, a: core.chops_invert(x)),
        ("posterize", lambda r, x: r.randrange(9), lambda x, a: core.ops_posterize(x, a)),
        ("solarize", lambda r, x: r.randrange(256), lambda x, a: core.ops_solarize(x, a)),
        ("flip", lambda r, x: None, lambda x, a: core.ops_flip(x)),
        ("mirror", lambda r, x: None, lambda x, a: core.ops_mirror(x)),
        ("grayscale", lambda r, x: None, lambda x, a: core.ops_grayscale(x)),
        ("colorize", lambda r, x: (tuple(r.randrange(256) for _ in range(3)), r.randrange(0, 100)),
         lambda x, a: core.ops_colorize(x, a[0], (250, 240, 10), None, a[1], 127, 255)),
        ("color3dlut", lambda r, x: [r.uniform(-0.2, 1.2) for _ in range(24)],
         lambda x, a: x.color3dlut((2, 2, 2), a, 3, None)),
        ("remap_palette", lambda r, x: [r.randrange(256) for _ in range(r.randrange(1, 8))],
         lambda x, a: x.remap_palette(a, None)),
        ("equalize", lambda r, x: None, lambda x, a: core.ops_equalize(x, None)),
        ("autocontrast", lambda r, x: r.choice([0, 2]), lambda x, a: core.ops_autocontrast(x, a, None)),
        ("expand", lambda r, x: r.randrange(3), lambda x, a: core.ops_expand(x, a, 0)),
        ("crop_border", lambda r, x: r.randrange(2), lambda x, a: core.ops_crop_border(x, a)),
        ("contain", lambda r, x: ((r.randrange(1, 15), r.randrange(1, 15)), r.randrange(3)),
         lambda x, a: core.ops_contain(x, a[0], a[1])),
        ("cover", lambda r, x: ((r.randrange(1, 15), r.randrange(1, 15)), r.randrange(3)),
         lambda x, a: core.ops_cover(x, a[0], a[1])),
        ("pad", lambda r, x: ((r.randrange(1, 15), r.randrange(1, 15)), r.randrange(3)),
         lambda x, a: core.ops_pad(x, a[0], a[1], None, (0.5, 0.5))),
        ("fit", lambda r, x: ((r.randrange(1, 15), r.randrange(1, 15)), r.randrange(3)),
         lambda x, a: core.ops_fit(x, a[0], a[1], 0.0, (0.5, 0.5))),
        ("scale", lambda r, x: (r.choice([0.5, 1.0, 1.7]), r.randrange(3)),
         lambda x, a: core.ops_scale(x, a[0], a[1])),
        ("offset", lambda r, x: (r.randrange(-3, 4), r.randrange(-3, 4)),
         lambda x, a: core.chops_offset(x, *a)),
        ("duplicate", lambda r, x: None, lambda x, a: core.chops_duplicate(x)),
        ("constant", lambda r, x: r.randrange(256), lambda x, a: core.chops_constant(x, a)),
        ("add", lambda r, x: (r.choice([1.0, 2.0]), r.choice([0.0, 5.0]), r.randrange(99)),
         lambda x, a: core.chops_add(x, like(x, a[2]), a[0], a[1])),
        ("subtract", lambda r, x: (r.choice([1.0, 2.0]), r.choice([0.0, 5.0]), r.randrange(99)),
         lambda x, a: core.chops_subtract(x, like(x, a[2]), a[0], a[1])),
        *[(name, lambda r, x: r.randrange(99), (lambda f: lambda x, a: f(x, like(x, a)))(getattr(core, name)))
          for name in ("chops_multiply", "chops_screen", "chops_darker", "chops_lighter", "chops_difference",
                       "chops_overlay", "chops_hard_light", "chops_soft_light", "chops_add_modulo",
                       "chops_subtract_modulo", "chops_logical_and", "chops_logical_or", "chops_logical_xor")],
        ("blend", lambda r, x: (r.random(), r.randrange(99)),
         lambda x, a: core.image_blend(x, like(x, a[1]), a[0])),
        ("composite", lambda r, x: r.randrange(99),
         lambda x, a: core.image_composite(x, like(x, a), make(core, "L", x.size, a))),
        ("alpha_composite", lambda r, x: r.randrange(99),
         lambda x, a: core.image_alpha_composite(x, like(x, a))),
        ("draw", lambda r, x: r.randrange(10**6), lambda x, a: drawn(core, x, a)),
        ("putpixel", lambda r, x: (r.randrange(-1, 14), r.randrange(-1, 12), r.randrange(256)),
         lambda x, a: in_place(x, lambda y: y.putpixel_mode(a[:2], ink_for(y.mode, a[2])))),
    ]


def ink_for(mode, v):
    bands = {"LA": 2, "PA": 2, "RGB": 3, "YCbCr": 3, "HSV": 3, "RGBA": 4, "RGBa": 4, "RGBX": 4, "CMYK": 4}
    n = bands.get(mode, 1)
    return v if n == 1 else tuple((v * (k + 3)) % 256 for k in range(n))


def drawn(core, x, seed):
    """A few seeded shapes drawn on a copy of x (an "RGB" image with an
    "RGBA" drawing every other time, so its inks blend)."""
    r = random.Random(seed)
    rgba = x.mode == "RGB" and r.random() < 0.5
    d = core.ImageDraw(x.copy(), "RGBA" if rgba else None)
    ink = lambda: (r.randrange(256), r.randrange(256), r.randrange(256), r.randrange(256)) if rgba \
        else ink_for(x.mode, r.randrange(256))  # noqa: E731
    c = lambda: r.randrange(-4, 20)  # noqa: E731
    for _ in range(r.randrange(1, 4)):
        k = r.randrange(5)
        if k == 0:
            d.line([(c(), c()), (c(), c())], ink(), r.choice([1, 2, 5]))
        elif k == 1:
            d.rectangle(sorted([c(), c()])[:1] + [0] + sorted([c(), c()])[1:] + [9], ink(), ink(), r.randrange(3))
        elif k == 2:
            d.polygon([(c(), c()) for _ in range(r.randrange(2, 6))], ink(), ink(), r.randrange(1, 4))
        elif k == 3:
            d.pieslice((c() - 5, c() - 5, c() + 25, c() + 25), r.uniform(-400, 400), r.uniform(-400, 400), ink(),
                       ink(), r.randrange(3))
        else:
            d.point([(c(), c()) for _ in range(4)], ink())
    return d.image


def in_place(x, change):
    """The image a method that changes its image in place makes, on a copy."""
    out = x.copy()
    result = change(out)
    return out if result is None else result


def paste(x, src, xy, mask=None):
    return in_place(x, lambda y: y.paste(Wrap(src), xy, None if mask is None else Wrap(mask)))


def recipe(core, mode, seed, length):
    """A chain of (step, arguments) that the front ends accept, and the source."""
    rng = random.Random(f"pipeline/{mode}/{seed}")
    table = steps(core)
    src = make(core, mode, (rng.randrange(1, 14), rng.randrange(1, 12)), seed)
    chain, x = [], src
    for _ in range(length * 4):
        if len(chain) == length:
            break
        name, draw, apply = rng.choice(table)
        args = draw(rng, x)
        try:
            nxt = apply(x, args)
        except Exception:  # the front end refused it whatever the backend: not part of the chain
            continue
        chain.append((name, apply, args))
        x = nxt
    return src, chain


def outcome(core, src, chain):
    try:
        x = src
        for _, apply, args in chain:
            x = apply(x, args)
        palette = x.getpalette_with_input("RGB") if x.mode in ("P", "PA") else None
        return ("ok", x.mode, x.size, palette, x.tobytes_unpacked())
    except Exception as e:  # the same error either way is part of the contract
        return ("error", type(e).__name__, str(e))


@pytest.mark.parametrize("mode", MODES)
def test_random_pipelines_give_the_cpu_result(core, backend_state, mode):
    if "simd" not in core.available_backends():
        pytest.skip("no vector backend on this processor")
    vector_runs = 0
    for seed in range(10):
        src, chain = recipe(core, mode, seed, 4)
        cpu = outcome(core, src, chain)
        core.set_pipeline_telemetry(True)
        core.enable_backend("simd")
        try:
            simd = outcome(core, src, chain)
            record = core.take_pipeline_telemetry()
        finally:
            core.disable_backend("simd")
            core.set_pipeline_telemetry(False)
        assert simd == cpu, (mode, seed, [(n, a) for n, _, a in chain])
        # A chain whose last step changes an image in place may leave a record of
        # operations without a backend; only records that name "simd" count.
        if record is not None and record.get("actual_backend") == "simd":
            vector_runs += 1
    # The pipelines reach the vector kernels where they exist, so the comparison is
    # not CPU against CPU everywhere.
    if mode in ("L", "RGB"):
        assert vector_runs > 0


def test_a_locked_batch_refused_by_admission_runs_nothing(core, backend_state):
    if "simd" not in core.available_backends():
        pytest.skip("no vector backend on this processor")
    hsv = make(core, "HSV", (9, 4), 1)
    core.enable_backend("simd")
    core.disable_backend("cpu")
    try:
        locked = core.ops_solarize(core.ops_invert(hsv), 3).lock_active_backend()
    finally:
        core.enable_backend("cpu")
    core.set_pipeline_telemetry(True)
    with pytest.raises(NotImplementedError) as err:
        locked.tobytes_unpacked()
    assert str(err.value) == "SIMD does not support Invert for the current image layout/mode"
    record = core.take_pipeline_telemetry()
    assert record is None or [r["path"] for r in record["operation_telemetry"]] in ([], ["unsupported"])


def test_an_unlocked_refusal_falls_back_with_the_guard_reason(core, backend_state):
    if "simd" not in core.available_backends():
        pytest.skip("no vector backend on this processor")
    hsv = make(core, "HSV", (9, 4), 2)
    core.set_pipeline_telemetry(True)
    cpu = core.ops_solarize(hsv, 3).tobytes_unpacked()
    core.take_pipeline_telemetry()
    core.enable_backend("simd")
    out = core.ops_solarize(hsv, 3).tobytes_unpacked()
    record = core.take_pipeline_telemetry()
    assert out == cpu
    assert record["actual_backend"] == "cpu"
    assert record["fallback_reason"] == "exact host semantic control: SIMD image-layout guard for Solarize"
