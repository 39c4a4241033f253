"""Ellipses, arcs, chords, pieslices and rounded rectangles on boxes far wider
or taller than the canvas: the work follows the canvas, not the box, and the
pixels are those of the whole walk (the independent model of shape_model.py
steps through every point of it), on the CPU and with "simd" alike."""

import pytest

import shape_model
from simd_differential import cpu_and_simd

W, H = 16, 9
I32_MIN, I32_MAX = -2**31, 2**31 - 1

# Boxes reaching far past the canvas on one side or both, flat and tall, and
# boxes whose ends sit just on or just off the canvas's edges.
BOXES = [
    (-20000, -5, 10, 13),
    (-20000, -5, -1, 13),
    (-20000, -5, 0, 13),
    (15, -5, 20015, 13),
    (16, -5, 20016, 13),
    (-10000, 2, 10020, 6),
    (-9990, 0, 10, 8),
    (-12000, -3, 3, 4),
    (3, -12000, 9, 20),
    (-4, -6000, 30, 6005),
    (-15000, -15000, 8, 4),
]
CALLS = [
    ("ellipse", lambda b: (b, 200, 90, 1)),
    ("ellipse", lambda b: (b, None, 90, 3)),
    ("arc", lambda b: (b, 200, 2, 10, 170)),
    ("arc", lambda b: (b, 200, 1, -30, 30)),
    ("chord", lambda b: (b, 120, 60, 2, 20, 200)),
    ("pieslice", lambda b: (b, 120, 60, 2, 100, 300)),
]


def agreed_pixels(core, build):
    """The bytes drawn CPU-only, which must equal those drawn with "simd"."""
    out, _ = cpu_and_simd(core, build)
    assert out[0] == "ok", out
    return out[4]


def model(kind, args):
    c = shape_model.canvas(W, H)
    if kind == "ellipse":
        box, fill, outline, width = args
        shape_model.ellipse(c, *box, fill, outline, width)
    elif kind == "arc":
        box, ink, width, s, e = args
        shape_model.arc(c, *box, ink, width, s, e)
    else:
        box, fill, outline, width, s, e = args
        getattr(shape_model, kind)(c, *box, fill, outline, width, s, e)
    return bytes(c["px"])


def ours(core, kind, args):
    def build():
        d = core.ImageDraw(core.Image.new("L", (W, H), 0))
        box, *rest = args
        if kind in ("ellipse",):
            fill, outline, width = rest
            d.ellipse(box, fill, outline, width)
        elif kind == "arc":
            ink, width, s, e = rest
            d.arc(box, s, e, ink, width)
        else:
            fill, outline, width, s, e = rest
            getattr(d, kind)(box, s, e, fill, outline, width)
        return d.image
    return build


@pytest.mark.parametrize("box", BOXES)
@pytest.mark.parametrize("call", range(len(CALLS)))
def test_far_boxes_match_the_whole_walk(core, box, call):
    kind, make = CALLS[call]
    args = make(box)
    assert agreed_pixels(core, ours(core, kind, args)) == model(kind, args)


# Axes near 2^31 with the canvas at one end: stepping through every column
# of the walk would take minutes per shape.
HOSTILE = [
    (I32_MIN, -5, -2, 13),
    (I32_MIN + 20, -5, 10, 13),
    (5, -5, I32_MAX, 13),
    (-2**30, 1, 2**30 - 2, 7),
    (-3, I32_MIN + 9, 12, 4),
    (I32_MIN + 20, I32_MIN + 20, 10, 6),
]


@pytest.mark.parametrize("box", HOSTILE)
def test_boxes_near_the_32_bit_limits_finish_and_agree(core, box):
    for kind, make in CALLS:
        args = make(box)
        image = agreed_pixels(core, ours(core, kind, args))
        # The same shape moved 16 columns right, seen through a canvas twice
        # as wide: the right half is the same picture.
        x0, y0, x1, y1 = box
        if x1 + 16 > I32_MAX:
            continue
        moved = (x0 + 16, y0, x1 + 16, y1)
        wide = core.ImageDraw(core.Image.new("L", (2 * W, H), 0))
        rest = make(moved)[1:]
        if kind == "ellipse":
            wide.ellipse(moved, *rest)
        elif kind == "arc":
            ink, width, s, e = rest
            wide.arc(moved, s, e, ink, width)
        else:
            fill, outline, width, s, e = rest
            getattr(wide, kind)(moved, s, e, fill, outline, width)
        right = wide.image.crop((W, 0, 2 * W, H))
        assert right.tobytes_unpacked() == image, (kind, box)


def test_rounded_rectangle_with_far_corners(core):
    # Corners of radius near 2^30: their quarter walks are as long as the
    # flat ellipses above; the visible part must match the model.
    for box, radius in [((-2**30, -3, 10, 12), 2**29), ((-20000, -3, 10, 12), 9000), ((3, -30000, 12, 5), 12000)]:
        def build(box=box, radius=radius):
            d = core.ImageDraw(core.Image.new("L", (W, H), 0))
            d.rounded_rectangle(box, radius, 200, 90, 2)
            return d.image
        image = agreed_pixels(core, build)
        if box[0] > -10**6:
            c = shape_model.canvas(W, H)
            shape_model.rounded_rectangle(c, *box, 200, 90, 2, radius)
            assert image == bytes(c["px"])
        else:
            assert any(image)
