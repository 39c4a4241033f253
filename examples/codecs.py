"""Codecs: make a 12-megapixel photo-like image in memory, save it in every
format the library writes, reopen each file and print its format, mode,
size, file size and the time to save and to open it.

    python3 examples/codecs.py OUT_DIR [LONG_SIDE]

LONG_SIDE shrinks the 4000x3000 photo (the tests use a small one).
"""

import os
import sys

from vellum import _core

from photo import parse_args, photo, timed

# (file name, format, save options, what the line shows)
SAVES = [
    ("photo_q90.jpg", "JPEG", {"quality": 90}, "JPEG, quality 90"),
    ("photo_q40.jpg", "JPEG", {"quality": 40}, "JPEG, quality 40"),
    ("photo_progressive.jpg", "JPEG", {"quality": 85, "progressive": True}, "progressive JPEG"),
    ("photo.png", "PNG", {}, "PNG"),
    ("photo.gif", "GIF", {}, "GIF (quantised to 256 colours)"),
    ("photo_lossy.webp", "WEBP", {"quality": 80}, "WebP lossy, quality 80"),
    ("photo_lossless.webp", "WEBP", {"lossless": True, "method": 0}, "WebP lossless, fastest method"),
    ("photo_lzw.tiff", "TIFF", {"compression": "tiff_lzw"}, "TIFF, LZW"),
    ("photo.bmp", "BMP", {}, "BMP"),
]


def save_and_reopen(image, path, fmt, options):
    with timed() as save_time:
        with open(path, "wb") as f:
            image.save(f, fmt, **options)
    with timed() as open_time:
        with open(path, "rb") as f:
            back = _core.Image.open(f)
            # Opening reads the header only; load() decodes the pixels.
            back.load()
    return back, save_time.seconds, open_time.seconds


def main(argv):
    out_dir, size = parse_args(argv, __doc__)
    with timed() as made:
        image = photo(size)
        image.load()
    print(f"made a {size[0]}x{size[1]} RGB photo in {made.seconds:.2f} s")
    print(f"{'file':<24} {'format':<6} {'mode':<5} {'size':>11} {'bytes':>10} {'save s':>7} {'open s':>7}")
    jobs = [(name, fmt, options, image, note) for name, fmt, options, note in SAVES]
    # An icon holds small square pictures: ops_fit crops the photo to a
    # square around its centre and scales it to 256x256.
    icon = _core.ops_fit(image, (256, 256), 1, None, (0.5, 0.5))
    jobs.append(("photo.ico", "ICO", {}, icon, "ICO, a 256x256 thumbnail"))
    for name, fmt, options, source, note in jobs:
        path = os.path.join(out_dir, name)
        back, save_s, open_s = save_and_reopen(source, path, fmt, options)
        dims = f"{back.size[0]}x{back.size[1]}"
        print(f"{name:<24} {back.format:<6} {back.mode:<5} {dims:>11} {os.path.getsize(path):>10} "
              f"{save_s:>7.2f} {open_s:>7.2f}  {note}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
