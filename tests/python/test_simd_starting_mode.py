"""The mode a vector batch starts in when the batch converts back into the
image's own mode: operations before that conversion must see the image's samples
(numbers, CMYK or colour-space channels), not the bytes of the storage that
holds them, and give the CPU backend's outcome."""

import struct

import pytest

from simd_differential import cpu_and_simd, number_image, random_image

pytestmark = pytest.mark.usefixtures("needs_simd")

MODES = ["1", "L", "P", "LA", "RGB", "RGBA", "CMYK", "YCbCr", "HSV", "I", "F"]
CHAINS = {
    "grayscale, convert back": lambda core, im: core.ops_grayscale(im).convert(im.mode),
    "grayscale, convert back, grayscale": lambda core, im: core.ops_grayscale(core.ops_grayscale(im).convert(im.mode)),
    "invert, convert back": lambda core, im: core.ops_invert(im).convert(im.mode),
    "resize, grayscale, convert back": lambda core, im: core.ops_grayscale(im.resize((4, 2), 2)).convert(im.mode),
    "convert to L and back": lambda core, im: im.convert("L").convert(im.mode),
}


@pytest.mark.parametrize("chain", sorted(CHAINS))
@pytest.mark.parametrize("mode", MODES)
def test_chains_converting_back_match_the_cpu(core, vector_level, mode, chain):
    for size in ((5, 3), (17, 2)):
        im = random_image(core, mode, size, 3, int32=lambda rng: rng.randrange(-70000, 70000))
        cpu_and_simd(core, lambda: CHAINS[chain](core, im))


# (mode, samples, grey of each pixel after grayscale and the conversion back)
KNOWN = [
    ("I", [300, 7, -5, 255], [255, 7, 0, 255]),
    ("F", [300.5, 7.25, -5.0, 0.75], [255.0, 7.0, 0.0, 0.0]),
]


@pytest.mark.parametrize("mode,values,want", KNOWN)
def test_numbers_are_clipped_before_the_grey(core, vector_level, mode, values, want):
    im = number_image(core, mode, (4, 1), values)
    (kind, out_mode, _, _, data), record = cpu_and_simd(core, lambda: core.ops_grayscale(im).convert(mode))
    assert (kind, out_mode) == ("ok", mode)
    assert list(struct.unpack("<4" + ("i" if mode == "I" else "f"), data)) == want
