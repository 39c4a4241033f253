"""Fits of "F", "I" and "I;16" images with "gpu" enabled, against the CPU
backend: only a nearest "F" fit that does not grow runs on the GPU; every
filtered fit of these modes (whole box, crop, bleed, enlargement) and a growing
nearest one run on the CPU under exact host control with the Fit reason, and
every result has the CPU's bytes."""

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
    varied = f_image(40, 30, random_finite(1200))
    small = f_image(9, 7, random_finite(63))
    ints = i_image(40, 30, [rng.randint(-2 ** 31, 2 ** 31 - 1) for _ in range(1200)])
    for f in range(1, 6):
        # Whole-box fits, crops, bleeds and enlargements with a filter.
        cases["F whole %d" % f] = fit(varied, (20, 15), f)
        cases["F crop %d" % f] = fit(varied, (20, 20), f, 0.0, (0.2, 0.8))
        cases["F bleed up %d" % f] = fit(small, (20, 15), f, 0.2, (0.9, 0.1))
        cases["I whole %d" % f] = fit(ints, (20, 15), f)
        cases["I bleed %d" % f] = fit(ints, (20, 15), f, 0.1)
        for name in ("I;16", "I;16L", "I;16B", "I;16N"):
            im = core.Image.frombytes(name, (12, 8), rng.randbytes(12 * 8 * 2))
            cases["%s %d" % (name, f)] = fit(im, (6, 4), f)
    # Nearest fits of "F" that do not grow run on the GPU (specials copied as
    # they are); growing ones stay on the CPU.
    words = [struct.unpack("<I", struct.pack("<f", v))[0] for v in random_finite(16 * 12)]
    for i, word in enumerate([0x7f800001, 0x7fc01234, 0xffa00000, 0x80000000, 0x7f800000, 0x00000001]):
        words[i * 17 % len(words)] = word
    cases["F nearest crop"] = fit(f_words(16, 12, words), (8, 8), 0, 0.0, (0.3, 0.7))
    cases["F nearest up"] = fit(small, (20, 15), 0)

    cpu = {name: call(f) for name, f in cases.items()}
    out = {"enabled": core.enable_backend("gpu"), "cases": {}}
    core.set_pipeline_telemetry(True)
    named_cases_on_gpu(cases, cpu, out)
    print(json.dumps(out))
    """
)

FIT_REASON = "exact host semantic control: Fit boxed-resize layout or pass dependency is not proven"


@pytest.fixture(scope="module")
def child():
    return run_child(CHILD, timeout=300)


def test_filtered_typed_fits_run_on_the_cpu_with_the_fit_reason(child):
    for name, (same, got, telemetry) in child["cases"].items():
        assert same, (name, got, telemetry)
        assert got[0] == name.split()[0], (name, got)
        if name != "F nearest crop":
            assert not on_gpu(telemetry) and telemetry["fallback_reason"] == FIT_REASON, (name, telemetry)


def test_a_nearest_f_fit_that_does_not_grow_runs_on_the_gpu(child):
    same, got, telemetry = child["cases"]["F nearest crop"]
    assert same and got == ["F", [8, 8]] and on_gpu(telemetry), telemetry
