"""The vector backend's "F" and "I" shrinks by whole factors (2, 3 and 4), whose
interior windows share their weights: at both kernel levels the vector adapter
must give the CPU backend's bytes, special values ("F" NaN, infinities, signed
zeros, subnormals, the largest floats; "I" the 32-bit extremes) included."""

import random
import struct

import pytest

from simd_differential import cpu_and_simd, ran_on_vectors

pytestmark = pytest.mark.usefixtures("needs_simd", "cpu_level")

WIDTHS = [1, 7, 8, 15, 16, 17, 33, 1000]
# Lanczos, Bilinear, Bicubic, Box, Hamming.
CONVOLVING = [1, 2, 3, 4, 5]
F_SPECIALS = [float("nan"), float("inf"), float("-inf"), 0.0, -0.0, 1e-40, -1e-45, 3.4028234663852886e38,
              -3.4028234663852886e38, 1e30, -1e30]
I_SPECIALS = [0, -1, 1, -2**31, 2**31 - 1, 2**30, -2**30]
# Filter supports: a shrink by k gives windows of about 2 k support taps.
SUPPORT = {1: 3, 2: 1, 3: 2, 4: 0.5, 5: 1}


def short_windows(f, k):
    """Whether a shrink by k with filter f has windows under 16 taps (all of them
    fused). Longer "F" windows add their first 16 products unfused, where two
    different NaNs meeting (an input NaN and one made of inf - inf) may keep
    either on the two backends, so those cases take specials only for "I"."""
    return 2 * SUPPORT[f] * k < 16


def make(core, mode, size, seed, specials):
    """Random pixels of mixed magnitude and sign, about one in `specials` a
    special value (0: none)."""
    w, h = size
    rng = random.Random(f"{mode}/{size}/{seed}/{specials}")
    if mode == "F":
        def one():
            if specials and rng.randrange(specials) == 0:
                return rng.choice(F_SPECIALS)
            return rng.uniform(-1, 1) * 2.0 ** rng.randrange(-20, 20)
        data = b"".join(struct.pack("=f", one()) for _ in range(w * h))
    else:
        def one():
            if specials and rng.randrange(specials) == 0:
                return rng.choice(I_SPECIALS)
            return rng.randrange(-2**31, 2**31)
        data = b"".join(struct.pack("=i", one()) for _ in range(w * h))
    return core.Image.frombytes(mode, size, data)


@pytest.mark.parametrize("width", WIDTHS)
@pytest.mark.parametrize("mode", ["F", "I"])
def test_whole_factor_shrinks_match_the_cpu(core, mode, width):
    for h in (1, 7, 13):
        for specials in (0, 5):
            im = make(core, mode, (width, h), width * h, specials)
            for k in (2, 3, 4):
                dst = (max(1, width // k), max(1, h // k))
                for f in CONVOLVING:
                    if specials and mode == "F" and not short_windows(f, k):
                        continue
                    (kind, *_), record = cpu_and_simd(core, lambda: im.resize(dst, f))
                    assert kind == "ok"
                    if dst != (width, h):
                        ran_on_vectors(record, "Resize")


@pytest.mark.parametrize("mode", ["F", "I"])
def test_shrinks_with_a_ragged_edge_match_the_cpu(core, mode):
    # Widths one or two past a multiple of the factor: the last windows reach past
    # the run's end, and rows whose only specials sit in one window.
    for width in (98, 99, 202, 301):
        for k in (2, 3, 4):
            for f in CONVOLVING:
                im = make(core, mode, (width, 9), width, 3 if mode == "I" or short_windows(f, k) else 0)
                for dst in ((width // k, 9), (width // k, 3), (-(-width // k), 4)):
                    (kind, *_), record = cpu_and_simd(core, lambda: im.resize(dst, f))
                    assert kind == "ok"
                    ran_on_vectors(record, "Resize")


@pytest.mark.parametrize("mode", ["F", "I"])
def test_pool_sized_whole_factor_shrinks_match_the_cpu(core, mode):
    # Enough rows that the horizontal pass splits its lines over the pool.
    im = make(core, mode, (640, 96), 1, 7)
    for f, dst in ((4, (320, 48)), (2, (320, 48)), (4, (160, 24)), (1, (320, 96)), (3, (213, 32)), (5, (160, 96))):
        (kind, *_), record = cpu_and_simd(core, lambda: im.resize(dst, f))
        assert kind == "ok"
        ran_on_vectors(record, "Resize")


def test_signed_zero_windows_stay_positive(core):
    # A row of negative zeros shrinks to positive zeros on both backends.
    im = core.Image.frombytes("F", (64, 3), struct.pack("=f", -0.0) * 192)
    for f in CONVOLVING:
        (kind, mode, size, _, data), _ = cpu_and_simd(core, lambda: im.resize((16, 3), f))
        assert kind == "ok"
        assert data == bytes(16 * 3 * 4)


@pytest.mark.parametrize("mode", ["F", "I"])
def test_tall_whole_factor_shrinks_match_the_cpu(core, mode):
    # Sources over 100 times taller than wide whose height shrinks run the "F"
    # vertical pass first, then the horizontal one over the shrunk rows.
    for size, k in (((20, 2101), 2), ((36, 3700), 3), ((33, 3400), 4)):
        special, plain = make(core, mode, size, k, 4), make(core, mode, size, k, 0)
        for f in CONVOLVING:
            im = special if mode == "I" or short_windows(f, k) else plain
            dst = (size[0] // k, size[1] // k)
            (kind, *_), record = cpu_and_simd(core, lambda: im.resize(dst, f))
            assert kind == "ok"
            ran_on_vectors(record, "Resize")
