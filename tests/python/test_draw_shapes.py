"""ImageDraw box shapes (rectangle, rounded_rectangle, ellipse, circle, arc,
chord, pieslice), round line joints and Outline/shape: pixel tables of known
shapes, argument conversion and messages, hostile boxes, widths and angles."""

import math

import pytest

import shape_model
from draw_model import f32


def grey_drawing(core, w, h):
    return core.ImageDraw(core.Image.new("L", (w, h), 0))


def drawn(core, w, h, call):
    d = grey_drawing(core, w, h)
    call(d)
    return d.image.tobytes_unpacked()


def lit(px, w):
    return {(i % w, i // w) for i, v in enumerate(px) if v}


# ---- pixel tables ----------------------------------------------------------

def test_zero_box_ellipse_outline_is_one_pixel_and_fill_is_none(core):
    for width in (1, 3, 100):
        assert lit(drawn(core, 4, 4, lambda d: d.ellipse((0, 0, 0, 0), None, 255, width)), 4) == {(0, 0)}
    # A box of no size has no inside to fill (ring width 0 + 0).
    assert lit(drawn(core, 4, 4, lambda d: d.ellipse((0, 0, 0, 0), 255, None, 1)), 4) == set()
    # One pixel wide or tall is not of no size: it fills.
    assert lit(drawn(core, 4, 4, lambda d: d.ellipse((0, 0, 1, 0), 255, None, 1)), 4) == {(0, 0), (1, 0)}


# Zero-size filled shapes through an "RGBA" drawing of an "RGB" image (inks
# blend): (call, pixel expected at (2, 2)). The fill draws nothing; an
# outline of another colour is blended into the pixel once.
ZERO_SIZE_CASES = [
    (lambda d: d.ellipse((2, 2, 2, 2), (255, 0, 0, 128), None, 1), (0, 0, 200)),
    (lambda d: d.circle((2, 2), 0, fill=(255, 0, 0, 128)), (0, 0, 200)),
    (lambda d: d.pieslice((2, 2, 2, 2), 0, 90, (255, 0, 0, 128)), (0, 0, 200)),
    (lambda d: d.pieslice((2, 2, 2, 2), 0, 360, (255, 0, 0, 128)), (0, 0, 200)),
    # floor((127 x 200 + 128 x 100 + 127) / 255) = 150 once; twice would be 125.
    (lambda d: d.circle((2, 2), 0, fill=(255, 0, 0, 128), outline=(0, 0, 100, 128)), (0, 0, 150)),
    (lambda d: d.ellipse((2, 2, 2, 2), (255, 0, 0, 128), (0, 0, 100, 128), 1), (0, 0, 150)),
    (lambda d: d.pieslice((2, 2, 2, 2), 0, 360, (255, 0, 0, 128), (0, 0, 100, 128)), (0, 0, 150)),
]


@pytest.mark.parametrize("backend", ["cpu", "simd"])
@pytest.mark.parametrize("call, pixel", ZERO_SIZE_CASES)
def test_zero_size_filled_shapes_write_each_pixel_once(core, backend_state, backend, call, pixel):
    if backend == "simd":
        if "simd" not in core.available_backends():
            pytest.skip("no vector backend on this processor")
        core.enable_backend("simd")
    # Wide enough that the vector rows hold whole blocks.
    d = core.ImageDraw(core.Image.new("RGB", (8, 5), (0, 0, 200)), "RGBA")
    call(d)
    px = d.image.tobytes_unpacked()
    at = (2 * 8 + 2) * 3
    assert tuple(px[at:at + 3]) == pixel
    # Nothing else changes.
    assert px[:at] + px[at + 3:] == bytes((0, 0, 200)) * 39


def test_three_pixel_box_fills_a_plus(core):
    assert lit(drawn(core, 4, 4, lambda d: d.ellipse((0, 0, 2, 2), 255, None, 1)), 4) == {
        (1, 0), (0, 1), (1, 1), (2, 1), (1, 2)}


def test_quarter_pieslice_and_half_chord_cut_the_disc(core):
    w = 101
    disc = lit(drawn(core, w, w, lambda d: d.ellipse((0, 0, 100, 100), 255, None, 1)), w)
    pie = lit(drawn(core, w, w, lambda d: d.pieslice((0, 0, 100, 100), 0, 90, 255, None)), w)
    assert pie == {(x, y) for x, y in disc if x >= 50 and y >= 50}
    chord = lit(drawn(core, w, w, lambda d: d.chord((0, 0, 100, 100), 0, 180, 255, None)), w)
    assert chord == {(x, y) for x, y in disc if y >= 50}


@pytest.mark.parametrize("start, end", [(0, 360), (-90, 270), (10, 370), (0, 1000)])
def test_full_turn_arcs_are_rings(core, start, end):
    ring = drawn(core, 40, 30, lambda d: d.ellipse((2, 3, 37, 26), None, 255, 3))
    assert drawn(core, 40, 30, lambda d: d.arc((2, 3, 37, 26), start, end, 255, 3)) == ring
    assert any(ring)


def test_equal_angles_draw_nothing(core):
    for a in (30, 0, 359.5, 400):
        assert not any(drawn(core, 20, 20, lambda d: d.arc((0, 0, 19, 19), a, a, 255, 2)))
        assert not any(drawn(core, 20, 20, lambda d: d.pieslice((0, 0, 19, 19), a, a, 255, 255, 2)))
    # A negative start is brought into [0, 360) and the end is not: -45 to
    # -45 sweeps from 315 a whole turn back to -45.
    ring = drawn(core, 20, 20, lambda d: d.ellipse((0, 0, 19, 19), None, 255, 2))
    assert drawn(core, 20, 20, lambda d: d.arc((0, 0, 19, 19), -45, -45, 255, 2)) == ring


def test_arc_across_zero_covers_both_sides_of_the_x_axis(core):
    px = lit(drawn(core, 41, 41, lambda d: d.arc((0, 0, 40, 40), 350, 10, 255, 1)), 41)
    assert px and all(x > 30 for x, _ in px)
    assert any(y < 20 for _, y in px) and any(y > 20 for _, y in px)


def test_rectangle_outline_width_two(core):
    px = lit(drawn(core, 12, 12, lambda d: d.rectangle((0, 0, 9, 9), None, 255, 2)), 12)
    want = {(x, y) for x in range(10) for y in (0, 1, 8, 9)}
    want |= {(x, y) for x in (0, 1, 8, 9) for y in range(2, 8)}
    assert px == want


# Outline widths past the box: the bands may run past the box's far edge (as
# rows), the side columns never leave the box's own columns. (box, width,
# canvas size, the pixels lit.)
WIDE_OUTLINES = [
    ((0, -20, 5, -10), 30, (10, 10), {(x, y) for x in range(6) for y in range(10)}),
    ((3, 1, 5, 2), 6, (12, 12), {(x, y) for x in range(3, 6) for y in range(8)}),
    ((7, 4, 7, 4), 5, (12, 12), {(7, y) for y in range(10)}),
]


@pytest.mark.parametrize("box, width, size, want", WIDE_OUTLINES)
def test_outlines_wider_than_the_box_stay_in_its_columns(core, box, width, size, want):
    w, h = size
    assert lit(drawn(core, w, h, lambda d: d.rectangle(box, None, 255, width)), w) == want
    c = shape_model.canvas(w, h)
    shape_model.rectangle(c, *box, None, 255, width)
    assert lit(c["px"], w) == want


def mix(d, s, a):
    return ((255 - a) * d + a * s + 127) // 255


def test_overlapping_bands_blend_twice(core):
    im = core.Image.new("RGB", (10, 5), (0, 0, 200))
    d = core.ImageDraw(im, "RGBA")
    d.rectangle((0, 0, 9, 3), None, (255, 0, 0, 128), 3)
    px = d.image.tobytes_unpacked()
    once, twice = mix(200, 0, 128), mix(mix(200, 0, 128), 0, 128)
    blue = {(x, y): px[3 * (y * 10 + x) + 2] for y in range(5) for x in range(10)}
    # Rows 0..2 come from the top bands, rows 3..1 from the bottom ones:
    # rows 1 and 2 are written twice, and the columns pass rows 2 and 3 again.
    assert blue[(5, 0)] == once and blue[(5, 3)] == once
    assert blue[(5, 1)] == twice and blue[(5, 2)] == twice
    for x in (0, 1, 2, 7, 8, 9):
        assert blue[(x, 3)] == twice
        assert blue[(x, 2)] == mix(twice, 0, 128)
    assert blue[(5, 4)] == 200


def test_rounded_rectangle_cases(core):
    ell = drawn(core, 24, 14, lambda d: d.ellipse((0, 0, 20, 10), 255, None, 1))
    assert drawn(core, 24, 14, lambda d: d.rounded_rectangle((0, 0, 20, 10), 10, fill=255)) == ell
    rect = drawn(core, 24, 14, lambda d: d.rectangle((1, 1, 20, 10), 255, 128, 2))
    assert drawn(core, 24, 14, lambda d: d.rounded_rectangle((1, 1, 20, 10), 0, 255, 128, 2)) == rect
    # A tall box with radius 5: half discs of diameter 10 at both ends.
    px = lit(drawn(core, 12, 42, lambda d: d.rounded_rectangle((0, 0, 10, 40), 5, fill=255)), 12)
    top = lit(drawn(core, 12, 42, lambda d: d.pieslice((0, 0, 10, 10), 180, 360, 255, None)), 12)
    bottom = lit(drawn(core, 12, 42, lambda d: d.pieslice((0, 30, 10, 40), 0, 180, 255, None)), 12)
    band = {(x, y) for x in range(11) for y in range(6, 35)}
    assert px == top | bottom | band
    assert (0, 20) in px and (10, 20) in px and (0, 0) not in px and (10, 40) not in px


@pytest.mark.parametrize("box", [(0, 0, 100, 50), (3, 5, 60, 20), (0, 0, 31, 8)])
def test_wide_rounded_boxes_stay_inside(core, box):
    x0, y0, x1, y1 = box
    w, h = x1 + 6, y1 + 6
    for radius in [1, 2, 3.5, 5, 9, 10, 15, 20, 24, 25, 26, 30, 40, 49, 60, 200]:
        for kw in ({"fill": 255}, {"outline": 255, "width": 1}, {"outline": 255, "width": 4}):
            px = lit(drawn(core, w, h, lambda d: d.rounded_rectangle(box, radius, **kw)), w)
            assert px, (radius, kw)
            assert all(x0 <= x <= x1 and y0 <= y <= y1 for x, y in px), (radius, kw)


# ---- against the model, with a counting canvas ------------------------------

W, H = 48, 40


def model_pixels(fn, *args):
    c = shape_model.canvas(W, H)
    fn(c, *args)
    return c


def random_box(rng):
    x0, y0 = rng.randint(-20, W), rng.randint(-20, H)
    return x0, y0, x0 + rng.randint(0, 60), y0 + rng.randint(0, 50)


def shape_cases():
    import random
    rng = random.Random(16105)
    cases = []
    angles = [0, 30, 45, 90, 135, 180, 200, 270, 300, 359.5, 360, -90, -30, 450, 725.25]
    for i in range(240):
        box = random_box(rng)
        width = rng.choice([0, 1, 2, 3, 5, 9, 40])
        fill = rng.choice([None, 200])
        outline = rng.choice([None, 90, 200])
        start = rng.choice(angles) if i % 2 else rng.uniform(-400, 400)
        end = rng.choice(angles) if i % 3 else rng.uniform(-400, 400)
        kind = ("ellipse", "arc", "chord", "pieslice", "rectangle", "rounded")[i % 6]
        cases.append((kind, box, fill, outline, width, start, end, rng.choice([0, 1, 2.5, 4, 7, 13, 30])))
    return cases


def run_both(core, case):
    kind, box, fill, outline, width, start, end, radius = case
    d = grey_drawing(core, W, H)
    x0, y0, x1, y1 = box
    if kind == "ellipse":
        if fill is None and outline is None:
            outline = 255
        d.ellipse(box, fill, outline, width)
        c = model_pixels(shape_model.ellipse, x0, y0, x1, y1, fill, outline, width)
    elif kind == "arc":
        d.arc(box, start, end, outline or 255, width)
        c = model_pixels(shape_model.arc, x0, y0, x1, y1, outline or 255, width, start, end)
    elif kind in ("chord", "pieslice"):
        outline = outline if fill is not None else (outline or 90)
        getattr(d, kind)(box, start, end, fill, outline, width)
        c = model_pixels(getattr(shape_model, kind), x0, y0, x1, y1, fill, outline, width, start, end)
    elif kind == "rectangle":
        outline = outline if fill is not None else (outline or 90)
        d.rectangle(box, fill, outline, width)
        c = model_pixels(shape_model.rectangle, x0, y0, x1, y1, fill, outline, width)
    else:
        outline = outline if fill is not None else (outline or 90)
        d.rounded_rectangle(box, radius, fill, outline, width)
        c = model_pixels(rounded_as_queued, x0, y0, x1, y1, fill, outline, width, radius)
    return d.image.tobytes_unpacked(), c


def rounded_as_queued(c, x0, y0, x1, y1, fill, outline, width, radius):
    """The corner rule of rounded_rectangle, then the kernel's drawing."""
    r = shape_model.round_half_away(radius)
    d, w, h = 2 * r, x1 - x0, y1 - y0
    full_w = d >= w - 1
    if full_w:
        d = w
    full_h = d >= h - 1
    if full_h:
        d = h
    if full_w and full_h:
        return shape_model.ellipse(c, x0, y0, x1, y1, fill, outline, width)
    if d < 1:
        return shape_model.rectangle(c, x0, y0, x1, y1, fill, outline, width)
    shape_model.rounded_rectangle(c, x0, y0, x1, y1, fill, outline, width, radius)


@pytest.mark.parametrize("case", shape_cases())
def test_shapes_match_the_model(core, case):
    got, c = run_both(core, case)
    assert got == bytes(c["px"])


@pytest.mark.parametrize("seed", range(6))
def test_rings_and_fills_write_each_pixel_once(core, seed):
    import random
    rng = random.Random(seed)
    for _ in range(25):
        x0, y0, x1, y1 = random_box(rng)
        w = rng.choice([1, 2, 3, 6, 100])
        s, e = rng.uniform(-360, 360), rng.uniform(-360, 360)
        for fn, args in ((shape_model.ellipse, (x0, y0, x1, y1, 7, None, 0)),
                         (shape_model.ellipse, (x0, y0, x1, y1, None, 7, w)),
                         (shape_model.arc, (x0, y0, x1, y1, 7, w, s, e)),
                         (shape_model.chord, (x0, y0, x1, y1, 7, None, 1, s, e)),
                         (shape_model.pieslice, (x0, y0, x1, y1, 7, None, 1, s, e))):
            assert max(model_pixels(fn, *args)["n"]) <= 1, (fn.__name__, args)


@pytest.mark.parametrize("kind", ["ellipse", "arc", "chord", "pieslice"])
def test_blending_mixes_each_pixel_once(core, kind):
    import random
    rng = random.Random(len(kind))
    for _ in range(8):
        box = random_box(rng)
        s, e = rng.uniform(-200, 400), rng.uniform(-200, 400)
        width = rng.choice([1, 3, 7])

        def call(d, ink):
            if kind == "ellipse":
                d.ellipse(box, None, ink, width)
            elif kind == "arc":
                d.arc(box, s, e, ink, width)
            else:
                getattr(d, kind)(box, s, e, ink, None)

        plain = core.ImageDraw(core.Image.new("RGB", (W, H), (10, 100, 250)))
        call(plain, (255, 255, 255))
        mask = plain.image.tobytes_unpacked()
        blended = core.ImageDraw(core.Image.new("RGB", (W, H), (10, 100, 250)), "RGBA")
        call(blended, (255, 0, 0, 100))
        got = blended.image.tobytes_unpacked()
        want = bytearray()
        for i in range(W * H):
            if mask[3 * i] == 255 and mask[3 * i + 1] == 255:
                want += bytes((mix(10, 255, 100), mix(100, 0, 100), mix(250, 0, 100)))
            else:
                want += bytes((10, 100, 250))
        assert got == bytes(want)


# ---- argument conversion -----------------------------------------------------

def test_box_order_messages(core):
    d = grey_drawing(core, 10, 10)
    for method in ("rectangle", "ellipse"):
        with pytest.raises(ValueError, match="^x1 must be greater than or equal to x0$"):
            getattr(d, method)([(10, 10), (5, 20)], None, None, 1)
        with pytest.raises(ValueError, match="^y1 must be greater than or equal to y0$"):
            getattr(d, method)([(0, 10), (5, 0)], None, None, 1)
        getattr(d, method)([(3, 3), (3, 8)], None, None, 1)
    with pytest.raises(ValueError, match=r"^not enough values to unpack \(expected 4, got 2\)$"):
        d.rounded_rectangle([0, 0])
    with pytest.raises(ValueError, match="^wrong number of coordinates$"):
        d.rounded_rectangle([0, 0, 5])
    with pytest.raises(ValueError, match="^x1 must be greater than or equal to x0$"):
        d.rounded_rectangle((5, 0, 0, 5), 2)
    with pytest.raises(TypeError):
        d.rounded_rectangle((0, 0, 5, 5), None)
    with pytest.raises(OverflowError) as info:
        d.rectangle((0, 0, 5, 5), None, None, -1)
    assert info.value.__notes__ == ["while processing 'width'"]
    # arc and chord take a reversed box and draw nothing.
    d.arc((5, 5, 0, 0), 0, 90)
    d.chord((5, 5, 0, 0), 0, 90, 255)
    assert not any(d.image.tobytes_unpacked())


class _Box(tuple):
    """A box the reader cannot take as a plain tuple: it goes the general way."""


@pytest.mark.parametrize("box", [
    (2, 1, 12, 9), [2, 1, 12, 9], (-2**31, 3, 2**31 - 1, 5), (9, 9, 9, 9),
])
@pytest.mark.parametrize("method", ["rectangle", "ellipse", "rounded_rectangle", "chord"])
def test_plain_boxes_draw_as_the_general_form(core, method, box):
    call = {"rectangle": lambda d, b: d.rectangle(b, 9, 3, 2),
            "ellipse": lambda d, b: d.ellipse(b, 9, 3, 2),
            "rounded_rectangle": lambda d, b: d.rounded_rectangle(b, 3, 9, 3, 2),
            "chord": lambda d, b: d.chord(b, 20, 250, 9, 3, 2)}[method]
    pairs = [tuple(box[:2]), tuple(box[2:])]
    plain, general, nested = (drawn(core, 16, 12, lambda d, b=b: call(d, b)) for b in (box, _Box(box), pairs))
    assert plain == general == nested
    if all(0 <= v < 16 for v in box):
        assert any(plain)  # a box on the canvas draws something


@pytest.mark.parametrize("box", [(0, 0, 5, 2**31), [0, -2**31 - 1, 5, 5], (0, 0, 5, 5.0), (0, 0, 5), (0, 0, 5, 5, 5)])
def test_boxes_the_plain_reader_refuses_fail_as_before(core, box):
    d = grey_drawing(core, 4, 4)
    with pytest.raises(Exception) as plain:
        d.rectangle(box, 1, None, 1)
    with pytest.raises(Exception) as general:
        d.rectangle(_Box(box), 1, None, 1)
    assert (type(plain.value), str(plain.value)) == (type(general.value), str(general.value))
    assert not any(d.image.tobytes_unpacked())


def test_default_inks(core):
    # No fill and no outline: the outline is the default shape ink (white on
    # "RGB"); an arc without fill still draws with the default ink.
    for call in (lambda d: d.rectangle((1, 1, 6, 6), None, None, None),
                 lambda d: d.ellipse((1, 1, 6, 6), None, None, None),
                 lambda d: d.arc((1, 1, 6, 6), 0, 180, None)):
        d = core.ImageDraw(core.Image.new("RGB", (8, 8), 0))
        call(d)
        px = d.image.tobytes_unpacked()
        assert (255, 255, 255) in {tuple(px[i:i + 3]) for i in range(0, len(px), 3)}


@pytest.mark.parametrize("xy, radius, error, message", [
    ((10.9, -3.7), 4.9, None, None),
    ([5], 1, IndexError, "tuple index out of range"),
    (5, 1, TypeError, "'int' object is not subscriptable"),
    ({}, 1, KeyError, None),
    ("ab", 1, TypeError, r"unsupported operand type\(s\) for -: 'str' and 'int'"),
    (None, 1, TypeError, "'NoneType' object is not subscriptable"),
    (5.0, 1, TypeError, "'NoneType' object is not subscriptable"),
    (True, 1, TypeError, "'NoneType' object is not subscriptable"),
    ((1, "x"), 1, TypeError, "'NoneType' object is not subscriptable"),
    ((3, 4, 99), 2, None, None),
])
def test_circle_centre(core, xy, radius, error, message):
    d = grey_drawing(core, 20, 20)
    if error is None:
        d.circle(xy, radius, 255)
        cx, cy = int(xy[0]), int(xy[1])
        r = int(radius)
        assert d.image.tobytes_unpacked() == drawn(core, 20, 20, lambda e: e.ellipse((cx - r, cy - r, cx + r, cy + r), 255, None, 1))
        return
    with pytest.raises(error) as info:
        d.circle(xy, radius, 255)
    if error is KeyError:
        assert info.value.args == (0,)
    else:
        assert info.match("^" + message + "$")
    assert not any(d.image.tobytes_unpacked())


def test_rounded_radius_rounds_half_away_from_zero(core):
    # Box 100 x 50: radius 2.5 rounds to 3 (corners of diameter 5 from the
    # radius argument), -2.5 to -3 and 0.4 to 0 give plain rectangles.
    box = (0, 0, 100, 50)
    rect = drawn(core, 102, 52, lambda d: d.rectangle(box, 255, None, 1))
    for radius in (0.4, -2.5, -100):
        assert drawn(core, 102, 52, lambda d: d.rounded_rectangle(box, radius, 255)) == rect
    rounded = drawn(core, 102, 52, lambda d: d.rounded_rectangle(box, 2.5, 255))
    assert rounded != rect and rounded[0] == 0


# ---- line joints -----------------------------------------------------------

def test_curve_joint_is_a_pieslice_and_gap_lines(core):
    pts = [(0, 0), (10, 0), (10, 10)]

    def manual(d):
        d.line(pts, 255, 10)
        d.pieslice((6, -4, 14, 4), -90.0, 0.0, 255, None)
        d.line([(10, -4), (10, 0), (14, 0)], 255, 3)

    # Shifted onto the canvas so the joint is visible.
    shifted = [(x + 8, y + 8) for x, y in pts]

    def manual_shifted(d):
        d.line(shifted, 255, 10)
        d.pieslice((14, 4, 22, 12), -90.0, 0.0, 255, None)
        d.line([(18, 4), (18, 8), (22, 8)], 255, 3)

    joint = drawn(core, 30, 30, lambda d: d.line(shifted, 255, 10, "curve"))
    assert joint == drawn(core, 30, 30, manual_shifted)
    assert joint != drawn(core, 30, 30, lambda d: d.line(shifted, 255, 10))
    assert drawn(core, 30, 30, lambda d: d.line(pts, 255, 10, "curve")) == drawn(core, 30, 30, manual)


@pytest.mark.parametrize("pts, width, joint", [
    ([(2, 2), (12, 2), (12, 12)], 4, "curve"),
    ([(2, 2), (12, 2), (12, 12)], 10, "miter"),
    ([(2, 5), (8, 5), (14, 5)], 10, "curve"),
])
def test_no_joint_drawn(core, pts, width, joint):
    assert drawn(core, 20, 20, lambda d: d.line(pts, 255, width, joint)) == drawn(
        core, 20, 20, lambda d: d.line(pts, 255, width))


def test_joint_must_be_text(core):
    with pytest.raises(TypeError):
        grey_drawing(core, 4, 4).line([(0, 0), (1, 1)], 255, 5, 3)


# ---- Outline and shape -----------------------------------------------------

def flatten(p0, p1, p2, p3):
    """The 32 points of a cubic, each operation rounded to single precision."""
    out = []
    for j in range(1, 33):
        t = f32(j / 32)
        t2, u = f32(t * t), f32(1 - t)
        t3, u2 = f32(t * t2), f32(u * u)
        u3 = f32(u * u2)

        def at(a, b, c, d):
            inner = f32(f32(f32(b * t) * u2) + f32(f32(c * t2) * u))
            v = f32(f32(f32(d * t3) + f32(f32(a * u3) + f32(inner * 3))) + 0.5)
            return int(v)

        out.append((at(p0[0], f32(p1[0]), f32(p2[0]), f32(p3[0])), at(p0[1], f32(p1[1]), f32(p2[1]), f32(p3[1]))))
    return out


def test_curve_flattening(core):
    pts = flatten((0, 0), (0, 100), (100, 100), (100, 0))
    assert pts[:3] == [(0, 9), (1, 18), (2, 25)] and pts[15] == (50, 75) and pts[-2:] == [(100, 9), (100, 0)]
    pts2 = flatten((0, 0), (0, 0), (10, 10), (10, 10))
    assert pts2[15] == pts2[16] == (5, 5) and pts2[-1] == (10, 10)
    for p1, p2, p3 in (((0, 100), (100, 100), (100, 0)), ((7.3, -20), (-15.9, 40), (33, 33))):
        o = core.Outline()
        o.move(0, 0)
        o.curve(*p1, *p2, *p3)
        want = [(0, 0)] + flatten((0, 0), p1, p2, p3)
        want.append((0, 0))
        got = drawn(core, 110, 110, lambda d: d.shape(o, 255, None))
        assert got == drawn(core, 110, 110, lambda d: d.polygon(want, 255, None, 1))
        assert any(got)


def test_outline_building(core):
    d_want = drawn(core, 12, 12, lambda d: d.polygon([(0, 0), (10, 0), (10, 10), (0, 0)], 255, None, 1))
    o = core.Outline()
    o.line(7, 7)     # starts a path; move then discards it
    o.move(0, 0)
    o.line(10, 0)
    o.line(10, 10)
    o.close()
    o.close()
    assert drawn(core, 12, 12, lambda d: d.shape(o, 255, None)) == d_want
    # shape closes an outline in place; a further line continues from the
    # closing point.
    o2 = core.Outline()
    o2.move(0, 0)
    o2.line(10, 0)
    o2.line(10, 10)
    d = grey_drawing(core, 12, 12)
    d.shape(o2, 255, None)
    o2.line(0, 10)
    assert drawn(core, 12, 12, lambda e: e.shape(o2, 255, None)) == drawn(
        core, 12, 12, lambda e: e.polygon([(0, 0), (10, 0), (10, 10), (0, 0), (0, 10), (0, 0)], 255, None, 1))


def test_outline_errors(core):
    o = core.Outline()
    with pytest.raises(ValueError, match="^outline has no current point$"):
        o.curve(0, 0, 1, 1, 2, 2)
    with pytest.raises(TypeError) as info:
        o.move(1.5, 2)
    assert info.value.__notes__ == ["while processing 'x'"]
    with pytest.raises(OverflowError):
        o.line(0, 1 << 31)
    with pytest.raises(TypeError):
        core.Outline(1)
    assert core.Outline.__doc__ is None


def test_shape_inks(core):
    o = core.Outline()
    o.move(1, 1)
    o.line(8, 1)
    o.line(8, 8)
    d = core.ImageDraw(core.Image.new("RGB", (10, 10), 0))
    d.shape(o, "red", "blue")
    px = d.image.tobytes_unpacked()
    colours = {tuple(px[i:i + 3]) for i in range(0, len(px), 3)}
    assert colours == {(0, 0, 0), (0, 0, 255)}
    d = core.ImageDraw(core.Image.new("RGB", (10, 10), 0))
    d.shape([(1, 1), (8, 1), (8, 8)], None, None)
    assert (255, 255, 255) in {tuple(d.image.tobytes_unpacked()[i:i + 3]) for i in range(0, 300, 3)}
    # A grey drawing has no default shape ink: nothing is drawn.
    assert not any(drawn(core, 10, 10, lambda e: e.shape(o, None, None)))
    # A list is not closed; one point draws nothing; a bad argument is refused.
    assert not any(drawn(core, 10, 10, lambda e: e.shape([(1, 1)], 255, None)))
    with pytest.raises(TypeError):
        grey_drawing(core, 4, 4).shape(5, 255, None)
    with pytest.raises(ValueError):
        grey_drawing(core, 4, 4).shape(o, "no such colour", None)


# ---- hostile input -----------------------------------------------------------

BIG = (-(1 << 31), -(1 << 31), (1 << 31) - 1, (1 << 31) - 1)


HUGE = (-(1 << 28), -(1 << 28), 1 << 28, 1 << 28)


def everywhere(v):
    return lambda px: px == bytes([v]) * len(px)


@pytest.mark.parametrize("call, check", [
    (lambda d: d.rectangle(BIG, 255, 128, 1), everywhere(255)),
    (lambda d: d.rectangle(BIG, None, 128, (1 << 32) - 1), everywhere(128)),
    (lambda d: d.rectangle((-5, -5, 104, 104), None, 128, (1 << 31) + 5), everywhere(128)),
    # Box extents beyond 32 bits draw no curve at all.
    (lambda d: d.ellipse(BIG, 255, 128, (1 << 32) - 1), everywhere(0)),
    (lambda d: d.circle((0, 0), (1 << 31) - 1, 255, 128), everywhere(0)),
    (lambda d: d.arc(BIG, 10, 300, 255, (1 << 31)), everywhere(0)),
    (lambda d: d.chord(BIG, 10, 300, 255, 128, 7), everywhere(0)),
    (lambda d: d.pieslice(BIG, 10, 300, 255, 128, (1 << 32) - 1), everywhere(0)),
    (lambda d: d.rounded_rectangle(BIG, 30, 255, 128, 5), everywhere(0)),
    (lambda d: d.rounded_rectangle(BIG, 1e300, 255, 128, (1 << 32) - 1), everywhere(0)),
    # The canvas near the centre of a huge shape: the walk stops once past it.
    (lambda d: d.ellipse(HUGE, 255, 128, 5), everywhere(255)),
    (lambda d: d.pieslice(HUGE, 10, 300, 255, 128, 5), lambda px: px[50 * 100 + 50] == 255 and px[99] == 0),
    # Corners centred far off the canvas: their whole quarter is walked; the
    # top band of width 2^31 - 1 covers the canvas last.
    (lambda d: d.rounded_rectangle((-(1 << 20), -(1 << 20), 1 << 20, 1 << 20), 1 << 19, 255, 128, (1 << 31)),
     everywhere(128)),
])
def test_huge_shapes(core, call, check):
    d = grey_drawing(core, 100, 100)
    call(d)
    assert check(d.image.tobytes_unpacked())


@pytest.mark.parametrize("width", [(1 << 32) - 1, 1 << 31, 40, 9, 6])
def test_wide_rectangle_outlines(core, width):
    # Bands and columns keep stepping past the middle of the box: a width of
    # 2^31 or more (negative in the operation) reaches every row of the canvas
    # in the box's columns, and no column beside them, visiting only the bands
    # and columns on it.
    box = (2, 3, 15, 12)
    px = drawn(core, 20, 20, lambda d: d.rectangle(box, None, 255, width))
    c = shape_model.canvas(20, 20)
    shape_model.rectangle(c, *box, None, 255, min(width, 200))
    assert px == bytes(c["px"])
    if width >= 1 << 31:
        assert lit(px, 20) == {(x, y) for x in range(2, 16) for y in range(20)}


@pytest.mark.parametrize("start, end", [
    (math.nan, 90), (0, math.nan), (math.inf, 90), (-math.inf, 90), (0, math.inf), (0, -math.inf),
    (1e300, 5), (-1e300, 1e300), (math.nan, math.nan)])
def test_odd_angles_never_crash(core, start, end):
    for kind in ("arc", "chord", "pieslice"):
        d = grey_drawing(core, 30, 30)
        if kind == "arc":
            d.arc((2, 2, 27, 20), start, end, 255, 3)
        else:
            getattr(d, kind)((2, 2, 27, 20), start, end, 255, 128, 3)
        px = d.image.tobytes_unpacked()
        c = shape_model.canvas(30, 30)
        if kind == "arc":
            shape_model.arc(c, 2, 2, 27, 20, 255, 3, start, end)
        else:
            getattr(shape_model, kind)(c, 2, 2, 27, 20, 255, 128, 3, start, end)
        assert px == bytes(c["px"])


def test_extreme_numbers_saturate(core):
    # Control points and radii far beyond 32 bits, NaN radii and angles:
    # clamped or drawn as the rules give, never a crash.
    o = core.Outline()
    o.move(0, 0)
    o.curve(1e300, -1e300, math.inf, math.nan, 5, 5)
    o.line(-(1 << 31), (1 << 31) - 1)
    d = grey_drawing(core, 20, 20)
    d.shape(o, 255, None)
    d.circle((1e300, -1e300), 1e300, 255, 128, 3)
    d.circle((5, 5), math.nan, 255)
    d.rounded_rectangle((0, 0, 19, 19), math.nan, 255, 128, 2)
    d.rounded_rectangle((0, 0, 19, 19), 1e300, 255, 128, 2)
    d.line([(0, 0), ((1 << 31) - 1, 5), (-(1 << 31), (1 << 31) - 1)], 255, (1 << 32) - 1, "curve")
    assert len(d.image.tobytes_unpacked()) == 400
    # The NaN radius rounds to 0: a plain rectangle; a NaN circle radius gives
    # the circle of no size at its centre: no fill, an outline of one pixel.
    e = grey_drawing(core, 20, 20)
    e.circle((5, 5), math.nan, 255)
    assert lit(e.image.tobytes_unpacked(), 20) == set()
    e.circle((5, 5), math.nan, None, 255)
    assert lit(e.image.tobytes_unpacked(), 20) == {(5, 5)}


@pytest.mark.parametrize("cls, name, signature", [
    ("ImageDraw", "rectangle", "($self, xy, fill, outline, width)"),
    ("ImageDraw", "ellipse", "($self, xy, fill, outline, width)"),
    ("ImageDraw", "rounded_rectangle", "($self, xy, radius=0.0, fill=None, outline=None, width=1)"),
    ("ImageDraw", "circle", "($self, xy, radius, fill=None, outline=None, width=1)"),
    ("ImageDraw", "arc", "($self, xy, start, end, fill=None, width=1)"),
    ("ImageDraw", "chord", "($self, xy, start, end, fill=None, outline=None, width=1)"),
    ("ImageDraw", "pieslice", "($self, xy, start, end, fill=None, outline=None, width=1)"),
    ("ImageDraw", "shape", "($self, shape, fill, outline)"),
    ("Outline", "move", "($self, x, y)"),
    ("Outline", "line", "($self, x, y)"),
    ("Outline", "curve", "($self, x1, y1, x2, y2, x3, y3)"),
    ("Outline", "close", "($self)"),
])
def test_signatures(core, cls, name, signature):
    assert getattr(getattr(core, cls), name).__text_signature__ == signature


def test_keyword_arguments(core):
    a = drawn(core, 20, 20, lambda d: d.pieslice(xy=(1, 1, 18, 18), start=10, end=200, fill=255, outline=9, width=2))
    b = drawn(core, 20, 20, lambda d: d.pieslice((1, 1, 18, 18), 10, 200, 255, 9, 2))
    assert a == b and any(a)
    with pytest.raises(TypeError):
        grey_drawing(core, 4, 4).rectangle((0, 0, 1, 1))
