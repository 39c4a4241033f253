"""Compositing: combine two generated images through alpha compositing,
blending, masks and the sample-by-sample chops_ functions, and save each
result.

    python3 examples/compositing.py OUT_DIR [LONG_SIDE]
"""

import os
import sys

from vellum import _core

from photo import Band, parse_args, photo, timed


def main(argv):
    out_dir, size = parse_args(argv, __doc__)
    # Work on a small copy: these are about the operations, not about speed.
    base = photo(size)
    base.thumbnail((640, 480))
    width, height = base.size
    # The second image: the Mandelbrot set, coloured through a palette-like
    # mapping of its grey levels onto red and blue.
    fractal = _core.image_effect_mandelbrot((width, height), (-2.2, -1.2, 1.0, 1.2), 64)
    other = _core.ops_colorize(fractal, (20, 0, 60), (255, 200, 40), None, 0, 255, 127)

    results = []
    # An "RGBA" overlay with a soft round hole, composited over the photo.
    mask = _core.image_radial_gradient("L").resize((width, height), 2)
    overlay = other.convert("RGBA")
    overlay.putalpha_input(Band(mask))
    results.append(("alpha_composite", _core.image_alpha_composite(base.convert("RGBA"), overlay)))
    # A straight mix: 30% of the fractal.
    results.append(("image_blend", _core.image_blend(base, other, 0.3)))
    # A mask picks, pixel by pixel, how much of each image shows: here a
    # left-to-right ramp.
    ramp = _core.image_linear_gradient("L").transpose(5).resize((width, height), 2)
    results.append(("image_composite", _core.image_composite(other, base, ramp)))
    # Sample-by-sample arithmetic.
    for name in ("multiply", "screen", "difference", "lighter", "darker", "overlay", "soft_light", "hard_light"):
        function = getattr(_core, "chops_" + name)
        results.append(("chops_" + name, function(base, other)))
    results.append(("chops_add", _core.chops_add(base, other, 2.0, 0)))
    results.append(("chops_offset", _core.chops_offset(base, width // 3, height // 3)))

    with timed() as t:
        for name, image in results:
            path = os.path.join(out_dir, f"composite_{name}.png")
            with open(path, "wb") as f:
                image.save(f, "PNG")
    print(f"{len(results)} compositions of {width}x{height} images written in {t.seconds:.2f} s:")
    print("  " + ", ".join(name for name, _ in results))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
