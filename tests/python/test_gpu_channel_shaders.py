"""Two-image channel operations, blending and compositing on the GPU backend
against the CPU backend: a 256 x 256 image pair holds every (a, b) pair of 8-bit
values in every band (each band shifted so the bands differ), in L, LA, RGB, RGBA,
CMYK and P, and "1" for the logical operations; blending and compositing also run
on random pixels and masks; bytes, mode and backend telemetry are compared. One child
interpreter runs the cases (the device is built once per process) on the
machine's Vulkan driver (Mesa's software one where there is no GPU)."""

import textwrap

import pytest

from gpu_child import CHILD_PRELUDE, ON_GPU, run_child

CHILD = CHILD_PRELUDE + textwrap.dedent(
    """
    import json
    import random
    import vellum._core as core

    def plane(n, first):
        out = bytearray()
        for y in range(256):
            for x in range(256):
                v = x if first else y
                out += bytes((v + 85 * k) % 256 for k in range(n))
        return bytes(out)

    widths = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "CMYK": 4, "P": 1}
    first = {m: core.Image.frombytes(m, (256, 256), plane(n, True)) for m, n in widths.items()}
    second = {m: core.Image.frombytes(m, (256, 256), plane(n, False)) for m, n in widths.items()}
    names = ["add", "subtract", "multiply", "screen", "darker", "lighter", "difference", "overlay",
             "hard_light", "soft_light", "add_modulo", "subtract_modulo"]
    cases = [(n, lambda a, b, n=n: getattr(core, "chops_" + n)(a, b)) for n in names]
    cases += [
        ("add 2 10", lambda a, b: core.chops_add(a, b, 2.0, 10.0)),
        ("add 0.25 -300", lambda a, b: core.chops_add(a, b, 0.25, -300.0)),
        ("subtract 0.5 -3", lambda a, b: core.chops_subtract(a, b, 0.5, -3.0)),
        ("subtract -1 128", lambda a, b: core.chops_subtract(a, b, -1.0, 128.0)),
        ("add 0.1", lambda a, b: core.chops_add(a, b, 0.1, 0.0)),
    ]
    logical = [(n, lambda a, b, n=n: getattr(core, "chops_" + n)(a, b))
               for n in ("logical_and", "logical_or", "logical_xor")]
    bilevel_a = core.Image.frombytes("L", (256, 256), bytes((x * 7) % 256 for x in range(65536))).convert("1")
    bilevel_b = core.Image.frombytes("L", (256, 256), bytes((x * 13) % 256 for x in range(65536))).convert("1")
    # A second image with its own pending operation.
    pending = core.ops_invert(core.Image.frombytes("RGB", (256, 256), plane(3, False)))

    def run(f, a, b):
        try:
            got = f(a, b)
            return [got.mode, got.size, got.tobytes_unpacked().hex()]
        except (OSError, ValueError) as e:
            return [type(e).__name__, str(e)]

    blends = [("blend %r" % a, lambda x, y, a=a: core.image_blend(x, y, a)) for a in (0.0, 0.5, 0.25, 1.0, 2.0, -1.0,
                                                                                       0.3, 0.7, 0.1, 1e30)]
    cases += blends + [("alpha composite", core.image_alpha_composite)]
    # Random pixels (random alphas included) for blending and compositing.
    gen = random.Random(141)
    noisy = {m: [core.Image.frombytes(m, (128, 96), bytes(gen.getrandbits(8) for _ in range(128 * 96 * n)))
                 for _ in range(2)] for m, n in widths.items() if m != "P"}
    mixing = blends + [("alpha composite", core.image_alpha_composite)]
    # A transparent source pixel leaves the destination word as it is, even the
    # colour bytes of a transparent destination.
    dest = core.Image.frombytes("RGBA", (3, 1), bytes([10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255]))
    over = core.Image.frombytes("RGBA", (3, 1), bytes([255, 255, 255, 0, 200, 100, 0, 255, 0, 0, 255, 64]))
    # Compositing through masks of every kind the CPU reads (grey, bilevel, alpha).
    mask_bands = {"L": 1, "1": 1, "LA": 2, "RGBA": 4}
    masks = {}
    for mm, n in mask_bands.items():
        data = bytes(gen.getrandbits(8) for _ in range(128 * 96 * n))
        if mm == "1":
            data = bytes(255 if b & 1 else 0 for b in data)
        masks[mm] = core.Image.frombytes(mm, (128, 96), data)
    comp_modes = {m: n for m, n in widths.items()}
    comp_modes["1"] = 1
    comp_images = {}
    for m, n in comp_modes.items():
        pair = []
        for _ in range(2):
            data = bytes(gen.getrandbits(8) for _ in range(128 * 96 * n))
            if m == "1":
                data = bytes(255 if b & 1 else 0 for b in data)
            pair.append(core.Image.frombytes(m, (128, 96), data))
        comp_images[m] = pair
    cpu_comp = {(m, mm): run(lambda a, b, mm=mm: core.image_composite(a, b, masks[mm]), *comp_images[m])
                for m in comp_modes for mm in masks}
    cpu = {m: {n: run(f, first[m], second[m]) for n, f in cases} for m in widths}
    cpu_noisy = {m: {n: run(f, *noisy[m]) for n, f in mixing} for m in noisy}
    cpu_rows = core.image_alpha_composite(dest, over).tobytes_unpacked()
    cpu_logical = {n: run(f, bilevel_a, bilevel_b) for n, f in logical}
    cpu_pending = run(core.chops_screen, first["RGB"], pending)

    out = {"enabled": core.enable_backend("gpu"), "cases": {}, "logical": {}}
    core.set_pipeline_telemetry(True)
    for m in widths:
        for n, f in cases:
            got = run(f, first[m], second[m])
            out["cases"][m + " " + n] = [got == cpu[m][n], got[0], telemetry()]
    for n, f in logical:
        got = run(f, bilevel_a, bilevel_b)
        out["logical"][n] = [got == cpu_logical[n], got[0], telemetry()]
    out["noisy"] = {}
    for m in noisy:
        for n, f in mixing:
            got = run(f, *noisy[m])
            out["noisy"][m + " " + n] = [got == cpu_noisy[m][n], got[0], telemetry()]
    # Worked rows: one-pixel L pairs through the GPU shaders.
    def pair(a, b, f):
        x = core.Image.frombytes("L", (1, 1), bytes([a]))
        y = core.Image.frombytes("L", (1, 1), bytes([b]))
        got = f(x, y).tobytes_unpacked()[0]
        return [got, telemetry()["actual_backend"]]
    out["rows"] = {
        "add 200 100": pair(200, 100, core.chops_add),
        "subtract 10 20": pair(10, 20, core.chops_subtract),
        "overlay 127 255": pair(127, 255, core.chops_overlay),
        "overlay 128 0": pair(128, 0, core.chops_overlay),
        "soft light 255 b": [pair(255, b, core.chops_soft_light)[0] for b in (0, 77, 255)],
        "soft light 0 b": [pair(0, b, core.chops_soft_light)[0] for b in (0, 77, 255)],
    }
    out["composite"] = {}
    for (m, mm), want in cpu_comp.items():
        got = run(lambda a, b: core.image_composite(a, b, masks[mm]), *comp_images[m])
        out["composite"][m + " " + mm] = [got == want, got[0], telemetry()]
    got = core.image_alpha_composite(dest, over).tobytes_unpacked()
    out["composite rows"] = [list(got), got == cpu_rows, telemetry()]
    got = run(core.chops_screen, first["RGB"], pending)
    out["pending"] = [got == cpu_pending, telemetry()]
    out["kept"] = [first["RGB"].tobytes_unpacked() == plane(3, True),
                   second["RGB"].tobytes_unpacked() == plane(3, False)]
    print(json.dumps(out))
    """
)


@pytest.fixture(scope="module")
def child():
    return run_child(CHILD)


OPS = ["add", "subtract", "multiply", "screen", "darker", "lighter", "difference", "overlay", "hard_light",
       "soft_light", "add_modulo", "subtract_modulo", "add 2 10", "add 0.25 -300", "subtract 0.5 -3",
       "subtract -1 128"]


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "CMYK", "P"])
@pytest.mark.parametrize("op", OPS)
def test_channel_ops_give_the_cpu_bytes_on_every_pair(child, mode, op):
    assert child["cases"][mode + " " + op] == [True, mode, ON_GPU]


@pytest.mark.parametrize("mode", ["L", "RGB", "CMYK"])
def test_a_scale_single_precision_cannot_hold_stays_on_the_cpu(child, mode):
    # 0.1 has no exact single-precision form: refused whatever the table would give.
    assert child["cases"][mode + " add 0.1"] == [
        True, mode, {"actual_backend": "cpu", "dispatch_count": None, "fallback_reason": "GPU does not support Add"}]


@pytest.mark.parametrize("op", ["logical_and", "logical_or", "logical_xor"])
def test_logical_ops_on_bilevel_images(child, op):
    assert child["logical"][op] == [True, "1", ON_GPU]


def test_a_second_image_with_pending_work_is_materialised_first(child):
    assert child["pending"] == [True, ON_GPU]
    assert child["kept"] == [True, True]


# Every finite weight: the shader reads the CPU's own result for each pair of
# samples, so weights such as 0.3, which single precision would blend
# differently for some pairs, run on the GPU too.
BLEND_ADMITTED = ["0.0", "0.5", "0.25", "1.0", "2.0", "-1.0", "0.3", "0.7", "0.1", "1e+30"]


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "CMYK"])
def test_blend_gives_the_cpu_bytes_on_every_pair_and_random_pixels(child, mode):
    for key in ("cases", "noisy"):
        for alpha in BLEND_ADMITTED:
            assert child[key][mode + " blend " + alpha] == [True, mode, ON_GPU], (key, alpha)


@pytest.mark.parametrize("mode", ["LA", "RGBA"])
def test_alpha_composite_gives_the_cpu_bytes_with_random_alphas(child, mode):
    assert child["cases"][mode + " alpha composite"] == [True, mode, ON_GPU]
    assert child["noisy"][mode + " alpha composite"] == [True, mode, ON_GPU]


@pytest.mark.parametrize("mode", ["L", "RGB", "CMYK"])
def test_alpha_composite_without_alpha_is_refused_alike(child, mode):
    same, got_mode, _ = child["noisy"][mode + " alpha composite"]
    assert same and got_mode == "ValueError"


def test_alpha_composite_rows(child):
    got, same, telemetry = child["composite rows"]
    assert same and telemetry == ON_GPU
    # Transparent source: the destination word unchanged, transparent colour included.
    assert got[0:4] == [10, 20, 30, 0]
    # Opaque source: the source.
    assert got[4:8] == [200, 100, 0, 255]
    # Alpha 64 over opaque: alpha stays 255, colours move a quarter of the way.
    assert got[11] == 255 and got[8] < 70 and got[10] > 90


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "CMYK", "P", "1"])
@pytest.mark.parametrize("mask", ["L", "1", "LA", "RGBA"])
def test_composite_through_a_mask_gives_the_cpu_bytes(child, mode, mask):
    assert child["composite"][mode + " " + mask] == [True, mode, ON_GPU]


def test_worked_rows(child):
    rows = child["rows"]
    assert rows["add 200 100"] == [255, "gpu"]
    assert rows["subtract 10 20"] == [0, "gpu"]
    assert rows["overlay 127 255"] == [255, "gpu"]
    assert rows["overlay 128 0"] == [0, "gpu"]
    assert rows["soft light 255 b"] == [255, 255, 255]
    assert rows["soft light 0 b"] == [0, 0, 0]
