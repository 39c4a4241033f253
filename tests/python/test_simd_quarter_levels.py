"""Transposes, flips, mirrors and whole quarter and half turns of the vector
backend at each of its three kernel levels (its own 512-bit tiles, capped to
x86-64-v3, the baseline 128-bit rows) against the CPU backend: the same bytes,
"simd" named as the backend that ran, and the same telemetry (path, blocks,
pixel-by-pixel counts) at every level."""

import pytest

from simd_differential import cpu_and_simd as differential, outcome, random_image

METHODS = ["FLIP_LEFT_RIGHT", "FLIP_TOP_BOTTOM", "ROTATE_90", "ROTATE_180", "ROTATE_270", "TRANSPOSE",
           "TRANSVERSE"]
TRANSPOSE_MODES = ["1", "L", "P", "LA", "RGB", "RGBA", "CMYK", "I;16", "I;16B"]
ROTATE_MODES = ["L", "P", "LA", "PA", "RGB", "RGBA", "RGBX", "CMYK", "I", "F", "I;16"]
WIDTHS = [1, 7, 8, 15, 16, 17, 33, 65, 1000]
CAPS = {"avx512": "x86-64-v4", "x86-64-v3": "x86-64-v3", "baseline": "baseline"}

pytestmark = pytest.mark.usefixtures("needs_simd")


def make(core, mode, size, seed=0):
    return random_image(core, mode, size, seed, int32=lambda rng: rng.randrange(-70000, 70000))


def heights(w):
    return (1, 3, 17, 67) if w < 1000 else (3, 131)


def counts(record):
    return [(r["operation"], r["path"], r["vector_block_count"], r["scalar_tail_count"])
            for r in record["operation_telemetry"]]


def baseline_counts(core, level, build):
    """The telemetry of `build` on "simd" at the baseline level; the cap of
    `level` is put back afterwards."""
    core._cap_cpu_level_for_tests("baseline")
    core.enable_backend("simd")
    core.set_pipeline_telemetry(True)
    try:
        outcome(core, build)
        return counts(core.take_pipeline_telemetry())
    finally:
        core.disable_backend("simd")
        core._cap_cpu_level_for_tests(CAPS[level])


def same_everywhere(core, level, build):
    """The CPU's outcome with "simd" (which ran it), and the baseline's counts."""
    (kind, *_), record = differential(core, build)
    assert kind == "ok"
    assert record["actual_backend"] == "simd"
    assert counts(record) == baseline_counts(core, level, build)
    return record


@pytest.mark.parametrize("mode", TRANSPOSE_MODES)
def test_every_transpose_flip_and_mirror(core, vector_level, mode):
    for w in WIDTHS:
        for h in heights(w):
            im = make(core, mode, (w, h), w * 3 + h)
            for method in METHODS:
                same_everywhere(core, vector_level, lambda: im.transpose(method))
            same_everywhere(core, vector_level, lambda: core.ops_flip(im))
            same_everywhere(core, vector_level, lambda: core.ops_mirror(im))


def fill_for(mode):
    if mode in ("L", "P", "I", "F", "I;16"):
        return 200
    return (10, 40) if mode in ("LA", "PA") else (10, 20, 30, 40)[: len(mode)]


@pytest.mark.parametrize("mode", ROTATE_MODES)
def test_right_angle_turns(core, vector_level, mode):
    for w in WIDTHS:
        for h in heights(w):
            im = make(core, mode, (w, h), w + 5 * h)
            for angle in (90, 180, 270, -90, 450):
                for expand in (False, True):
                    for fill in (None, fill_for(mode)):
                        same_everywhere(core, vector_level, lambda: im.rotate(angle, 0, expand, None, None, fill))


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA"])
@pytest.mark.parametrize("size", [(701, 401), (401, 701)])
def test_pool_sized_turns_and_transposes(core, vector_level, mode, size):
    """Results over the pool's threshold, split across threads in bands; wide and
    tall sources (a quarter turn that keeps the size fills rows or columns)."""
    im = make(core, mode, size, 4)
    for angle in (90, 270):
        for expand in (False, True):
            same_everywhere(core, vector_level, lambda: im.rotate(angle, 0, expand, None, None, fill_for(mode)))
    for method in METHODS:
        same_everywhere(core, vector_level, lambda: im.transpose(method))


# A 3 x 2 "L" image of pixels 10 * (row + 1) + column, with fill 99.
QUARTER_CASES = [
    # Turned 90 degrees with expand: result (x, y) is source (2 - y, x).
    (90, True, (2, 3), [12, 22, 11, 21, 10, 20]),
    (270, True, (2, 3), [20, 10, 21, 11, 22, 12]),
    # Kept at 3 x 2: the turned 2 x 3 picture placed over it (its last row and
    # the last column cut off at 90 degrees, its first row and column at 270).
    (90, False, (3, 2), [12, 22, 99, 11, 21, 99]),
    (270, False, (3, 2), [99, 21, 11, 99, 22, 12]),
    (180, False, (3, 2), [22, 21, 20, 12, 11, 10]),
]


@pytest.mark.parametrize("angle,expand,size,pixels", QUARTER_CASES)
def test_small_turns_by_pixel(core, vector_level, angle, expand, size, pixels):
    im = core.Image.frombytes("L", (3, 2), bytes([10, 11, 12, 20, 21, 22]))
    record = same_everywhere(core, vector_level, lambda: im.rotate(angle, 0, expand, None, None, 99))
    assert record is not None
    core.enable_backend("simd")
    try:
        out = im.rotate(angle, 0, expand, None, None, 99)
    finally:
        core.disable_backend("simd")
    assert out.size == size
    assert list(out.tobytes_unpacked()) == pixels
