"""Analysis: measure the photo and print the figures as a short table:
the histogram, per-band statistics, extrema, the bounding box of the
brightest pixels and the entropy; also draws the histogram as a picture.

    python3 examples/analysis.py OUT_DIR [LONG_SIDE]
"""

import os
import sys

from vellum import _core

from photo import parse_args, photo, timed


def main(argv):
    out_dir, size = parse_args(argv, __doc__)
    image = photo(size)
    image.load()
    with timed() as t:
        # One list of 256 counts per band, red first.
        histogram = image.histogram_with_input()
        stats = image.stat_formatted()
        extrema = image.getextrema_formatted()
        # getbbox gives the smallest box holding every non-zero pixel: on the
        # grey levels above 200 (others subtract to zero) it finds the sun.
        grey = image.convert("L")
        bright = _core.chops_subtract(grey, _core.chops_constant(grey, 200))
        bbox = bright.getbbox(False)
        entropy = image.entropy_with_input()
    print(f"measured a {image.width}x{image.height} photo in {t.seconds:.2f} s")
    print(f"{'band':<6} {'min':>4} {'max':>4} {'mean':>8} {'median':>6} {'stddev':>8} {'peak at':>7}")
    for band, name in enumerate(image.getbands()):
        counts = histogram[band * 256:(band + 1) * 256]
        peak = max(range(256), key=counts.__getitem__)
        low, high = extrema[band]
        print(f"{name:<6} {low:>4} {high:>4} {stats['mean'][band]:>8.2f} {stats['median'][band]:>6} "
              f"{stats['stddev'][band]:>8.2f} {peak:>7}")
    print(f"box of the pixels brighter than 200 (the sun): {bbox}")
    print(f"entropy of the histogram: {entropy:.3f} bits")

    # The histogram as a picture: one column per level, each band in its colour.
    chart = _core.Image.new("RGB", (256 * 2, 160), (255, 255, 255))
    draw = _core.ImageDraw(chart, "RGBA")
    colours = [(220, 40, 40, 140), (40, 160, 40, 140), (40, 60, 220, 140)]
    tallest = max(histogram) or 1
    for band in range(3):
        counts = histogram[band * 256:(band + 1) * 256]
        points = [(0, 159)] + [(level * 2, 159 - counts[level] * 150 // tallest) for level in range(256)] + [(511, 159)]
        draw.polygon(points, colours[band], None, 1)
    path = os.path.join(out_dir, "histogram.png")
    with open(path, "wb") as f:
        draw.image.save(f, "PNG")
    print(f"histogram chart -> {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
