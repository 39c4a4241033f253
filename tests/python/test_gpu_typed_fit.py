"""Filtered fits of "F", "I" and "I;16" images with "gpu" enabled, against the
CPU backend: a fit whose source box is the whole image runs as the typed resize
to its size, on the GPU where the host proves every word, with the CPU's bytes
(NaN payloads, -0, infinities and subnormals included); an "F" fit that crops or
bleeds runs the typed shaders on the CPU's boxed tables where the host proves
every word; other fits (an "I" or "I;16" box, one "F" value, an axis that keeps
its size but not its box) stay on the CPU with their reason."""

import textwrap

import pytest

from gpu_child import CHILD_PRELUDE, TYPED_IMAGES, on_gpu, run_child

CHILD = CHILD_PRELUDE + TYPED_IMAGES + textwrap.dedent(
    """
    import random
    import struct

    rng = random.Random(8383)

    def fit(im, size, f, bleed=0.0, centering=(0.5, 0.5)):
        return lambda: core.ops_fit(im, size, f, bleed, centering)

    cases = {}
    sizes = {"down": (24, 18, 12, 9), "up": (8, 6, 20, 15), "odd": (33, 11, 6, 2)}
    for f in range(1, 6):
        for kind, (w, h, tw, th) in sizes.items():
            cases["F random %d %s" % (f, kind)] = fit(f_image(w, h, random_finite(w * h)), (tw, th), f)
            ints = f_image(w, h, [float(rng.randint(-1000, 1000)) for _ in range(w * h)])
            cases["F integers %d %s" % (f, kind)] = fit(ints, (tw, th), f)
            small = [rng.randint(-100000, 100000) for _ in range(w * h)]
            cases["I small %d %s" % (f, kind)] = fit(i_image(w, h, small), (tw, th), f)
            cases["I random %d %s" % (f, kind)] = \\
                fit(i_image(w, h, [rng.randint(-2 ** 31, 2 ** 31 - 1) for _ in range(w * h)]), (tw, th), f)
        # NaN payloads, signed zeros, infinities and subnormals among finite samples.
        words = [struct.unpack("<I", struct.pack("<f", v))[0] for v in random_finite(16 * 12)]
        for i, word in enumerate([0x7f800001, 0x7fc01234, 0xffa00000, 0x80000000, 0x00000000, 0x7f800000,
                                  0xff800000, 0x00000001, 0x807fffff, 0x00400000]):
            words[i * 17 % len(words)] = word
        cases["F specials %d" % f] = fit(f_words(16, 12, words), (8, 6), f)
        cases["I edges %d" % f] = fit(i_image(10, 8, [-2 ** 31, 2 ** 31 - 1] * 40), (5, 4), f)
        for name in ("I;16", "I;16L", "I;16B", "I;16N"):
            im = core.Image.frombytes(name, (12, 8), rng.randbytes(12 * 8 * 2))
            cases["%s %d" % (name, f)] = fit(im, (6, 4), f)
            cases["%s %d tall" % (name, f)] = fit(core.Image.frombytes(name, (2, 402), rng.randbytes(2 * 402 * 2)),
                                                  (1, 201), f)
    cases["I;16 crop"] = fit(core.Image.frombytes("I;16", (12, 8), rng.randbytes(12 * 8 * 2)), (8, 8), 3)
    # Box enlargements copy samples: NaN payloads quieted, -0 made +0, as the CPU does.
    odd = [0x7f800001, 0x80000000, 0x3f800000, 0xff800000, 0x00000001, 0x7fc01234, 0x00000000]
    cases["F box upscale"] = fit(f_words(5, 4, (odd * 3)[:20]), (10, 8), 4)
    cases["F same size"] = fit(f_words(7, 1, odd), (7, 1), 2)
    # Not a plain resize: a crop, a bleed, one value, a tall image losing both sides.
    varied = f_image(40, 30, random_finite(1200))
    cases["F crop"] = fit(varied, (20, 20), 2, 0.0, (0.2, 0.8))
    cases["F bleed"] = fit(varied, (20, 15), 2, 0.1)
    cases["F constant"] = fit(f_image(40, 30, [1.5] * 1200), (20, 15), 2)
    cases["I crop"] = fit(i_image(40, 30, [rng.randint(-99, 99) for _ in range(1200)]), (30, 10), 1)
    tall = [rng.uniform(1, 2) * 2.0 ** rng.randint(-20, 20) for _ in range(2 * 402)]
    cases["F tall"] = fit(f_image(2, 402, tall), (1, 201), 4)
    cases["F bleed same size"] = fit(varied, (40, 30), 2, 0.1)
    # "F" boxes on the boxed tables: crops, bleeds, enlargements, every filter.
    small = f_image(9, 7, random_finite(63))
    for f in range(1, 6):
        cases["F crop %d" % f] = fit(varied, (20, 20), f, 0.0, (0.2, 0.8))
        cases["F bleed %d" % f] = fit(varied, (20, 15), f, 0.1)
        cases["F bleed up %d" % f] = fit(small, (20, 15), f, 0.2, (0.9, 0.1))
        cases["F crop specials %d" % f] = fit(f_words(16, 12, words), (8, 8), f, 0.0, (0.3, 0.7))
    cases["F crop one axis"] = fit(varied, (40, 15), 3)

    cpu = {name: call(f) for name, f in cases.items()}
    out = {"enabled": core.enable_backend("gpu"), "cases": {}}
    core.set_pipeline_telemetry(True)
    named_cases_on_gpu(cases, cpu, out)
    print(json.dumps(out))
    """
)

FIT_REASON = "exact host semantic control: Fit boxed-resize layout or pass dependency is not proven"
UNPROVEN = "exact host semantic control: Resize typed ordered arithmetic or coefficient storage is not proven"


@pytest.fixture(scope="module")
def child():
    return run_child(CHILD, timeout=300)


def test_every_fit_gives_the_cpu_bytes_and_a_backend_or_a_reason(child):
    for name, (same, got, telemetry) in child["cases"].items():
        assert same, (name, got, telemetry)
        assert got[0] == name.split()[0], (name, got)
        assert on_gpu(telemetry) or telemetry["fallback_reason"] in (FIT_REASON, UNPROVEN), (name, telemetry)


@pytest.mark.parametrize("kind", ["down", "up", "odd"])
@pytest.mark.parametrize("f", range(1, 6))
def test_whole_box_fits_of_finite_samples_run_on_the_gpu(child, f, kind):
    for values in ("F random", "F integers", "I small"):
        same, got, telemetry = child["cases"]["%s %d %s" % (values, f, kind)]
        if values == "I small" and (kind != "up" or f in (2, 3)):
            # A reduction may meet an edge weight the integer proof cannot decide,
            # as may the negative lobes of an enlargement.
            assert same and (on_gpu(telemetry) or telemetry["fallback_reason"] == UNPROVEN), (values, telemetry)
        else:
            assert same and on_gpu(telemetry), (values, f, kind, telemetry)


def test_special_samples_and_copies(child):
    for name in ("F box upscale", "F same size", "I edges 1"):
        same, got, telemetry = child["cases"][name]
        assert same and on_gpu(telemetry), (name, telemetry)


@pytest.mark.parametrize("name", ["I;16", "I;16L", "I;16B", "I;16N"])
def test_sixteen_bit_whole_box_fits_in_every_byte_order(child, name):
    for f in range(1, 6):
        for case, size in (("%s %d", [6, 4]), ("%s %d tall", [1, 201])):
            same, got, telemetry = child["cases"][case % (name, f)]
            assert same and got == [name, size], (case, f)
            assert on_gpu(telemetry) or telemetry["fallback_reason"] == UNPROVEN, (case, f, telemetry)
    # Box averages of 16-bit values are proven; the other filters depend on the
    # samples (a sum within rounding of a half is refused).
    assert on_gpu(child["cases"]["%s 4" % name][2], 2), name


@pytest.mark.parametrize("f", range(1, 6))
def test_f_fits_that_crop_or_bleed_run_on_the_gpu(child, f):
    for case in ("F crop %d", "F bleed %d", "F bleed up %d"):
        same, got, telemetry = child["cases"][case % f]
        assert same and on_gpu(telemetry, 2), (case, f, telemetry)
    # Special samples: the CPU's words, on the GPU where every one is proven.
    same, got, telemetry = child["cases"]["F crop specials %d" % f]
    assert same and got == ["F", [8, 8]], (f, telemetry)
    assert on_gpu(telemetry) or telemetry["fallback_reason"] == FIT_REASON, (f, telemetry)


def test_an_f_fit_cropping_one_axis_runs_one_pass(child):
    same, got, telemetry = child["cases"]["F crop one axis"]
    assert same and got == ["F", [40, 15]] and on_gpu(telemetry, 1), telemetry


@pytest.mark.parametrize("name, size", [("F bleed same size", [40, 30]), ("F constant", [20, 15]),
                                        ("I crop", [30, 10]), ("F tall", [1, 201]), ("I;16 crop", [8, 8])])
def test_fits_that_are_not_a_plain_resize_stay_on_the_cpu(child, name, size):
    same, got, telemetry = child["cases"][name]
    assert same and got == [name.split()[0], size]
    assert telemetry["actual_backend"] == "cpu" and telemetry["fallback_reason"] == FIT_REASON, telemetry
