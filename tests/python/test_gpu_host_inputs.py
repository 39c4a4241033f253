"""Spread, noise and drawing on the GPU: the host draws the random maps and the
canvases, the shaders gather them. Each run is a fresh child interpreter (the
process random generator starts at 1 there), one with "gpu" enabled and one
without; the GPU run must give the CPU-only run's bytes, and the images made
after each case (one more spread, one more noise) must match too, which shows the
case moved the generator exactly as far as the CPU does, also when the batch
fell back to the CPU after its maps were drawn."""

import textwrap

import pytest

from gpu_child import run_kind

CHILD = textwrap.dedent(
    """
    import json, sys
    import vellum._core as core

    gpu = sys.argv[1] == "gpu"
    enabled = core.enable_backend("gpu") if gpu else False
    core.set_pipeline_telemetry(True)
    core.set_gpu_shader_coverage(True)

    def pattern(n, k=37):
        return bytes((i * k + 11) % 256 for i in range(n))

    rgb = core.Image.frombytes("RGB", (40, 30), pattern(40 * 30 * 3))
    rgba = core.Image.frombytes("RGBA", (17, 13), pattern(17 * 13 * 4, 53))
    la = core.Image.frombytes("LA", (19, 11), pattern(19 * 11 * 2, 29))
    grey = core.Image.frombytes("L", (33, 17), pattern(33 * 17, 7))
    f32 = core.Image.frombytes("F", (9, 7), pattern(9 * 7 * 4, 13))

    def drawn(im, *steps):
        d = core.ImageDraw(im)
        for step in steps:
            step(d)
        return d.image

    line = lambda d: d.line([(0, 0), (30, 20)], fill=(255, 0, 0))
    grey_line = lambda d: d.line([(1, 9), (18, 2)], fill=200)
    box = lambda d: d.rectangle([2, 2, 15, 9], 1, None, 1)
    disc = lambda d: d.ellipse([3, 1, 16, 10], 7, 2, 1)

    cases = {
        "spread rgb": lambda: rgb.effect_spread(5),
        "spread grey": lambda: grey.effect_spread(9),
        "spread rgba": lambda: rgba.effect_spread(4),
        "spread la": lambda: la.effect_spread(6),
        "spread f": lambda: f32.effect_spread(3),
        "spread zero": lambda: rgb.effect_spread(0),
        "spread p": lambda: core.Image.frombytes("P", (21, 10), pattern(21 * 10, 17)).effect_spread(5),
        "spread cmyk": lambda: core.Image.frombytes("CMYK", (12, 8), pattern(12 * 8 * 4, 31)).effect_spread(3),
        "spread i": lambda: core.Image.frombytes("I", (8, 6), pattern(8 * 6 * 4, 43)).effect_spread(4),
        "spread i16": lambda: core.Image.frombytes("I;16", (8, 6), pattern(8 * 6 * 2, 19)).effect_spread(4),
        "two spreads": lambda: rgb.effect_spread(3).effect_spread(7),
        "spread then invert": lambda: core.ops_invert(rgb.effect_spread(3)),
        "noise": lambda: core.Image.effect_noise_from_size((24, 16), 30.0),
        "noise wide sigma": lambda: core.Image.effect_noise_from_size((13, 9), 300.0),
        "noise then spread": lambda: core.Image.effect_noise_from_size((20, 9), 45.0).effect_spread(5),
        # Refused after the maps were drawn: the Contrast's midpoint needs the
        # spread image, which only exists on the device.
        "spread then contrast": lambda: rgb.effect_spread(5).enhance_contrast(1.5),
        "two spreads then contrast": lambda: grey.effect_spread(3).effect_spread(4).enhance_contrast(0.5),
        # The operand's own spread is drawn on the CPU while the batch's inputs
        # are made; the fallback must still take the batch's map, not that one.
        "operand spread then spread": lambda: core.chops_multiply(
            rgb, rgb.effect_spread(5).enhance_brightness(float("inf"))).effect_spread(5).enhance_contrast(1.5),
        # Refused before anything is drawn: the line would go on the spread image.
        "spread then draw": lambda: drawn(rgb.effect_spread(6), line),
        "draw rgb": lambda: drawn(rgb, line),
        "draw twice": lambda: drawn(rgb, line, box),
        "draw then spread": lambda: drawn(rgb, line).effect_spread(4),
        "draw then invert": lambda: core.ops_invert(drawn(rgb, box)),
        "invert then draw": lambda: drawn(core.ops_invert(rgb), line),
        "draw la": lambda: drawn(la, grey_line, disc),
        "draw rgba": lambda: drawn(rgba, box, disc),
        # An outline wider than its box, which lies above the image.
        "draw wide outline": lambda: drawn(core.Image.new("RGB", (10, 10), 0),
                                           lambda d: d.rectangle((0, -20, 5, -10), None, (7, 7, 7), 30)),
    }
    for mode in ("1", "L", "P", "PA", "CMYK", "I", "F", "YCbCr", "HSV", "RGBX", "RGBa"):
        cases["draw " + mode] = (lambda m: lambda: drawn(core.Image.new(m, (20, 12), 0), box, grey_line))(mode)

    out = {"enabled": enabled, "cases": {}}
    for name, make in cases.items():
        first = make()
        mode, size, data = first.mode, list(first.size), first.tobytes_unpacked().hex()
        t = core.take_pipeline_telemetry()
        shaders = sorted({c["shader_file"] for c in core.take_gpu_shader_coverage()})
        second = grey.effect_spread(11).tobytes_unpacked().hex()
        third = core.Image.effect_noise_from_size((7, 5), 20.0).tobytes_unpacked().hex()
        core.take_gpu_shader_coverage()
        out["cases"][name] = {
            "image": [mode, size, data], "after": [second, third], "shaders": shaders,
            "telemetry": [t["actual_backend"], t["dispatch_count"], t["fallback_reason"]] if t else None,
        }
    print(json.dumps(out))
    """
)


def run(kind):
    return run_kind(CHILD, kind)


@pytest.fixture(scope="module")
def runs():
    cpu, gpu = run("cpu"), run("gpu")
    assert gpu["enabled"] is True
    return cpu["cases"], gpu["cases"]


ON_GPU = {  # case: (dispatches, the gather shaders among those it ran)
    "spread rgb": (1, {"effect_spread.wgsl"}),
    "spread grey": (1, {"effect_spread.wgsl"}),
    "spread rgba": (1, {"effect_spread.wgsl"}),
    "spread la": (1, {"effect_spread.wgsl"}),
    "spread f": (1, {"effect_spread.wgsl"}),
    "spread zero": (1, {"effect_spread.wgsl"}),
    "spread p": (1, {"effect_spread.wgsl"}),
    "spread cmyk": (1, {"effect_spread.wgsl"}),
    "spread i": (1, {"effect_spread.wgsl"}),
    "two spreads": (2, {"effect_spread.wgsl"}),
    "spread then invert": (2, {"effect_spread.wgsl", "invert.wgsl"}),
    "noise": (1, {"effect_noise.wgsl"}),
    "noise wide sigma": (1, {"effect_noise.wgsl"}),
    "noise then spread": (2, {"effect_noise.wgsl", "effect_spread.wgsl"}),
    "draw rgb": (1, {"draw.wgsl"}),
    "draw twice": (2, {"draw.wgsl"}),
    "draw then spread": (2, {"draw.wgsl", "effect_spread.wgsl"}),
    "draw then invert": (2, {"draw.wgsl", "invert.wgsl"}),
    "draw la": (2, {"draw.wgsl"}),
    "draw rgba": (2, {"draw.wgsl"}),
    "draw wide outline": (1, {"draw.wgsl"}),
}
for _mode in ("1", "L", "P", "CMYK", "I", "F", "YCbCr", "HSV", "RGBX", "RGBa"):
    ON_GPU["draw " + _mode] = (2, {"draw.wgsl"})

ON_CPU = {
    "spread then contrast": "Contrast midpoint requires the current host image",
    "two spreads then contrast": "Contrast midpoint requires the current host image",
    "spread then draw": "GPU draw operation follows an operation the host cannot draw on",
    "invert then draw": "GPU draw operation follows an operation the host cannot draw on",
}

# Run by a path not decided here (a PA drawing's batching, the 16-bit layout):
# only the bytes and the stream are compared.
ALL = sorted(set(ON_GPU) | set(ON_CPU) | {"draw PA", "spread i16", "operand spread then spread"})


@pytest.mark.parametrize("case", ALL)
def test_the_image_and_the_stream_after_it_are_the_cpu_only_run(runs, case):
    cpu, gpu = runs
    assert gpu[case]["image"] == cpu[case]["image"]
    assert gpu[case]["after"] == cpu[case]["after"]


@pytest.mark.parametrize("case", sorted(ON_GPU))
def test_the_gathers_run_on_the_gpu(runs, case):
    _, gpu = runs
    dispatches, shaders = ON_GPU[case]
    assert gpu[case]["telemetry"] == ["gpu", dispatches, None]
    assert shaders <= set(gpu[case]["shaders"])


@pytest.mark.parametrize("case", sorted(ON_CPU))
def test_refused_batches_name_their_reason(runs, case):
    _, gpu = runs
    assert gpu[case]["telemetry"] == ["cpu", None, ON_CPU[case]]
    assert gpu[case]["shaders"] == []


def test_a_wide_outline_above_the_image_colours_its_box_columns_only(runs):
    # Rows 0 to 9 come from the top bands; the side columns stay in 0 .. 5.
    for run in runs:
        mode, size, data = run["draw wide outline"]["image"]
        px = bytes.fromhex(data)
        lit = {(i // 3 % 10, i // 30) for i in range(0, len(px), 3) if px[i]}
        assert lit == {(x, y) for x in range(6) for y in range(10)}


def test_the_cases_move_the_generator(runs):
    cpu, _ = runs
    # Every random case leaves the stream somewhere new, so the follow-up images
    # tell a second draw apart; a spread that moved nothing would pass the rest.
    random = [c for c in ALL if "spread" in c and c != "spread zero" or "noise" in c]
    afters = [tuple(cpu[c]["after"]) for c in random]
    assert len(set(afters)) == len(afters)
    assert cpu["spread rgb"]["image"] != cpu["spread zero"]["image"]
    assert cpu["draw rgb"]["image"] != cpu["spread zero"]["image"]
