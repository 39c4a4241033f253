"""Cases the differential fuzzers found, each run CPU-only and with the vector
backend at every instruction level: both give the same outcome, which is the
one stated in the table (an error of the stated type and text, never a bare
Exception from an internal consistency check)."""

import struct

import pytest

from simd_differential import outcome, random_image

LEVELS = ["baseline", "x86-64-v3", "x86-64-v4"]


def composite_then(core, mode, size1, size2, mask_mode, then):
    a = random_image(core, mode, size1, 1)
    b = random_image(core, mode, size2, 2)
    mask = random_image(core, mask_mode, size1, 3)
    return then(core.image_composite(a, b, mask))


def nan_pair(core, width, height, at, first=0x7FC00000, second=0xFFC00001):
    """An "F" image of ones with two NaNs of different words side by side in each row."""
    words = [0x3F800000] * width
    words[at], words[at + 1] = first, second
    return core.Image.frombytes("F", (width, height), struct.pack(f"<{width}I", *words) * height)


def thumbnailed(im, size, f):
    out = im.copy()
    out.thumbnail(size, f)
    return out


# (name, build(core), expected outcome: ("error", type, text) or ("ok", mode, size))
FINDINGS = [
    # A second image of another size: the result reported the first image's size
    # and the kernel made the second's, so a later geometry operation predicted
    # one size and met another.
    ("composite other size, rotate, thumbnail",
     lambda core: composite_then(core, "RGBA", (46, 2), (46, 1), "L",
                                 lambda im: thumbnailed(im.rotate(-90, 0, True), (39, 3), 3)),
     ("error", "ValueError", "images do not match")),
    ("composite 16-bit other size",
     lambda core: composite_then(core, "I;16N", (15, 1), (1, 1), "1", lambda im: im),
     ("error", "ValueError", "images do not match")),
    ("composite other size, crop",
     lambda core: composite_then(core, "RGB", (9, 4), (9, 2), "L", lambda im: im.crop((0, 0, 9, 4))),
     ("error", "ValueError", "images do not match")),
    ("composite larger second image, unsharp mask",
     lambda core: composite_then(core, "L", (5, 3), (6, 3), "LA", lambda im: im.unsharp_mask(2, 150, 3)),
     ("error", "ValueError", "images do not match")),
    ("composite same size, rotate, thumbnail",
     lambda core: composite_then(core, "RGBA", (46, 2), (46, 2), "L",
                                 lambda im: thumbnailed(im.rotate(-90, 0, True), (39, 3), 3)),
     ("ok", "RGBA", (1, 3))),
    # A "PA" image is sharpened as the RGBA colours its palette gives: the blur
    # of those colours used to meet the index and alpha bytes in a bare Exception.
    ("unsharp mask of PA",
     lambda core: random_image(core, "PA", (7, 3), 4).unsharp_mask(2, 150, 3),
     ("ok", "RGBA", (7, 3))),
    ("unsharp mask of PA after a crop",
     lambda core: random_image(core, "PA", (9, 5), 5).crop((1, 1, 8, 4)).unsharp_mask(1, 50, 0),
     ("ok", "RGBA", (7, 3))),
    # Where two NaNs meet in one long resampling window, the sum keeps the first
    # one's word on every path: the CPU's runs of equal windows and its single
    # windows did not agree with each other, nor the vector rows with the runs.
    *[(f"F resize, NaNs at {at} and {at + 1}, filter {f}",
       lambda core, at=at, f=f: nan_pair(core, 64, 2, at).resize((16, 2), f),
       ("ok", "F", (16, 2)))
      for f in (1, 3) for at in (2, 9, 30, 46, 58)],
    ("F resize of NaNs, then invert",
     lambda core: core.ops_invert(nan_pair(core, 128, 3, 40, 0xFFFEE93D, 0x7FFFFFFF).resize((8, 23), 4)),
     ("ok", "F", (8, 23))),
    ("unsharp mask of LA",
     lambda core: random_image(core, "LA", (7, 3), 6).unsharp_mask(2, 150, 3),
     ("ok", "LA", (7, 3))),
]


@pytest.mark.parametrize("name,build,expected", FINDINGS, ids=[f[0] for f in FINDINGS])
def test_finding_gives_one_outcome_on_every_backend(core, needs_simd, name, build, expected):
    for b in core.active_backends():
        if b != "cpu":
            core.disable_backend(b)
    cpu = outcome(core, lambda: build(core))
    assert cpu[:len(expected)] == expected
    core.enable_backend("simd")
    try:
        for level in LEVELS:
            core._cap_cpu_level_for_tests(level)
            assert outcome(core, lambda: build(core)) == cpu, level
    finally:
        core._cap_cpu_level_for_tests("x86-64-v4")
        core.disable_backend("simd")
