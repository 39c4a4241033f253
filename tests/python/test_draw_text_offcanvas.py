"""Text partly or wholly off the image: only the part of each mask that lands
on the image is rendered, and what is drawn is byte for byte the window of the
same text drawn onto a canvas large enough to hold all of it. Text wholly off
the image leaves it unchanged; measuring does not depend on the image."""

import pathlib

import pytest

FONT_DIR = pathlib.Path(__file__).resolve().parent.parent / "data" / "fonts"
W, H = 60, 40
MARGIN = 160  # room around the window on the large canvas
# Positions relative to a 60 x 40 image: inside, across each edge and corner,
# beyond each edge.
POSITIONS = [(5, 5), (-20, 8), (40, 10), (10, -25), (12, 30), (-30, -30), (50, 32),
             (-120, 5), (70, 5), (5, -140), (5, 45)]
BACKGROUND = {"L": 30, "1": 0, "LA": (30, 200), "RGB": (10, 20, 30), "RGBA": (10, 20, 30, 140)}
FILL = {"L": 220, "1": 255, "LA": (220, 100), "RGB": (250, 120, 5), "RGBA": (250, 120, 5, 180)}


def default_font(core):
    return core.ImageFont.load_default(36)


def draw_call(kind, font, fill, stroke, anchor):
    def call(d, xy):
        if kind == "text":
            d.text(xy, "AgO", fill, font, stroke_width=stroke, anchor=anchor)
        else:
            d.multiline_text(xy, "AO\n\ngA", fill, font, 2, stroke_width=stroke, anchor=anchor)
    return call


def small_and_window(core, mode, call, xy):
    small = core.ImageDraw(core.Image.new(mode, (W, H), BACKGROUND[mode]))
    call(small, xy)
    big = core.ImageDraw(core.Image.new(mode, (W + 2 * MARGIN, H + 2 * MARGIN), BACKGROUND[mode]))
    call(big, (xy[0] + MARGIN, xy[1] + MARGIN))
    window = big.image.crop((MARGIN, MARGIN, MARGIN + W, MARGIN + H))
    return small.image, window


@pytest.mark.parametrize("mode", ["L", "1", "LA", "RGB", "RGBA"])
@pytest.mark.parametrize("kind, stroke, anchor", [("text", 0, None), ("text", 3, "mm"), ("text", 0, "rs"),
                                                  ("multiline", 0, "la"), ("multiline", 2, "ld")])
def test_text_across_the_edges_is_the_window_of_the_whole(core, mode, kind, stroke, anchor):
    call = draw_call(kind, default_font(core), FILL[mode], stroke, anchor)
    for xy in POSITIONS:
        small, window = small_and_window(core, mode, call, xy)
        assert small.mode == window.mode == mode
        assert small.tobytes_unpacked() == window.tobytes_unpacked(), xy


# (face, size, embedded colour, stroke): a face of strikes cannot be stroked.
@pytest.mark.parametrize("face, size, embedded, stroke", [("hinted-seed.ttf", 30, False, 2),
                                                          ("colour-strike.ttf", 20, True, 0),
                                                          ("colour-v0.ttf", 28, True, 3)])
def test_faces_of_tests_data_across_the_edges(core, face, size, embedded, stroke):
    font = core.ImageFont.truetype(str(FONT_DIR / face), size)

    def call(d, xy):
        d.text(xy, "AA A", (250, 120, 5), font, embedded_color=embedded)
        d.text(xy, "AA", (5, 120, 250), font, stroke_width=stroke, anchor="ls")
    for xy in POSITIONS:
        small, window = small_and_window(core, "RGB", call, xy)
        assert small.tobytes_unpacked() == window.tobytes_unpacked(), xy


@pytest.mark.parametrize("xy", [(0, 100_000), (100_000, 0), (-100_000, 0), (0, -100_000),
                                (2**31 - 1, 2**31 - 1), (-(2**31), -(2**31)), (2**31 - 1, 0)])
@pytest.mark.parametrize("stroke", [0, 4])
def test_text_far_off_leaves_the_image_and_measures_alike(core, xy, stroke):
    font = default_font(core)
    before = core.Image.new("RGB", (W, H), (1, 2, 3))
    d = core.ImageDraw(before)
    d.text(xy, "Far away", (255, 0, 0), font, stroke_width=stroke)
    d.multiline_text(xy, "Far\naway", (255, 0, 0), font, stroke_width=stroke)
    assert d.image.mode == "RGB" and d.image.tobytes_unpacked() == before.tobytes_unpacked()
    # Measuring does not depend on where the canvas is.
    other = core.ImageDraw(core.Image.new("L", (1, 1)))
    assert d.textbbox((0, 0), "Far away", font=font, stroke_width=stroke) == \
        other.textbbox((0, 0), "Far away", font=font, stroke_width=stroke)


def test_off_canvas_text_still_reports_its_errors(core):
    font = default_font(core)
    d = core.ImageDraw(core.Image.new("L", (W, H), 0))
    with pytest.raises(ValueError, match="^bad anchor specified: xx$"):
        d.text((0, 100_000), "A", 255, font, anchor="xx")
    with pytest.raises(ValueError, match="^too many characters in string$"):
        d.text((0, 100_000), "A" * 1_000_001, 255, font)
    with pytest.raises(KeyError):
        d.text((0, 100_000), "A", 255, font, direction="ltr")
    # Glyphs that cannot be stroked (a colour strike's) fail the stroked
    # text wherever it lands.
    strikes = core.ImageFont.truetype(str(FONT_DIR / "colour-strike.ttf"), 20)
    failures = set()
    for xy in ((2, 2), (0, 100_000), (-100_000, 0)):
        with pytest.raises(OSError) as info:
            d.text(xy, "AA", 255, strikes, stroke_width=1)
        failures.add(str(info.value))
    assert len(failures) == 1
    assert not any(d.image.tobytes_unpacked())


# A line whose whole mask is beyond the pixel limit (about 500,000 x 1,000
# pixels at 1,000 pixels a glyph), drawn onto a small image: what lands on it
# is drawn, byte for byte as the start of the same line drawn whole onto a
# canvas that holds it. Only the few glyphs that reach the image are
# rasterised, and of each only the part that lands there.
HUGE_SIZE = 1000
HUGE_LINE = "ab" * 400
PREFIX = "ab" * 3  # every glyph that can reach the image from the positions below
SMALL = (134, 187)
# Where the top-left corner of the line's ink box lands on the small image:
# across the image's left edge, within the first glyphs, in the fifth one,
# reaching below the ink; and a seam between two glyphs with no ink in it.
HUGE_POSITIONS = [(7, -700), (-100, -300), (-300, -500), (-1400, -150), (-2650, -300), (-2700, -600)]
INKLESS = (-560, -380)


@pytest.mark.parametrize("mode, options", [("RGB", {}), ("L", {"anchor": "ls"}), ("1", {}),
                                           ("LA", {"stroke_width": 3}),
                                           ("RGBA", {"embedded_color": True, "anchor": "ld"})])
def test_line_beyond_the_pixel_limit_draws_what_lands(core, mode, options):
    # Two fonts, so that the glyphs the reference renders whole are not in
    # the cache of the one drawing the line.
    font, reference_font = core.ImageFont.load_default(HUGE_SIZE), core.ImageFont.load_default(HUGE_SIZE)
    stroke = options.get("stroke_width", 0)
    # The whole line's mask keeps the limit.
    with pytest.raises(ValueError, match=r"exceeds MAX_PIXELS \(268435456\)"):
        font.getmask2_image_with_options(HUGE_LINE, stroke_width=stroke)
    left, top, right, bottom = (int(v) for v in font.getbbox_with_options(PREFIX, stroke_width=stroke,
                                                                          anchor=options.get("anchor")))
    spots = [(px - left, py - top) for px, py in HUGE_POSITIONS + [INKLESS]]
    # A canvas holding the prefix's whole mask and every window of the
    # small image, the text origin at `origin`.
    margin = 8
    origin = (margin + max(0, -left, *(x for x, _ in spots)), margin + max(0, -top, *(y for _, y in spots)))
    size = (origin[0] + max(right, *(SMALL[0] - x for x, _ in spots)) + margin,
            origin[1] + max(bottom, *(SMALL[1] - y for _, y in spots)) + margin)
    whole = core.ImageDraw(core.Image.new(mode, size, BACKGROUND[mode]))
    whole.text(origin, PREFIX, FILL[mode], reference_font, **options)
    empty = core.Image.new(mode, SMALL, BACKGROUND[mode]).tobytes_unpacked()
    for k, (x, y) in enumerate(spots):
        small = core.ImageDraw(core.Image.new(mode, SMALL, BACKGROUND[mode]))
        small.text((x, y), HUGE_LINE, FILL[mode], font, **options)
        window = whole.image.crop((origin[0] - x, origin[1] - y, origin[0] - x + SMALL[0],
                                   origin[1] - y + SMALL[1])).tobytes_unpacked()
        assert small.image.mode == mode
        assert small.image.tobytes_unpacked() == window, (x, y)
        # Every spot but the seam holds ink: the comparison is not of two
        # empty images.
        assert (window != empty) == (k < len(HUGE_POSITIONS)), (x, y)


def test_multiline_beyond_the_pixel_limit(core):
    font = core.ImageFont.load_default(HUGE_SIZE)
    line_step = int(font.getbbox_with_options("A")[3]) + 4
    xy = (-1400, -360)
    small = core.ImageDraw(core.Image.new("L", SMALL, 0))
    small.multiline_text((xy[0], xy[1] - line_step), HUGE_LINE + "\n" + HUGE_LINE, 255, font)
    lines = core.ImageDraw(core.Image.new("L", SMALL, 0))
    lines.text((xy[0], xy[1] - line_step), HUGE_LINE, 255, font)
    lines.text(xy, HUGE_LINE, 255, font)
    assert small.image.tobytes_unpacked() == lines.image.tobytes_unpacked()
    assert any(small.image.tobytes_unpacked())


# Strokes past the pixel limit. A filled stroke of 9,000 pixels around a
# 20-pixel glyph makes a mask about 18,000 pixels a side, which the masks
# ImageFont hands out refuse; drawn onto an image, each glyph is stroked and
# rasterised only where it lands. Two images that overlap on the same text
# must agree where they overlap (each is rendered from its own part), and
# the overlap holds the stroke's edge: ink, no ink and grey.
DEJAVU = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")


def dejavu_or_default(core, size):
    return core.ImageFont.truetype(str(DEJAVU), size) if DEJAVU.exists() else core.ImageFont.load_default(size)


@pytest.mark.parametrize("text, size, stroke", [("a", 20, 9000), ("ab", 40, 12000), ("a", 2000, 8500)])
def test_stroke_past_the_pixel_limit_draws_where_it_lands(core, text, size, stroke):
    font = dejavu_or_default(core, size)
    with pytest.raises(ValueError, match=r"exceeds MAX_PIXELS \(268435456\)"):
        font.getmask2_image_with_options(text, stroke_width=stroke, stroke_filled=True)
    # The images see the grown glyphs' left edge, level with the ink's
    # leftmost pixel, which the stroke moves left by its width.
    mask, (mask_x, mask_y) = font.getmask2_image_with_options(text)
    width, rows = mask.size
    data = mask.tobytes_unpacked()
    first, row = min((width - len(data[r * width:(r + 1) * width].lstrip(b"\0")), r) for r in range(rows))
    origin = (50 - (mask_x + first - stroke), 40 - (mask_y + row))
    shift = (17, 11)
    first = core.ImageDraw(core.Image.new("L", (134, 87), 0))
    first.text(origin, text, 255, font, stroke_width=stroke)
    second = core.ImageDraw(core.Image.new("L", (134, 87), 0))
    second.text((origin[0] - shift[0], origin[1] - shift[1]), text, 255, font, stroke_width=stroke)
    a = first.image.crop((shift[0], shift[1], 134, 87)).tobytes_unpacked()
    b = second.image.crop((0, 0, 134 - shift[0], 87 - shift[1])).tobytes_unpacked()
    assert a == b
    assert {0, 255} <= set(a) and len(set(a)) > 2, sorted(set(a))


def test_the_reported_stroke_past_the_pixel_limit_draws_as_a_narrower_one(core):
    # A 2,000-pixel glyph anchored at its bottom right on a small image,
    # stroked by 8,500 (past the limit: it was refused) and by 7,500 (within
    # it): the same bytes. "l" is grown over the whole image; "a" leaves it
    # as it was (the image lies where its grown bowl's counter turns inside
    # out and cancels the ink).
    font = dejavu_or_default(core, 2000)
    for text, expected in (("l", 255), ("a", 128)):
        drawn = []
        for stroke in (7500, 8500):
            d = core.ImageDraw(core.Image.new("L", (134, 187), 128))
            d.text((5, 5), text, 255, font, stroke_width=stroke, anchor="rd")
            drawn.append(d.image.tobytes_unpacked())
        assert drawn[0] == drawn[1] == bytes([expected]) * (134 * 187), text


# A stroke that cannot be drawn is refused alike by drawing, wherever the
# text lands, and by the masks: wider than 32,767 pixels either way before
# anything is laid out; or a glyph whose stroked bitmap would pass the
# renderer's 65,535 pixels a side (a 20-pixel "A" stroked by 32,767).
@pytest.mark.parametrize("stroke, error, message", [(40000, ValueError, "stroke_width must be between -32767 and 32767"),
                                                    (-1e9, ValueError, "stroke_width must be between -32767 and 32767"),
                                                    (32767, OSError, "raster overflow")])
def test_a_stroke_that_cannot_be_drawn_fails_alike_everywhere(core, stroke, error, message):
    font = dejavu_or_default(core, 20)
    calls = [lambda: font.getmask2_image_with_options("AA", stroke_width=stroke, stroke_filled=True),
             lambda: font.getmask2_image_with_options("AA", stroke_width=stroke),
             lambda: font.getmask_alpha_with_options("AA", stroke_width=stroke),
             lambda: font.render_with_options("AA", stroke_width=stroke)]
    d = core.ImageDraw(core.Image.new("L", (W, H), 0))
    for xy in ((5, 5), (0, 100_000), (-40_000, -40_000), (-2_000_000, 5)):
        calls.append(lambda xy=xy: d.text(xy, "AA", 255, font, stroke_width=stroke))
        calls.append(lambda xy=xy: d.multiline_text(xy, "A\nA", 255, font, stroke_width=stroke))
    for call in calls:
        with pytest.raises(error) as info:
            call()
        assert str(info.value) == message
    assert not any(d.image.tobytes_unpacked())
