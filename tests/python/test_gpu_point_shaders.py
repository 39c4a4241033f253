"""Point and colour operations on the GPU backend against the CPU backend: every
8-bit value of every band goes through each shader, and the bytes, mode and
backend telemetry are compared. One child interpreter runs the cases (the device
is built once per process) on the machine's Vulkan driver (Mesa's software one
where there is no GPU)."""

import textwrap

import pytest

from gpu_child import ON_GPU, on_cpu, run_child

CHILD = textwrap.dedent(
    """
    import json
    import vellum._core as core

    # 256 x 2: each band of the first row runs through all 256 values, and every
    # band holds a different value at the same pixel; the second row is reversed.
    row = []
    for v in range(256):
        row += [v, 255 - v, (v * 7 + 3) % 256, (v * 11 + 5) % 256]
    rows = row + [b for i in range(255, -1, -1) for b in row[4 * i: 4 * i + 4]]

    def bands(n):
        return bytes(b for i in range(0, len(rows), 4) for b in rows[i: i + n])

    widths = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "CMYK": 4}
    images = {m: core.Image.frombytes(m, (256, 2), bands(n)) for m, n in widths.items()}
    cases = [("grayscale", core.ops_grayscale)]
    for bits in range(1, 9):
        cases.append(("posterize %d" % bits, lambda im, b=bits: core.ops_posterize(im, b)))
    for t in (0, 1, 100, 127, 128, 255):
        cases.append(("solarize %d" % t, lambda im, t=t: core.ops_solarize(im, t)))
    for f in (0.0, 0.3, 0.5, 1.0, 1.5, 2.0, 7.77, -1.0, 1e9):
        cases.append(("brightness %r" % f, lambda im, f=f: im.enhance_brightness(f)))
    for f in (0.0, 0.25, 0.3, 0.5, 1.0, 1.5, 3.7, 8421.504, 8421.505, -1.0):
        cases.append(("color %r" % f, lambda im, f=f: im.enhance_color(f)))

    def run(f, im):
        try:
            got = f(im)
            return [got.mode, got.size, got.tobytes_unpacked().hex()]
        except OSError as e:
            return ["OSError", str(e)]

    # Colours whose luma sum lies exactly half-way between two values (it rounds up).
    # 7471 is odd, so b follows from r and g modulo 65536.
    inv = pow(7471, -1, 65536)
    half = [(r, g, b) for r in range(256) for g in range(256)
            for b in [(32768 - 19595 * r - 38470 * g) * inv % 65536] if b < 256]
    halfway = core.Image.frombytes("RGB", (len(half), 1), bytes(v for c in half for v in c))
    cpu_half = core.ops_grayscale(halfway).tobytes_unpacked()
    cpu = {m: {name: run(f, im) for name, f in cases} for m, im in images.items()}
    # Point tables (Eval): one 256-entry table per stored band, each band's table
    # different, on every 8-bit layout the shader reads; RGBX stays on the CPU.
    point_modes = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "CMYK": 4, "P": 1, "PA": 2, "YCbCr": 3, "HSV": 3,
                   "RGBX": 4}
    point_images = {m: core.Image.frombytes(m, (256, 2), bands(n)) for m, n in point_modes.items()}
    tables = lambda n: [(i * 37 // 5 + (i // 256) * 59) % 256 for i in range(256 * n)]
    point_cases = [
        ("table", lambda im: im.point(tables(point_modes[im.mode]))),
        ("function", lambda im: im.point(lambda v: 255 - v // 2)),
    ]
    cpu_point = {m: {n: run(f, im) for n, f in point_cases} for m, im in point_images.items()}
    # Channel invert on every layout, alone and twice (a run that may be one table).
    invert_modes = dict(point_modes, RGBa=4)
    invert_images = {m: core.Image.frombytes(m, (256, 2), bands(n)) for m, n in invert_modes.items()}
    invert_cases = [("once", core.chops_invert), ("twice", lambda im: core.chops_invert(core.chops_invert(im)))]
    cpu_invert = {m: {n: run(f, im) for n, f in invert_cases} for m, im in invert_images.items()}
    # Palette renumbering: every index through orders that reverse, cut short,
    # name one old index twice, or name none (every index becomes 0).
    index_data = bytes(range(256)) + bytes(range(255, -1, -1))
    index_images = {m: core.Image.frombytes(m, (256, 2), index_data) for m in ("L", "P")}
    index_images["P"].putpalette(bytes(v for i in range(256) for v in (i, 255 - i, i // 2)))
    orders = {"reversed": list(range(255, -1, -1)), "short": [5, 3, 1], "repeated": [7, 7, 9] * 10, "empty": []}

    def remap(im, order):
        got = im.remap_palette(order, None)
        return [got.mode, got.tobytes_unpacked().hex(), list(got.getpalette_with_input())]

    cpu_remap = {m: {k: remap(im, o) for k, o in orders.items()} for m, im in index_images.items()}
    rgb = images["RGB"]
    chain = lambda im: core.ops_solarize(core.ops_posterize(core.ops_invert(im), 5), 99).point(tables(3))
    want = chain(rgb).tobytes_unpacked()
    out = {"enabled": core.enable_backend("gpu"), "cases": {}}
    core.set_pipeline_telemetry(True)
    for m, im in images.items():
        for name, f in cases:
            got = run(f, im)
            t = core.take_pipeline_telemetry() if got[0] != "OSError" else None
            if t is not None:
                t = {k: t[k] for k in ("actual_backend", "dispatch_count", "fallback_reason")}
            out["cases"][m + " " + name] = [got == cpu[m][name], got, t]
    out["point"] = {}
    for m, im in point_images.items():
        for n, f in point_cases:
            got = run(f, im)
            t = core.take_pipeline_telemetry()
            out["point"][m + " " + n] = [got == cpu_point[m][n], got[0],
                                         {k: t[k] for k in ("actual_backend", "dispatch_count", "fallback_reason")}]
    out["invert"] = {}
    for m, im in invert_images.items():
        for n, f in invert_cases:
            got = run(f, im)
            t = core.take_pipeline_telemetry()
            out["invert"][m + " " + n] = [got == cpu_invert[m][n], got[0],
                                          {k: t[k] for k in ("actual_backend", "dispatch_count", "fallback_reason")}]
    out["remap"] = {}
    for m, im in index_images.items():
        for k, o in orders.items():
            got = remap(im, o)
            t = core.take_pipeline_telemetry()
            out["remap"][m + " " + k] = [got == cpu_remap[m][k], got[0],
                                         {x: t[x] for x in ("actual_backend", "dispatch_count", "fallback_reason")}]
    # A run of point ops is composed into one table: one dispatch.
    core.disable_backend("cpu")
    got = chain(rgb).tobytes_unpacked()
    t = core.take_pipeline_telemetry()
    core.enable_backend("cpu")
    out["chain"] = [got == want, {k: t[k] for k in ("actual_backend", "dispatch_count", "fallback_reason")}]

    # The worked values.
    grey = core.Image.frombytes("L", (3, 1), bytes([183, 128, 127]))
    worked = {}
    worked["posterize 3"] = list(core.ops_posterize(grey, 3).tobytes_unpacked())
    worked["solarize 128"] = list(core.ops_solarize(grey, 128).tobytes_unpacked())
    two = core.Image.frombytes("RGB", (2, 1), bytes([200, 200, 200, 100, 100, 100]))
    worked["brightness 1.5"] = list(two.enhance_brightness(1.5).tobytes_unpacked())
    red = core.Image.frombytes("RGB", (1, 1), bytes([255, 0, 0]))
    worked["grayscale red"] = list(core.ops_grayscale(red).tobytes_unpacked())
    out["worked"] = worked
    out["halfway"] = [len(half), core.ops_grayscale(halfway).tobytes_unpacked() == cpu_half, half[0],
                      core.ops_grayscale(halfway).tobytes_unpacked()[0]]
    t = core.take_pipeline_telemetry()
    out["worked backend"] = t["actual_backend"]
    out["sources_kept"] = all(im.tobytes_unpacked() == bands(widths[m]) for m, im in images.items())
    print(json.dumps(out))
    """
)


@pytest.fixture(scope="module")
def child():
    return run_child(CHILD)


def runs(child, mode, op):
    found = {k: v for k, v in child["cases"].items() if k.startswith(mode + " " + op)}
    assert found
    return found


REFUSAL = {"brightness": "GPU does not support Brightness", "color": "GPU does not support ColorSaturation"}
REFUSED_FACTORS = {
    "brightness": {m + " brightness 1000000000.0" for m in ("L", "LA", "RGB", "RGBA", "CMYK")},
    "color": {m + " color " + f for m in ("L", "LA", "RGB", "RGBA") for f in ("8421.505", "-1.0")},
}


@pytest.mark.parametrize("mode, op, result_mode", [
    ("L", "posterize", "L"),
    ("RGB", "posterize", "RGB"),
    ("L", "solarize", "L"),
    ("RGB", "solarize", "RGB"),
    ("L", "grayscale", "L"),
    ("LA", "grayscale", "L"),
    ("RGB", "grayscale", "L"),
    ("RGBA", "grayscale", "L"),
    ("L", "brightness", "L"),
    ("LA", "brightness", "LA"),
    ("RGB", "brightness", "RGB"),
    ("RGBA", "brightness", "RGBA"),
    ("CMYK", "brightness", "CMYK"),
    ("L", "color", "L"),
    ("LA", "color", "LA"),
    ("RGB", "color", "RGB"),
    ("RGBA", "color", "RGBA"),
])
def test_shaders_give_the_cpu_bytes_on_every_value(child, mode, op, result_mode):
    for name, (same, got, telemetry) in runs(child, mode, op).items():
        assert same, name
        assert got[0] == result_mode, name
        if name in REFUSED_FACTORS.get(op, ()):
            # A factor whose integer form cannot give the CPU's bytes (or would
            # overflow 32 bits in the shader) is refused.
            assert telemetry == on_cpu(REFUSAL[op]), name
        else:
            assert telemetry == ON_GPU, name


def test_grayscale_and_saturation_of_cmyk_stay_on_the_cpu(child):
    same, got, telemetry = child["cases"]["CMYK grayscale"]
    assert same and got[0] == "L"
    assert telemetry == on_cpu("GPU logical-mode operation contract is not proven")
    for name, (same, got, telemetry) in runs(child, "CMYK", "color").items():
        assert same and got[0] == "CMYK", name
        assert telemetry["actual_backend"] == "cpu", name


@pytest.mark.parametrize("mode", ["LA", "RGBA", "CMYK"])
@pytest.mark.parametrize("op", ["posterize", "solarize"])
def test_modes_the_cpu_refuses_are_refused_alike(child, mode, op):
    # Posterize and Solarize take L and RGB only: the CPU's error on both backends.
    for name, (same, got, _) in runs(child, mode, op).items():
        assert same and got == ["OSError", "not supported for mode " + mode], name


def test_worked_values(child):
    assert child["worked"] == {
        "posterize 3": [160, 128, 96],
        "solarize 128": [72, 127, 127],
        "brightness 1.5": [255, 255, 255, 150, 150, 150],
        "grayscale red": [76],
    }
    assert child["worked backend"] == "gpu"
    # 38470 * 52 + 7471 * 184 is 51.5 * 65536: the half rounds up.
    assert child["halfway"] == [274, True, [0, 52, 184], 52]
    assert child["sources_kept"] is True


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "CMYK", "P", "PA", "YCbCr", "HSV"])
@pytest.mark.parametrize("case", ["table", "function"])
def test_point_tables_give_the_cpu_bytes_on_every_value(child, mode, case):
    same, got_mode, telemetry = child["point"][mode + " " + case]
    assert same and got_mode == mode
    assert telemetry == ON_GPU


def test_point_tables_on_rgbx_stay_on_the_cpu(child):
    for case in ("table", "function"):
        same, got_mode, telemetry = child["point"]["RGBX " + case]
        assert same and got_mode == "RGBX"
        assert telemetry == on_cpu("GPU logical-mode operation contract is not proven")


def test_a_run_of_point_ops_is_one_dispatch(child):
    assert child["chain"] == [True, ON_GPU]


@pytest.mark.parametrize("mode", ["L", "P"])
@pytest.mark.parametrize("order", ["reversed", "short", "repeated", "empty"])
def test_palette_renumbering_gives_the_cpu_indices_and_palette(child, mode, order):
    assert child["remap"][mode + " " + order] == [True, "P", ON_GPU]


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "CMYK", "P", "PA", "RGBa"])
def test_channel_invert_gives_the_cpu_bytes_on_every_value(child, mode):
    # The fourth band (alpha, K) is inverted too: the CPU's bytes say so.
    assert child["invert"][mode + " once"] == [True, mode, ON_GPU]
    same, got_mode, telemetry = child["invert"][mode + " twice"]
    assert same and got_mode == mode and telemetry["actual_backend"] == "gpu"


@pytest.mark.parametrize("mode", ["YCbCr", "HSV", "RGBX"])
def test_channel_invert_in_unproven_modes_stays_on_the_cpu(child, mode):
    for n in ("once", "twice"):
        assert child["invert"][mode + " " + n] == [
            True, mode, on_cpu("GPU logical-mode operation contract is not proven")]
