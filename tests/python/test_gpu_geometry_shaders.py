"""Copy-type geometry on the GPU backend against the CPU backend: transposes,
crops, borders, flips, mirrors, offsets and right-angle rotations on every mode
the shaders admit, compared byte for byte with the backend telemetry. One child
interpreter runs the cases (the device is built once per process) on the
machine's Vulkan driver (Mesa's software one where there is no GPU)."""

import textwrap

import pytest

from gpu_child import CHILD_PRELUDE, ON_GPU, run_child

CHILD = CHILD_PRELUDE + textwrap.dedent(
    """
    import json
    import struct
    import vellum._core as core

    W, H = 7, 5
    BANDS = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "CMYK": 4, "I": 4, "F": 4}

    def data(n):
        return bytes((i * 37 + 11 + i // 5) % 256 for i in range(W * H * n))

    images = {m: core.Image.frombytes(m, (W, H), data(n)) for m, n in BANDS.items() if m not in ("I", "F")}
    # The other 8-bit modes: their bytes must match whichever way each batch goes.
    for m, n in {"P": 1, "PA": 2, "HSV": 3, "YCbCr": 3, "RGBX": 4, "RGBa": 4}.items():
        images[m] = core.Image.frombytes(m, (W, H), data(n))
    images["1"] = core.Image.frombytes("L", (W, H), data(1)).convert("1")
    # I: signed samples across the range; F: NaN payloads, -0, infinities and
    # subnormals, which a copy must move untouched.
    ints = [(-2147483648 + i * 98765431) % 4294967296 - 2147483648 for i in range(W * H)]
    images["I"] = core.Image.frombytes("I", (W, H), struct.pack("<%di" % (W * H), *ints))
    specials = [0x7FC00001, 0xFFC12345, 0x80000000, 0x7F800000, 0xFF800000, 0x00000001, 0x7FA00000, 0x3F800000]
    floats = [specials[i % len(specials)] if i % 3 == 0 else (i * 2654435761) % 4294967296 for i in range(W * H)]
    images["F"] = core.Image.frombytes("F", (W, H), struct.pack("<%dI" % (W * H), *floats))
    sources = {m: im.tobytes_unpacked() for m, im in images.items()}

    cases = {}
    for m in range(7):
        cases["transpose %d" % m] = lambda im, m=m: im.transpose(m)
    for box in [(1, 1, 4, 3), (0, 0, W, H), (-2, -1, 3, 4), (5, 3, 11, 9), (W + 2, 1, W + 5, 3), (-3, -3, W + 3, H + 3)]:
        cases["crop %r" % (box,)] = lambda im, b=box: im.crop(b)
    cases["flip"] = core.ops_flip
    cases["constant"] = lambda im: core.chops_constant(im, 77)
    cases["mirror"] = core.ops_mirror
    for b in (0, 1, 2):
        cases["crop_border %d" % b] = lambda im, b=b: core.ops_crop_border(im, b)
    for b in (0, 1, 40):
        cases["expand %d" % b] = lambda im, b=b: core.ops_expand(im, b, 7)
    for dx, dy in [(1, 0), (-1, 0), (0, -2), (3, 4), (-8, 11), (2147483647, -2147483648), (-2147483647, 2147483647)]:
        cases["offset %d %d" % (dx, dy)] = lambda im, d=(dx, dy): core.chops_offset(im, d[0], d[1])
    for a, e in [(90, True), (180, False), (270, True), (-270, True), (-90, True), (360, False), (720, True),
                 (90.00000000000001, True), (90, False)]:
        cases["rotate %r %s" % (a, e)] = lambda im, a=a, e=e: im.rotate(a, 0, e)
    # A turn about a given centre, or moved, is never a transpose.
    cases["rotate centre"] = lambda im: im.rotate(90, 0, True, (2, 1))
    cases["rotate moved"] = lambda im: im.rotate(180, 0, False, None, (1, 0))
    # Other angles, nearest or bilinear: an affine transform when every output
    # pixel is replayed to the rotation's pick; bicubic stays a rotation.
    fills = {"L": 77, "LA": (77, 99), "RGB": (1, 2, 3), "RGBA": (1, 2, 3, 4), "P": 3}
    for k, a in enumerate([30, -17.25, 123.456, 301.5]):
        cases["turn nearest %d" % k] = lambda im, a=a, k=k: im.rotate(a, 0, k % 2 == 0)
        cases["turn bilinear %d" % k] = lambda im, a=a, k=k: im.rotate(a, 2, k % 2 == 1, None, None,
                                                                       fills.get(im.mode))
        cases["turn about %d" % k] = lambda im, a=a: im.rotate(a, 2, False, (3.5, 1), (1, -2), fills.get(im.mode))
    cases["turn bicubic"] = lambda im: im.rotate(30, 3, False)
    # Thirty degrees, nearest, size kept: the double-precision map and the
    # rotation's 16.16 walk pick different pixels somewhere, so it stays a rotation.
    cases["turn walk"] = lambda im: im.rotate(30, 0, False)

    out = cpu_then_gpu(images, cases)

    # The worked values.
    three = core.Image.frombytes("L", (3, 2), bytes([1, 2, 3, 4, 5, 6]))
    row = core.Image.frombytes("L", (4, 1), bytes([10, 20, 30, 40]))
    grey = core.Image.frombytes("L", (2, 1), bytes([9, 8]))
    out["worked"] = {
        "rotate90 3x2": [list(three.transpose(2).size), list(three.transpose(2).tobytes_unpacked())],
        "offset -1": list(core.chops_offset(row, -1, 0).tobytes_unpacked()),
        "offset max": list(core.chops_offset(core.Image.frombytes("L", (3, 1), bytes([1, 2, 3])),
                                             2147483647, 0).tobytes_unpacked()),
        "expand L": list(core.ops_expand(grey, 1, 200).tobytes_unpacked()),
        "crop beyond": list(row.crop((5, 0, 7, 1)).tobytes_unpacked()),
    }
    out["worked backend"] = telemetry()
    # Ninety degrees with expand is one transpose on the device.
    core.take_pipeline_telemetry()
    images["RGB"].rotate(90, 0, True).tobytes_unpacked()
    out["rotate telemetry"] = telemetry()
    # Offsets of the 16-bit names move whole texels, whatever their byte order.
    for m in ("I;16", "I;16N", "I;16B"):
        im16 = core.Image.frombytes(m, (4, 3), bytes(range(24)))
        core.disable_backend("gpu")
        cpu16 = core.chops_offset(im16, 1, 0).tobytes_unpacked()
        core.enable_backend("gpu")
        core.take_pipeline_telemetry()
        got = core.chops_offset(im16, 1, 0).tobytes_unpacked()
        out["offset " + m] = [got == cpu16, telemetry()]
    out["sources_kept"] = all(im.tobytes_unpacked() == sources[m] for m, im in images.items())
    print(json.dumps(out))
    """
)


@pytest.fixture(scope="module")
def child():
    return run_child(CHILD)


MODES = ("L", "LA", "RGB", "RGBA", "CMYK", "I", "F")


def test_every_case_gives_the_cpu_bytes(child):
    wrong = [name for name, (same, _, _) in child["cases"].items() if not same]
    assert wrong == []


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("op", ["transpose", "crop ", "offset", "crop_border", "rotate 90 True", "rotate 180",
                                "rotate -270", "rotate 270", "rotate -90"])
def test_copy_geometry_runs_on_the_gpu(child, mode, op):
    found = {k: v for k, v in child["cases"].items() if k.startswith(mode + " " + op)}
    assert found
    for name, (_, got, telemetry) in found.items():
        assert got[0] == mode, name
        if name.endswith("crop (9, 1, 12, 3)"):
            # Wholly outside the image: a blank image made without a pipeline.
            assert telemetry is None
        else:
            assert telemetry == ON_GPU, name


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "CMYK"])
@pytest.mark.parametrize("op", ["flip", "mirror", "expand"])
def test_flips_and_borders_run_on_the_gpu_in_colour_modes(child, mode, op):
    found = {k: v for k, v in child["cases"].items() if k.startswith(mode + " " + op)}
    assert found
    for name, (_, got, telemetry) in found.items():
        assert telemetry == ON_GPU, name


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA"])
def test_constant_is_an_l_image_made_on_the_gpu(child, mode):
    same, got, telemetry = child["cases"][mode + " constant"]
    assert same and got == ["L", [7, 5]]
    assert telemetry == ON_GPU


def test_a_whole_turn_is_one_copy(child):
    for mode in ("L", "LA", "RGB", "RGBA"):
        for name in ("rotate 360 False", "rotate 720 True"):
            assert child["cases"][mode + " " + name][2] == ON_GPU
    # In typed modes only the quarter and half turns are proven.
    for mode in ("CMYK", "I", "F"):
        assert child["cases"][mode + " rotate 360 False"][2]["fallback_reason"] == (
            "exact host semantic control: Rotate typed-sample arithmetic is not proven")


def test_borders_stay_on_the_cpu_for_samples_of_32_bits(child):
    for mode in ("I", "F"):
        assert child["cases"][mode + " expand 1"][2]["fallback_reason"] == (
            "GPU logical-mode operation contract is not proven")


@pytest.mark.parametrize("name", ["rotate 90.00000000000001 True", "rotate 90 False"])
def test_rotations_that_are_no_transpose(child, name):
    # The next double above 90 degrees samples: one affine transform. A quarter
    # turn of a non-square image that keeps its size is the CPU's own shortcut.
    for mode in ("L", "RGB", "RGBA"):
        same, _, telemetry = child["cases"][mode + " " + name]
        assert same
        if name == "rotate 90 False":
            assert telemetry == {"actual_backend": "cpu", "dispatch_count": None,
                                 "fallback_reason": "no valid single-dispatch shader contract"}
        else:
            assert telemetry == ON_GPU
    for mode in ("I", "F", "CMYK"):
        assert child["cases"][mode + " " + name][2]["fallback_reason"] == (
            "exact host semantic control: Rotate typed-sample arithmetic is not proven")


@pytest.mark.parametrize("mode", ["I;16", "I;16B", "I;16N"])
def test_sixteen_bit_offsets_run_on_the_gpu(child, mode):
    same, telemetry = child["offset " + mode]
    assert same
    assert telemetry == ON_GPU


@pytest.mark.parametrize("name", ["rotate centre", "rotate moved"])
def test_rotations_about_a_centre_or_moved_are_no_transpose(child, name):
    # Even at right angles they sample: one affine transform, not a transpose.
    for mode in ("L", "RGB", "RGBA"):
        same, _, telemetry = child["cases"][mode + " " + name]
        assert same
        assert telemetry == ON_GPU


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA"])
def test_nearest_and_bilinear_turns_run_as_one_transform(child, mode):
    found = {k: v for k, v in child["cases"].items()
             if k.startswith(mode + " turn ") and not k.endswith(("bicubic", "walk"))}
    assert found
    for name, (same, got, telemetry) in found.items():
        assert same and got[0] == mode, name
        assert telemetry == ON_GPU, name


@pytest.mark.parametrize("name", ["turn bicubic", "turn walk"])
def test_turns_that_no_transform_matches_stay_on_the_cpu(child, name):
    for mode in ("L", "RGB", "RGBA"):
        same, _, telemetry = child["cases"][mode + " " + name]
        assert same
        assert telemetry == {"actual_backend": "cpu", "dispatch_count": None,
                             "fallback_reason": "no valid single-dispatch shader contract"}
    # "P" counts as a typed layout for a rotation left standing.
    assert child["cases"]["P " + name][2]["fallback_reason"] == (
        "exact host semantic control: Rotate typed-sample arithmetic is not proven")


def test_worked_values(child):
    w = child["worked"]
    # Rotate90 of 3 x 2: output 2 x 3, output (0, 0) from source (2, 0).
    assert w["rotate90 3x2"] == [[2, 3], [3, 6, 2, 5, 1, 4]]
    assert w["offset -1"] == [20, 30, 40, 10]
    # 2^31 - 1 on a width of 3 is a shift by 1.
    assert w["offset max"] == [3, 1, 2]
    assert w["expand L"] == [200, 200, 200, 200, 200, 9, 8, 200, 200, 200, 200, 200]
    assert w["crop beyond"] == [0, 0]
    assert child["worked backend"] == ON_GPU


def test_ninety_degrees_with_expand_is_one_transpose(child):
    assert child["rotate telemetry"] == ON_GPU


def test_sources_are_unchanged(child):
    assert child["sources_kept"] is True
