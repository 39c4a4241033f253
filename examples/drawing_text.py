"""Drawing and text: shapes in every ink mode, text from an installed
TrueType font and from the embedded default font, stroked text, and a glyph
sheet of the font engine at 9 to 16 px with bytecode, automatic and no
hinting.

    python3 examples/drawing_text.py OUT_DIR [LONG_SIDE]

LONG_SIDE is accepted like the other examples' but unused: these pictures
are small. The TrueType font is DejaVu Sans, which scripts/setup.sh installs;
without it the embedded font stands in. The glyph sheet comes from the
build's lettrine_dump tool (VELLUM_BUILD_DIR, else ./build) and is skipped
with a note when the tool is not built.
"""

import os
import subprocess
import sys

from vellum import _core

from photo import Band, parse_args, timed

DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

# One ink per image mode: what "red" means in each.
MODES = [
    ("1", 1, 0), ("L", 200, 30), ("P", 3, 0), ("I", 50000, 0), ("F", 0.75, 0.0),
    ("RGB", (220, 60, 40), (250, 245, 235)), ("RGBA", (40, 90, 220, 160), (250, 245, 235, 255)),
    ("CMYK", (0, 200, 200, 0), (0, 0, 0, 0)),
]


def truetype(size):
    if os.path.exists(DEJAVU):
        return _core.ImageFont.truetype(DEJAVU, size)
    return _core.ImageFont.load_default(size)


def shapes(mode, ink, paper):
    """Every shape once, on a 200x150 image of the given mode."""
    image = _core.Image.new(mode, (200, 150), paper)
    d = _core.ImageDraw(image)
    d.rectangle((8, 8, 60, 50), None, ink, 3)
    d.rounded_rectangle((70, 8, 130, 50), 12, ink)
    d.ellipse((140, 8, 192, 50), None, ink, 2)
    d.arc((8, 60, 60, 112), 30, 300, ink, 4)
    d.chord((70, 60, 130, 112), 200, 340, ink)
    d.pieslice((140, 60, 192, 112), 30, 300, ink)
    d.line([(8, 140), (60, 120), (110, 140), (190, 120)], ink, 5, "curve")
    d.polygon([(140, 118), (170, 118), (155, 145)], None, ink, 1)
    d.regular_polygon((100, 86, 14), 6, 0, ink, None, 1)
    return d.image


def text_sample():
    """Text in two sizes of a TrueType font, the embedded font and a stroke."""
    image = _core.Image.new("RGB", (420, 200), (255, 253, 245))
    d = _core.ImageDraw(image)
    d.text((10, 8), "DejaVu Sans, 32 px", fill=(20, 20, 120), font=truetype(32))
    d.text((10, 52), "DejaVu Sans at 14 px: the quick brown fox", fill=(20, 20, 20), font=truetype(14))
    d.text((10, 76), "The embedded default font", fill=(120, 20, 20), font=_core.ImageFont.load_default(18))
    # A stroke draws the glyphs grown by stroke_width in the fill colour;
    # the plain text drawn over it in another colour makes an outlined title.
    big = truetype(54)
    d.text((10, 104), "Stroked", fill=(30, 30, 30), font=big, stroke_width=3)
    d.text((10, 104), "Stroked", fill=(255, 220, 60), font=big)
    d.multiline_text((370, 110), "two lines\nanchored", fill=(0, 110, 60), font=truetype(16), anchor="ma")
    return d.image


def read_pgm(data):
    """A binary PGM (P5) as an "L" image; # comment lines are skipped."""
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P5" or int(fields[3]) != 255:
        raise ValueError("not an 8-bit binary PGM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + width * height]
    return _core.Image.frombytes("L", (width, height), pixels)


def glyph_sheet():
    """Rows of 9-16 px text rendered by the font engine for each hinting."""
    build = os.environ.get("VELLUM_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "build"))
    tool = os.path.join(build, "tools", "lettrine_dump", "lettrine_dump")
    if not os.path.exists(tool) or not os.path.exists(DEJAVU):
        return None
    loads = [("bytecode", "default"), ("automatic", "auto"), ("no hinting", "none")]
    rows = []
    for size in range(9, 17):
        for title, load in loads:
            pgm = subprocess.run([tool, "render", DEJAVU, "--size", str(size), "--mode", "gray", "--load", load,
                                  "Hamburgefonstiv 0123"], check=True, capture_output=True).stdout
            rows.append((f"{size}px {title}", read_pgm(pgm)))
    width = 130 + max(image.width for _, image in rows)
    height = sum(image.height + 4 for _, image in rows) + 8
    sheet = _core.Image.new("L", (width, height), 255)
    y = 4
    label_font = truetype(11)
    d = _core.ImageDraw(sheet)
    for label, image in rows:
        d.text((4, y + image.height // 2), label, fill=90, font=label_font, anchor="lm")
        y += image.height + 4
    sheet = d.image
    y = 4
    for label, image in rows:
        # The tool writes dark ink on white paper, as it would print.
        sheet.paste(Band(image), (126, y))
        y += image.height + 4
    return sheet


def main(argv):
    out_dir, _ = parse_args(argv, __doc__)
    written = []
    with timed() as t:
        for mode, ink, paper in MODES:
            image = shapes(mode, ink, paper)
            # PNG keeps every mode but CMYK and F; those go to TIFF.
            fmt, ext = ("TIFF", "tiff") if mode in ("CMYK", "F", "I") else ("PNG", "png")
            path = os.path.join(out_dir, f"shapes_{mode}.{ext}")
            with open(path, "wb") as f:
                image.save(f, fmt)
            written.append(path)
        path = os.path.join(out_dir, "text.png")
        with open(path, "wb") as f:
            text_sample().save(f, "PNG")
        written.append(path)
    print(f"shapes in {len(MODES)} modes and text in {t.seconds:.2f} s")
    with timed() as t:
        sheet = glyph_sheet()
    if sheet is None:
        print("glyph sheet skipped: lettrine_dump is not built or DejaVu Sans is not installed")
    else:
        path = os.path.join(out_dir, "glyph_sheet.png")
        with open(path, "wb") as f:
            sheet.save(f, "PNG")
        written.append(path)
        print(f"glyph sheet at 9-16 px, three hintings, in {t.seconds:.2f} s -> {path}")
    for path in written:
        print(f"  wrote {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
