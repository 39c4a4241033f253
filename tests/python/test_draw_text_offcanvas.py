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
