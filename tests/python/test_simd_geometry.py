"""The vector backend's transposes, flips and mirrors against the CPU backend:
each call run CPU-only and with "simd" active gives the same mode, size, palette
and bytes (or the same error); the telemetry says the vector path ran (a plain
copy: "native-copy") and how many 16-byte blocks and tail bytes or pixels it
counts."""

import pytest

from simd_differential import cpu_and_simd as differential, random_image, WIDTHS

EIGHT_BIT = ["1", "L", "P", "LA", "PA", "RGB", "RGBA", "RGBa", "RGBX", "CMYK"]
SIXTEEN = ["I;16", "I;16B"]
WIDE = ["I", "F"]
METHODS = ["FLIP_LEFT_RIGHT", "FLIP_TOP_BOTTOM", "ROTATE_90", "ROTATE_180", "ROTATE_270", "TRANSPOSE",
           "TRANSVERSE"]
HEIGHTS = [1, 3, 17]


pytestmark = pytest.mark.usefixtures("needs_simd")


def make(core, mode, size, seed=0):
    return random_image(core, mode, size, seed, int32=lambda rng: rng.randrange(-70000, 70000))


def simd_op(record, key):
    assert record["actual_backend"] == "simd", record
    ops = [r for r in record["operation_telemetry"] if r["operation"] == key]
    assert ops and ops[0]["path"] == "native-copy", record
    return ops[0]


@pytest.mark.parametrize("mode", EIGHT_BIT + SIXTEEN + WIDE)
def test_every_method_width_and_odd_height(core, mode):
    for w in WIDTHS:
        for h in HEIGHTS:
            im = make(core, mode, (w, h), w + h)
            for method in METHODS:
                (kind, _, size, *_), record = differential(core, lambda: im.transpose(method))
                assert kind == "ok"
                assert size == ((h, w) if method in METHODS[2:3] + METHODS[4:] else (w, h))
                if mode not in WIDE:
                    simd_op(record, "Transpose")
            for key, fn in (("Flip", core.ops_flip), ("Mirror", core.ops_mirror)):
                _, record = differential(core, lambda: fn(im))
                if mode not in WIDE:
                    simd_op(record, key)


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "I;16B"])
def test_pairs_of_methods(core, mode):
    for size in ((5, 3), (1, 5), (1, 1), (19, 33)):
        im = make(core, mode, size, 7)
        for a in METHODS:
            for b in METHODS:
                (kind, *_), _ = differential(core, lambda: im.transpose(a).transpose(b))
                assert kind == "ok"


@pytest.mark.parametrize("mode", ["L", "RGB", "RGBA", "I;16"])
def test_pool_sized_images(core, mode):
    im = make(core, mode, (613, 431), 3)
    for method in METHODS:
        _, record = differential(core, lambda: im.transpose(method))
        simd_op(record, "Transpose")
    differential(core, lambda: core.ops_flip(im))
    differential(core, lambda: core.ops_mirror(im))


# (mode, size, method, blocks, tail), the counts fixed by the result's shape
# whichever kernels ran.
COUNTS = [
    # Swaps: each result row (a source column of n bytes) is floor(n / 16) blocks
    # and n mod 16 tail bytes.
    ("L", (16, 16), "TRANSPOSE", 16, 0),
    ("L", (17, 17), "ROTATE_90", 17, 17),
    ("RGBA", (4, 8), "TRANSVERSE", 8, 0),
    ("RGB", (5, 4), "ROTATE_270", 0, 60),
    ("L", (3, 2), "ROTATE_270", 0, 6),
    ("I;16", (8, 9), "TRANSPOSE", 8, 8 * 2),
    # Row copies: a row of n bytes is ceil(n / 16) blocks and n mod 16 tail bytes.
    ("L", (17, 3), "FLIP_TOP_BOTTOM", 6, 3),
    ("RGBA", (5, 4), "FLIP_TOP_BOTTOM", 8, 16),
    ("RGBA", (5, 4), "Flip", 8, 16),
    # Mirrored rows: chunks of 16 / pixel pixels (16 pixels in three blocks for
    # three bytes), the first w mod chunk pixels in one more block (or three) and
    # counted as tail pixels.
    ("RGBA", (5, 3), "ROTATE_180", 6, 3),
    ("RGB", (6, 2), "FLIP_LEFT_RIGHT", 6, 12),
    ("L", (17, 1), "Mirror", 2, 1),
    ("RGB", (20, 1), "Mirror", 6, 4),
    ("RGB", (32, 2), "Mirror", 12, 0),
    ("LA", (9, 2), "ROTATE_180", 4, 2),
    ("I;16", (9, 2), "Mirror", 4, 2),
]


@pytest.mark.parametrize("mode,size,method,blocks,tail", COUNTS)
def test_block_and_tail_counts(core, vector_level, mode, size, method, blocks, tail):
    im = make(core, mode, size, 1)
    run = {"Flip": core.ops_flip, "Mirror": core.ops_mirror}.get(method, lambda x: x.transpose(method))
    _, record = differential(core, lambda: run(im))
    op = simd_op(record, method if method in ("Flip", "Mirror") else "Transpose")
    assert (op["vector_block_count"], op["scalar_tail_count"]) == (blocks, tail)


@pytest.mark.parametrize("mode", ["L", "RGB", "RGBA", "I;16"])
def test_empty_images(core, mode):
    """Flip of an image without rows is refused by the vector backend and runs on
    the CPU; transposes and Mirror of empty images agree with the CPU."""
    for size in ((0, 3), (4, 0), (0, 0)):
        im = core.Image.new(mode, size, 0)
        for method in METHODS:
            differential(core, lambda: im.transpose(method))
        _, record = differential(core, lambda: core.ops_flip(im))
        assert record["actual_backend"] != "simd" or all(
            r["path"] != "native-copy" for r in record["operation_telemetry"] if r["operation"] == "Flip")
        differential(core, lambda: core.ops_mirror(im))
