"""Tone operations that turn a palette image ("P" or "PA") into grey or RGB
pixels, followed by a conversion: the chain gives the bytes of the same
conversion of a plain image holding the operation's result, on the CPU
backend and with the vector backend enabled."""

import random
import struct

import pytest

from vellum import _core as core

SIZE = (6, 5)


def palette_source(mode):
    rng = random.Random(1)
    im = core.Image.frombytes("CMYK", SIZE, rng.randbytes(SIZE[0] * SIZE[1] * 4))
    if mode == "P":
        return im.convert("P")
    rgba = core.Image.frombytes("RGBA", SIZE, rng.randbytes(SIZE[0] * SIZE[1] * 4))
    return rgba.convert("PA")


# Colorize and Autocontrast take grey images, so on a palette source they follow
# Grayscale; Equalize takes "P" (not "PA") and gives RGB.
OPS = [
    ("grayscale", lambda im: core.ops_grayscale(im)),
    ("colorize", lambda im: core.ops_colorize(core.ops_grayscale(im), (255, 0, 0), (0, 0, 255), None, 0, 127, 200)),
    (
        "colorize mid",
        lambda im: core.ops_colorize(core.ops_grayscale(im), (10, 200, 30), (250, 5, 90), (100, 0, 100), 20, 100, 180),
    ),
    ("autocontrast", lambda im: core.ops_autocontrast(core.ops_grayscale(im), 0, None)),
    ("autocontrast cutoff", lambda im: core.ops_autocontrast(core.ops_grayscale(im), 5, None)),
    ("equalize", lambda im: core.ops_equalize(im, None)),
]

TARGETS = ["L", "LA", "RGB", "RGBA", "CMYK", "I", "F", "I;16", "HSV", "YCbCr"]


def raw(image):
    return image.tobytes_encoded(image.mode, "raw", [image.mode])


def plain_copy(image):
    """The image's pixels as a fresh, plain image of its mode."""
    return core.Image.frombytes(image.mode, image.size, raw(image))


def applies(name, source_mode):
    return not (name == "equalize" and source_mode == "PA")


CASES = [
    (src, name, op, target)
    for src in ("P", "PA")
    for name, op in OPS
    if applies(name, src)
    for target in TARGETS
]


@pytest.fixture(params=["cpu", "simd"])
def backend(request, backend_state):
    for name in core.available_backends():
        if name != "cpu":
            core.disable_backend(name)
    if request.param == "simd":
        core.enable_backend("simd")
    return request.param


@pytest.mark.parametrize(
    ("source_mode", "name", "op", "target"),
    CASES,
    ids=[f"{s}-{n}-{t}" for s, n, _, t in CASES],
)
def test_palette_tone_chain_then_convert(backend, source_mode, name, op, target):
    chained = op(palette_source(source_mode))
    expected = plain_copy(chained).convert(target)
    got = chained.convert(target)
    assert got.mode == expected.mode == target
    assert got.size == expected.size
    assert raw(got) == raw(expected)


def test_grayscale_of_palette_to_scalar_modes(backend):
    g = core.ops_grayscale(palette_source("P"))
    assert g.mode == "L"
    grey = list(g.tobytes_unpacked())
    assert grey[:4] == [47, 60, 30, 51]
    n = len(grey)
    assert list(struct.unpack(f"<{n}f", raw(g.convert("F")))) == [float(v) for v in grey]
    assert list(struct.unpack(f"<{n}i", raw(g.convert("I")))) == grey
