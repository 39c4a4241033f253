"""Geometry demo: make a colour gradient (or open an image given as the second
argument), resize, rotate, crop, transpose and transform it, and save the
results as PNG, BMP and TIFF files.

    python3 examples/geometry_demo.py OUT_DIR [INPUT_IMAGE]
"""

import os
import sys

from vellum import _core


def gradient(width, height):
    """An RGB image: red grows to the right, green downwards, blue along the diagonal."""
    data = bytearray()
    for y in range(height):
        for x in range(width):
            data += bytes((x * 255 // (width - 1), y * 255 // (height - 1), (x + y) * 255 // (width + height - 2)))
    return _core.Image.frombytes("RGB", (width, height), bytes(data))


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip())
        return 2
    out_dir = argv[1]
    os.makedirs(out_dir, exist_ok=True)
    if len(argv) > 2:
        with open(argv[2], "rb") as f:
            source = _core.Image.open(f)
        source.load()
        print(f"opened {argv[2]}: {source.size[0]}x{source.size[1]} {source.mode}")
    else:
        source = gradient(320, 200)
        print(f"created a {source.size[0]}x{source.size[1]} RGB gradient")

    # Each step is lazy: sizes are known at once, pixels are made on save.
    results = [
        ("geometry_resized", "PNG", source.resize((160, 100), 3)),
        ("geometry_rotated", "PNG", source.rotate(30, 3, True, fillcolor=(40, 40, 40))),
        ("geometry_cropped", "BMP", source.crop((60, 40, 260, 160))),
        ("geometry_overhang", "BMP", source.crop((-40, -40, 120, 120))),
        ("geometry_turned", "TIFF", source.transpose(2)),
        ("geometry_sheared", "TIFF", source.transform((320, 200), 0, (1, 0.3, -30, 0, 1, 0), 2, 1, (255, 255, 255))),
    ]
    thumb = source.copy()
    thumb.thumbnail((64, 64))
    results.append(("geometry_thumbnail", "PNG", thumb))

    extensions = {"PNG": "png", "BMP": "bmp", "TIFF": "tiff"}
    for name, fmt, image in results:
        path = os.path.join(out_dir, f"{name}.{extensions[fmt]}")
        with open(path, "wb") as f:
            image.save(f, fmt)
        print(f"wrote {path}: {image.size[0]}x{image.size[1]} {image.mode} {fmt} ({os.path.getsize(path)} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
