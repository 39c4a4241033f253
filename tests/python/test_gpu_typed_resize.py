"""Exact "F" and "I" resizes on the GPU backend against the CPU backend: a resize
runs on "gpu" only where the host has replayed the typed shaders' arithmetic on
the very image and found every word equal to the CPU's; NaN payloads, -0,
infinities and subnormals included. Everything else runs on the CPU with its
reason. One child interpreter runs every case on the CPU, then with "gpu"."""

import textwrap

import pytest

from gpu_child import CHILD_PRELUDE, TYPED_IMAGES, on_gpu, run_child

CHILD = CHILD_PRELUDE + TYPED_IMAGES + textwrap.dedent(
    """
    import json
    import math
    import random
    import struct
    import vellum._core as core

    rng = random.Random(83)

    cases = {}
    sizes = {"down": (23, 17, 9, 6), "up": (9, 7, 20, 15), "width": (21, 8, 13, 8), "height": (8, 21, 8, 30)}
    for f in range(1, 6):
        for kind, (w, h, tw, th) in sizes.items():
            im = f_image(w, h, random_finite(w * h))
            cases["F random %d %s" % (f, kind)] = lambda im=im, s=(tw, th), f=f: im.resize(s, f)
            ints = f_image(w, h, [float(rng.randint(-1000, 1000)) for _ in range(w * h)])
            cases["F integers %d %s" % (f, kind)] = lambda im=ints, s=(tw, th), f=f: im.resize(s, f)
            dy = f_image(w, h, [2.0 ** rng.randint(-8, 8) for _ in range(w * h)])
            cases["F dyadic %d %s" % (f, kind)] = lambda im=dy, s=(tw, th), f=f: im.resize(s, f)
            iv = [rng.randint(-2 ** 31, 2 ** 31 - 1) for _ in range(w * h)]
            cases["I random %d %s" % (f, kind)] = lambda im=i_image(w, h, iv), s=(tw, th), f=f: im.resize(s, f)
            small = [rng.randint(-100000, 100000) for _ in range(w * h)]
            cases["I small %d %s" % (f, kind)] = lambda im=i_image(w, h, small), s=(tw, th), f=f: im.resize(s, f)
        # Special samples: NaN payloads, signed zeros, infinities, subnormals.
        words = [struct.unpack("<I", struct.pack("<f", v))[0] for v in random_finite(16 * 12)]
        for i, word in enumerate([0x7f800001, 0x7fc01234, 0xffa00000, 0x80000000, 0x00000000, 0x7f800000,
                                  0xff800000, 0x00000001, 0x807fffff, 0x00400000]):
            words[i * 17 % len(words)] = word
        cases["F specials %d" % f] = lambda im=f_words(16, 12, words), f=f: im.resize((7, 5), f)
        edges = [-2 ** 31, 2 ** 31 - 1] * 40
        cases["I edges %d" % f] = lambda im=i_image(10, 8, edges), f=f: im.resize((5, 3), f)
        for name in ("I;16", "I;16L", "I;16B", "I;16N"):
            im = core.Image.frombytes(name, (11, 7), rng.randbytes(11 * 7 * 2))
            cases["%s %d" % (name, f)] = lambda im=im, f=f: im.resize((6, 4), f)
    # A quiet NaN payload, a signalling NaN, -0 and a subnormal, each alone in its rows.
    lone = [struct.unpack("<I", struct.pack("<f", v))[0] for v in random_finite(40 * 9)]
    lone[3], lone[40 * 3 + 20], lone[40 * 6 + 11], lone[40 * 8 + 30] = 0x7fc01234, 0x7f800001, 0x80000000, 0x00000123
    cases["F lone specials"] = lambda im=f_words(40, 9, lone): im.resize((40, 9 // 2), 1)
    cases["F lone specials h"] = lambda im=f_words(40, 9, lone): im.resize((17, 9), 1)
    cases["F constant"] = lambda im=f_image(9, 9, [1.5] * 81): im.resize((4, 5), 1)
    cases["F constant zero"] = lambda im=f_image(9, 9, [0.0] * 81): im.resize((20, 3), 3)
    # Rows of 16,384 taps run whole; longer "F" rows run in tiles of 16,384 taps
    # (an "I" row that long stays on the CPU).
    long_row = f_image(16384, 1, random_finite(16384))
    cases["F 16384 taps"] = lambda im=long_row: im.resize((1, 1), 4)
    cases["F 16385 taps"] = lambda im=f_image(16385, 1, random_finite(16385)): im.resize((1, 1), 4)
    cases["I 16385 taps"] = lambda im=i_image(16385, 1, [rng.randint(-9, 9) for _ in range(16385)]): \
        im.resize((1, 1), 4)
    cases["F 40000 taps"] = lambda im=f_image(40000, 2, random_finite(80000)): im.resize((1, 2), 4)
    cases["F 40000 taps tall"] = lambda im=f_image(2, 40000, random_finite(80000)): im.resize((2, 1), 4)
    cases["F 40000 taps bilinear"] = lambda im=f_image(40000, 3, random_finite(120000)): im.resize((2, 2), 2)
    long_specials = [struct.unpack("<I", struct.pack("<f", v))[0] for v in random_finite(40000)]
    long_specials[100], long_specials[30000] = 0x7f800000, 0x7f812345
    cases["F 40000 taps specials"] = lambda im=f_words(40000, 1, long_specials): im.resize((1, 1), 4)
    tall = f_image(1, 200, random_finite(200))
    cases["F tall"] = lambda im=tall: im.resize((2, 100), 1)
    # A row of 33 taps: the ordered path covers it.
    cases["F 33 taps"] = lambda im=f_image(66, 2, random_finite(132)): im.resize((4, 2), 4)

    # The structural and exact-sum codes: Box enlargements copy (NaN payloads
    # quieted, -0 made +0), 2:1 Box reductions average in f32, power-of-two Box
    # rows of whole numbers or one binade sum exactly past the exact replay's
    # 32-tap bound, a resize to the same size is the source.
    odd = [0x7f800001, 0x80000000, 0x3f800000, 0xff800000, 0x00000001, 0x7fc01234, 0x00000000]
    cases["F box upscale"] = lambda im=f_words(5, 4, (odd * 3)[:20]): im.resize((11, 9), 4)
    cases["F box upscale w"] = lambda im=f_image(5, 4, random_finite(20)): im.resize((15, 4), 4)
    wide_range = [rng.uniform(1, 2) * 2.0 ** rng.randint(-20, 100) for _ in range(48)]
    cases["F box halving"] = lambda im=f_image(8, 6, wide_range): im.resize((4, 3), 4)
    cases["F box halving h"] = lambda im=f_image(8, 6, [-v for v in wide_range]): im.resize((8, 3), 4)
    cases["F box 64 integers"] = lambda im=f_image(128, 2, [float(rng.randint(-1000, 1000)) for _ in range(256)]): \
        im.resize((2, 2), 4)
    cases["F box 64 one binade"] = lambda im=f_image(128, 2, [rng.uniform(1, 2) for _ in range(256)]): \
        im.resize((2, 2), 4)
    cases["F same size"] = lambda im=f_words(7, 1, odd): im.resize((7, 1), 2)
    cases["F exact subnormals"] = lambda im=f_words(9, 7, [rng.randint(1, 0x7fffff) for _ in range(63)]): \
        im.resize((4, 3), 2)

    # Pads of "F" images: the contain resize proven (a constant, or the exact
    # replay), the canvas filled with the colour's word; thumbnails and contain
    # lowered to proven resizes.
    def thumb(im, size, f):
        c = im.copy()
        c.thumbnail(size, f)
        return c

    whole = f_image(40, 30, [float(rng.randint(-999, 999)) for _ in range(1200)])
    fine = f_image(40, 30, random_finite(1200))
    for name, im in (("whole", whole), ("constant", f_image(40, 30, [-7.5] * 1200)),
                     ("fine", fine), ("zero", f_image(40, 30, [0.0] * 1200))):
        cases["F pad %s" % name] = lambda im=im: core.ops_pad(im, (25, 25), 2, None, (0.3, 0.7))
        cases["F pad %s colour" % name] = lambda im=im: core.ops_pad(im, (9, 30), 3, 0x80402010, (1.0, 0.5))
        cases["F pad %s up" % name] = lambda im=im: core.ops_pad(im, (100, 50), 4, 77, (0.0, 0.0))
        cases["F pad %s filled" % name] = lambda im=im: core.ops_pad(im, (20, 15), 1, None, (0.5, 0.5))
        cases["F thumbnail %s" % name] = lambda im=im: thumb(im, (30, 30), 1)
        cases["F thumbnail %s gap" % name] = lambda im=im: thumb(im, (10, 10), 1)
        cases["F contain %s" % name] = lambda im=im: core.ops_contain(im, (17, 17), 3)
    # A tall image losing width and height: the CPU resizes it vertical pass first.
    # (Box halvings of fractions over many binades, whose roundings depend on the order.)
    tall = [rng.uniform(1, 2) * 2.0 ** rng.randint(-20, 20) for _ in range(2 * 402)]
    cases["F pad tall"] = lambda im=f_image(2, 402, tall): core.ops_pad(im, (1, 201), 4, None, (0.5, 0.5))

    cpu = {name: call(f) for name, f in cases.items()}
    out = {"enabled": core.enable_backend("gpu"), "cases": {}}
    core.set_pipeline_telemetry(True)
    named_cases_on_gpu(cases, cpu, out)
    print(json.dumps(out))
    """
)


@pytest.fixture(scope="module")
def child():
    return run_child(CHILD, timeout=600)


UNPROVEN = "Resize typed ordered arithmetic or coefficient storage is not proven"


def unproven(telemetry):
    return telemetry["actual_backend"] == "cpu" and telemetry["fallback_reason"] == "exact host semantic control: " + UNPROVEN


def test_every_case_gives_the_cpu_bytes(child):
    for name, (same, got, telemetry) in child["cases"].items():
        assert same, (name, got, telemetry)
        assert got[0] in ("F", "I", "I;16", "I;16L", "I;16B", "I;16N"), (name, got)
        # Either proven and on the GPU, or on the CPU with a reason.
        assert on_gpu(telemetry) or telemetry["fallback_reason"], (name, telemetry)


@pytest.mark.parametrize("kind, dispatches", [("down", 2), ("up", 2), ("width", 1), ("height", 1)])
@pytest.mark.parametrize("values", ["random", "integers", "dyadic"])
@pytest.mark.parametrize("f", range(1, 6))
def test_finite_float_resizes_are_proven_and_run_on_the_gpu(child, values, f, kind, dispatches):
    same, got, telemetry = child["cases"]["F %s %d %s" % (values, f, kind)]
    assert same
    assert on_gpu(telemetry, dispatches), telemetry


def test_lone_special_samples_run_on_the_gpu(child):
    # Payloads quieted, -0 and subnormals summed exactly as the CPU does.
    for name in ("F lone specials", "F lone specials h", "F 33 taps"):
        same, got, telemetry = child["cases"][name]
        assert same and on_gpu(telemetry, 1), (name, telemetry)


def test_unproven_rows_leave_the_whole_resize_to_the_cpu(child):
    # Infinities against zero weights, and NaNs meeting other NaNs, give words the
    # host cannot promise: the CPU computes them, with the reason.
    for f in range(1, 6):
        same, got, telemetry = child["cases"]["F specials %d" % f]
        assert same and (on_gpu(telemetry) or unproven(telemetry)), telemetry
    same, got, telemetry = child["cases"]["I 16385 taps"]
    assert same and unproven(telemetry), telemetry


def test_constant_images_and_long_rows(child):
    # A uniform finite image is that word everywhere, as the CPU fills it.
    for name, dispatches in (("F constant", 2), ("F constant zero", 2), ("F 16384 taps", 1)):
        same, got, telemetry = child["cases"][name]
        assert same and on_gpu(telemetry, dispatches), (name, telemetry)


def test_integer_resizes_run_on_the_gpu_where_proven(child):
    cases = {k: v for k, v in child["cases"].items() if k.startswith("I ")}
    for name, (same, got, telemetry) in cases.items():
        assert same and (on_gpu(telemetry) or unproven(telemetry)), (name, telemetry)
    # Enlargements of small values: the CPU's sums round to the exact sums' words.
    # (A reduction may meet a tiny edge weight whose terms spread past 128 bits:
    # refused, never guessed.)
    for f in range(1, 6):
        for kind in ("up", "height"):
            assert on_gpu(cases["I small %d %s" % (f, kind)][2]), (f, kind)
    # -2^31 and 2^31 - 1 averaged by a bilinear table.
    assert on_gpu(cases["I edges 1"][2], 2)


@pytest.mark.parametrize("name", ["I;16", "I;16L", "I;16B", "I;16N"])
def test_sixteen_bit_filtered_resizes_in_every_byte_order(child, name):
    for f in range(1, 6):
        same, got, telemetry = child["cases"]["%s %d" % (name, f)]
        assert same and got == [name, [6, 4]]
        assert on_gpu(telemetry, 2) or unproven(telemetry), telemetry
    # Lanczos and Box sums of these 16-bit values are proven (the others depend on
    # the samples: a sum within rounding of a half is refused).
    for f in (3, 4):
        assert on_gpu(child["cases"]["%s %d" % (name, f)][2], 2), (name, f)


def test_tall_float_reductions_keep_the_cpu_pass_order(child):
    same, got, telemetry = child["cases"]["F tall"]
    assert same and got == ["F", [2, 100]]
    assert telemetry["fallback_reason"] == "exact host semantic control: F Resize requires Vellum vertical-first pass order"


@pytest.mark.parametrize("name, dispatches", [
    ("F box upscale", 2), ("F box upscale w", 1), ("F box halving", 2), ("F box halving h", 1),
    ("F box 64 integers", 1), ("F box 64 one binade", 1), ("F same size", 0), ("F exact subnormals", 2),
])
def test_copies_halvings_and_exact_sums_run_on_the_gpu(child, name, dispatches):
    same, got, telemetry = child["cases"][name]
    assert same, (name, got)
    assert on_gpu(telemetry, dispatches), (name, telemetry)


@pytest.mark.parametrize("name", ["whole", "constant", "zero", "fine"])
def test_float_pads_with_a_proven_contain_resize_run_on_the_gpu(child, name):
    # Resize then placement; a canvas of the contain size needs no placement.
    for case, dispatches in (("", 3), (" colour", 3), (" up", 3), (" filled", 2)):
        same, got, telemetry = child["cases"]["F pad %s%s" % (name, case)]
        assert same, (name, case, got)
        assert on_gpu(telemetry, dispatches), (name, case, telemetry)


def test_float_pads_without_a_proof_stay_on_the_cpu(child):
    # Random fractions are proven by the ordered replay; a tall image that the CPU
    # resizes vertical pass first is not.
    same, got, telemetry = child["cases"]["F pad fine"]
    assert same and got[:2] == ["F", [25, 25]] and on_gpu(telemetry, 3), telemetry
    same, got, telemetry = child["cases"]["F pad tall"]
    assert same and got[:2] == ["F", [1, 201]]
    assert telemetry == {"actual_backend": "cpu", "dispatch_count": None,
                         "fallback_reason": "GPU logical-mode operation contract is not proven"}


@pytest.mark.parametrize("name", ["whole", "constant", "fine", "zero"])
def test_float_thumbnails_and_contain(child, name):
    for case in ("F thumbnail %s", "F contain %s"):
        same, got, telemetry = child["cases"][case % name]
        assert same and on_gpu(telemetry, 2), (case, name, telemetry)
    # A reducing gap: only an all-zero image is left as it is by the reduction.
    same, got, telemetry = child["cases"]["F thumbnail %s gap" % name]
    assert same
    if name == "zero":
        assert on_gpu(telemetry), telemetry
    else:
        assert telemetry["fallback_reason"] == ("exact host semantic control: "
                                                "Thumbnail reducing-gap or typed arithmetic is not proven")


@pytest.mark.parametrize("name, dispatches", [
    # Per line block: one accumulation tile per 16,384 taps, then the store.
    ("F 16385 taps", 3), ("F 40000 taps", 4), ("F 40000 taps tall", 4), ("F 40000 taps specials", 4),
    # Both axes: the horizontal pass in tiles (rows clipped at the edges to 30,000
    # taps), then the vertical pass (its two rows in one group).
    ("F 40000 taps bilinear", 2 + 1 + 2),
])
def test_long_float_rows_run_in_tiles(child, name, dispatches):
    same, got, telemetry = child["cases"][name]
    assert same, (name, got)
    assert on_gpu(telemetry, dispatches), (name, telemetry)
