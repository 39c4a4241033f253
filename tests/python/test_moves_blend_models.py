"""Transposes, right-angle turns and two-image blends as Python reaches them, at
each kernel level (the 512-bit tiles and rows where the processor has them, the
x86-64-v3 256-bit tiles and rows, the baseline), on the CPU backend and with
"simd" active, against numpy models: a transpose method is an index map (numpy's
flips and axis swaps, whole pixels moved as bytes, so float NaN payloads and -0
survive), and a blended sample is trunc((1 - alpha) * a + alpha * b) in f64 (two
products and one sum) clamped to 0..255.

The sizes cross the tiles' edges: tile rows (up to 32 source rows a step), bands
of result rows (one or three cache lines of a source row, up to 64 pixels) and
the 16-sample steps and tails of the blend rows."""

import pytest

from simd_differential import on_each_backend

np = pytest.importorskip("numpy")

# mode: (bands, numpy sample type)
MODES = {"L": (1, np.uint8), "LA": (2, np.uint8), "RGB": (3, np.uint8), "RGBA": (4, np.uint8),
         "CMYK": (4, np.uint8), "I;16": (1, np.uint16), "I": (1, np.int32), "F": (1, np.float32)}
# Source widths (result rows) and heights (result row lengths) across the edges.
WIDTHS = [1, 2, 3, 5, 15, 16, 17, 31, 33, 63, 65, 67, 129]
HEIGHTS = [1, 3, 8, 31, 33, 67]
BLEND_MODES = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "CMYK": 4}
# 0 and 1, the weights of a 20-bit fixed-point form (0.5, 2, -1.5), others in f64
# (0.3, 0.7, 0.999, 1e-9, 1/3, -0.4, 1.7, 2.5), weights at and past the smallest the
# x86-64-v3 row scales (2^-948, 2^-949, a subnormal), the largest that truncate
# before the clamp (about 2^22) and beyond.
ALPHAS = [0.0, 1.0, 0.5, 0.3, 0.7, 0.999, 1e-9, 1 / 3, -0.4, 1.7, 2.0, 2.5, -1.5, 2.0**-948, -(2.0**-949), 5e-324,
          4194303.5, -4194303.0, 1e7, -3e9]


def samples(mode, w, h, seed):
    """A (h, w, bands) array of the mode's samples: random bytes, 16- and 32-bit
    integers over their whole range, floats with NaN (two payloads), infinities
    and -0 among them."""
    bands, kind = MODES[mode]
    rng = np.random.default_rng(seed)
    if kind == np.float32:
        a = rng.standard_normal((h, w, bands)).astype(np.float32) * np.float32(1000)
        bits = a.view(np.uint32)
        specials = np.array([0x7FC00000, 0x7F800001, 0x7F800000, 0xFF800000, 0x80000000], np.uint32)
        pick = rng.random(a.shape) < 0.2
        bits[pick] = specials[rng.integers(0, len(specials), pick.sum())]
        return a
    info = np.iinfo(kind)
    return rng.integers(info.min, info.max, (h, w, bands), dtype=kind, endpoint=True)


def image_of(core, mode, a):
    h, w, _ = a.shape
    return core.Image.frombytes(mode, (w, h), a.tobytes())


# method: the result of an (h, w, ...) array
MOVES = {
    0: lambda a: a[:, ::-1],
    1: lambda a: a[::-1],
    2: lambda a: np.rot90(a, 1),
    3: lambda a: a[::-1, ::-1],
    4: lambda a: np.rot90(a, 3),
    5: lambda a: np.swapaxes(a, 0, 1),
    6: lambda a: np.swapaxes(a[::-1, ::-1], 0, 1),
}


def moved(a, method):
    return np.ascontiguousarray(MOVES[method](a)).tobytes()


@pytest.mark.parametrize("mode", MODES)
def test_every_transpose_method(core, kernel_level, mode):
    for w in WIDTHS:
        for h in HEIGHTS:
            a = samples(mode, w, h, w * 100 + h)
            im = image_of(core, mode, a)
            for method in MOVES:
                got = on_each_backend(core, lambda: im.transpose(method))
                assert got == moved(a, method), (mode, w, h, method, kernel_level)


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "I;16", "F"])
def test_turns_of_crops_and_large_images(core, kernel_level, mode):
    """Quarter and half turns (expanding; transposes of crops, whose rows start
    inside the source's), and images large enough for the pool's bands."""
    a = samples(mode, 301, 203, 5)
    im = image_of(core, mode, a)
    for box in ((0, 0, 301, 203), (3, 1, 300, 202), (17, 9, 88, 131), (64, 33, 65, 200)):
        x0, y0, x1, y1 = box
        part = a[y0:y1, x0:x1]
        for method in MOVES:
            got = on_each_backend(core, lambda: im.crop(box).transpose(method))
            assert got == moved(part, method), (mode, box, method, kernel_level)
        for angle, method in ((90, 2), (180, 3), (270, 4)):
            got = on_each_backend(core, lambda: im.crop(box).rotate(angle, 0, True))
            assert got == moved(part, method), (mode, box, angle, kernel_level)


def blended(a, b, alpha):
    v = (1.0 - alpha) * a.astype(np.float64) + alpha * b.astype(np.float64)
    return np.clip(np.trunc(v), 0, 255).astype(np.uint8).tobytes()


@pytest.mark.parametrize("mode", BLEND_MODES)
def test_blend(core, kernel_level, mode):
    bands = BLEND_MODES[mode]
    for w in list(range(1, 41)) + [63, 64, 65, 67, 129]:
        h = 1 + w % 3
        rng = np.random.default_rng(w)
        a = rng.integers(0, 256, (h, w, bands), dtype=np.uint8)
        b = rng.integers(0, 256, (h, w, bands), dtype=np.uint8)
        im, other = image_of(core, mode, a), image_of(core, mode, b)
        for alpha in ALPHAS:
            got = on_each_backend(core, lambda: core.image_blend(im, other, alpha))
            assert got == blended(a, b, alpha), (mode, w, h, alpha, kernel_level)


def test_blend_of_every_pair(core, kernel_level):
    """Every pair of bytes, in rows of 256 samples and at offsets into a wider
    row (a crop), for weights whose f64 steps land close to whole numbers."""
    a = np.repeat(np.arange(256, dtype=np.uint8), 256).reshape(256, 256)
    b = np.tile(np.arange(256, dtype=np.uint8), 256).reshape(256, 256)
    pad = np.zeros((256, 3), np.uint8)
    wide_a, wide_b = np.hstack([pad, a, pad]), np.hstack([pad, b, pad])
    ia, ib = core.Image.frombytes("L", (262, 256), wide_a.tobytes()), core.Image.frombytes("L", (262, 256),
                                                                                           wide_b.tobytes())
    box = (3, 0, 259, 256)
    for alpha in (0.3, 0.7, 0.1, 1 / 3, 0.9, 0.999, 1e-9, 0.123456789, 0.5, 0.0, 1.0):
        got = on_each_backend(core, lambda: core.image_blend(ia.crop(box), ib.crop(box), alpha))
        assert got == blended(a, b, alpha), (alpha, kernel_level)


@pytest.mark.parametrize("mode", BLEND_MODES)
def test_blend_of_pictures_whose_sums_land_on_whole_numbers(core, kernel_level, mode):
    """An image blended with itself, with an equal copy and with a flat colour,
    and a flat colour with itself: with 1 - alpha and alpha adding up to 1, every
    sum lies on or next to a whole number (and for a random picture with a flat
    one, one in ten at 0.3 or 0.7), where only the f64 roundings decide the byte.
    Odd widths (vector tails) and crops whose rows start inside the source's."""
    bands = BLEND_MODES[mode]
    rng = np.random.default_rng(11)
    for w, h in ((1, 1), (2, 3), (15, 2), (17, 3), (33, 1), (67, 2), (131, 5)):
        a = rng.integers(0, 256, (h, w, bands), dtype=np.uint8)
        flat = np.full((h, w, bands), 201, np.uint8)
        im, twin, plain = image_of(core, mode, a), image_of(core, mode, a.copy()), image_of(core, mode, flat)
        pairs = ((im, im, a, a), (im, twin, a, a), (im, plain, a, flat), (plain, plain, flat, flat))
        x0 = w // 3
        box = (x0, 0, max(x0 + 1, w - 1), h)
        for alpha in (0.3, 0.7, 0.1, 1 / 3, 0.999, 1e-9, 0.5, 0.0, 1.0):
            for first, second, fa, fb in pairs:
                got = on_each_backend(core, lambda: core.image_blend(first, second, alpha))
                assert got == blended(fa, fb, alpha), (mode, w, h, alpha, kernel_level)
                part = (slice(box[1], box[3]), slice(box[0], box[2]))
                got = on_each_backend(core, lambda: core.image_blend(first.crop(box), second.crop(box), alpha))
                assert got == blended(fa[part], fb[part], alpha), (mode, w, h, box, alpha, kernel_level)
