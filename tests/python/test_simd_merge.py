"""The vector backend's image_merge against the CPU backend: the same merge run
CPU-only and with "simd" active gives the same mode, size, palette and bytes (or
the same error); the telemetry says which backend ran, and a refused merge falls
back with the guard's reason."""

import random

import pytest

from simd_differential import cpu_and_simd as differential

WIDTHS = [1, 7, 8, 15, 16, 17, 33, 1000]
TARGETS = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "CMYK": 4}
GUARD = "exact host semantic control: SIMD image-layout guard for Merge"


class Outside:
    """An outside image object carrying a native image, as the Python layer passes bands."""

    def __init__(self, image):
        self._native_image = image

    def load(self):
        pass


def wrap(images):
    return [Outside(im) for im in images]


def grey(core, size, seed):
    rng = random.Random(f"{size}/{seed}")
    return core.Image.frombytes("L", size, rng.randbytes(size[0] * size[1]))


@pytest.mark.parametrize("target", sorted(TARGETS))
@pytest.mark.parametrize("width", WIDTHS)
def test_merge_matches_the_cpu(core, backend_state, target, width):
    height = 5 if width < 100 else 3
    bands = [grey(core, (width, height), k) for k in range(TARGETS[target])]
    cpu, record = differential(core, lambda: core.image_merge(target, wrap(bands)))
    assert cpu[0] == "ok" and cpu[1] == target
    if record is None:
        return  # answered without a pipeline: equal above
    assert record["actual_backend"] == "simd", record["fallback_reason"]
    op = [r for r in record["operation_telemetry"] if r["operation"] == "Merge"][0]
    # Interleaving moves bytes only: a plain copy, counted over the image as one
    # run of pixels in blocks of 16, 8, 4 or 4 pixels (by band count), the rest
    # as tail bytes.
    c = TARGETS[target]
    per_block, pixels = {1: 16, 2: 8, 3: 4, 4: 4}[c], width * height
    assert op["path"] == "native-copy"
    assert (op["vector_block_count"], op["scalar_tail_count"]) == (pixels // per_block, c * (pixels % per_block))


@pytest.mark.parametrize("target", ["RGB", "RGBA"])
def test_merge_with_a_palette_first_band_matches_the_cpu(core, backend_state, target):
    p = core.Image.frombytes("P", (17, 3), bytes(range(51)))
    bands = [p] + [grey(core, (17, 3), k) for k in range(1, TARGETS[target])]
    differential(core, lambda: core.image_merge(target, wrap(bands)))


def test_merge_of_bands_with_their_own_pipelines_matches_the_cpu(core, backend_state):
    bands = [core.ops_invert(grey(core, (33, 7), k)) for k in range(3)]
    differential(core, lambda: core.image_merge("RGB", wrap(bands)))


def test_five_rgba_pixels_are_one_tail(core, backend_state):
    bands = [core.Image.frombytes("L", (5, 1), bytes([k * 10 + i for i in range(5)])) for k in range(4)]
    cpu, record = differential(core, lambda: core.image_merge("RGBA", wrap(bands)))
    assert cpu[4] == bytes(k * 10 + i for i in range(5) for k in range(4))
    if record is not None:
        assert record["actual_backend"] == "simd"


@pytest.mark.parametrize("size", [(262144, 1), (1024, 257)])
def test_pool_threshold_does_not_change_the_bytes(core, backend_state, size):
    bands = [grey(core, size, k) for k in range(4)]
    differential(core, lambda: core.image_merge("RGBA", wrap(bands)))


# A merge into the mode its band already has, pushed onto that band's own pending
# operations: those operations still run in the band's mode (an "F" reduce
# averages floats, not the four bytes of each float), empty bands included.
SAME_MODE_MERGES = [
    ("F", (4, 4), lambda x: x.reduce(2, None)),
    ("F", (0, 5), lambda x: x.reduce(2, None)),
    ("F", (5, 3), lambda x: x.resize((3, 2), 1)),
    ("I", (6, 2), lambda x: x.reduce(2, None)),
    ("I", (5, 0), lambda x: x.reduce(2, None)),
    ("L", (9, 4), lambda x: x.box_blur(1)),
    ("I;16", (6, 3), lambda x: x.resize((4, 2), 2)),
]


@pytest.mark.parametrize("mode,size,pending", SAME_MODE_MERGES)
def test_same_mode_merge_keeps_the_mode_of_pending_operations(core, backend_state, mode, size, pending):
    from simd_differential import random_image

    src = random_image(core, mode, size, 3, int32=lambda rng: rng.randrange(-70000, 70000))
    got, _ = differential(core, lambda: core.image_merge(mode, wrap([pending(src)])))
    assert got[0] == "ok" and got[1] == mode
