"""Drawing never changes an image's mode or size: every ImageDraw method on
every mode Image.new accepts leaves an image of that mode, size and byte
length. Text on the modes without a rule of their own ("PA", "RGBX", "RGBa",
"HSV", "YCbCr", the "I;16" family) is drawn into the image's own layout: the
text's coverage m (the same text drawn with ink 255 on a black "L" image)
mixes into each channel the ink byte a filled rectangle writes there, as
floor(((255 - m) d + m s + 127) / 255); a 16-bit sample is mixed as one
number."""

import pytest

from simd_differential import random_image

MODES = ["1", "L", "P", "LA", "PA", "RGB", "HSV", "YCbCr", "RGBA", "RGBa", "RGBX", "CMYK", "I", "F",
         "I;16", "I;16L", "I;16B", "I;16N"]
OWN_LAYOUT = ["PA", "RGBX", "RGBa", "HSV", "YCbCr", "I;16", "I;16L", "I;16B", "I;16N"]
WORDS = {"I;16", "I;16L", "I;16B", "I;16N"}
UNPACKED = {"1": 1, "L": 1, "P": 1, "LA": 2, "PA": 2, "RGB": 3, "HSV": 3, "YCbCr": 3,
            "I;16": 2, "I;16L": 2, "I;16B": 2, "I;16N": 2}
FILLS = {"PA": (33, 180), "I;16": 0xBEEF, "I;16L": 0x1234, "I;16B": 0xA1B2, "I;16N": 777}
W, H = 40, 30


def bpp(mode):
    return UNPACKED.get(mode, 4)


def fill_of(mode):
    return FILLS.get(mode, (10, 200, 77, 140))


def shape_ink(core, mode):
    """The unpacked bytes a filled rectangle writes into a pixel."""
    d = core.ImageDraw(core.Image.new(mode, (1, 1), 0))
    d.rectangle((0, 0, 0, 0), fill_of(mode), None, 1)
    return d.image.tobytes_unpacked()


def coverage(core, draw_call):
    """The coverage of each pixel: the same call with ink 255 on a black "L" image."""
    d = core.ImageDraw(core.Image.new("L", (W, H), 0))
    draw_call(d, 255)
    return d.image.tobytes_unpacked()


def mix(d, s, m):
    return ((255 - m) * d + m * s + 127) // 255


def model(mode, below, ink, cover):
    n = bpp(mode)
    out = bytearray(below)
    for p, m in enumerate(cover):
        if not m:
            continue
        px = below[p * n:(p + 1) * n]
        if mode in WORDS:
            order = "big" if mode == "I;16B" else "little"
            out[p * n:(p + 1) * n] = mix(int.from_bytes(px, order), int.from_bytes(ink, order), m).to_bytes(2, order)
        else:
            out[p * n:(p + 1) * n] = bytes(mix(a, b, m) for a, b in zip(px, ink))
    return bytes(out)


TEXT_CALLS = {
    "text": lambda d, fill: d.text((3, 2), "Hi!", fill),
    "text with anchor": lambda d, fill: d.text((20, 15), "Hg", fill, anchor="mm"),
    "text with stroke": lambda d, fill: d.text((2, 4), "Ok", fill, stroke_width=1.5),
    "text at an edge": lambda d, fill: d.text((-4, H - 6), "Wide", fill),
    "multiline text": lambda d, fill: d.multiline_text((1, 0), "ab\ncd", fill, spacing=2),
    "text at a size": lambda d, fill: d.multiline_text((0, 0), "T", fill, font_size=24),
    # The second text is composed into the first one's pixels in place.
    "text twice": lambda d, fill: (d.text((1, 1), "ab", fill), d.text((22, 16), "cd", fill)),
}


@pytest.mark.parametrize("call", list(TEXT_CALLS), ids=list(TEXT_CALLS))
@pytest.mark.parametrize("mode", OWN_LAYOUT)
def test_text_is_drawn_in_the_images_own_layout(core, mode, call):
    draw_call = TEXT_CALLS[call]
    cover = coverage(core, draw_call)
    assert any(cover), "the text must land on the image"
    below = random_image(core, mode, (W, H), 3)
    d = core.ImageDraw(below)
    draw_call(d, fill_of(mode))
    out = d.image
    assert (out.mode, out.size) == (mode, (W, H))
    px = out.tobytes_unpacked()
    assert len(px) == W * H * bpp(mode)
    assert len(out.tobytes_encoded(mode, "raw", [])) == W * H * bpp(mode)
    assert px == model(mode, below.tobytes_unpacked(), shape_ink(core, mode), cover)


@pytest.mark.parametrize("backend", ["cpu", "simd"])
@pytest.mark.parametrize("mode", OWN_LAYOUT)
def test_text_after_a_shape_keeps_both(core, backend_state, backend, mode):
    """A queued shape is drawn first (on the active backend), then the text over it."""
    if backend == "simd":
        if "simd" not in core.available_backends():
            pytest.skip("no vector backend on this processor")
        core.enable_backend("simd")
    below = random_image(core, mode, (W, H), 4)
    d = core.ImageDraw(below)
    d.rectangle((0, 0, W - 1, 3), fill_of(mode), None, 1)
    with_shape = d.image.tobytes_unpacked()
    d.text((2, 1), "Hi", fill_of(mode))
    assert d.image.mode == mode
    cover = coverage(core, lambda e, fill: e.text((2, 1), "Hi", fill))
    assert d.image.tobytes_unpacked() == model(mode, with_shape, shape_ink(core, mode), cover)


def test_text_without_a_fill_takes_the_text_default_ink(core):
    """ "I;16" text defaults to value 0 (opaque black), "PA" text to index and alpha 255."""
    cover = coverage(core, lambda d, fill: d.text((3, 2), "Hi", fill))
    for mode, ink in (("I;16", b"\x00\x00"), ("PA", b"\xff\xff")):
        below = random_image(core, mode, (W, H), 5)
        d = core.ImageDraw(below)
        d.text((3, 2), "Hi")
        assert d.image.tobytes_unpacked() == model(mode, below.tobytes_unpacked(), ink, cover)


def method_calls(core):
    """One call of every ImageDraw drawing method, with the mode's default inks."""
    outline = core.Outline()
    outline.move(1, 1)
    outline.line(12, 2)
    outline.line(6, 10)
    outline.close()
    mask = core.Image.new("L", (5, 4), 200)
    return {
        "arc": lambda d: d.arc((1, 1, 30, 20), 0, 270, None, 2),
        "bitmap": lambda d: d.bitmap((2, 2), mask, None),
        "chord": lambda d: d.chord((1, 1, 30, 20), 0, 200, None, None, 1),
        "circle": lambda d: d.circle((15, 12), 8, None, None, 1),
        "ellipse": lambda d: d.ellipse((1, 1, 30, 20), None, None, 1),
        "line": lambda d: d.line([(0, 0), (39, 29)], None, 2),
        "multiline_text": lambda d: d.multiline_text((1, 0), "a\nb"),
        "multiline_text with stroke": lambda d: d.multiline_text((1, 0), "a\nb", stroke_width=1, anchor="la"),
        "pieslice": lambda d: d.pieslice((1, 1, 30, 20), 30, 300, None, None, 1),
        "point": lambda d: d.point([(3, 3), (4, 5)], None),
        "polygon": lambda d: d.polygon([(1, 1), (30, 2), (16, 25)], None, None, 1),
        "rectangle": lambda d: d.rectangle((2, 2, 20, 15), None, None, 1),
        "regular_polygon": lambda d: d.regular_polygon((15, 12, 8), 5, 0, None, None, 1),
        "rounded_rectangle": lambda d: d.rounded_rectangle((1, 1, 30, 20), 3, None, None, 1),
        "shape": lambda d: d.shape(outline, None, None),
        "text": lambda d: d.text((1, 0), "Hi"),
        "text with anchor": lambda d: d.text((20, 15), "Hi", anchor="mm"),
        "text with stroke": lambda d: d.text((1, 0), "Hi", stroke_width=2),
    }


@pytest.mark.parametrize("mode", MODES)
def test_no_drawing_method_changes_the_mode_or_size(core, mode):
    changed = []
    for name, call in method_calls(core).items():
        d = core.ImageDraw(random_image(core, mode, (W, H), 6))
        call(d)
        out = d.image
        n = len(out.tobytes_unpacked())
        if (out.mode, out.size, n) != (mode, (W, H), W * H * bpp(mode)):
            changed.append((name, out.mode, out.size, n))
    assert changed == []
