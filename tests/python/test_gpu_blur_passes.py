"""Box and Gaussian blurs on the GPU backend against the CPU backend: the
separable passes at every integer radius up to 50, fractional and per-axis
radii, their dispatch counts, and the blurs that stay on the CPU with their
reasons. One child interpreter runs the cases (the device is built once per
process) on the machine's Vulkan driver (Mesa's software one where there is no
GPU)."""

import textwrap

import pytest

from gpu_child import CHILD_PRELUDE, gpu_telemetry as on_gpu, on_cpu, run_child

CHILD = CHILD_PRELUDE + textwrap.dedent(
    """
    import json
    import random
    import vellum._core as core

    rng = random.Random(79)
    W, H = 21, 13
    BANDS = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "CMYK": 4}
    images = {m: core.Image.frombytes(m, (W, H), bytes(rng.randrange(256) for _ in range(W * H * n)))
              for m, n in BANDS.items()}
    sources = {m: im.tobytes_unpacked() for m, im in images.items()}

    # Every integer radius up to 50, shared out between the modes that blur
    # several bands, and a spread on the others.
    def blur_cases(radii, extra):
        cases = {}
        for r in radii + ([0.5, 2.25, 7.75, (1, 3), (0, 0.5), (12.5, 0), 64, 65] if extra else []):
            cases["box %r" % (r,)] = lambda im, r=r: im.box_blur(r)
        for r in radii + ([0.5, 2.7, (2, 5), (0, 3), 120, 200] if extra else []):
            cases["gaussian %r" % (r,)] = lambda im, r=r: im.gaussian_blur(r)
        return cases

    cases_of = {"RGBA": blur_cases(list(range(0, 17)), True), "RGB": blur_cases(list(range(17, 34)), False),
                "LA": blur_cases(list(range(34, 51)), False), "L": blur_cases([0, 1, 2, 7, 50], True),
                "CMYK": blur_cases([3], False)}

    cpu = {m: {n: run(f, im) for n, f in cases_of[m].items()} for m, im in images.items()}
    wide = core.Image.frombytes("L", (65536, 1), bytes(i % 251 for i in range(65536)))
    cpu_wide = wide.gaussian_blur(2).tobytes_unpacked()
    out = {"enabled": core.enable_backend("gpu"), "cases": {}}
    core.set_pipeline_telemetry(True)
    for m, im in images.items():
        for n, f in cases_of[m].items():
            core.take_pipeline_telemetry()
            got = run(f, im)
            out["cases"][m + " " + n] = [got == cpu[m][n], got[:2], telemetry()]

    core.take_pipeline_telemetry()
    out["wide"] = [wide.gaussian_blur(2).tobytes_unpacked() == cpu_wide, telemetry()]
    # A box of radius 0.5 (r = 0, ww = fw = 2^23) keeps a pixel whose two
    # neighbours equal it, along the row and down the one-pixel column.
    row = core.Image.frombytes("L", (5, 1), bytes([5, 9, 9, 9, 3]))
    out["half"] = [list(row.box_blur(0.5).tobytes_unpacked()), telemetry()]
    out["sources_kept"] = all(im.tobytes_unpacked() == sources[m] for m, im in images.items())
    print(json.dumps(out))
    """
)


@pytest.fixture(scope="module")
def child():
    return run_child(CHILD)


def test_every_case_gives_the_cpu_bytes(child):
    wrong = [name for name, (same, _, _) in child["cases"].items() if not same]
    assert wrong == []


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA"])
def test_blurs_run_as_box_passes(child, mode):
    for name, (_, got, telemetry) in child["cases"].items():
        if not name.startswith(mode + " "):
            continue
        radius = name.split(" ", 2)[2]
        if name.startswith(mode + " box"):
            if radius == "65":
                assert telemetry == on_cpu("GPU does not support BoxBlur"), name
            else:
                # Integer, fractional or per-axis radii: one pass per axis.
                assert telemetry == on_gpu(2), name
        elif radius in ("120", "200"):
            # The extended box radius passes 64.
            assert telemetry == on_cpu("GPU does not support GaussianBlur"), name
        else:
            # Three passes per axis, for one radius or per-axis radii.
            assert telemetry == on_gpu(6), name
        assert got[0] == mode


def test_cmyk_blurs_stay_on_the_cpu(child):
    for name in ("CMYK box 3", "CMYK gaussian 3"):
        assert child["cases"][name][2] == on_cpu("GPU logical-mode operation contract is not proven")


def test_an_image_wider_than_the_workgroup_grid_is_blurred_on_the_cpu(child):
    same, telemetry = child["wide"]
    assert same
    assert telemetry == on_cpu("adapter workgroup limit")


def test_half_pixel_box_keeps_a_pixel_between_equal_neighbours(child):
    values, telemetry = child["half"]
    assert values[2] == 9
    assert telemetry == on_gpu(2)


def test_sources_are_unchanged(child):
    assert child["sources_kept"] is True
