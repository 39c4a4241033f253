"""Shared helpers of the examples: a photo-like test image made in memory,
a timer, and the command line every example takes.

The image is built from the library's own generators and drawing calls, so
that it is made in a second or so even at 12 megapixels and needs no file:
a sky from a vertical gradient, a sun from a radial gradient, hills and a
lake drawn as shapes, and grain from the noise generator, which gives the
codecs the fine detail of a real photograph.
"""

import os
import sys
import time

from vellum import _core

# 4000 x 3000: a 12-megapixel camera frame.
FULL_SIZE = (4000, 3000)


class Band:
    """The module's band functions take objects of the package layer, which
    carry their native image; this is the smallest such object."""

    def __init__(self, native):
        self._native_image = native


def merge(mode, bands):
    return _core.image_merge(mode, [Band(b) for b in bands])


def photo(size):
    width, height = size
    # Sky: the 256x256 gradient runs black (top) to white (bottom); stretched
    # to the frame and combined per band it gives a blue sky paling downwards.
    ramp = _core.image_linear_gradient("L").resize(size, 2)
    sky = merge("RGB", [
        _core.chops_add(ramp, _core.chops_constant(ramp, 60), 2.0, 40),
        _core.chops_add(ramp, _core.chops_constant(ramp, 140), 2.0, 30),
        _core.chops_add(ramp, _core.chops_constant(ramp, 255), 2.0, 0),
    ])
    # Sun: the radial gradient is dark in the middle; inverted and screened
    # over the sky it becomes a warm glow.
    glow = _core.chops_invert(_core.image_radial_gradient("L").resize((width // 2, width // 2), 2))
    # The gradient reaches white only in the corners: inverted it is still
    # about 75 in the middle of each edge. Taking 80 off (and stretching the
    # rest back to 0-255) makes the glow fade to black inside its square;
    # squared, it falls off like light.
    glow = _core.chops_subtract(glow, _core.chops_constant(glow, 80), 0.69, 0)
    glow = _core.chops_multiply(glow, glow)
    sun_layer = _core.Image.new("RGB", size, (0, 0, 0))
    sun_layer.paste(Band(merge("RGB", [glow, glow, _core.chops_constant(glow, 0)])), (width // 2, -width // 5))
    image = _core.chops_screen(sky, sun_layer)
    # Hills, a lake and a tree drawn in the "RGBA" mode, which blends inks.
    draw = _core.ImageDraw(image, "RGBA")
    draw.ellipse((-width // 3, height // 2, width * 2 // 3, height * 2), (40, 110, 50, 255), None, 1)
    draw.ellipse((width // 3, height * 3 // 5, width * 3 // 2, height * 2), (70, 140, 60, 255), None, 1)
    draw.rectangle((0, height * 4 // 5, width, height), (30, 80, 150, 200), None, 1)
    draw.polygon([(width // 5, height // 4), (width // 8, height * 3 // 5), (width * 2 // 7, height * 3 // 5)],
                 (20, 70, 30, 255), None, 1)
    draw.rectangle((width // 5 - width // 80, height * 3 // 5, width // 5 + width // 80, height * 7 // 10),
                   (80, 50, 30, 255), None, 1)
    image = draw.image
    # Grain: a little Gaussian noise, as a sensor gives.
    noise = _core.Image.effect_noise_from_size(size, 12)
    grain = merge("RGB", [noise, noise, noise])
    return _core.image_blend(image, grain, 0.12)


def parse_args(argv, doc):
    """OUT_DIR [SIZE]: SIZE is the long side of the photo (4000 by default)."""
    if len(argv) < 2:
        print(doc.strip())
        sys.exit(2)
    out_dir = argv[1]
    os.makedirs(out_dir, exist_ok=True)
    size = FULL_SIZE
    if len(argv) > 2:
        long_side = int(argv[2])
        size = (long_side, max(1, long_side * 3 // 4))
    return out_dir, size


class timed:
    """with timed() as t: ...; t.seconds"""

    def __enter__(self):
        self.start = time.perf_counter()
        return self

    def __exit__(self, *exc):
        self.seconds = time.perf_counter() - self.start
        return False
