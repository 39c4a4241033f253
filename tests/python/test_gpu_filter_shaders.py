"""Neighbourhood filters on the GPU backend against the CPU backend: 3 x 3 and
5 x 5 kernels with seeded random weights and offsets, the rank family at every
window size up to 15, and sharpness, on every mode the shaders admit, compared
byte for byte with the backend telemetry. One child interpreter runs the cases
(the device is built once per process) on the machine's Vulkan driver (Mesa's
software one where there is no GPU)."""

import textwrap

import pytest

from gpu_child import CHILD_PRELUDE, ON_GPU, run_child

CHILD = CHILD_PRELUDE + textwrap.dedent(
    """
    import json
    import random
    import struct
    import vellum._core as core

    rng = random.Random(81)
    W, H = 12, 10
    BANDS = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "CMYK": 4, "1": 1}

    def noise(n):
        return bytes(rng.randrange(256) for _ in range(n))

    images = {m: core.Image.frombytes(m, (W, H), noise(W * H * n)) for m, n in BANDS.items() if m != "1"}
    images["1"] = core.Image.frombytes("L", (W, H), noise(W * H)).convert("1")
    ints = [rng.randrange(-2**31, 2**31) if i % 4 else rng.randrange(-300, 300) for i in range(W * H)]
    images["I"] = core.Image.frombytes("I", (W, H), struct.pack("<%di" % (W * H), *ints))
    sources = {m: im.tobytes_unpacked() for m, im in images.items()}

    cases = {}
    for n in range(6):
        k3 = [rng.choice([0, 1, -1, 2, 0.5, rng.uniform(-3, 3)]) for _ in range(9)]
        scale = rng.choice([1.0, sum(k3) or 1.0, rng.uniform(0.5, 9)])
        off = rng.randrange(-20, 21)
        cases["kernel3 %d" % n] = lambda im, k=k3, s=scale, o=off: im.kernel_filter(k, s, o, (3, 3))
        k5 = [rng.choice([0, 1, -1, 3, rng.uniform(-2, 2)]) for _ in range(25)]
        scale = rng.choice([1.0, rng.uniform(1, 30)])
        cases["kernel5 %d" % n] = lambda im, k=k5, s=scale, o=off: im.kernel_filter(k, s, o, (5, 5))
    for name in ("BLUR", "SMOOTH", "SHARPEN", "EDGE_ENHANCE_MORE", "FIND_EDGES", "EMBOSS", "CONTOUR", "DETAIL"):
        cases["named " + name] = lambda im, n=name: im.filter_name(n)
    # Even sizes are refused by the front end (ValueError "bad filter size").
    for size in range(1, 16, 2):
        cases["median %d" % size] = lambda im, s=size: im.median_filter(s)
        cases["min %d" % size] = lambda im, s=size: im.min_filter(s)
        cases["max %d" % size] = lambda im, s=size: im.max_filter(s)
        cases["rank %d" % size] = lambda im, s=size: im.rank_filter(s, (s * s) // 3)
    cases["rank last"] = lambda im: im.rank_filter(3, 8)
    for f in (0.0, 0.5, 1.0, 2.0, 1.234):
        cases["sharpness %r" % f] = lambda im, f=f: im.enhance_sharpness(f)

    out = cpu_then_gpu(images, cases)

    # The worked values.
    def grid(w, h, seed):
        r = random.Random(seed)
        return core.Image.frombytes("L", (w, h), bytes(r.randrange(256) for _ in range(w * h)))

    worked = {}
    small = grid(2, 2, 1)
    worked["3x3 on 2x2"] = small.kernel_filter([1] * 9, 9.0, 3.0, (3, 3)).tobytes_unpacked() == small.tobytes_unpacked()
    four = grid(4, 4, 2)
    worked["5x5 on 4x4"] = four.kernel_filter([1] * 25, 25.0, 0.0, (5, 5)).tobytes_unpacked() == four.tobytes_unpacked()
    img = grid(6, 6, 3)
    worked["identity"] = img.kernel_filter([0, 0, 0, 0, 1, 0, 0, 0, 0], 1.0, 0.0, (3, 3)).tobytes_unpacked() == (
        img.tobytes_unpacked())
    black = core.Image.frombytes("L", (3, 3), bytes(9))
    worked["offset -1"] = list(black.kernel_filter([1] * 9, 1.0, -1.0, (3, 3)).tobytes_unpacked())
    k02 = [0] * 25
    k02[2] = 1
    five = grid(5, 5, 4)
    worked["k02"] = [five.kernel_filter(k02, 1.0, 0.0, (5, 5)).tobytes_unpacked()[2 * 5 + 2],
                     five.tobytes_unpacked()[4 * 5 + 2]]
    worked["sharpness 1"] = img.enhance_sharpness(1.0).tobytes_unpacked() == img.tobytes_unpacked()
    worked["telemetry"] = telemetry()
    out["worked"] = worked
    # Locked to the GPU, parameters the shaders cannot run exactly still give the
    # CPU's bytes (an offset that is not an integer, an even window).
    rgb = images["RGB"]
    locked_cases = {"offset 0.5": lambda im: im.kernel_filter([1] * 9, 9.0, 0.5, (3, 3)),
                    "box 65": lambda im: im.box_blur(65)}
    want = {n: f(rgb).tobytes_unpacked() for n, f in locked_cases.items()}
    core.disable_backend("cpu")
    out["locked"] = {}
    for n, f in locked_cases.items():
        core.take_pipeline_telemetry()
        got = f(rgb).lock_active_backend()
        same = got.tobytes_unpacked() == want[n]
        t = core.take_pipeline_telemetry()
        out["locked"][n] = [same, t["fallback_reason"]]
    core.enable_backend("cpu")
    out["sources_kept"] = all(im.tobytes_unpacked() == sources[m] for m, im in images.items())
    print(json.dumps(out))
    """
)


@pytest.fixture(scope="module")
def child():
    return run_child(CHILD)


def cases(child, mode, prefix):
    found = {k: v for k, v in child["cases"].items() if k.startswith(mode + " " + prefix)}
    assert found
    return found


def test_every_case_gives_the_cpu_bytes(child):
    wrong = [name for name, (same, _, _) in child["cases"].items() if not same]
    assert wrong == []


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "CMYK", "1", "I"])
@pytest.mark.parametrize("prefix", ["kernel3", "kernel5", "named"])
def test_convolutions_run_on_the_gpu(child, mode, prefix):
    for name, (_, got, telemetry) in cases(child, mode, prefix).items():
        assert got[0] == mode, name
        assert telemetry == ON_GPU, name


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA"])
@pytest.mark.parametrize("prefix", ["median", "min", "max", "rank"])
def test_rank_filters_of_odd_sizes_run_on_the_gpu(child, mode, prefix):
    for name, (_, got, telemetry) in cases(child, mode, prefix).items():
        assert got[0] == mode, name
        assert telemetry == ON_GPU, name


@pytest.mark.parametrize("mode", ["CMYK", "1", "I"])
def test_rank_filters_of_other_modes_stay_on_the_cpu(child, mode):
    for name, (_, _, telemetry) in cases(child, mode, "median").items():
        assert telemetry == {"actual_backend": "cpu", "dispatch_count": None,
                             "fallback_reason": "GPU logical-mode operation contract is not proven"}, name


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "CMYK"])
def test_sharpness_runs_on_the_gpu(child, mode):
    for name, (_, got, telemetry) in cases(child, mode, "sharpness").items():
        assert got[0] == mode
        if name.endswith("1.234"):
            # No integer blend gives the CPU's double blend for this factor.
            assert telemetry == {"actual_backend": "cpu", "dispatch_count": None,
                                 "fallback_reason": "GPU does not support Sharpness"}
        else:
            assert telemetry == ON_GPU, name


def test_worked_values(child):
    w = child["worked"]
    assert w["3x3 on 2x2"] and w["5x5 on 4x4"]
    assert w["identity"]
    assert w["offset -1"] == [0] * 9
    # Weight k02 belongs to the bottom row: the pixel two rows below is copied.
    assert w["k02"][0] == w["k02"][1]
    assert w["sharpness 1"]
    assert w["telemetry"] == ON_GPU


@pytest.mark.parametrize("name, key", [("offset 0.5", "Filter3x3"), ("box 65", "BoxBlur")])
def test_locked_batches_the_shaders_cannot_run_give_the_cpu_bytes(child, name, key):
    # The shaders' parameter bounds are the per-op safety check, which names the op.
    same, reason = child["locked"][name]
    assert same
    assert reason == ("exact host semantic control: GPU operation '%s' exceeds the bounded shader safety limits"
                      % key)


def test_sources_are_unchanged(child):
    assert child["sources_kept"] is True
