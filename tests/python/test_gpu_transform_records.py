"""Transforms on the GPU backend against the CPU backend: seeded affine maps
with nearest, bilinear and bicubic sampling, extents, quads with integer and
quarter corners, perspectives and meshes on every 8-bit mode, with fill colours;
filtered sampling of float images and outputs past the record limit stay on
the CPU with their reasons.
One child interpreter runs the cases (the device is built once per process) on
the machine's Vulkan driver (Mesa's software one where there is no GPU)."""

import textwrap

import pytest

from gpu_child import CHILD_PRELUDE, ON_GPU, run_child

CHILD = CHILD_PRELUDE + textwrap.dedent(
    """
    import json
    import random
    import struct
    import vellum._core as core

    rng = random.Random(131)
    W, H = 13, 9
    BANDS = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "CMYK": 4, "P": 1}
    images = {m: core.Image.frombytes(m, (W, H), bytes(rng.randrange(256) for _ in range(W * H * n)))
              for m, n in BANDS.items()}
    ints = [rng.randrange(-2**31, 2**31) for _ in range(W * H)]
    images["I"] = core.Image.frombytes("I", (W, H), struct.pack("<%di" % (W * H), *ints))
    floats = [0x7FC00001 if i % 7 == 0 else rng.randrange(2**32) for i in range(W * H)]
    images["F"] = core.Image.frombytes("F", (W, H), struct.pack("<%dI" % (W * H), *floats))
    fills = {"L": 77, "LA": (77, 99), "RGB": (1, 2, 3), "RGBA": (1, 2, 3, 4), "CMYK": (5, 6, 7, 8), "P": 3,
             "I": -123456, "F": -2.5}
    sources = {m: im.tobytes_unpacked() for m, im in images.items()}

    cases = {}
    for k in range(5):
        a = [rng.uniform(-1.6, 1.6) for _ in range(4)]
        data = (a[0], a[1], rng.uniform(-4, 14), a[2], a[3], rng.uniform(-4, 10))
        cases["affine %d" % k] = lambda im, d=data: im.transform((11, 8), 0, d, 0, 1, None)
        cases["affine fill %d" % k] = lambda im, d=data: im.transform((11, 8), 0, d, 0, 1, fills[im.mode])
        cases["affine bilinear %d" % k] = lambda im, d=data: im.transform((11, 8), 0, d, 2, 1, None)
        cases["affine bicubic %d" % k] = lambda im, d=data: im.transform((11, 8), 0, d, 3, 1, fills[im.mode])
    cases["extent"] = lambda im: im.transform((10, 7), 1, (2, 1, 11, 8), 0, 1, None)
    cases["quad integer"] = lambda im: im.transform((10, 7), 3, (1, 1, 1, 8, 12, 8, 12, 1), 0, 1, None)
    cases["quad quarter"] = lambda im: im.transform((10, 7), 3, (0.25, 1.5, 0.75, 8.25, 12.5, 7.75, 11.25, -0.5),
                                                    0, 1, fills[im.mode])
    cases["quad constant"] = lambda im: im.transform((6, 5), 3, (5.25, 3.5) * 4, 0, 1, None)
    cases["quad bilinear"] = lambda im: im.transform((6, 5), 3, (5.25, 3.5) * 4, 2, 1, None)
    cases["quad bicubic"] = lambda im: im.transform((10, 7), 3, (0.25, 1.5, 0.75, 8.25, 12.5, 7.75, 11.25, -0.5),
                                                    3, 1, None)
    cases["perspective bilinear"] = lambda im: im.transform((10, 7), 2, (1.1, 0.2, -1, 0.1, 0.9, 0.5, 0.01, -0.02),
                                                            2, 1, fills[im.mode])
    cases["perspective"] = lambda im: im.transform((10, 7), 2, (1.1, 0.2, -1, 0.1, 0.9, 0.5, 0.01, -0.02),
                                                   0, 1, fills[im.mode])
    cases["perspective pole"] = lambda im: im.transform((10, 7), 2, (1, 0, 0, 0, 1, 0, -0.2, 0), 0, 1, None)
    mesh = [((0, 0, 5, 7), (0, 0, 0, 9, 6, 9, 6, 0)), ((4, 0, 10, 7), (20, 0, 2, 9, 13, 9, 13, -5)),
            ((3, 3, 3, 6), (0, 0, 0, 1, 1, 1, 1, 0))]
    cases["mesh"] = lambda im: im.transform((10, 7), 4, mesh, 0, 1, None)
    cases["mesh fill"] = lambda im: im.transform((10, 7), 4, mesh, 0, 1, fills[im.mode])
    cases["mesh bicubic"] = lambda im: im.transform((10, 7), 4, mesh, 3, 1, None)

    RUN_ERRORS = (OSError, ValueError, TypeError)

    small = images["RGB"]
    big = lambda im, side: im.transform((side, 1607), 2, (0.01, 0, 0, 0, 0.005, 0, 0, 0), 0, 1, None)
    cpu_big = big(small, 1606).tobytes_unpacked()
    out = cpu_then_gpu(images, cases)
    core.take_pipeline_telemetry()
    out["1606"] = [big(small, 1606).tobytes_unpacked() == cpu_big, telemetry()]
    got = big(small, 1607)
    got.tobytes_unpacked()
    out["1607"] = [list(got.size), telemetry()]
    # An affine output past the record table on a plain image.
    core.take_pipeline_telemetry()
    got = small.transform((1700, 1700), 0, (0.005, 0, 0, 0, 0.004, 0), 2, 1, None)
    got.tobytes_unpacked()
    out["affine 1700"] = telemetry()
    out["sources_kept"] = all(im.tobytes_unpacked() == sources[m] for m, im in images.items())
    print(json.dumps(out))
    """
)


@pytest.fixture(scope="module")
def child():
    return run_child(CHILD)


MODES = ("L", "LA", "RGB", "RGBA", "CMYK", "P", "I", "F")


def test_every_case_gives_the_cpu_bytes(child):
    wrong = [name for name, (same, _, _) in child["cases"].items() if not same]
    assert wrong == []


FILTERED = ("bilinear", "bicubic")


@pytest.mark.parametrize("mode", MODES)
def test_nearest_transforms_run_on_the_gpu(child, mode):
    for name, (_, got, telemetry) in child["cases"].items():
        if not name.startswith(mode + " ") or any(f in name for f in FILTERED):
            continue
        assert got[0] == mode, name
        assert telemetry == ON_GPU, name


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "CMYK", "P", "I"])
def test_filtered_transforms_run_on_the_gpu(child, mode):
    # Bytes sampled in emulated double precision, straight alpha premultiplied
    # around it as on the CPU ("P" and "I" sample nearest).
    found = {k: v for k, v in child["cases"].items() if k.startswith(mode + " ") and any(f in k for f in FILTERED)}
    assert len(found) == 14
    for name, (_, got, telemetry) in found.items():
        assert got[0] == mode, name
        assert telemetry == ON_GPU, name


def test_filtered_transforms_of_float_images_stay_on_the_cpu(child):
    for k in range(5):
        for f in FILTERED:
            telemetry = child["cases"]["F affine %s %d" % (f, k)][2]
            assert telemetry["actual_backend"] == "cpu"
            assert telemetry["fallback_reason"] == (
                "exact host semantic control: Transform typed-sample arithmetic is not proven")
    telemetry = child["cases"]["F quad bilinear"][2]
    assert telemetry["fallback_reason"] == (
        "exact host semantic control: Transform projective sample layout or geometry storage exceeds the native "
        "contract")


def test_records_are_bounded(child):
    # 1606 x 1607 = 2,580,842 output pixels fit the record table; 1607 x 1607 do not.
    same, telemetry = child["1606"]
    assert same and telemetry == ON_GPU
    size, telemetry = child["1607"]
    assert size == [1607, 1607]
    assert telemetry["actual_backend"] == "cpu"
    assert telemetry["fallback_reason"] == (
        "exact host semantic control: Transform projective sample layout or geometry storage exceeds the native "
        "contract")


def test_affine_outputs_past_the_record_table_stay_on_the_cpu(child):
    telemetry = child["affine 1700"]
    assert telemetry["actual_backend"] == "cpu"
    assert telemetry["fallback_reason"] == (
        "exact host semantic control: GPU transform geometry exceeds bounded storage or sample layout")


def test_sources_are_unchanged(child):
    assert child["sources_kept"] is True
