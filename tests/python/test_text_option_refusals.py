"""Text options that are refused are refused before any layout or rendering:
a bad anchor and a stroke width that is not a finite number fail every text
method that takes them, with their own message, even where the text itself
would fail later (a glyph that cannot be stroked, a start that leaves no
image, a mask beyond the pixel limit), and change nothing."""

import pathlib

import pytest

FONT_DIR = pathlib.Path(__file__).resolve().parent.parent / "data" / "fonts"
NOT_FINITE = [float("nan"), float("inf"), float("-inf")]


def text_calls(core):
    """(name, call(text, **options)) for every method taking stroke_width
    and anchor: the drawing and box methods of ImageDraw and the box and
    mask methods of ImageFont."""
    d = core.ImageDraw(core.Image.new("RGB", (20, 20)))
    font = core.ImageFont.load_default(12)
    return d, font, [
        ("text", lambda f, t, **o: d.text((0, 0), t, (255, 0, 0), f, **o)),
        ("multiline_text", lambda f, t, **o: d.multiline_text((0, 0), t + "\nb", (255, 0, 0), f, **o)),
        ("textbbox", lambda f, t, **o: d.textbbox((0, 0), t, f, **o)),
        ("multiline_textbbox", lambda f, t, **o: d.multiline_textbbox((0, 0), t + "\nb", f, **o)),
        ("getbbox_with_options", lambda f, t, **o: f.getbbox_with_options(t, **o)),
        ("render_with_options", lambda f, t, **o: f.render_with_options(t, **o)),
        ("getmask2_image_with_options", lambda f, t, **o: f.getmask2_image_with_options(t, **o)),
        ("getmask_alpha_with_options", lambda f, t, **o: f.getmask_alpha_with_options(t, **o)),
    ]


@pytest.mark.parametrize("stroke", NOT_FINITE)
@pytest.mark.parametrize("text", ["", "ab", "ab" * 2000], ids=["empty", "short", "long"])
def test_stroke_width_must_be_finite_everywhere(core, stroke, text):
    d, font, calls = text_calls(core)
    for name, call in calls:
        # The drawing methods also without a font (the embedded one).
        for f in (font,) if name.endswith("_options") else (font, None):
            with pytest.raises(ValueError, match="^stroke_width must be finite$"):
                call(f, text, stroke_width=stroke)
    assert not any(d.image.tobytes_unpacked())
    # Finite widths are still taken.
    assert d.textbbox((0, 0), "ab", font, stroke_width=1.5)[0] == -1


@pytest.mark.parametrize("anchor", ["xx", "lx", "ab"])
def test_bad_anchor_is_refused_before_the_text_fails(core, anchor):
    d, font, calls = text_calls(core)
    message = f"^bad anchor specified: {anchor}$"
    # Stroked glyphs of a colour strike cannot be stroked: without the bad
    # anchor the stroked calls fail with the engine's error.
    strikes = core.ImageFont.truetype(str(FONT_DIR / "colour-strike.ttf"), 20)
    with pytest.raises(OSError):
        d.text((0, 0), "AA", 255, strikes, stroke_width=1)
    with pytest.raises(OSError):
        strikes.render_with_options("AA", stroke_width=1)
    # A mask the pixel limit refuses, and one its start leaves no room for.
    huge = core.ImageFont.load_default(1000)
    with pytest.raises(ValueError, match="exceeds MAX_PIXELS"):
        huge.render_with_options("ab" * 300)
    with pytest.raises(ValueError, match="^bad image size$"):
        font.render_with_options("ab", start=(-100, 0), anchor="la")
    for name, call in calls:
        with pytest.raises(ValueError, match=message):
            call(strikes, "AA", stroke_width=1, anchor=anchor)
        with pytest.raises(ValueError, match=message):
            call(huge, "ab" * 300, anchor=anchor)
    with pytest.raises(ValueError, match=message):
        font.render_with_options("ab", start=(-100, 0), anchor=anchor)
    assert not any(d.image.tobytes_unpacked())


def test_order_of_the_refusals(core):
    """Shaping options first, then the stroke width, then the anchor; the
    character count before all of them."""
    d = core.ImageDraw(core.Image.new("L", (8, 8)))
    font = core.ImageFont.load_default(12)
    nan = float("nan")
    for call in (lambda **o: d.text((0, 0), "ab", 255, font, **o),
                 lambda **o: d.textbbox((0, 0), "ab", font, **o),
                 lambda **o: d.multiline_text((0, 0), "a\nb", 255, font, **o),
                 lambda **o: font.render_with_options("ab", **o)):
        with pytest.raises(KeyError):
            call(direction="ltr", stroke_width=nan, anchor="xx")
        with pytest.raises(ValueError, match="^stroke_width must be finite$"):
            call(stroke_width=nan, anchor="xx")
        with pytest.raises(ValueError, match="^bad anchor specified: xx$"):
            call(stroke_width=2, anchor="xx")
    with pytest.raises(ValueError, match="^too many characters in string$"):
        d.text((0, 0), "a" * 1_000_001, 255, font, stroke_width=nan, anchor="xx")
