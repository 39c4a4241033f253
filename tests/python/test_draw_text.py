"""ImageDraw text: text and multiline_text drawn onto images of every mode,
textbbox / textlength / multiline_textbbox measuring what is drawn, and
stroked masks (also through ImageFont.render_with_options).

Composition is checked with a fontTools-made font whose "H" is a box
exactly half a pixel tall at 3 px: its mask has a row of coverage 128 over
a row of 255, so the mixing rule of each mode shows in two pixels. The
other checks are properties of our own output (ink inside the measured
box, masks growing with the stroke); no other rasteriser is consulted."""

import io
import pathlib
import time

import pytest
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

from outline_font_fixtures import build_font, colour_strike_font

DEJAVU = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
LIBERATION = pathlib.Path("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf")


def pixels(im):
    return im.tobytes_unpacked()


@pytest.fixture(scope="module")
def square_font_bytes():
    # "S" fills the em square, "H" its lower half; ascent = em, descent 0.
    glyphs = {".notdef": (500, (0, 0, 0, 0)), "sq": (1000, (0, 0, 1000, 1000)), "half": (1000, (0, 0, 1000, 500))}
    return build_font(glyphs, {ord("S"): "sq", ord("H"): "half"}, upem=1000, ascent=1000, descent=0)


@pytest.fixture(scope="module")
def two_squares_bytes():
    """A font whose "T" is two separate squares (two contours)."""
    pen = TTGlyphPen(None)
    for x0 in (0, 600):
        pen.moveTo((x0, 0))
        pen.lineTo((x0, 400))
        pen.lineTo((x0 + 400, 400))
        pen.lineTo((x0 + 400, 0))
        pen.closePath()
    empty = TTGlyphPen(None).glyph()
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder([".notdef", "two"])
    fb.setupCharacterMap({ord("T"): "two"})
    fb.setupGlyf({".notdef": empty, "two": pen.glyph()})
    fb.setupHorizontalMetrics({".notdef": (500, 0), "two": (1000, 0)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Two Squares", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    out = io.BytesIO()
    fb.font.save(out)
    return out.getvalue()


def font_of(core, data, size):
    return core.ImageFont.truetype(io.BytesIO(data), size)


# ---- composition by mode ---------------------------------------------------------------

def indexed_image(core):
    im = core.Image.new("P", (3, 3), 10)
    im.putpalette(bytes(range(256)) * 3)
    return im


# (image mode, base colour, drawing mode, fill, pixel of coverage 128, pixel of coverage 255, result mode)
# Pixels are tuples of the result's bytes (tobytes_unpacked).
MODE_CASES = [
    ("L", 100, None, 200, (150,), (200,), "L"),
    # "RGBA": the colour is replaced outright, only alpha blends.
    ("RGBA", (0, 0, 255, 255), None, (255, 0, 0, 128), (255, 0, 0, 191), (255, 0, 0, 128), "RGBA"),
    ("RGBA", (0, 0, 0, 0), None, (255, 0, 0, 128), (255, 0, 0, 64), (255, 0, 0, 128), "RGBA"),
    # An "RGBA" drawing on "RGB" blends by coverage.
    ("RGB", (0, 0, 255), "RGBA", (255, 0, 0, 128), (128, 0, 127), (255, 0, 0), "RGB"),
    ("RGB", (0, 0, 255), None, (255, 0, 0), (128, 0, 127), (255, 0, 0), "RGB"),
    ("LA", (100, 255), None, (200, 255), (150, 255), (200, 255), "LA"),
    # Under a transparent pixel the grey is the ink's; alpha blends.
    ("LA", (100, 0), None, (200, 255), (200, 128), (200, 255), "LA"),
    # A grey ink (g, g, g, 255) prints on the first plate only.
    ("CMYK", (0, 0, 0, 0), None, (10, 10, 10, 255), (5, 0, 0, 0), (10, 0, 0, 0), "CMYK"),
    ("CMYK", (0, 0, 0, 100), None, (1, 2, 3, 4), (1, 1, 2, 52), (1, 2, 3, 4), "CMYK"),
    ("HSV", (0, 0, 255), None, (255, 0, 0), (128, 0, 127), (255, 0, 0), "HSV"),
]


@pytest.mark.parametrize("mode, base, draw_mode, fill, half, full, result_mode", MODE_CASES)
def test_text_mixes_by_mode(core, square_font_bytes, mode, base, draw_mode, fill, half, full, result_mode):
    font = font_of(core, square_font_bytes, 3)
    im = core.Image.new(mode, (3, 3), base)
    d = core.ImageDraw(im, draw_mode)
    d.text((0, 0), "H", fill=fill, font=font)
    out = d.image
    n = len(pixels(im)) // 9
    data = pixels(out)
    row = lambda y: [tuple(data[(y * 3 + x) * n:(y * 3 + x + 1) * n]) for x in range(3)]
    assert out.mode == result_mode
    assert row(0) == [tuple(pixels(im)[:n])] * 3  # coverage 0 changes nothing
    assert row(1) == [half] * 3
    assert row(2) == [full] * 3
    assert pixels(im) == bytes(pixels(core.Image.new(mode, (3, 3), base)))  # the source never changes


@pytest.mark.parametrize("mode, base, fill, covered", [
    ("1", 0, 255, 255),
    ("I", 0, 7, 7),
    ("F", 0.0, 2.5, 2.5),
])
def test_monochrome_modes_take_the_ink_outright(core, square_font_bytes, mode, base, fill, covered):
    font = font_of(core, square_font_bytes, 3)
    d = core.ImageDraw(core.Image.new(mode, (3, 3), base))
    d.text((0, 0), "H", fill=fill, font=font)
    out = d.image
    assert out.mode == mode
    values = [out.getpixel_formatted((x, y)) for y in range(3) for x in range(3)]
    assert values[:3] == [base] * 3
    assert values[6:] == [covered] * 3
    # Monochrome text: every pixel is the base or the ink, never a mix.
    assert set(values) <= {base, covered}


def test_palette_image_takes_the_index_and_keeps_its_palette(core, square_font_bytes):
    font = font_of(core, square_font_bytes, 3)
    d = core.ImageDraw(indexed_image(core))
    d.text((0, 0), "H", fill=200, font=font)
    out = d.image
    assert out.mode == "P"
    data = pixels(out)
    assert data[:3] == bytes([10] * 3) and data[6:] == bytes([200] * 3)
    assert set(data) <= {10, 200}
    assert out.getpalette_with_input("RGB")[:6] == [0, 1, 2, 3, 4, 5]


def test_palette_image_without_palette_stays_p(core, square_font_bytes):
    font = font_of(core, square_font_bytes, 3)
    d = core.ImageDraw(core.Image.new("P", (3, 3), 10))
    d.text((0, 0), "H", fill=9, font=font)
    assert d.image.mode == "P"
    assert pixels(d.image)[6:] == bytes([9] * 3)


def test_text_off_the_image_and_empty_text_change_nothing(core, square_font_bytes):
    font = font_of(core, square_font_bytes, 3)
    base = core.Image.new("L", (4, 4), 7)
    d = core.ImageDraw(base)
    for xy in [(-100, 0), (0, 100), (2**31 - 2, 0), (-2**31, -2**31), (1e300, 0)]:
        d.text(xy, "SSS", fill=255, font=font)
    d.text((0, 0), "", fill=255, font=font)
    assert pixels(d.image) == bytes([7] * 16)


def test_text_position_is_truncated(core, square_font_bytes):
    font = font_of(core, square_font_bytes, 3)
    a = core.ImageDraw(core.Image.new("L", (8, 8), 0))
    a.text((2.9, 3.7), "S", fill=255, font=font)
    b = core.ImageDraw(core.Image.new("L", (8, 8), 0))
    b.text((2, 3), "S", fill=255, font=font)
    assert pixels(a.image) == pixels(b.image)
    assert a.image.getbbox(False) == (2, 3, 5, 6)


def test_repeated_text_keeps_earlier_snapshots(core, square_font_bytes):
    # Later text is composed in place only while nothing else holds the
    # pixels: an image handed out before stays as it was.
    font = font_of(core, square_font_bytes, 3)
    d = core.ImageDraw(core.Image.new("RGB", (9, 3), (0, 0, 0)))
    d.text((0, 0), "S", fill=(255, 0, 0), font=font)
    first = d.image
    first_bytes = pixels(first)
    d.text((3, 0), "S", fill=(0, 255, 0), font=font)
    d.line([(8, 0), (8, 2)], (0, 0, 255))
    d.text((6, 0), "S", fill=(9, 9, 9), font=font)
    assert pixels(first) == first_bytes
    out = d.image
    assert out.getpixel_formatted((1, 1)) == (255, 0, 0)
    assert out.getpixel_formatted((4, 1)) == (0, 255, 0)
    assert out.getpixel_formatted((7, 1)) == (9, 9, 9)
    assert out.getpixel_formatted((8, 1)) == (9, 9, 9)  # the text was drawn after the line


def test_default_inks(core, square_font_bytes):
    font = font_of(core, square_font_bytes, 3)
    for mode, base, expect in [("L", 100, 0), ("RGB", (1, 2, 3), (255, 255, 255)), ("I", 0, 1), ("F", 0.0, 1.0)]:
        d = core.ImageDraw(core.Image.new(mode, (3, 3), base))
        d.text((0, 0), "S", font=font)
        assert d.image.getpixel_formatted((1, 1)) == expect, mode


# ---- measuring what is drawn -------------------------------------------------------

def fonts_to_measure(core):
    out = [("default", None, {}), ("default 20", None, {"font_size": 20})]
    for path in (DEJAVU, LIBERATION):
        if path.exists():
            out.append((path.name, core.ImageFont.truetype(str(path), 24), {}))
    return out


@pytest.mark.parametrize("anchor", [None, "la", "mm", "rs", "ld", "mt", "rb"])
@pytest.mark.parametrize("stroke", [0, 2])
def test_drawn_ink_lies_inside_textbbox(core, anchor, stroke):
    for name, font, extra in fonts_to_measure(core):
        if "font_size" in extra and anchor not in (None, "la"):
            continue
        for text in ("Hg", "Sample text", "jQ|"):
            d = core.ImageDraw(core.Image.new("L", (320, 160), 0))
            if "font_size" in extra:
                d.multiline_text((120, 70), text, fill=255, font=font, stroke_width=stroke, anchor=anchor, **extra)
            else:
                d.text((120, 70), text, fill=255, font=font, stroke_width=stroke, anchor=anchor)
            ink = d.image.getbbox(False)
            box = d.textbbox((120, 70), text, font=font, stroke_width=stroke, anchor=anchor, **extra)
            assert ink is not None, (name, text)
            assert box[0] <= ink[0] and box[1] <= ink[1] and ink[2] <= box[2] and ink[3] <= box[3], (name, text, ink, box)
            assert abs(ink[1] - box[1]) <= 1, (name, text, ink, box)


def test_textlength_is_the_fonts_length(core):
    d = core.ImageDraw(core.Image.new("RGB", (4, 4)))
    font = core.ImageFont.truetype(str(DEJAVU), 17)
    for text in ("", "Hello", "AV", b"caf\xe9"):
        got = d.textlength(text, font=font)
        assert type(got) is float
        assert got == font.getlength_with_options(text)
    assert d.textlength("Hello", font_size=20) == core.ImageFont.load_default(20).getlength_with_options("Hello")
    assert d.textlength("Hello") == core.ImageFont.load_default(10).getlength_with_options("Hello")


def test_textbbox_offsets_the_fonts_box(core):
    d = core.ImageDraw(core.Image.new("L", (4, 4)))
    font = core.ImageFont.truetype(str(DEJAVU), 15)
    x0, y0, x1, y1 = font.getbbox_with_options("Hi")
    assert d.textbbox((10, 20), "Hi", font=font) == (int(x0) + 10, int(y0) + 20, int(x1) + 10, int(y1) + 20)
    assert d.textbbox((0, 0), None, font=font) == d.textbbox((0, 0), "None", font=font)
    assert d.textbbox((0, 0), b"\xe9", font=font) == d.textbbox((0, 0), "\xe9", font=font)
    # font_size with a font measures a variant of it for the call.
    assert d.textbbox((0, 0), "Hi", font=font, font_size=30) == d.textbbox(
        (0, 0), "Hi", font=core.ImageFont.truetype(str(DEJAVU), 30))


def test_multiline_lines_step_by_the_height_of_A(core):
    font = core.ImageFont.truetype(str(DEJAVU), 16)
    step = int(font.getbbox_with_options("A")[3]) + 4
    both = core.ImageDraw(core.Image.new("L", (60, 80), 0))
    both.multiline_text((3, 2), "a\nb", fill=255, font=font, spacing=4)
    apart = core.ImageDraw(core.Image.new("L", (60, 80), 0))
    apart.text((3, 2), "a", fill=255, font=font)
    apart.text((3, 2 + step), "b", fill=255, font=font)
    assert pixels(both.image) == pixels(apart.image)
    # An empty line takes a step too; a trailing newline draws nothing.
    gap = core.ImageDraw(core.Image.new("L", (60, 80), 0))
    gap.multiline_text((3, 2), "a\n\nb\n", fill=255, font=font)
    apart2 = core.ImageDraw(core.Image.new("L", (60, 80), 0))
    apart2.text((3, 2), "a", fill=255, font=font)
    apart2.text((3, 2 + 2 * step), "b", fill=255, font=font)
    assert pixels(gap.image) == pixels(apart2.image)
    # What is drawn is what multiline_textbbox measures.
    ink = gap.image.getbbox(False)
    box = gap.multiline_textbbox((3, 2), "a\n\nb\n", font=font)
    assert box[0] <= ink[0] and box[1] <= ink[1] and ink[2] <= box[2] and ink[3] <= box[3]


def test_multiline_textbbox_align(core):
    d = core.ImageDraw(core.Image.new("L", (4, 4)))
    font = core.ImageFont.truetype(str(DEJAVU), 16)
    left = d.multiline_textbbox((5, 5), "wide line\nx", font=font)
    assert d.multiline_textbbox((5, 5), "wide line\nx", font=font, align="justify") == left
    assert d.multiline_textbbox((5, 5), "wide line\nx", font=font, align="right") == left
    with pytest.raises(TypeError) as info:
        d.multiline_textbbox((5, 5), "a\nb", font=font, spacing=None)
    assert info.value.__notes__ == ["while processing 'spacing'"]


def test_multiline_failure_keeps_lines_drawn(core, square_font_bytes):
    font = font_of(core, square_font_bytes, 3)
    d = core.ImageDraw(core.Image.new("L", (3, 20), 0))
    with pytest.raises(ValueError, match="^too many characters in string$"):
        d.multiline_text((0, 0), "S\n" + "S" * 1_000_001, fill=255, font=font)
    assert d.image.getpixel_formatted((1, 1)) == 255


# ---- arguments and errors ----------------------------------------------------------

@pytest.mark.parametrize("call, name", [
    (lambda d, f: d.text([1, 2], "a", font=f), "xy"),
    (lambda d, f: d.textbbox((1.5, 2), "a", font=f), "xy"),
    (lambda d, f: d.text((1, 2), "a", font=f, stroke_width=None), "stroke_width"),
    (lambda d, f: d.text((1, 2), "a", font=f, embedded_color=1), "embedded_color"),
    (lambda d, f: d.text((1, 2), "a", font=f, anchor=5), "anchor"),
    (lambda d, f: d.multiline_text((1, 2), "a", font=f, spacing=1.5), "spacing"),
    (lambda d, f: d.text((1, 2), "a", font=f.__class__), "font"),
])
def test_argument_errors(core, call, name):
    d = core.ImageDraw(core.Image.new("L", (4, 4)))
    with pytest.raises(TypeError) as info:
        call(d, core.ImageFont.load_default())
    assert info.value.__notes__ == [f"while processing '{name}'"]


def test_bitmap_font_is_refused(core):
    d = core.ImageDraw(core.Image.new("L", (4, 4)))
    with pytest.raises(TypeError) as info:
        d.text((0, 0), "a", font=core.VlmFont.load_default())
    assert info.value.__notes__ == ["while processing 'font'"]


@pytest.mark.parametrize("kwargs", [{"direction": "rtl"}, {"language": "en"}, {"features": ["liga"]}, {"features": 5}])
def test_shaping_options_are_refused(core, kwargs):
    d = core.ImageDraw(core.Image.new("L", (4, 4)))
    for call in (lambda: d.text((0, 0), "a", **kwargs), lambda: d.textbbox((0, 0), "a", **kwargs),
                 lambda: d.textlength("a", **kwargs)):
        with pytest.raises(KeyError, match="not supported without libraqm"):
            call()


def test_embedded_colour_needs_rgb(core):
    d = core.ImageDraw(core.Image.new("L", (4, 4)))
    for call in (lambda: d.text((0, 0), "a", embedded_color=True),
                 lambda: d.textbbox((0, 0), "a", embedded_color=True),
                 lambda: d.textlength("a", embedded_color=True)):
        with pytest.raises(ValueError, match="^Embedded color supported only in RGB and RGBA modes$"):
            call()
    # Refused before the text is converted.
    class Loud:
        def __str__(self):
            raise AssertionError("converted")
    with pytest.raises(ValueError):
        d.textbbox((0, 0), Loud(), embedded_color=True)
    rgb = core.ImageDraw(core.Image.new("RGB", (8, 8)))
    rgb.text((0, 0), "a", fill=(255, 0, 0), embedded_color=True)


@pytest.mark.parametrize("mode", ["RGB", "RGBA"])
def test_embedded_colour_draws_the_glyphs_colours(core, mode):
    # A 2 x 2 colour strike: premultiplied BGRA red, blue, green, clear.
    strike = [[(0, 0, 255, 255), (255, 0, 0, 255)], [(0, 255, 0, 255), (0, 0, 0, 0)]]
    font = core.ImageFont.truetype(io.BytesIO(colour_strike_font(2, strike)), 2)
    d = core.ImageDraw(core.Image.new(mode, (3, 3), (255, 255, 255)))
    d.text((0, 0), "A", fill=(9, 9, 9), font=font, embedded_color=True)
    got = [d.image.getpixel_formatted((x, y))[:3] for y in range(2) for x in range(2)]
    assert got == [(255, 0, 0), (0, 0, 255), (0, 255, 0), (255, 255, 255)]


def test_bad_anchor_wording_of_drawing_calls(core):
    d = core.ImageDraw(core.Image.new("L", (4, 4)))
    with pytest.raises(ValueError, match="^anchor must be a 2 character string$"):
        d.text((0, 0), "a", anchor="l")
    with pytest.raises(ValueError, match="^bad anchor specified: xx$"):
        d.textbbox((0, 0), "a", anchor="xx")


def test_hostile_inputs_are_refused_quickly(core, square_font_bytes):
    font = font_of(core, square_font_bytes, 3)
    d = core.ImageDraw(core.Image.new("L", (4, 4), 0))
    started = time.monotonic()
    for stroke in (1e9, -1e30):
        with pytest.raises(ValueError, match="^stroke_width must be between -32767 and 32767$"):
            d.text((0, 0), "S", fill=255, font=font, stroke_width=stroke)
        with pytest.raises(ValueError, match="^stroke_width must be between -32767 and 32767$"):
            font.render_with_options("", stroke_width=stroke)
    with pytest.raises(ValueError, match="exceeds MAX_PIXELS"):
        font.render_with_options("", stroke_width=20000)  # 40,000 pixels square
    with pytest.raises(ValueError, match="^too many characters in string$"):
        d.text((0, 0), "S" * 1_000_001, fill=255, font=font)
    with pytest.raises(ValueError, match="^too many characters in string$"):
        d.textbbox((0, 0), "S" * 1_000_001, font=font)
    assert d.textbbox((2**31 - 1, 0), "S", font=font)[2] < 0  # wrapping 32-bit sums
    for stroke in (0, 1):
        for start in [(2**31 - 5, 0), (0, 2**31 - 5), (1e300, 0)]:
            with pytest.raises(ValueError, match="exceeds MAX_PIXELS"):
                font.render_with_options("SS", stroke_width=stroke, start=start, ink=1)
        with pytest.raises(ValueError, match="^bad image size$"):
            font.render_with_options("SS", stroke_width=stroke, start=(-2**31 + 5, 0), ink=1)
    for stroke in (float("inf"), float("nan")):
        with pytest.raises(ValueError, match="^stroke_width must be finite$"):
            d.text((0, 0), "S", fill=255, font=font, stroke_width=stroke)
    assert pixels(d.image) == bytes(16)
    assert time.monotonic() - started < 5


def test_font_from_another_thread_is_refused(core):
    import threading
    d = core.ImageDraw(core.Image.new("L", (4, 4)))
    font = core.ImageFont.load_default()
    errors = []

    def work():
        try:
            d.textbbox((0, 0), "a", font=font)
        except RuntimeError as e:
            errors.append(str(e))

    t = threading.Thread(target=work)
    t.start()
    t.join()
    assert errors and "unsendable" in errors[0]


# ---- stroked masks -----------------------------------------------------------------

@pytest.mark.parametrize("width, size", [(1.5, (3, 3)), (-0.4, (0, 0)), (0.5, (1, 1))])
def test_empty_text_stroke_mask(core, width, size):
    font = core.ImageFont.load_default()
    im, _ = font.render_with_options("", stroke_width=width)
    assert im.size == size
    assert pixels(im) == bytes(size[0] * size[1])


def test_empty_text_negative_stroke_is_bad_size(core):
    with pytest.raises(ValueError, match="^bad image size$"):
        core.ImageFont.load_default().render_with_options("", stroke_width=-1)


def test_stroke_grows_the_mask(core):
    font = core.ImageFont.truetype(str(DEJAVU), 40)
    plain, plain_offset = font.render_with_options("I", stroke_width=0)
    stroked, offset = font.render_with_options("I", stroke_width=1)
    assert stroked.size == (plain.size[0] + 2, plain.size[1] + 2)
    assert offset == (plain_offset[0] - 1, plain_offset[1] - 1)


def test_band_is_hollow_and_filled_is_solid(core, square_font_bytes):
    font = font_of(core, square_font_bytes, 20)
    band, _ = font.render_with_options("S", stroke_width=2)
    solid, _ = font.render_with_options("S", stroke_width=2, stroke_filled=True)
    assert band.size == solid.size == (24, 24)
    # The square spans 2..22; the band reaches 2 px either side of its edge.
    assert band.getpixel_formatted((12, 12)) == 0 and solid.getpixel_formatted((12, 12)) == 255
    for im in (band, solid):
        assert im.getpixel_formatted((1, 12)) == 255 and im.getpixel_formatted((12, 22)) == 255
        assert im.getpixel_formatted((0, 0)) < 255  # a rounded corner


def test_every_contour_is_stroked(core, two_squares_bytes):
    font = font_of(core, two_squares_bytes, 40)
    for filled in (False, True):
        im, _ = font.render_with_options("T", stroke_width=1.5, stroke_filled=filled)
        w, h = im.size
        data = pixels(im)
        column_ink = [sum(data[y * w + x] for y in range(h)) for x in range(w)]
        inked = [x for x in range(w) if column_ink[x]]
        # Two squares 16 px wide with an 8 px gap: the strokes stay apart.
        assert inked and 0 in [column_ink[x] for x in range(inked[0], inked[-1])]
        middle_row = [data[(h // 2) * w + x] for x in range(w)]
        runs = sum(1 for x in range(1, w) if middle_row[x] and not middle_row[x - 1]) + (middle_row[0] > 0)
        assert runs == (2 if filled else 4)


def test_monochrome_stroke_keeps_grey_edges(core):
    font = core.ImageFont.truetype(str(DEJAVU), 24)
    im, _ = font.render_with_options("O", mode="1", stroke_width=1.5)
    assert set(pixels(im)) - {0, 255}


def test_coverage_grows_with_the_stroke(core):
    font = core.ImageFont.truetype(str(DEJAVU), 24)
    sums = [sum(pixels(font.render_with_options("Ag", stroke_width=w, stroke_filled=True)[0]))
            for w in (0.5, 1, 1.5, 2, 3, 4)]
    assert sums == sorted(sums) and len(set(sums)) == len(sums)


def test_stroked_masks_repeat_exactly(core):
    font = core.ImageFont.truetype(str(DEJAVU), 24)
    first = font.render_with_options("Stroke me", stroke_width=2)
    second = font.render_with_options("Stroke me", stroke_width=2)
    fresh = core.ImageFont.truetype(str(DEJAVU), 24).render_with_options("Stroke me", stroke_width=2)
    assert pixels(first[0]) == pixels(second[0]) == pixels(fresh[0])
    assert first[1] == second[1] == fresh[1]


def test_stroked_colour_mask(core):
    font = core.ImageFont.truetype(str(DEJAVU), 24)
    grey, _ = font.render_with_options("A", stroke_width=1)
    colour, _ = font.render_with_options("A", mode="RGBA", stroke_width=1, ink=0x112233)
    assert colour.mode == "RGBA" and colour.size == grey.size
    g, c = pixels(grey), pixels(colour)
    for k, v in enumerate(g):
        assert c[4 * k:4 * k + 4] == (bytes([0x33, 0x22, 0x11, v]) if v else bytes(4))


def test_drawn_stroke_fills_the_glyph(core, square_font_bytes):
    font = font_of(core, square_font_bytes, 20)
    d = core.ImageDraw(core.Image.new("L", (40, 40), 0))
    d.text((10, 10), "S", fill=255, font=font, stroke_width=2)
    assert d.image.getpixel_formatted((20, 20)) == 255
    assert d.image.getbbox(False) == d.textbbox((10, 10), "S", font=font, stroke_width=2)
