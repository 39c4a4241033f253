"""Chains that once gave the GPU backend other bytes, sizes or modes than the
CPU backend: grey images read after a copy, resize or filter shader wrote them,
sizes after a rotation that grows the canvas, and "CMYK" images given alpha.
Each case runs on the CPU backend and then with "gpu" enabled in one child
interpreter (the device is built once per process); the results must agree in
mode, size and bytes, and every result's bytes must be exactly its size times
the bytes per pixel of its mode, on the GPU and on a batch that fell back."""

import textwrap

import pytest

from gpu_child import CHILD_PRELUDE, run_child

CHILD = CHILD_PRELUDE + textwrap.dedent(
    """
    import json

    BPP = {"1": 1, "L": 1, "P": 1, "LA": 2, "PA": 2, "RGB": 3, "HSV": 3, "YCbCr": 3, "RGBA": 4, "RGBa": 4,
           "RGBX": 4, "CMYK": 4, "I": 4, "F": 4, "I;16": 2, "I;16L": 2, "I;16B": 2, "I;16N": 2}


    def run(f, im):
        # The result, plus whether its bytes are as long as its size and mode say.
        try:
            got = f(im)
            raw = got.tobytes_unpacked()
            w, h = got.size
            return [got.mode, [w, h], raw.hex(), len(raw) == w * h * BPP[got.mode]]
        except Exception as e:  # an internal error too: it is compared like any result
            return [type(e).__name__, str(e)]


    def pattern(n, seed):
        return bytes((i * 97 + seed * 31 + (i * i) % 13) % 256 for i in range(n))


    def image(mode, w, h, seed=1):
        return core.Image.frombytes(mode, (w, h), pattern(w * h * BPP[mode], seed))


    grey = {m: image(m, 9, 7) for m in ("L", "LA")}
    # Shaders that write grey texels (copies, resizes, filters) ...
    writers = {
        "crop": lambda im: im.crop((1, 1, 8, 6)),
        "crop past the edge": lambda im: im.crop((-1, 0, 7, 9)),
        "transpose": lambda im: im.transpose(0),
        "rotate 90": lambda im: im.transpose(2),
        "flip": core.ops_flip,
        "mirror": core.ops_mirror,
        "expand": lambda im: core.ops_expand(im, 1, 0),
        "crop_border": lambda im: core.ops_crop_border(im, 1),
        "offset": lambda im: core.chops_offset(im, 2, -1),
        "resize nearest": lambda im: im.resize((5, 4), 0),
        "resize bilinear": lambda im: im.resize((11, 6), 2),
        "resize lanczos": lambda im: im.resize((6, 9), 1),
        "rotate 30": lambda im: im.rotate(30, 0, False),
        "gaussian": lambda im: im.gaussian_blur(1),
        "box": lambda im: im.box_blur(1),
        "median": lambda im: im.median_filter(3),
        "smooth": lambda im: im.filter_name("SMOOTH"),
        "sharpness": lambda im: im.enhance_sharpness(1.7),
    }
    # ... and the operations that read them afterwards.
    readers = {
        "grayscale": core.ops_grayscale,
        "color": lambda im: im.enhance_color(0.4),
        "contrast": lambda im: im.enhance_contrast(1.3),
        "brightness": lambda im: im.enhance_brightness(1.2),
        "posterize": lambda im: core.ops_posterize(im, 3),
        "solarize": lambda im: core.ops_solarize(im, 100),
        "invert": core.ops_invert,
        "autocontrast": lambda im: core.ops_autocontrast(im, 2.0, None),
        "equalize": lambda im: core.ops_equalize(im, None),
        "point": lambda im: im.point([255 - v for v in range(256)] * len(im.mode), None),
        "convert RGB": lambda im: im.convert("RGB"),
        "convert RGBA": lambda im: im.convert("RGBA"),
        "convert CMYK": lambda im: im.convert("CMYK"),
        "convert YCbCr": lambda im: im.convert("YCbCr"),
        "convert I": lambda im: im.convert("I"),
        "convert F": lambda im: im.convert("F"),
        "channel 0": lambda im: im.getchannel(0),
        "add itself": lambda im: core.chops_add(im, im, 1.0, 0),
        "convert LA": lambda im: im.convert("LA"),
        "colorize": lambda im: core.ops_colorize(im, (255, 0, 0), (0, 0, 255), None, 0, 127, 200),
        "composite": lambda im: core.image_composite(
            im, core.ops_invert(im), core.Image.frombytes("L", im.size, pattern(im.size[0] * im.size[1], 4))),
    }
    cases = {w + " then " + r: (lambda im, f=fw, g=fr: g(f(im)))
             for w, fw in writers.items() for r, fr in readers.items()}
    # The reported reproducers, each on its own image.
    cases["crop then grayscale, first row"] = lambda im: core.ops_grayscale(
        core.Image.frombytes(im.mode, (3, 1), bytes([236, 71, 211] * len(im.mode))).crop((0, 0, 3, 1)))
    out = {"enabled": core.enable_backend("gpu"), "grey": {}}
    core.disable_backend("gpu")
    cpu = {m: {n: run(f, im) for n, f in cases.items()} for m, im in grey.items()}
    core.enable_backend("gpu")
    core.set_pipeline_telemetry(True)
    out["grey backends"] = {}
    for m, im in grey.items():
        for n, f in cases.items():
            core.take_pipeline_telemetry()
            out["grey"][m + " " + n] = [run(f, im), cpu[m][n]]
            out["grey backends"][m + " " + n] = telemetry()

    # Sizes after a rotation that grows the canvas, in every mode the rewrite
    # of contain, cover and scale meets; a crop after them reads the result.
    sized = {
        "scale": lambda im: core.ops_scale(im.rotate(45, 3, True), 0.5, 1),
        "contain": lambda im: core.ops_contain(im.rotate(45, 3, True), (7, 4), 2),
        "cover": lambda im: core.ops_cover(im.rotate(30, 2, True), (5, 5), 1),
        "fit after rotate": lambda im: core.ops_scale(im.rotate(45, 0, True), 0.7, 0),
        "scale then crop": lambda im: core.ops_scale(im.rotate(45, 3, True), 0.5, 1).crop((1, 1, 4, 4)),
        "two rotations": lambda im: core.ops_contain(im.rotate(20, 3, True).rotate(50, 2, True), (6, 9), 3),
        "quarter turn then scale": lambda im: core.ops_scale(im.rotate(90, 0, True), 0.5, 0),
    }
    out["sized"] = {}
    modes = ("L", "LA", "RGB", "RGBA", "CMYK", "RGBa", "F", "I", "I;16")
    rotated = {m: image(m, 9, 5, 3) for m in modes}
    core.disable_backend("gpu")
    cpu = {m: {n: run(f, im) for n, f in sized.items()} for m, im in rotated.items()}
    core.enable_backend("gpu")
    for m, im in rotated.items():
        for n, f in sized.items():
            out["sized"][m + " " + n] = [run(f, im), cpu[m][n]]

    # "CMYK" with alpha put in is "RGBA" from then on.
    def with_alpha(im, a):
        im = im.copy()
        im.putalpha_input(a)
        return im

    class Wrap:  # an alpha image comes wrapped, as the package passes it
        def __init__(self, native):
            self._native_image = native

    cmyk = {"2x1": image("CMYK", 2, 1, 5), "8x4": image("CMYK", 8, 4, 6)}
    alpha = {
        "grayscale": lambda im: core.ops_grayscale(with_alpha(im, 197)),
        "lanczos": lambda im: with_alpha(im, 72).resize((5, 3), 1),
        "bilinear": lambda im: with_alpha(im, 72).resize((3, 7), 2),
        "invert": lambda im: core.ops_invert(with_alpha(im, 9)),
        "convert RGB": lambda im: with_alpha(im, 130).convert("RGB"),
        "color": lambda im: with_alpha(im, 200).enhance_color(0.5),
        "alpha image": lambda im: with_alpha(im, Wrap(core.Image.frombytes("L", im.size, pattern(im.size[0] * im.size[1], 2)))).resize((4, 2), 1),
        "getchannel": lambda im: with_alpha(im, 66).getchannel(3),
        # Parts the device refuses run on the CPU in the mode the cut left.
        "then bicubic turn": lambda im: with_alpha(im, 72).rotate(45, 3, True),
        "then turn and scale": lambda im: core.ops_scale(with_alpha(im, 72).rotate(45, 3, True), 0.5, 1),
    }
    out["alpha"] = {}
    core.disable_backend("gpu")
    cpu = {s: {n: run(f, im) for n, f in alpha.items()} for s, im in cmyk.items()}
    core.enable_backend("gpu")
    out["alpha backends"] = {}
    for s, im in cmyk.items():
        for n, f in alpha.items():
            core.take_pipeline_telemetry()
            out["alpha"][s + " " + n] = [run(f, im), cpu[s][n]]
            out["alpha backends"][s + " " + n] = telemetry()
    print(json.dumps(out))
    """)


@pytest.fixture(scope="module")
def child():
    out = run_child(CHILD, timeout=600, enabled=False)
    if not out["enabled"]:
        pytest.skip("no GPU adapter on this machine: the GPU backend cannot be enabled")
    return out


def differing(results):
    # The cases whose GPU-enabled result differs from the CPU's, or whose bytes
    # are not as long as the result's size and mode require.
    bad = {}
    for name, (gpu, cpu) in results.items():
        if gpu != cpu or (len(gpu) == 4 and gpu[3] is not True):
            bad[name] = {"gpu": gpu[:2], "cpu": cpu[:2]}
    return bad


@pytest.mark.parametrize("part", ["grey", "sized", "alpha"])
def test_gpu_results_equal_the_cpu(child, part):
    # An operation the CPU refuses for a mode ("LA" posterized) must be refused
    # alike; all others give the same image.
    assert differing(child[part]) == {}


def test_reported_values(child):
    grey = child["grey"]
    # "L" [236, 71, 211] cropped whole and made grey keeps its values.
    assert grey["L crop then grayscale, first row"][0][2] == bytes([236, 71, 211]).hex()
    # Read in the batch that wrote them, on the device (the shader is what is tested).
    for name in ("L crop then grayscale", "LA transpose then grayscale", "L resize lanczos then grayscale",
                 "L gaussian then convert F", "LA median then color"):
        assert child["grey backends"][name]["actual_backend"] == "gpu", child["grey backends"][name]
        assert child["grey backends"][name]["fallback_reason"] is None
    rgb = child["sized"]["RGB scale"][0]
    assert rgb[0] == "RGB" and rgb[3] is True
    assert child["alpha"]["2x1 grayscale"][0][0] == "L"
    # The put-alpha batch on the device, and parts after the cut on either side.
    assert child["alpha backends"]["8x4 grayscale"]["actual_backend"] == "gpu"
    assert child["alpha backends"]["8x4 lanczos"]["actual_backend"] == "gpu"
    for name in ("8x4 then bicubic turn", "8x4 then turn and scale"):
        assert child["alpha backends"][name] == {"actual_backend": "cpu", "dispatch_count": None,
                                                 "fallback_reason": "no valid single-dispatch shader contract"}
