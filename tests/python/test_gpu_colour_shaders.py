"""Contrast, Colorize, 3-D colour tables and mode conversions on the GPU backend
against the CPU backend: every 8-bit value of every band (and a seeded subset of
2^18 RGB colours for the conversions) goes through each shader, and the bytes,
mode and backend telemetry are compared. One child interpreter runs the cases
(the device is built once per process) on the machine's Vulkan driver (Mesa's
software one where there is no GPU)."""

import textwrap

import pytest

from gpu_child import CHILD_PRELUDE, ON_GPU, on_cpu, run_child

CHILD = CHILD_PRELUDE + textwrap.dedent(
    """
    import json
    import random
    import vellum._core as core

    row = []
    for v in range(256):
        row += [v, 255 - v, (v * 7 + 3) % 256, (v * 11 + 5) % 256]
    rows = row + [b for i in range(255, -1, -1) for b in row[4 * i: 4 * i + 4]]

    def bands(n, data=rows):
        return bytes(b for i in range(0, len(data), 4) for b in data[i: i + n])

    widths = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "CMYK": 4}
    images = {m: core.Image.frombytes(m, (256, 2), bands(n)) for m, n in widths.items()}
    # The same values with a third row that moves the grey mean: the midpoint of
    # Contrast is measured on the image, so several means are tried.
    shifted = {}
    for shift in (0, 40, 200, 255):
        extra = [shift] * 1024
        for m, n in widths.items():
            shifted[m + " mean%d" % shift] = core.Image.frombytes(m, (256, 3), bands(n, rows + extra))

    RUN_ERRORS = (OSError, ValueError, AssertionError)

    contrast_factors = (0.0, 0.1, 0.5, 1.0, 1.25, 2.0, -1.0, -0.1, 1.0005, 0.3, -2.1)
    contrast = [("contrast %r" % f, lambda im, f=f: im.enhance_contrast(f)) for f in contrast_factors]
    rnd = random.Random(80)
    lut3 = [rnd.uniform(-0.3, 1.3) for _ in range(5 * 6 * 7 * 3)]
    lut4 = [rnd.uniform(-0.3, 1.3) for _ in range(3 * 4 * 2 * 4)]
    # Values near the rounding boundaries: v * 4080 / 16 with v mod 16 in 8..13.
    edges = [(k + e / 16.0) / 255.0 for k in range(0, 255, 17) for e in (7.5, 8.5, 9, 12, 13.5)]
    lut_edges = [edges[i % len(edges)] for i in range(2 * 2 * 2 * 3)]
    colour = [
        ("colorize", lambda im: core.ops_colorize(im, (255, 0, 0), (0, 0, 255), None, 0, 127, 200)),
        ("colorize mid", lambda im: core.ops_colorize(im, (10, 200, 30), (250, 5, 90), (100, 0, 100), 20, 100, 180)),
        ("colorize flat", lambda im: core.ops_colorize(im, (1, 2, 3), (250, 240, 230), (9, 8, 7), 90, 90, 90)),
        ("lut3", lambda im: im.color3dlut((5, 6, 7), lut3, 3, None)),
        ("lut3 edges", lambda im: im.color3dlut((2, 2, 2), lut_edges, 3, None)),
        ("lut4", lambda im: im.color3dlut((3, 4, 2), lut4, 4, "RGBA")),
        ("lut3 to rgb", lambda im: im.color3dlut((5, 6, 7), lut3, 3, "RGB")),
    ]
    targets = ("L", "LA", "RGB", "RGBA", "CMYK", "YCbCr", "I", "F", "HSV")
    convert = [("convert " + t, lambda im, t=t: im.convert(t)) for t in targets]
    cases = contrast + colour + convert
    rgbx = core.Image.frombytes("RGBX", (256, 2), bands(4))
    images["RGBX"] = rgbx
    cpu = {m: {n: run(f, im) for n, f in cases} for m, im in images.items()}
    cpu_shifted = {k: {n: run(f, im) for n, f in contrast} for k, im in shifted.items()}

    # Conversions of a seeded subset of 2^18 RGB colours.
    gen = random.Random(2 ** 18)
    many = core.Image.frombytes("RGB", (512, 512), bytes(gen.getrandbits(8) for _ in range(3 * 2 ** 18)))
    conv_targets = ("L", "YCbCr", "F", "I", "CMYK", "HSV")
    cpu_many = {t: many.convert(t).tobytes_unpacked() for t in conv_targets}

    # Contrast pairs (mean, value) where the CPU's rounding and the integer form
    # differ for a factor: an image of that mean holding that value.
    def mean_image(mean, value):
        # One pixel of `value` and enough pixels of `mean` keep the rounded mean.
        return core.Image.frombytes("L", (64, 1), bytes([value] + [mean] * 63))
    pairs = {"0.3": (1, 31), "-2.1": (7, 7), "0.05": (6, 26)}
    cpu_pairs = {f: mean_image(*p).enhance_contrast(float(f)).tobytes_unpacked() for f, p in pairs.items()}

    out = {"enabled": core.enable_backend("gpu"), "cases": {}, "shifted": {}}
    core.set_pipeline_telemetry(True)
    for m, im in images.items():
        for name, f in cases:
            got = run(f, im)
            out["cases"][m + " " + name] = [got == cpu[m][name], got[0], telemetry()]
    for k, im in shifted.items():
        for name, f in contrast:
            got = run(f, im)
            out["shifted"][k + " " + name] = [got == cpu_shifted[k][name], got[0], telemetry()]
    out["many"] = {}
    for t in conv_targets:
        got = many.convert(t).tobytes_unpacked()
        out["many"][t] = [got == cpu_many[t], telemetry()]
    out["pairs"] = {}
    for f, p in pairs.items():
        got = mean_image(*p).enhance_contrast(float(f)).tobytes_unpacked()
        out["pairs"][f] = [got == cpu_pairs[f], telemetry()]

    # Contrast after another op of the same batch: its input is not on the host.
    want = core.ops_invert(images["RGB"]).enhance_contrast(0.5)
    core.disable_backend("cpu")
    got = core.ops_invert(images["RGB"]).enhance_contrast(0.5)
    out["late contrast"] = [got.tobytes_unpacked() == want.tobytes_unpacked(), telemetry()]
    core.enable_backend("cpu")

    # Worked values.
    one = lambda mode, px: core.Image.frombytes(mode, (1, 1), bytes(px))
    worked = {
        "ycbcr red": list(one("RGB", [255, 0, 0]).convert("YCbCr").tobytes_unpacked()),
        "f white": one("RGB", [255, 255, 255]).convert("F").tobytes_unpacked().hex(),
        "i white": list(one("RGB", [255, 255, 255]).convert("I").tobytes_unpacked()),
        "cmyk contrast 0": list(core.Image.frombytes("CMYK", (2, 1), bytes([9, 80, 200, 30, 0, 0, 0, 255]))
                                .enhance_contrast(0.0).tobytes_unpacked()),
    }
    worked["backend"] = telemetry()
    out["worked"] = worked
    out["hsv"] = [one("RGB", [0, 4, 5]).convert("HSV").tobytes_unpacked().hex(), telemetry()]
    print(json.dumps(out))
    """
)


@pytest.fixture(scope="module")
def child():
    return run_child(CHILD)


CONTRAST_MODES = ["L", "LA", "RGB", "RGBA", "CMYK"]
# Factors whose thousandfold integer form gives the CPU's bytes for every pair of
# mean and value, and factors it does not (or that have no such form).
ADMITTED = ["0.0", "0.1", "0.5", "1.0", "1.25", "2.0", "-1.0", "-0.1"]
REFUSED = ["1.0005", "0.3", "-2.1"]


@pytest.mark.parametrize("mode", CONTRAST_MODES)
def test_contrast_gives_the_cpu_bytes_on_every_value_and_mean(child, mode):
    for key in ["cases"] + ["shifted"] * 4:
        found = {k: v for k, v in child[key].items()
                 if k.startswith(mode + " ") and " contrast " in k}
        assert found
        for name, (same, got_mode, telemetry) in found.items():
            factor = name.rsplit(" ", 1)[1]
            assert same and got_mode == mode, name
            if factor in REFUSED:
                assert telemetry == on_cpu("GPU does not support Contrast"), name
            else:
                assert factor in ADMITTED
                assert telemetry == ON_GPU, name


@pytest.mark.parametrize("factor", ["0.3", "-2.1", "0.05"])
def test_contrast_factors_the_integer_form_misrounds_stay_on_the_cpu(child, factor):
    # For these factors some (mean, value) pair rounds differently in the integer
    # form; an image with that mean and value shows it.
    assert child["pairs"][factor] == [True, on_cpu("GPU does not support Contrast")]


def test_contrast_after_another_op_runs_on_the_cpu_with_its_reason(child):
    assert child["late contrast"] == [True, on_cpu("Contrast midpoint requires the current host image")]


@pytest.mark.parametrize("name", ["colorize", "colorize mid", "colorize flat"])
def test_colorize_gives_the_cpu_bytes_on_every_grey(child, name):
    assert child["cases"]["L " + name] == [True, "RGB", ON_GPU]


@pytest.mark.parametrize("mode", ["RGB", "RGBA", "CMYK"])
@pytest.mark.parametrize("name, result", [("lut3", None), ("lut3 edges", None), ("lut4", "RGBA"),
                                          ("lut3 to rgb", "RGB")])
def test_color_tables_give_the_cpu_bytes_on_every_value(child, mode, name, result):
    assert child["cases"][mode + " " + name] == [True, result or mode, ON_GPU]


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "RGBX"])
@pytest.mark.parametrize("target", ["L", "LA", "RGB", "RGBA", "CMYK", "YCbCr", "I", "F"])
def test_conversions_give_the_cpu_bytes_on_every_value(child, mode, target):
    same, got_mode, telemetry = child["cases"][mode + " convert " + target]
    assert same and got_mode == target
    if mode == target:
        assert telemetry is None or telemetry["dispatch_count"] in (None, 0)
    else:
        assert telemetry == ON_GPU


@pytest.mark.parametrize("target", ["L", "YCbCr", "F", "I", "CMYK", "HSV"])
def test_conversions_of_a_seeded_colour_subset(child, target):
    assert child["many"][target] == [True, ON_GPU]


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "RGBX"])
def test_conversion_to_hsv_runs_on_the_gpu(child, mode):
    # The hue and saturation bytes come from a table of the CPU's own results.
    same, got_mode, telemetry = child["cases"][mode + " convert HSV"]
    assert same and got_mode == "HSV"
    assert telemetry == ON_GPU


def test_worked_values(child):
    w = child["worked"]
    assert w["ycbcr red"] == [76, 84, 255]
    assert w["f white"] == "00007f43"  # 255.0, little-endian
    assert w["i white"] == [255, 0, 0, 0]
    # Factor 0 pulls C, M, Y to 0 and K to 255 - mean.
    cmyk = w["cmyk contrast 0"]
    assert cmyk[:3] == [0, 0, 0] and cmyk[4:7] == [0, 0, 0] and cmyk[3] == cmyk[7]
    assert w["backend"] == ON_GPU
    assert child["hsv"] == ["88ff05", ON_GPU]
