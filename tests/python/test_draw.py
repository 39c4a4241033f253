"""ImageDraw from Python: construction and the image property, inks as
pixels, lines, points, polygons, regular polygons, bitmap stamps, errors,
and drawing that never changes what it was made from."""

import pytest


def pixels(im):
    return im.tobytes_unpacked()


def grey(core, w, h, value=0):
    return core.Image.new("L", (w, h), value)


# ---- construction and the image property ---------------------------------

@pytest.mark.parametrize("image_mode, mode, ok", [
    ("RGB", None, True), ("RGB", "RGB", True), ("RGB", "RGBA", True), ("RGB", "L", False),
    ("RGB", "rgb", False), ("RGBA", "RGB", False), ("L", "L", True), ("L", "RGBA", False),
])
def test_drawing_mode_must_match(core, image_mode, mode, ok):
    im = core.Image.new(image_mode, (2, 2), 0)
    if ok:
        core.ImageDraw(im, mode)
        core.ImageDraw(image=im, mode=mode)
    else:
        with pytest.raises(ValueError, match="^mode mismatch$"):
            core.ImageDraw(im, mode)


@pytest.mark.parametrize("kwargs, name", [({"image": "RGB"}, "image"), ({"image": None, "mode": 3}, "mode")])
def test_constructor_argument_errors(core, kwargs, name):
    if kwargs["image"] is None:
        kwargs["image"] = grey(core, 1, 1)
    with pytest.raises(TypeError) as info:
        core.ImageDraw(**kwargs)
    assert info.value.__notes__ == [f"while processing '{name}'"]


def test_source_unchanged_and_property_snapshots(core):
    src = grey(core, 4, 1)
    d = core.ImageDraw(src)
    first = d.image
    d.point([(0, 0)], 200)
    second = d.image
    d.point([(1, 0)], 100)
    assert pixels(src) == bytes(4)
    assert pixels(first) == bytes(4)
    assert pixels(second) == bytes([200, 0, 0, 0])
    assert pixels(d.image) == bytes([200, 100, 0, 0])
    assert d.image is not d.image


def test_rgba_drawing_on_rgb_blends_and_returns_rgb(core):
    im = core.Image.new("RGB", (2, 1), (255, 0, 0))
    d = core.ImageDraw(im, "RGBA")
    d.point([(0, 0)], (0, 0, 255, 128))
    out = d.image
    assert out.mode == "RGB"
    assert pixels(out) == bytes([127, 0, 128, 255, 0, 0])
    # An "RGB" drawing of the same image writes the ink as it is.
    plain = core.ImageDraw(im)
    plain.point([(0, 0)], (0, 0, 255, 128))
    assert pixels(plain.image)[:3] == bytes([0, 0, 255])


# ---- inks as pixels --------------------------------------------------------

@pytest.mark.parametrize("mode, colour, expected", [
    ("L", 300, bytes([255])),
    ("L", -5, bytes([0])),
    ("L", (10, 20, 30), bytes([10])),
    ("L", "#808080", bytes([128])),
    ("LA", 128, bytes([128, 0])),
    ("LA", -1, bytes([255, 255])),
    ("I", -2, (-2).to_bytes(4, "little", signed=True)),
    ("F", 0.1, (0x3DCCCCCD).to_bytes(4, "little")),
    ("RGB", 0x123456, bytes([0x56, 0x34, 0x12])),
    ("RGBA", None, bytes([255, 255, 255, 255])),
    ("RGB", "red", bytes([255, 0, 0])),
    ("CMYK", (1, 2, 3, 4), bytes([1, 2, 3, 4])),
    ("RGB", True, bytes([1, 0, 0])),
    ("RGB", b"\x05\x06\x07", bytes([5, 6, 7])),
])
def test_inks_as_pixels(core, mode, colour, expected):
    d = core.ImageDraw(core.Image.new(mode, (1, 1), 0))
    d.point([(0, 0)], colour)
    assert pixels(d.image) == expected


def test_sixteen_bit_inks_wrap(core):
    d = core.ImageDraw(core.Image.new("I;16", (1, 1), 0))
    d.polygon([(0, 0), (0, 0)], 70000, None, None)
    d2 = core.ImageDraw(core.Image.new("I;16", (1, 1), 0))
    d2.polygon([(0, 0), (0, 0)], 4464, None, None)
    assert pixels(d.image) == pixels(d2.image) != bytes(2)


def test_big_endian_sixteen_bit_swaps_lines_not_polygons(core):
    d = core.ImageDraw(core.Image.new("I;16B", (3, 1), 0))
    d.line([(0, 0), (0, 0)], 0x0102)
    d.polygon([(1, 0), (1, 0)], 0x0102, None, None)
    d.point([(2, 0)], 0x0102)
    data = pixels(d.image)
    assert data[0:2] == data[4:6] == data[2:4][::-1]
    assert data[2:4] in (b"\x01\x02", b"\x02\x01")


@pytest.mark.parametrize("mode, colour, message", [
    ("L", 2**40, "color must be int, or tuple of one, three or four elements"),
    ("L", 1.0, "color must be int or single-element tuple"),
    ("RGB", 1.0, "color must be int or tuple"),
    ("LA", (5,), "color must be int, or tuple of one or two elements"),
    ("RGB", (1.5, 0), "color must be int, or tuple of one, three or four elements"),
    ("RGB", object(), "color must be int, or tuple of one, three or four elements"),
])
def test_colour_errors(core, mode, colour, message):
    d = core.ImageDraw(core.Image.new(mode, (1, 1), 0))
    with pytest.raises(TypeError) as info:
        d.point([(0, 0)], colour)
    assert str(info.value) == message
    with pytest.raises(ValueError):
        d.point([(0, 0)], "not a colour")


# ---- shapes ----------------------------------------------------------------

def rows(im):
    w, h = im.size
    data = pixels(im)
    return [list(data[y * w:(y + 1) * w]) for y in range(h)]


def test_triangle_fill(core):
    d = core.ImageDraw(grey(core, 6, 6))
    d.polygon([(0, 0), (4, 0), (0, 4)], 1, None, None)
    assert rows(d.image) == [[1] * (5 - y) + [0] * (1 + y) if y < 5 else [0] * 6 for y in range(6)]


@pytest.mark.parametrize("width, lit_rows", [(0, [0]), (1, [0]), (2, [0, 1]), (3, [0, 1])])
def test_horizontal_line_widths(core, width, lit_rows):
    # Width 3 spans rows -1 to 1; row -1 is off the canvas.
    d = core.ImageDraw(grey(core, 12, 3))
    d.line([(0, 0), (10, 0)], 1, width)
    assert rows(d.image) == [[1] * 11 + [0] if y in lit_rows else [0] * 12 for y in range(3)]


def test_line_width_none_is_one_and_zero_length_wide_line_is_a_point(core):
    a, b = core.ImageDraw(grey(core, 8, 8)), core.ImageDraw(grey(core, 8, 8))
    a.line([(0, 0), (7, 3)], 9, None)
    b.line([(0, 0), (7, 3)], 9, 1)
    assert pixels(a.image) == pixels(b.image)
    c = core.ImageDraw(grey(core, 8, 8))
    c.line([(3, 3), (3, 3)], 9, 5)
    assert pixels(c.image).count(9) == 1


@pytest.mark.parametrize("xy", [[(1, 2)], [1, 2], []])
def test_short_lines_draw_nothing(core, xy):
    d = core.ImageDraw(grey(core, 4, 4))
    assert d.line(xy, 9) is None
    assert pixels(d.image) == bytes(16)


def test_polyline_joins_segments_and_joint_is_accepted(core):
    a, b = core.ImageDraw(grey(core, 12, 12)), core.ImageDraw(grey(core, 12, 12))
    a.line([(0, 0), (10, 0), (10, 10)], 7, 1, "curve")
    b.line([(0, 0), (10, 0)], 7, 1)
    b.line([(10, 0), (10, 10)], 7, 1)
    assert pixels(a.image) == pixels(b.image)
    with pytest.raises(TypeError) as info:
        a.line([(0, 0), (1, 1)], 7, 1, 5)
    assert info.value.__notes__ == ["while processing 'joint'"]


def test_points_on_the_canvas_only(core):
    d = core.ImageDraw(grey(core, 3, 2))
    d.point([(-1, 0), (3, 0), (0, 0), (2, 1), (0, 2)], 5)
    d.point([], 6)
    assert pixels(d.image) == bytes([5, 0, 0, 0, 0, 5])


def test_regular_polygon_square(core):
    a, b = core.ImageDraw(grey(core, 100, 100)), core.ImageDraw(grey(core, 100, 100))
    a.regular_polygon((50, 50, 40), 4, None, 3, 9, None)
    b.polygon([(21, 78), (78, 78), (78, 21), (21, 21)], 3, 9, None)
    assert pixels(a.image) == pixels(b.image)
    c = core.ImageDraw(grey(core, 100, 100))
    c.regular_polygon(((50, 50), 40), 4, 0, 3, 9, 1)
    assert pixels(c.image) == pixels(b.image)


@pytest.mark.parametrize("circle, sides, message", [
    ((50, 50, 40), 2, "n_sides should be an int > 2"),
    ((50, 50, 40), 3.0, "n_sides should be an int > 2"),
    ([50, 50, 40], 2, "n_sides should be an int > 2"),
    ([50, 50, 40], 5, "bounding_circle should contain 2D coordinates and a radius (e.g. (x, y, r) or ((x, y), r) )"),
    ((50, 50), 5, "bounding_circle should contain 2D coordinates and a radius (e.g. (x, y, r) or ((x, y), r) )"),
    (((50, "a"), 3), 5, "bounding_circle should contain 2D coordinates and a radius (e.g. (x, y, r) or ((x, y), r) )"),
])
def test_regular_polygon_errors(core, circle, sides, message):
    d = core.ImageDraw(grey(core, 4, 4))
    with pytest.raises(ValueError) as info:
        d.regular_polygon(circle, sides, None, 1, None, None)
    assert str(info.value) == message
    # Colours are converted before the checks.
    with pytest.raises(TypeError):
        d.regular_polygon(circle, sides, None, 1.5, None, None)


@pytest.mark.parametrize("method, xy, error, message", [
    ("line", [1, 2, 3], ValueError, "wrong number of coordinates"),
    ("polygon", [(1, 2)], TypeError, "coordinate list must contain at least 2 coordinates"),
    ("polygon", [(0.5, 1), (2, 2)], ValueError, "incorrect coordinate type"),
    ("polygon", [(1, 2, 3), (2, 2)], ValueError, "incorrect coordinate type"),
    ("point", 5, TypeError, "argument must be sequence"),
    ("point", "ab", TypeError, "argument must be sequence"),
    ("point", [(2**31, 0)], ValueError, "incorrect coordinate type"),
])
def test_coordinate_errors(core, method, xy, error, message):
    d = core.ImageDraw(grey(core, 4, 4))
    args = {"line": (xy, 1), "polygon": (xy, 1, None, None), "point": (xy, 1)}[method]
    with pytest.raises(error) as info:
        getattr(d, method)(*args)
    assert str(info.value) == message


class _Pair(tuple):
    """A pair the point reader cannot take as a plain tuple: it goes the
    general way, the reference for the plain pairs below."""


@pytest.mark.parametrize("points", [
    [(1, 1), (14, 3), (9, 12), (2, 9)],
    [[1, 1], [14, 3], [9, 12], [2, 9]],
    ((1, 1), [14, 3], (9, 12), [2, 9]),
    [(-2**31, 5), (2**31 - 1, 6), (7, 2**31 - 1), (3, 3)],
    [(3, -4), (-9, 8), (20, 20), (0, 15), (12, -1)],
    [(4, 4), (4, 4)],
])
@pytest.mark.parametrize("method", ["line", "polygon", "point"])
def test_plain_pairs_draw_as_the_general_form(core, method, points):
    general = [_Pair(p) for p in points]
    flat = [v for p in points for v in p]
    args = {"line": (1,), "polygon": (9, 3, 2), "point": (7,)}[method]
    drawn = []
    for xy in (points, general, flat):
        d = core.ImageDraw(grey(core, 16, 16))
        getattr(d, method)(xy, *args)
        drawn.append(pixels(d.image))
    assert drawn[0] == drawn[1] == drawn[2]
    assert drawn[0] != bytes(256)


@pytest.mark.parametrize("points", [
    [(1, 2), (3, 2**31)],
    [(1, 2), (3, -2**31 - 1)],
    [(1, 2), (3, 4.0)],
    [(1, 2), (3, 4, 5)],
    [(1, 2), (3,)],
    [(1, 2), 7],
])
def test_pairs_the_plain_reader_refuses_fail_as_before(core, points):
    d = core.ImageDraw(grey(core, 4, 4))
    with pytest.raises(ValueError) as plain:
        d.polygon(points, 1, None, 1)
    with pytest.raises(ValueError) as general:
        d.polygon([p if isinstance(p, int) else _Pair(p) for p in points], 1, None, 1)
    assert str(plain.value) == str(general.value)
    assert pixels(d.image) == bytes(16)


def test_width_errors_name_the_argument(core):
    d = core.ImageDraw(grey(core, 4, 4))
    for bad, kind in ((-1, OverflowError), (2**32, OverflowError), (1.5, TypeError)):
        with pytest.raises(kind) as info:
            d.polygon([(0, 0), (1, 1)], 1, None, bad)
        assert info.value.__notes__ == ["while processing 'width'"]
    assert pixels(d.image) == bytes(16)


def test_a_failed_call_changes_nothing(core):
    d = core.ImageDraw(grey(core, 4, 4))
    d.point([(0, 0)], 5)
    before = pixels(d.image)
    with pytest.raises(TypeError):
        d.polygon([(0, 0), (3, 3), (0, 3)], 1, 1.5, 1)  # the outline fails after the fill converted
    with pytest.raises(ValueError):
        d.bitmap((0, 0), core.Image.new("P", (2, 2), 0), 9)
    assert pixels(d.image) == before


def test_shape_inks_without_fill_or_outline(core):
    # "L" draws nothing; "RGB" outlines in white; a "PA" image outlines in 0xFFFFFFFF.
    d = core.ImageDraw(grey(core, 3, 3))
    d.polygon([(0, 0), (2, 0), (2, 2)], None, None, None)
    assert pixels(d.image) == bytes(9)
    r = core.ImageDraw(core.Image.new("RGB", (3, 1), 0))
    r.polygon([(0, 0), (2, 0)], None, None, None)
    assert pixels(r.image) == bytes([255] * 9)


def test_a_run_equals_each_operation_drawn_alone(core):
    base = core.Image.new("RGB", (24, 18), (40, 80, 120))
    calls = [
        ("line", ([(-3, 2), (30, 15)], (255, 0, 0, 100), 1)),
        ("polygon", ([(2, 2), (20, 4), (9, 16)], (0, 255, 0, 90), (0, 0, 255, 200), 2)),
        ("line", ([(0, 17), (23, 0)], (255, 255, 255, 60), 5)),
        ("point", ([(3, 3), (3, 3)], (9, 9, 9, 128))),
        ("regular_polygon", ((12, 9, 7), 6, 15, None, (200, 100, 0, 150), 1)),
    ]
    batched = core.ImageDraw(base, "RGBA")
    for name, args in calls:
        getattr(batched, name)(*args)
    one = base
    for name, args in calls:
        d = core.ImageDraw(one, "RGBA")
        getattr(d, name)(*args)
        one = core.Image.frombytes("RGB", one.size, pixels(d.image))  # evaluated before the next
    assert pixels(batched.image) == pixels(one)


def test_reentrant_calls_are_refused(core):
    d = core.ImageDraw(grey(core, 2, 2))

    class Width:
        def __index__(self):
            d.image  # the drawing is held by its own call
            return 1

    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        d.polygon([(0, 0), (1, 1)], 1, None, Width())

    class Again:
        def __index__(self):
            d.point([(0, 0)], 1)
            return 1

    with pytest.raises(RuntimeError, match="Already borrowed"):
        d.polygon([(0, 0), (1, 1)], 1, None, Again())
    assert pixels(d.image) == bytes(4)


# ---- hostile sizes ---------------------------------------------------------

def test_extreme_coordinates_and_widths(core):
    lo, hi = -2**31, 2**31 - 1
    d = core.ImageDraw(grey(core, 50, 50))
    d.line([(lo, lo), (hi, hi)], 1, 1)
    assert rows(d.image) == [[1 if x == y else 0 for x in range(50)] for y in range(50)]
    # Wide lines with extreme ends or a width read back negative, against the
    # model (whose fill walks only the canvas rows).
    import draw_model
    for (a, b), width in [(((lo, lo), (hi, hi)), 9), (((5, 5), (6, 6)), 2**32 - 1), (((lo, 3), (hi, 9)), 2**31)]:
        wide = core.ImageDraw(grey(core, 20, 20))
        wide.line([a, b], 2, width)
        c = draw_model.canvas(20, 20)
        draw_model.draw_line(c, *a, *b, 2, width - 2**32 if width >= 2**31 else width)
        assert pixels(wide.image) == bytes(c["px"])
        assert 2 in pixels(wide.image)
    poly = core.ImageDraw(grey(core, 20, 20))
    poly.polygon([(lo, lo), (hi, 0), (0, hi)], 3, 4, 2**31)
    assert len(pixels(poly.image)) == 400


def test_million_vertex_polygon(core):
    import math
    n = 10**6
    pts = [(int(50 + 3e6 * math.cos(2 * math.pi * i / n)), int(50 + 3e6 * math.sin(2 * math.pi * i / n)))
           for i in range(n)]
    d = core.ImageDraw(grey(core, 100, 100))
    d.polygon(pts, 255, 128, 3)
    assert pixels(d.image) == bytes([255]) * 10000


def test_empty_images(core):
    for size in ((0, 3), (3, 0), (0, 0)):
        d = core.ImageDraw(grey(core, *size))
        d.line([(0, 0), (5, 5)], 1, 3)
        d.polygon([(0, 0), (3, 3), (0, 3)], 1, 2, 2)
        d.point([(0, 0)], 1)
        d.bitmap((0, 0), grey(core, 2, 2, 255), 7)
        assert d.image.size == size
        assert pixels(d.image) == b""


# ---- bitmap stamps ---------------------------------------------------------

def mask(core, mode, w, h, data):
    return core.Image.frombytes(mode, (w, h), bytes(data))


@pytest.mark.parametrize("mode, below, mask_mode, mask_data, fill, expected", [
    ("L", [0], "L", [128], 200, [100]),
    ("L", [7], "L", [0], 200, [7]),
    ("L", [0], "L", [255], None, [255]),
    ("L", [0], "1", [0x80], 200, [200]),
    ("L", [3], "1", [0x7F], 200, [3]),
    ("L", [0], "RGBA", [9, 9, 9, 128], 200, [100]),
    ("RGBA", [0, 0, 0, 0], "L", [128], (10, 20, 30, 255), [10, 20, 30, 128]),
    ("RGBA", [0, 0, 0, 1], "L", [128], (10, 20, 30, 255), [5, 10, 15, 128]),
    ("LA", [50, 0], "L", [128], (200, 255), [200, 128]),
    ("LA", [50, 10], "L", [128], (200, 255), [125, 133]),
    ("F", [0, 0, 0, 0], "L", [255], 0.1, list((0x3DCCCCCD).to_bytes(4, "little"))),
    ("CMYK", [0, 100, 200, 255], "L", [128], (255, 0, 0, 0), [128, 50, 100, 127]),
])
def test_bitmap_mixes_by_mask_value(core, mode, below, mask_mode, mask_data, fill, expected):
    d = core.ImageDraw(core.Image.frombytes(mode, (1, 1), bytes(below)))
    d.bitmap((0, 0), mask(core, mask_mode, 1, 1, mask_data), fill)
    assert list(pixels(d.image)) == expected


def test_bitmap_position_clips_and_truncates(core):
    m = mask(core, "L", 10, 10, [255] * 100)
    d = core.ImageDraw(grey(core, 8, 8))
    d.bitmap((-5.0, -5.0), m, 9)
    assert rows(d.image) == [[9] * 5 + [0] * 3 if y < 5 else [0] * 8 for y in range(8)]
    t = core.ImageDraw(grey(core, 4, 4))
    t.bitmap((1.9, -1.9), mask(core, "L", 2, 2, [255] * 4), 9)
    assert rows(t.image)[0] == [0, 9, 9, 0] and rows(t.image)[1] == [0] * 4
    # A premultiplied mask stamps its whole rectangle, whatever its data.
    r = core.ImageDraw(grey(core, 3, 1))
    r.bitmap((1, 0), core.Image.new("RGBa", (2, 1), 0), 6)
    assert pixels(r.image) == bytes([0, 6, 6])


def test_bitmap_lies_on_top_of_queued_shapes(core):
    d = core.ImageDraw(grey(core, 3, 1))
    d.line([(0, 0), (2, 0)], 50)
    d.bitmap((1, 0), mask(core, "L", 1, 1, [255]), 9)
    d.point([(2, 0)], 70)
    assert pixels(d.image) == bytes([50, 9, 70])


def test_bitmap_keeps_a_palette_image_indexed(core):
    im = core.Image.new("P", (2, 1), 10)
    im.putpalette(bytes(range(256)) * 3)
    d = core.ImageDraw(im)
    d.bitmap((0, 0), mask(core, "L", 1, 1, [128]), 200)
    out = d.image
    assert out.mode == "P"
    assert pixels(out) == bytes([105, 10])
    assert out.getpalette_with_input("RGB")[:6] == [0, 1, 2, 3, 4, 5]


@pytest.mark.parametrize("size", [(3, 2), (0, 0), (0, 2)])
def test_bitmap_on_a_palette_image_without_palette_stays_usable(core, size):
    # A new "P" image has an empty palette; the stamped indices keep that state,
    # so the operations queued after the drawing run as on any "P" image.
    d = core.ImageDraw(core.Image.new("P", size, 0))
    d.bitmap((0, 0), mask(core, "L", 1, 1, [255]), 7)
    out = d.image
    assert out.mode == "P"
    flipped = out.transpose("TRANSVERSE")
    flipped.load()
    assert (flipped.mode, flipped.size) == ("P", (size[1], size[0]))
    assert pixels(flipped) == (bytes([0] * 5 + [7]) if size == (3, 2) else b"")
    assert flipped.getpalette_with_input("RGB") == out.getpalette_with_input("RGB")


def test_bitmap_results_keep_the_drawing_modes(core):
    rgb = core.ImageDraw(core.Image.new("RGB", (2, 1), (1, 2, 3)))
    rgb.bitmap((0, 0), core.Image.new("L", (0, 0), 0), None)
    assert rgb.image.mode == "RGB" and pixels(rgb.image) == bytes([1, 2, 3, 1, 2, 3])
    rgb.bitmap((1, 0), mask(core, "L", 1, 1, [255]), (9, 8, 7))
    assert rgb.image.mode == "RGB" and pixels(rgb.image) == bytes([1, 2, 3, 9, 8, 7])
    one = core.ImageDraw(core.Image.new("1", (2, 1), 0))
    one.bitmap((0, 0), mask(core, "L", 1, 1, [255]), 255)
    assert one.image.mode == "1"


@pytest.mark.parametrize("mode, fill, error, message", [
    ("L", (255, 0), TypeError, "color must be int or single-element tuple"),
    ("F", (255, 0), TypeError, "must be real number, not tuple"),
    ("LA", (1, 2, 3), TypeError, "color must be int, or tuple of one or two elements"),
])
def test_bitmap_colour_checks(core, mode, fill, error, message):
    d = core.ImageDraw(core.Image.new(mode, (1, 1), 0))
    with pytest.raises(error) as info:
        d.bitmap((0, 0), mask(core, "L", 1, 1, [255]), fill)
    assert str(info.value) == message


def test_bitmap_accepts_and_refuses(core):
    m = mask(core, "L", 1, 1, [255])
    core.ImageDraw(grey(core, 1, 1)).bitmap((0, 0), m, (255,))
    core.ImageDraw(core.Image.new("P", (1, 1), 0)).bitmap((0, 0), m, (1, 2, 3))
    d = core.ImageDraw(grey(core, 1, 1))
    for bad_mode in ("LA", "P"):
        with pytest.raises(ValueError, match="^bad transparency mask$"):
            d.bitmap((0, 0), core.Image.new(bad_mode, (1, 1), 0), 1)
    with pytest.raises(TypeError) as info:
        d.bitmap([1, 2], m, 1)
    assert info.value.__notes__ == ["while processing 'xy'"]
    with pytest.raises(TypeError) as info:
        d.bitmap((1, 2), "mask", 1)
    assert info.value.__notes__ == ["while processing 'bitmap'"]
    assert pixels(d.image) == bytes(1)


def test_blended_polygon_writes_its_horizontal_edges_twice(core):
    # Horizontal edges are drawn first and then covered by the spans again:
    # with blending their pixels are mixed twice, the other rows once.
    d = core.ImageDraw(core.Image.new("RGB", (5, 3), 0), "RGBA")
    d.polygon([(0, 0), (4, 0), (0, 4)], (255, 0, 0, 128), None, None)
    red = [pixels(d.image)[3 * x] for x in range(5)]
    assert red == [192] * 5  # floor((127·128 + 128·255 + 127) / 255)
    assert pixels(d.image)[3 * 5] == 128
