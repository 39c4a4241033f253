"""Results whose mode and pixel storage must agree: a "PA" image filtered through
the colours of its palette is an RGBA image, the composite of 16-bit grey images
stays 16-bit grey, and a palette image with palette alpha expanded for an
operation is RGBA. Checked on the CPU backend and with the vector backend
enabled, which must give the same result."""

import random

import pytest

from vellum import _core as core

SIZE = (5, 4)
BYTES_PER_PIXEL = {"L": 1, "LA": 2, "PA": 2, "RGB": 3, "RGBA": 4, "I;16": 2, "I;16L": 2, "I;16B": 2, "I;16N": 2}


@pytest.fixture(params=["cpu", "simd"])
def backend(request, backend_state):
    for name in core.available_backends():
        if name != "cpu":
            core.disable_backend(name)
    if request.param == "simd":
        if "simd" not in core.available_backends():
            pytest.skip("no vector backend on this processor")
        core.enable_backend("simd")
    return request.param


def assert_layout(image, mode, size):
    assert image.mode == mode
    assert image.size == size
    assert len(image.tobytes_unpacked()) == size[0] * size[1] * BYTES_PER_PIXEL[mode]


# ---- "PA" through its palette -------------------------------------------------------

PALETTE = bytes(random.Random(3).randbytes(3 * 8))


def pa_image():
    """A "PA" image of indices 0..7 and varied alpha, with an 8-colour palette."""
    rng = random.Random(7)
    data = bytearray()
    for _ in range(SIZE[0] * SIZE[1]):
        data += bytes([rng.randrange(8), rng.randrange(256)])
    im = core.Image.frombytes("LA", SIZE, bytes(data))
    im.putpalette(PALETTE, "RGB")
    assert im.mode == "PA"
    return im, bytes(data)


def expanded_rgba(data):
    """The RGBA colours of "PA" bytes through PALETTE."""
    out = bytearray()
    for i in range(0, len(data), 2):
        index, alpha = data[i], data[i + 1]
        out += PALETTE[3 * index:3 * index + 3] + bytes([alpha])
    return bytes(out)


def rank_model(rgba, size, rank):
    """Per channel, the sample of `rank` in the sorted size x size window, the edge
    pixels repeated."""
    w, h = SIZE
    half = size // 2
    out = bytearray(len(rgba))
    for y in range(h):
        for x in range(w):
            for c in range(4):
                window = sorted(
                    rgba[(min(max(y + j, 0), h - 1) * w + min(max(x + i, 0), w - 1)) * 4 + c]
                    for j in range(-half, half + 1)
                    for i in range(-half, half + 1)
                )
                out[(y * w + x) * 4 + c] = window[min(rank, size * size - 1)]
    return bytes(out)


RANK_CASES = [
    ("rank_filter", lambda im: im.rank_filter(3, 4), 3, 4),
    ("min_filter", lambda im: im.min_filter(3), 3, 0),
    ("max_filter", lambda im: im.max_filter(3), 3, 8),
    ("median_filter", lambda im: im.median_filter(3), 3, 4),
    ("rank_filter 5", lambda im: im.rank_filter(5, 20), 5, 20),
]


@pytest.mark.parametrize(("name", "op", "size", "rank"), RANK_CASES, ids=[c[0] for c in RANK_CASES])
def test_rank_filters_of_pa_are_rgba_colours(backend, name, op, size, rank):
    im, data = pa_image()
    out = op(im)
    assert_layout(out, "RGBA", SIZE)
    assert out.getpalette_with_input(None) is None
    assert out.tobytes_unpacked() == rank_model(expanded_rgba(data), size, rank)


# Operations whose result on "PA" equals the same operation on the RGBA colours.
EXPANDED_CASES = [
    ("box_blur", lambda im: im.box_blur(1)),
    ("box_blur xy", lambda im: im.box_blur((1.5, 0.5))),
    ("unsharp_mask", lambda im: im.unsharp_mask(2, 150, 3)),
    ("unsharp_mask strong", lambda im: im.unsharp_mask(1, 400, 0)),
]


@pytest.mark.parametrize(("name", "op"), EXPANDED_CASES, ids=[c[0] for c in EXPANDED_CASES])
def test_pa_filters_work_on_the_palette_colours(backend, name, op):
    im, data = pa_image()
    out = op(im)
    assert_layout(out, "RGBA", SIZE)
    plain = core.Image.frombytes("RGBA", SIZE, expanded_rgba(data))
    assert out.tobytes_unpacked() == op(plain).tobytes_unpacked()


def test_pa_filter_then_more_operations_keeps_rgba(backend):
    im, _ = pa_image()
    out = im.max_filter(3).transpose(2).median_filter(3)
    assert_layout(out, "RGBA", (SIZE[1], SIZE[0]))
    loaded = core.Image.frombytes("RGBA", out.size, out.tobytes_unpacked())
    assert loaded.tobytes_unpacked() == out.tobytes_unpacked()


def test_palette_alpha_expansion_is_rgba(backend):
    """A "P" image with palette alpha runs unsafe operations on RGBA colours, and
    its mode says so."""
    im = core.Image.frombytes("P", SIZE, bytes(i % 4 for i in range(SIZE[0] * SIZE[1])))
    im.putpalette(bytes([10, 20, 30, 200, 40, 50, 60, 100, 70, 80, 90, 0, 250, 240, 230, 255]), "RGBA")
    out = core.ops_equalize(im, None)
    assert_layout(out, "RGBA", SIZE)
    no_alpha = core.Image.frombytes("P", SIZE, bytes(i % 4 for i in range(SIZE[0] * SIZE[1])))
    no_alpha.putpalette(bytes([10, 20, 30, 40, 50, 60, 70, 80, 90, 250, 240, 230]), "RGB")
    assert_layout(core.ops_equalize(no_alpha, None), "RGB", SIZE)


# ---- composite of 16-bit grey -------------------------------------------------------

L16_MODES = ["I;16", "I;16L", "I;16B", "I;16N"]


def l16_image(mode, seed):
    rng = random.Random(seed)
    values = [rng.randrange(65536) for _ in range(SIZE[0] * SIZE[1])]
    im = core.Image.new(mode, SIZE, 0)
    im.putdata_formatted(values)
    return im, values


def pixels(im):
    return [im.getpixel_formatted((x, y)) for y in range(im.size[1]) for x in range(im.size[0])]


@pytest.mark.parametrize("mode", L16_MODES)
def test_composite_of_16bit_grey_keeps_16bit_samples(backend, mode):
    a, va = l16_image(mode, 1)
    b, vb = l16_image(mode, 2)
    weights = [0, 255, 128, 1, 254] * 4
    mask = core.Image.frombytes("L", SIZE, bytes(weights))
    out = core.image_composite(a, b, mask)
    assert_layout(out, mode, SIZE)
    expected = [(m * x + (255 - m) * y + 127) // 255 for m, x, y in zip(weights, va, vb)]
    assert pixels(out) == expected
    # Full weight gives image1 exactly, zero weight image2, whole 16-bit values.
    assert expected[0] == vb[0] and expected[1] == va[1]


def test_composite_onto_16bit_grey_from_another_mode(backend):
    """image1 is converted to image2's mode first, so an "L" image over "I;16"
    gives "I;16" samples."""
    grey = core.Image.frombytes("L", SIZE, bytes(range(0, 200, 10)))
    b, vb = l16_image("I;16", 4)
    mask = core.Image.new("L", SIZE, 255)
    out = core.image_composite(grey, b, mask)
    assert_layout(out, "I;16", SIZE)
    assert pixels(out) == list(range(0, 200, 10))
