"""Pipelines: open a photo, set it upright, shrink, sharpen and tone it and
save it, as one lazy chain; then compare the six resampling filters on a
detail of the photo.

    python3 examples/pipelines.py OUT_DIR [LONG_SIDE]

Every call below returns at once with a new image whose size and mode are
already known; the pixels are made only when something needs them (here the
save), in one multi-threaded run over the whole chain.
"""

import os
import sys

from vellum import _core

from photo import parse_args, photo, timed

# Resampling filters by number, as resize takes them.
FILTERS = [("nearest", 0), ("box", 4), ("bilinear", 2), ("hamming", 5), ("bicubic", 3), ("lanczos", 1)]


def main(argv):
    out_dir, size = parse_args(argv, __doc__)
    source = os.path.join(out_dir, "pipeline_source.jpg")
    with open(source, "wb") as f:
        photo(size).save(f, "JPEG", quality=92)

    target = os.path.join(out_dir, "pipeline_result.jpg")
    with timed() as chain:
        with open(source, "rb") as f:
            image = _core.Image.open(f)
            # A camera stores how it was held; this turns the pixels upright.
            image = _core.ops_exif_transpose(image)
            image = image.resize((image.width // 4, image.height // 4), 1)
            # Shrinking softens edges: a mild unsharp mask brings them back.
            image = image.unsharp_mask(2, 80, 2)
            image = image.enhance_contrast(1.15)
            # Stretch the tones so that the darkest 0.2% turns black and the
            # lightest 0.2% white (a larger cutoff crushes the dark greens).
            image = _core.ops_autocontrast(image, 0.2, None)
            with open(target, "wb") as out:
                image.save(out, "JPEG", quality=88)
    print(f"chain open > exif_transpose > resize 1/4 > unsharp_mask > contrast > autocontrast > save: "
          f"{image.width}x{image.height} in {chain.seconds:.2f} s -> {target}")

    # The filters compared: a small detail (the tree top) shrunk to a third,
    # then enlarged three times with nearest so that each filter's result
    # shows plainly.
    with open(source, "rb") as f:
        photo_image = _core.Image.open(f)
        photo_image.load()
    w, h = photo_image.size
    detail = photo_image.crop((w // 8, h // 4, w // 8 + w // 6, h // 4 + w // 6))
    tile = max(16, detail.width // 3)
    sheet = _core.Image.new("RGB", (len(FILTERS) * (tile * 3 + 8) + 8, tile * 3 + 30), (255, 255, 255))
    with timed() as filters_time:
        for i, (name, number) in enumerate(FILTERS):
            small = detail.resize((tile, tile), number)
            sheet.paste(_Wrap(small.resize((tile * 3, tile * 3), 0)), (8 + i * (tile * 3 + 8), 8))
        draw = _core.ImageDraw(sheet)
        # The embedded font, made once for all six captions.
        label_font = _core.ImageFont.load_default(12)
        for i, (name, number) in enumerate(FILTERS):
            draw.text((8 + i * (tile * 3 + 8), tile * 3 + 12), name, fill=(0, 0, 0), font=label_font)
    target = os.path.join(out_dir, "resample_filters.png")
    with open(target, "wb") as f:
        draw.image.save(f, "PNG")
    print(f"six resampling filters in {filters_time.seconds:.2f} s -> {target}")
    return 0


class _Wrap:
    """paste takes an object of the package layer that carries its native image."""

    def __init__(self, native):
        self._native_image = native


if __name__ == "__main__":
    sys.exit(main(sys.argv))
