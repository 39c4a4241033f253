"""ImageDraw.multiline_text and multiline_textbbox: the lines step down by
the same distance whatever the anchor (an anchor moves every line alike),
and the multiline box is the box of what is drawn. Fonts: the embedded one
and a TrueType face of tests/data; no other rasteriser is consulted."""

import pathlib

import pytest

FONT_DIR = pathlib.Path(__file__).resolve().parent.parent / "data" / "fonts"
ANCHORS = [h + v for h in "lmr" for v in "atmsbd"]
# Texts the faces hold ("A", "O", space and "À" in the tests/data face).
LINES = ["AO", "O A", "AÀ"]


def fonts(core):
    return [
        ("embedded", core.ImageFont.load_default(22)),
        ("hinted-seed", core.ImageFont.truetype(str(FONT_DIR / "hinted-seed.ttf"), 26)),
    ]


@pytest.fixture(scope="module", params=["embedded", "hinted-seed"])
def font(request, core):
    return dict(fonts(core))[request.param]


def line_tops(im):
    """First row of each run of rows that hold ink."""
    w, h = im.size
    px = im.tobytes_unpacked()
    inked = [any(px[y * w:(y + 1) * w]) for y in range(h)]
    return [y for y in range(h) if inked[y] and (y == 0 or not inked[y - 1])]


def drawn(core, size, call):
    d = core.ImageDraw(core.Image.new("L", size, 0))
    call(d)
    return d.image


def step_of(core, font, spacing):
    """The unanchored height of "A" plus the spacing."""
    d = core.ImageDraw(core.Image.new("L", (1, 1)))
    return d.textbbox((0, 0), "A", font=font)[3] + spacing


@pytest.mark.parametrize("anchor", ANCHORS)
@pytest.mark.parametrize("spacing", [0, 4, 9])
def test_lines_step_as_with_la_whatever_the_anchor(core, font, anchor, spacing):
    text = "AO\nAO\nAO"
    size = (240, 260)
    got = drawn(core, size, lambda d: d.multiline_text((100, 120), text, 255, font, spacing, anchor=anchor))
    plain = drawn(core, size, lambda d: d.multiline_text((100, 120), text, 255, font, spacing, anchor="la"))
    tops, plain_tops = line_tops(got), line_tops(plain)
    assert len(tops) == 3 and len(plain_tops) == 3
    step = step_of(core, font, spacing)
    assert [b - a for a, b in zip(tops, tops[1:])] == [step, step]
    assert [b - a for a, b in zip(plain_tops, plain_tops[1:])] == [step, step]
    # Each line is the line drawn alone with the anchor, `step` further down.
    alone = core.ImageDraw(core.Image.new("L", size, 0))
    for k in range(3):
        alone.text((100, 120 + k * step), "AO", 255, font, anchor=anchor)
    assert got.tobytes_unpacked() == alone.image.tobytes_unpacked()


def ink_box(im):
    return im.getbbox(False)


def union(boxes):
    return (min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes), max(b[3] for b in boxes))


@pytest.mark.parametrize("anchor", ["la", "ls", "mm", "rd", "lb", "mt"])
@pytest.mark.parametrize("spacing", [0, 6])
@pytest.mark.parametrize("stroke", [0, 2])
def test_multiline_box_is_the_box_of_the_drawn_lines(core, font, anchor, spacing, stroke):
    text = "\n".join(LINES)
    x, y = 110, 130
    d = core.ImageDraw(core.Image.new("L", (260, 280), 0))
    d.multiline_text((x, y), text, 255, font, spacing, stroke_width=stroke, anchor=anchor)
    box = d.multiline_textbbox((x, y), text, font=font, spacing=spacing, stroke_width=stroke, anchor=anchor)
    # The box of each line where it is drawn, as textbbox measures it.
    step = d.textbbox((0, 0), "A", font=font, stroke_width=stroke)[3] + spacing
    assert box == union([d.textbbox((x, y + k * step), line, font=font, stroke_width=stroke, anchor=anchor)
                         for k, line in enumerate(LINES)])
    # The drawn ink lies inside it and reaches its left, top and bottom
    # edges to within a pixel (the box's right edge is the pen's advance).
    ink = ink_box(d.image)
    assert box[0] <= ink[0] <= box[0] + 1 and box[1] <= ink[1] <= box[1] + 1
    assert ink[2] <= box[2] and box[3] - 1 <= ink[3] <= box[3]


@pytest.mark.parametrize("align", ["left", "center", "right"])
@pytest.mark.parametrize("anchor", ["la", "ms"])
def test_aligned_lines_lie_in_the_multiline_box(core, font, align, anchor):
    # multiline_text draws left-aligned; aligned lines are drawn one by one
    # where the multiline box places them (left edges truncated).
    x, y, spacing = 90, 100, 4
    d = core.ImageDraw(core.Image.new("L", (260, 260), 0))
    widths = [d.textlength(line, font=font) for line in LINES]
    step = step_of(core, font, spacing)
    for k, (line, w) in enumerate(zip(LINES, widths)):
        left = {"left": x, "center": x + (max(widths) - w) * 0.5, "right": max(widths) + x - w}[align]
        d.text((left, y + k * step), line, 255, font, anchor=anchor)
    box = d.multiline_textbbox((x, y), "\n".join(LINES), font=font, spacing=spacing, align=align, anchor=anchor)
    ink = ink_box(d.image)
    assert box[0] <= ink[0] <= box[0] + 1 and box[1] <= ink[1] <= box[1] + 1
    assert ink[2] <= box[2] and box[3] - 1 <= ink[3] <= box[3]


def test_bad_anchor_fails_even_without_text(core):
    font = core.ImageFont.load_default(12)
    d = core.ImageDraw(core.Image.new("L", (20, 20), 0))
    for text in ("\n", "\n\n", "a\nb"):
        with pytest.raises(ValueError, match="^bad anchor specified: xx$"):
            d.multiline_text((0, 0), text, 255, font, anchor="xx")
        with pytest.raises(ValueError, match="^bad anchor specified: xx$"):
            d.multiline_textbbox((0, 0), text, font=font, anchor="xx")
    assert not any(d.image.tobytes_unpacked())
