"""Contact sheet: every result of the other examples reduced to a tile,
laid out on one page and captioned with the library's own text drawing,
saved as OUT_DIR/contact_sheet.png.

    python3 examples/contact_sheet.py OUT_DIR [LONG_SIDE]

Run the other examples into OUT_DIR first (scripts/demo.sh does); a result
that is missing is left out and named.
"""

import os
import sys

from vellum import _core

from photo import Band, parse_args, timed

DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
TILE = (240, 180)
GAP = 16
CAPTION = 22
COLUMNS = 5
PAPER = (246, 244, 238)

# (file, caption): in the order of the tour.
TILES = [
    ("photo_q90.jpg", "JPEG q90"),
    ("photo_q40.jpg", "JPEG q40"),
    ("photo.gif", "GIF, 256 colours"),
    ("photo_lossy.webp", "WebP lossy"),
    ("photo.ico", "ICO 256x256"),
    ("pipeline_result.jpg", "pipeline: resize, sharpen, tone"),
    ("resample_filters.png", "six resampling filters"),
    ("histogram.png", "histogram"),
    ("composite_alpha_composite.png", "alpha_composite"),
    ("composite_image_blend.png", "image_blend 30%"),
    ("composite_image_composite.png", "image_composite, ramp mask"),
    ("composite_chops_multiply.png", "chops_multiply"),
    ("composite_chops_difference.png", "chops_difference"),
    ("composite_chops_soft_light.png", "chops_soft_light"),
    ("composite_chops_offset.png", "chops_offset"),
    ("shapes_RGB.png", "shapes, RGB"),
    ("shapes_RGBA.png", "shapes, RGBA"),
    ("shapes_L.png", "shapes, L"),
    ("shapes_1.png", "shapes, 1"),
    ("shapes_CMYK.tiff", "shapes, CMYK"),
    ("text.png", "TrueType, default font, stroke"),
    ("glyph_sheet.png", "glyphs 9-12 px, three hintings"),
]


def font(size):
    if os.path.exists(DEJAVU):
        return _core.ImageFont.truetype(DEJAVU, size)
    return _core.ImageFont.load_default(size)


def as_rgb(image):
    """Any mode shown as RGB; transparent images over the paper colour."""
    if image.mode in ("RGBA", "LA", "P") and image.has_transparency_data:
        rgba = image.convert("RGBA")
        return _core.image_alpha_composite(_core.Image.new("RGBA", rgba.size, PAPER + (255,)), rgba).convert("RGB")
    return image.convert("RGB")


def tile_of(path, name):
    with open(path, "rb") as f:
        image = _core.Image.open(f)
        image.load()
    if name == "glyph_sheet.png":
        # The 9-12 px rows: small enough to show in a tile without blurring.
        image = image.crop((0, 0, image.width, min(image.height, 260)))
    image = as_rgb(image)
    # thumbnail shrinks in place and keeps the aspect ratio; never enlarges.
    image.thumbnail(TILE)
    return image


def main(argv):
    out_dir, _ = parse_args(argv, __doc__)
    present = [(name, caption) for name, caption in TILES if os.path.exists(os.path.join(out_dir, name))]
    missing = [name for name, _ in TILES if not os.path.exists(os.path.join(out_dir, name))]
    if not present:
        print(f"no results in {out_dir}: run the other examples into it first")
        return 1
    rows = (len(present) + COLUMNS - 1) // COLUMNS
    header = 56
    width = COLUMNS * (TILE[0] + GAP) + GAP
    height = header + rows * (TILE[1] + CAPTION + GAP) + GAP
    with timed() as t:
        sheet = _core.Image.new("RGB", (width, height), PAPER)
        places = []
        for i, (name, caption) in enumerate(present):
            x = GAP + (i % COLUMNS) * (TILE[0] + GAP)
            y = header + (i // COLUMNS) * (TILE[1] + CAPTION + GAP)
            tile = tile_of(os.path.join(out_dir, name), name)
            # Centre the tile in its cell.
            sheet.paste(Band(tile), (x + (TILE[0] - tile.width) // 2, y + (TILE[1] - tile.height) // 2))
            places.append((x, y, caption))
        # Frames and captions are drawn in one pass over the finished layout.
        draw = _core.ImageDraw(sheet)
        title = font(26)
        small = font(13)
        draw.text((GAP, 14), "vellum: codecs, pipelines, analysis, compositing, drawing and text", fill=(30, 30, 40),
                  font=title)
        for x, y, caption in places:
            draw.rectangle((x - 1, y - 1, x + TILE[0], y + TILE[1]), None, (200, 196, 186), 1)
            draw.text((x + TILE[0] // 2, y + TILE[1] + 5), caption, fill=(50, 50, 60), font=small, anchor="ma")
        target = os.path.join(out_dir, "contact_sheet.png")
        with open(target, "wb") as f:
            draw.image.save(f, "PNG")
    print(f"contact sheet of {len(present)} tiles ({width}x{height}) in {t.seconds:.2f} s -> {target}")
    if missing:
        print("left out (not found): " + ", ".join(missing))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
