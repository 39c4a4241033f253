"""Box and Gaussian blurs on the CPU backend give the same bytes at every
instruction level the run-time selected kernels may take: short windows run
512-bit rows at x86-64-v4, 256-bit rows at x86-64-v3 and the portable clones
below. Each blur is computed at the baseline level and compared with the others,
over one to four bytes a pixel, widths 1 to 67 (below one 32-byte block, whole
blocks and every tail of them), heights 1 to 9, taller and wider images, radii
fractional and whole (with and without edge weights, the Gaussians' three passes),
and end columns and rows unlike the rest (the end pixels repeated past them)."""

import random

import pytest

MODES = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4}
SHAPES = ([(w, 3) for w in range(1, 68)] + [(w, h) for w in (1, 11, 40) for h in range(1, 10)] +
          [(200, 17), (1001, 6), (13, 90)])
BLURS = [("gaussian", r) for r in (0.3, 1, 2, 3.7, 5)] + \
        [("box", r) for r in (1, 2, 4, (0.5, 2.5), (1.5, 0), (4.9, 1.2))]
LEVELS = ("x86-64-v4", "x86-64-v3")


def picture(core, mode, w, h):
    """Noise with many samples at the ends of the range, the first and last
    columns and rows set apart (0 and 255)."""
    c = MODES[mode]
    rng = random.Random(f"{mode}/{w}/{h}")
    px = [rng.choice((0, 255, rng.randrange(256))) for _ in range(w * h * c)]
    for y in range(h):
        for k in range(c):
            px[(y * w) * c + k] = 0
            px[(y * w + w - 1) * c + k] = 255
    for x in range(w):
        for k in range(c):
            px[x * c + k] = 255
    return core.Image.frombytes(mode, (w, h), bytes(px))


@pytest.fixture
def restore_level(core):
    yield
    core._cap_cpu_level_for_tests("x86-64-v4")


@pytest.mark.usefixtures("restore_level")
@pytest.mark.parametrize("mode", MODES)
def test_every_level_gives_the_baseline_bytes(core, mode):
    for w, h in SHAPES:
        im = picture(core, mode, w, h)
        for kind, radius in BLURS:
            blur = im.gaussian_blur if kind == "gaussian" else im.box_blur
            core._cap_cpu_level_for_tests("baseline")
            want = blur(radius).tobytes_unpacked()
            for level in LEVELS:
                core._cap_cpu_level_for_tests(level)
                assert blur(radius).tobytes_unpacked() == want, (mode, w, h, kind, radius, level)
