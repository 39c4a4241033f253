"""The vector backend's 3x3 and 5x5 convolutions against the CPU backend: each
call run CPU-only and with "simd" active gives the same mode, size, palette and
bytes (or the same error); the telemetry says the vector path ran and how many
8-lane blocks it filled (16-byte blocks and tail bytes for a plain copy). Each runs at the three kernel levels
(512-bit rows, the CPU's wider rows, the 128-bit rows)."""

import random
import struct

import pytest

from simd_block_counts import filter_blocks
from simd_differential import cpu_and_simd as differential, random_image, WIDTHS

EIGHT_BIT = ["1", "L", "P", "LA", "PA", "RGB", "RGBA", "RGBa", "RGBX", "CMYK"]
OTHER = ["I", "F", "I;16", "I;16B"]
HEIGHTS = [1, 3, 5, 7, 17]


pytestmark = pytest.mark.usefixtures("needs_simd")


def int32(rng):
    return rng.choice((rng.randrange(-70000, 70000), rng.randrange(-2**31, 2**31)))


def make(core, mode, size, seed=0):
    return random_image(core, mode, size, seed, int32=int32)


def simd_op(record, key, path="vector"):
    assert record["actual_backend"] == "simd", record
    ops = [r for r in record["operation_telemetry"] if r["operation"] == key]
    assert ops and ops[0]["path"] == path, record
    return ops[0]


def expected_path(im, n, out):
    """"native-copy" where the filter gives the image back as a plain copy: no
    interior pixel (every pixel is border), or a one-coloured 8-bit image of at
    most 4,096 (3x3) or 65,536 (5x5) pixels that the kernel maps onto itself."""
    w, h = im.size
    if w < n or h < n:
        return "native-copy"
    data = im.tobytes_unpacked()
    px = len(data) // (w * h)
    uniform = im.mode != "I" and data == data[:px] * (w * h)
    small = w * h <= (4096 if n == 3 else 65536)
    return "native-copy" if uniform and small and out == data else "vector"


def kernels(rng, n):
    """Random weights, weights whose sums overflow to +-inf (and NaN from inf - inf),
    the identity and the uniform kernel, each with a scale and an offset."""
    centre = [0.0] * (n * n)
    centre[n * n // 2] = 1.0
    return [
        ([rng.uniform(-3, 3) for _ in range(n * n)], rng.uniform(0.5, 9), rng.uniform(-20, 20)),
        ([rng.randrange(-2, 3) for _ in range(n * n)], 1.0, 0.0),
        ([3e38] * (n * n), 1.0, 0.0),
        ([3e38, -3e38] * (n * n // 2) + [3e38], 0.5, 0.0),
        ([-3e38] * (n * n), 1.0, 0.0),
        (centre, 1.0, 0.0),
        ([1.0] * (n * n), float(n * n), 0.25),
        ([rng.uniform(-1e9, 1e9) for _ in range(n * n)], 3.0, 1e9),
    ]


@pytest.mark.usefixtures("vector_level")
@pytest.mark.parametrize("n", [3, 5])
@pytest.mark.parametrize("mode", EIGHT_BIT + OTHER)
def test_random_kernels_every_width(core, mode, n):
    rng = random.Random(f"{mode}/{n}")
    key = "Filter3x3" if n == 3 else "Filter5x5"
    for w in WIDTHS:
        for h in HEIGHTS:
            im = make(core, mode, (w, h), w * h)
            for weights, scale, offset in kernels(rng, n):
                out, record = differential(core, lambda: im.kernel_filter(weights, scale, offset, (n, n)))
                if out[0] == "ok" and mode not in ("F", "I;16", "I;16B"):
                    simd_op(record, key, expected_path(im, n, out[4]))


# (mode, size, colour, kernel side, weights, scale, offset, path): one-coloured
# images the kernel maps onto themselves are copies, others are filtered.
UNIFORM = [
    ("L", (64, 64), 100, 3, [1.0] * 9, 9.0, 0.0, "native-copy"),
    ("L", (65, 64), 100, 3, [1.0] * 9, 9.0, 0.0, "vector"),  # above 4,096 pixels
    ("L", (64, 64), 100, 3, [1.0] * 9, 9.0, 10.0, "vector"),  # the offset moves the colour
    ("RGB", (20, 20), (10, 200, 30), 5, [1.0] * 25, 25.0, 0.0, "native-copy"),
    ("RGBA", (256, 256), (1, 2, 3, 4), 5, [0.0] * 12 + [1.0] + [0.0] * 12, 1.0, 0.0, "native-copy"),
    ("L", (257, 256), 7, 5, [0.0] * 12 + [1.0] + [0.0] * 12, 1.0, 0.0, "vector"),
    ("I", (20, 20), 100, 3, [1.0] * 9, 9.0, 0.0, "vector"),
]


@pytest.mark.usefixtures("vector_level")
@pytest.mark.parametrize("mode,size,colour,n,weights,scale,offset,path", UNIFORM)
def test_uniform_images_kept_by_the_kernel_are_copies(core, mode, size, colour, n, weights, scale, offset, path):
    im = core.Image.new(mode, size, colour)
    _, record = differential(core, lambda: im.kernel_filter(weights, scale, offset, (n, n)))
    op = simd_op(record, "Filter3x3" if n == 3 else "Filter5x5", path)
    if path == "native-copy":
        nbytes = len(im.tobytes_unpacked())
        assert (op["vector_block_count"], op["scalar_tail_count"]) == ((nbytes + 15) // 16, nbytes % 16)


@pytest.mark.usefixtures("vector_level")
@pytest.mark.parametrize("mode", ["L", "RGB", "RGBA", "I"])
def test_uniform_and_pool_sized_images(core, mode):
    rng = random.Random(mode)
    for size in ((40, 30), (700, 400)):
        for uniform in (True, False):
            im = core.Image.new(mode, size, 77) if uniform else make(core, mode, size, 5)
            for n in (3, 5):
                weights, scale, offset = kernels(rng, n)[0]
                differential(core, lambda: im.kernel_filter(weights, scale, offset, (n, n)))


# (mode, size, kernel side, blocks, tail): 8-lane blocks over the interior, no
# tail; an image without an interior is a plain copy in 16-byte blocks.
COUNTS = [
    ("L", (18, 5), 3, filter_blocks("L", (18, 5), 3), 0),
    ("L", (19, 5), 3, filter_blocks("L", (19, 5), 3), 0),
    # No interior: a plain copy of the 84 bytes.
    ("RGB", (7, 4), 5, 6, 4),
    ("RGB", (7, 5), 5, filter_blocks("RGB", (7, 5), 5), 0),
    ("RGBA", (10, 3), 3, filter_blocks("RGBA", (10, 3), 3), 0),
    ("I", (9, 7), 5, filter_blocks("I", (9, 7), 5), 0),
]


@pytest.mark.usefixtures("vector_level")
@pytest.mark.parametrize("mode,size,n,blocks,tail", COUNTS)
def test_block_and_tail_counts(core, mode, size, n, blocks, tail):
    im = make(core, mode, size, 2)
    out, record = differential(core, lambda: im.kernel_filter([1.0] * (n * n), float(n * n), 0.0, (n, n)))
    op = simd_op(record, "Filter3x3" if n == 3 else "Filter5x5", expected_path(im, n, out[4]))
    assert (op["vector_block_count"], op["scalar_tail_count"]) == (blocks, tail)


def test_known_sums(core):
    """A 3x3 mean of a single 9 x 3 grey row of 0 and 255 and an "I" sum beyond 2^31."""
    im = core.Image.frombytes("L", (5, 3), bytes([0, 0, 255, 0, 0] * 3))
    (_, _, _, _, data), _ = differential(core, lambda: im.kernel_filter([1.0] * 9, 9.0, 0.0, (3, 3)))
    assert list(data[5:10]) == [0, 85, 85, 85, 0]
    big = core.Image.frombytes("I", (3, 3), struct.pack("<9i", *([2**30] * 9)))
    (_, _, _, _, data), _ = differential(core, lambda: big.kernel_filter([1.0] * 9, 1.0, 0.0, (3, 3)))
    assert struct.unpack("<9i", data)[4] == 2**31 - 1
    neg = core.Image.frombytes("I", (3, 3), struct.pack("<9i", *([-5] * 9)))
    (_, _, _, _, data), _ = differential(core, lambda: neg.kernel_filter([1.0] * 9, 1.0, 0.0, (3, 3)))
    assert struct.unpack("<9i", data)[4] == 0


NAMED = ["SMOOTH", "SHARPEN", "FIND_EDGES", "EMBOSS", "EDGE_ENHANCE_MORE", "EDGE_ENHANCE", "DETAIL", "CONTOUR",
         "SMOOTH_MORE", "BLUR"]


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "CMYK", "I", "P"])
def test_named_kernels(core, mode):
    for size in ((1, 1), (17, 9), (1000, 5)):
        im = make(core, mode, size, 9)
        for name in NAMED:
            differential(core, lambda: im.filter_name(name))
