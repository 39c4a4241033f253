"""Resampling on the GPU backend against the CPU backend: resize with every
filter, thumbnail, reduce and the ImageOps sizing functions give the CPU's bytes,
and the telemetry says where they ran and how many dispatches it took. One child
interpreter runs every case twice, first on the CPU, then with "gpu" enabled, on
the machine's Vulkan driver (Mesa's software one where there is no GPU)."""

import textwrap

import pytest

from gpu_child import CHILD_PRELUDE, on_gpu, picked, run_child

CHILD = CHILD_PRELUDE + textwrap.dedent(
    """
    import json
    import random
    import vellum._core as core

    BANDS = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "CMYK": 4, "I": 4, "I;16": 2, "I;16B": 2, "RGBX": 4, "RGBa": 4,
             "HSV": 3, "YCbCr": 3, "P": 1, "PA": 2}
    rng = random.Random(82)

    def noise(mode, w, h):
        return core.Image.frombytes(mode, (w, h), rng.randbytes(w * h * BANDS[mode]))

    def thumb(im, size, f):
        c = im.copy()
        c.thumbnail(size, f)
        return c

    cases = {}
    # Every filter on every 8-bit layout, with seeded sizes: down, up, and one
    # axis only (each way).
    for mode in ("L", "LA", "RGB", "RGBA"):
        for f in range(6):
            for kind in ("down", "up", "width", "height"):
                w, h = rng.randint(1, 300), rng.randint(1, 120)
                if kind == "down":
                    tw, th = rng.randint(1, w), rng.randint(1, h)
                elif kind == "up":
                    tw, th = rng.randint(w, 300), rng.randint(h, 150)
                elif kind == "width":
                    tw, th = rng.randint(1, 300), h
                    tw = tw if tw != w else w % 300 + 1
                else:
                    tw, th = w, rng.randint(1, 150)
                    th = th if th != h else h % 150 + 1
                im = noise(mode, w, h)
                cases["%s %d %s %dx%d->%dx%d" % (mode, f, kind, w, h, tw, th)] = (
                    lambda im=im, s=(tw, th), f=f: im.resize(s, f))
            for w, h, tw, th in ((1, 37, 5, 80), (37, 1, 90, 3), (1, 1, 7, 2), (50, 1, 1, 1)):
                im = noise(mode, w, h)
                cases["%s %d line %dx%d->%dx%d" % (mode, f, w, h, tw, th)] = (
                    lambda im=im, s=(tw, th), f=f: im.resize(s, f))

    # Alpha 0 and 255 edges: colour under transparent pixels must not bleed.
    edge = bytearray()
    for y in range(9):
        for x in range(12):
            a = 0 if x < 4 else (255 if x < 8 else (x * 40) % 256)
            edge += bytes([(x * 53) % 256, (y * 31) % 256, 200, a])
    alpha = core.Image.frombytes("RGBA", (12, 9), bytes(edge))
    grey_alpha = core.Image.frombytes("LA", (12, 9), bytes(edge[i] for i in range(len(edge)) if i % 4 in (0, 3)))
    for f in (1, 2, 3, 4, 5):
        for s in ((5, 4), (31, 17), (12, 20)):
            cases["alpha RGBA %d %s" % (f, s)] = lambda f=f, s=s: alpha.resize(s, f)
            cases["alpha LA %d %s" % (f, s)] = lambda f=f, s=s: grey_alpha.resize(s, f)

    # Ringing at black/white steps, which must clip to 0 and 255.
    step = bytes(255 if (x // 3) % 2 else 0 for y in range(6) for x in range(24))
    steps = core.Image.frombytes("L", (24, 6), step)
    step_rgba = core.Image.frombytes("RGBA", (24, 6), bytes(v for b in step for v in (b, 255 - b, b, 255)))
    for f in (2, 3):
        for s in ((77, 13), (9, 5), (24, 19)):
            cases["ringing L %d %s" % (f, s)] = lambda f=f, s=s: steps.resize(s, f)
            cases["ringing RGBA %d %s" % (f, s)] = lambda f=f, s=s: step_rgba.resize(s, f)

    # Reduce, thumbnail and the sizing functions.
    for mode in ("L", "LA", "RGB", "RGBA"):
        five = noise(mode, 5, 5)
        tall = noise(mode, 3, 130)
        odd = noise(mode, 23, 14)
        wide = noise(mode, 40, 30)
        cases[mode + " reduce (2, 2) 5x5"] = lambda a=five: a.reduce(2, None)
        cases[mode + " reduce (1, 64)"] = lambda a=tall: a.reduce((1, 64), None)
        cases[mode + " reduce (3, 7)"] = lambda a=odd: a.reduce((3, 7), None)
        cases[mode + " thumbnail gap"] = lambda a=wide: thumb(a, (10, 10), 1)
        cases[mode + " thumbnail lanczos"] = lambda a=wide: thumb(a, (7, 9), 3)
        cases[mode + " contain"] = lambda a=wide: core.ops_contain(a, (17, 17), 3)
        cases[mode + " cover"] = lambda a=wide: core.ops_cover(a, (17, 17), 5)
        cases[mode + " scale"] = lambda a=odd: core.ops_scale(a, 1.7, 2)
        cases[mode + " pad"] = lambda a=wide: core.ops_pad(a, (25, 25), 2, 0x80402010, (0.3, 0.7))
        cases[mode + " pad odd"] = lambda a=odd: core.ops_pad(a, (9, 30), 1, None, (1.0, 0.5))
        cases[mode + " fit"] = lambda a=wide: core.ops_fit(a, (13, 11), 1, 0.0, (0.2, 0.9))
        cases[mode + " box"] = lambda a=wide: a.resize((9, 7), 2, (3, 2, 31, 25))

    # Nearest resizes of bilevel, 16-bit and 32-bit integer images pick the CPU's
    # columns (the per-pixel formula of "I" differs from the walk of the others).
    bits = core.Image.frombytes("1", (3, 2), bytes([0b10100000, 0b01000000]))

    def source(mode, w, h):
        if mode != "1":
            return noise(mode, w, h)
        # Bilevel rows are packed 8 pixels a byte.
        return core.Image.frombytes("1", (w, h), rng.randbytes((w + 7) // 8 * h))

    for mode in ("1", "I;16", "I;16B", "I"):
        for (w, h), (tw, th), label in (((2, 3), (7, 3), "2->7"), ((3, 2), (2, 2), "3->2"),
                                         ((40000, 1), (30000, 1), "40000->30000")):
            cases["%s nearest %s" % (mode, label)] = lambda a=source(mode, w, h), s=(tw, th): a.resize(s, 0)
    # The layouts that travel as L, LA, RGB and RGBA texels, and Fit where the
    # routing admits it.
    for mode in ("CMYK", "RGBX", "RGBa", "HSV", "YCbCr", "P", "PA"):
        im = noise(mode, 23, 17)
        for f in range(6):
            cases["other %s resize %d" % (mode, f)] = lambda a=im, f=f: a.resize((11, 30), f)
        cases["other %s pad" % mode] = lambda a=im: core.ops_pad(a, (30, 30), 1, 0x11223344, (0.2, 0.8))
    for mode in ("RGBa", "P", "PA"):
        im = noise(mode, 23, 17)
        cases["fit %s bilinear" % mode] = lambda a=im: core.ops_fit(a, (9, 11), 1, 0.1, (0.2, 0.9))
        cases["fit %s nearest" % mode] = lambda a=im: core.ops_fit(a, (9, 11), 0, 0.0, (0.7, 0.1))
        cases["fit %s crop" % mode] = lambda a=im: core.ops_fit(a, (10, 17), 3, 0.0, (0.5, 0.5))
    # A factor above the shader's 64 leaves the batch to the CPU before any upload.
    cases["RGB reduce (65, 1)"] = lambda a=noise("RGB", 131, 3): a.reduce((65, 1), None)
    # 32-bit samples travel whole: "I" pads with the per-pixel map, "F" nearest.
    cases["typed I pad"] = lambda a=noise("I", 7, 3): core.ops_pad(a, (16, 11), 0, 0x01020304, (0.25, 0.75))
    floats = core.Image.frombytes("F", (6, 5), b"".join(
        __import__("struct").pack("<f", v) for v in [0.5, -0.0, 1e30, -7.25, 3.0, 1e-40] * 5))
    cases["typed F nearest"] = lambda a=floats: a.resize((13, 2), 0)
    cases["typed 1 pad"] = lambda a=bits: core.ops_pad(a, (8, 5), 0, 0x00000009, (0.5, 0.5))
    # An intermediate past the batch buffers: the CPU's result, not an error.
    cases["tall intermediate"] = lambda a=core.Image.frombytes("L", (2, 1000000), bytes(range(256)) * 7812 +
                                                               bytes(128)): a.resize((20, 1), 1)
    cases["I;16 bilinear"] = lambda a=noise("I;16", 7, 4): a.resize((5, 9), 1)
    # Resampling inside a longer batch: each pass reads what the one before wrote.
    chain_src = noise("RGB", 37, 23)
    cases["chain"] = lambda a=chain_src: core.ops_posterize(
        core.ops_scale(core.ops_invert(a.resize((50, 11), 3).reduce((2, 3), None)), 0.6, 1).resize((9, 9), 0), 3)
    three = core.Image.frombytes("L", (3, 1), bytes([10, 20, 30]))
    cases["L nearest 3->2 columns"] = lambda: three.resize((2, 1), 0)

    cpu = {name: call(f) for name, f in cases.items()}
    # The CPU's table cache serves the GPU too: tables built by a CPU resize are
    # hits for the same sizes on the GPU.
    warm = noise("RGB", 97, 61)
    warm.resize((33, 47), 3).tobytes_unpacked()
    out = {"enabled": core.enable_backend("gpu"), "cases": {}}
    core.set_pipeline_telemetry(True)
    noise("RGB", 97, 61).resize((33, 47), 3).tobytes_unpacked()
    t = core.take_pipeline_telemetry()
    out["shared cache"] = [t["actual_backend"], t["resize_coeff_cache_hits"], t["resize_coeff_cache_misses"]]
    named_cases_on_gpu(cases, cpu, out)
    out["three columns"] = call(cases["L nearest 3->2 columns"])[2]
    big = noise("RGB", 1000, 1000)
    thumb(big, (100, 100), 1).tobytes_unpacked()
    t = core.take_pipeline_telemetry()
    out["thumbnail 1000"] = {k: t[k] for k in ("actual_backend", "dispatch_count", "fallback_reason")}
    print(json.dumps(out))
    """
)


@pytest.fixture(scope="module")
def child():
    return run_child(CHILD, timeout=600)


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA"])
@pytest.mark.parametrize("f", range(6))
def test_every_filter_gives_the_cpu_bytes_on_the_gpu(child, mode, f):
    for name, (same, got, telemetry) in picked(child, "%s %d " % (mode, f)).items():
        assert same, name
        assert got[0] == mode, name
        assert on_gpu(telemetry), (name, telemetry)
        # Nearest is one gather; a filter runs one pass per changed axis.
        if f == 0:
            assert telemetry["dispatch_count"] == 1, name
        elif " width " in name or " height " in name:
            assert telemetry["dispatch_count"] == 1, name


def test_premultiplied_alpha_and_ringing(child):
    for prefix in ("alpha ", "ringing "):
        for name, (same, _, telemetry) in picked(child, prefix).items():
            assert same, name
            assert on_gpu(telemetry), (name, telemetry)


@pytest.mark.parametrize("op, dispatches", [
    ("reduce (2, 2) 5x5", 1), ("reduce (1, 64)", 1), ("reduce (3, 7)", 1),
    ("contain", 2), ("cover", 2), ("scale", 2), ("pad", 3), ("pad odd", None),
])
@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA"])
def test_reduce_and_sizing_functions_run_on_the_gpu(child, mode, op, dispatches):
    same, got, telemetry = child["cases"][mode + " " + op]
    assert same, got
    assert got[0] == mode
    assert on_gpu(telemetry, dispatches), telemetry


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA"])
def test_thumbnails_run_as_reduce_and_resize(child, mode):
    for op in ("thumbnail gap", "thumbnail lanczos"):
        same, _, telemetry = child["cases"][mode + " " + op]
        assert same, op
        # 40 x 30 -> 10 x 8: factors (2, 1) divide the size, so layouts the CPU
        # reduces first take a Reduce before the two resize passes.
        reduced = mode in ("L", "RGB") and op == "thumbnail gap"
        assert on_gpu(telemetry, 3 if reduced else None), telemetry


def test_thumbnail_telemetry_of_the_reference_case(child):
    # 1000 x 1000 -> 100 x 100 bilinear RGB: Reduce by 5 x 5, then the resize.
    assert child["thumbnail 1000"] == {"actual_backend": "gpu", "dispatch_count": 3, "fallback_reason": None}


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA"])
def test_fit_and_box_resizes_give_the_cpu_bytes(child, mode):
    # Boxed resizes of these layouts are kept on the host; the result is the same.
    for op in ("fit", "box"):
        same, got, _ = child["cases"][mode + " " + op]
        assert same, (op, got)


@pytest.mark.parametrize("mode", ["1", "I;16", "I;16B", "I"])
def test_nearest_of_bilevel_and_integer_images_picks_the_cpu_columns(child, mode):
    for name, (same, got, telemetry) in picked(child, mode + " nearest ").items():
        assert same, name
        assert got[0] == mode, name
        # One gather; a "1" resize then thresholds its result in a second pass.
        assert on_gpu(telemetry, 2 if mode == "1" else 1), (name, telemetry)


def test_filtered_sixteen_bit_resizes_stay_on_the_cpu(child):
    same, got, telemetry = child["cases"]["I;16 bilinear"]
    assert same and got == ["I;16", [5, 9]]
    assert telemetry["actual_backend"] == "cpu" and telemetry["fallback_reason"]


def test_nearest_three_to_two_reads_columns_zero_and_two(child):
    same, got, telemetry = child["cases"]["L nearest 3->2 columns"]
    assert same and got == ["L", [2, 1]]
    assert child["three columns"] == "0a1e"  # columns 0 and 2 of 10, 20, 30
    assert on_gpu(telemetry, 1)


@pytest.mark.parametrize("mode", ["CMYK", "RGBX", "RGBa", "HSV", "YCbCr", "P", "PA"])
def test_modes_carried_in_byte_texels(child, mode):
    for name, (same, got, telemetry) in picked(child, "other %s " % mode).items():
        assert same, name
        assert got[0] == mode, name
        assert on_gpu(telemetry), (name, telemetry)


@pytest.mark.parametrize("mode", ["RGBa", "P", "PA"])
def test_fit_runs_the_cpu_crop_box_on_the_gpu(child, mode):
    for name, (same, got, telemetry) in picked(child, "fit %s " % mode).items():
        assert same, name
        assert got == [mode, [9, 11]] or got == [mode, [10, 17]], name
        assert on_gpu(telemetry), (name, telemetry)


def test_a_refused_limit_gives_the_cpu_result_with_its_reason(child):
    same, got, telemetry = child["cases"]["RGB reduce (65, 1)"]
    assert same and got == ["RGB", [3, 3]]
    # Refused either by the op's bounds or by the pass planner's limit.
    assert telemetry["actual_backend"] == "cpu" and telemetry["dispatch_count"] is None
    assert telemetry["fallback_reason"] in ("GPU Reduce factor exceeds shader limits", "GPU does not support Reduce")


def test_resampling_inside_a_longer_batch(child):
    same, got, telemetry = child["cases"]["chain"]
    assert same and got == ["RGB", [9, 9]]
    # Lanczos 2 + reduce 1 + invert 1 + scale 2 + nearest 1 + posterize 1.
    assert on_gpu(telemetry, 8), telemetry


@pytest.mark.parametrize("name, size", [("typed I pad", [16, 11]), ("typed F nearest", [13, 2]),
                                        ("typed 1 pad", [8, 5])])
def test_thirty_two_bit_samples_are_copied_whole(child, name, size):
    same, got, telemetry = child["cases"][name]
    assert same and got[1] == size, got
    assert on_gpu(telemetry), telemetry


def test_an_intermediate_past_the_batch_buffers_runs_on_the_cpu(child):
    same, got, telemetry = child["cases"]["tall intermediate"]
    assert same and got == ["L", [20, 1]]
    assert telemetry == {"actual_backend": "cpu", "dispatch_count": None,
                         "fallback_reason": "GPU resize intermediate exceeds the batch capacity"}


def test_the_gpu_reads_the_cpu_table_cache(child):
    assert child["shared cache"] == ["gpu", 2, 0]
