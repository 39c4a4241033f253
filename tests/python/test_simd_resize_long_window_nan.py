"""The vector backend's "F" resizes whose windows hold 16 taps or more (their
first products are added unfused) against the CPU backend, with NaN and both
infinities in the windows.

When two different NaNs meet in one addition (an input NaN and the one that
inf - inf or inf * 0 makes), the processor keeps one of them by the order of the
instruction's operands, and that order is the compiler's choice on both
backends: the same source sum keeps one NaN in the CPU's position-by-position
pass and the other in its pass over equal windows. So rows where such NaNs meet
must agree on every byte outside NaN samples and on where the NaNs are; rows
where every NaN has the same bits must agree on every byte. (Which NaN wins is
not even fixed per backend: the optimised and the sanitizer builds order the
operands differently.)"""

import random
import struct

import pytest

from simd_differential import ran_on_vectors

pytestmark = pytest.mark.usefixtures("needs_simd", "cpu_level")

WIDTHS = [1, 7, 8, 15, 16, 17, 33, 1000]
INF = float("inf")
# The NaN this processor makes of inf - inf (x86-64: sign set, quiet), and one that
# differs from it in the sign.
MADE_NAN = INF - INF
PLAIN_NAN = struct.unpack("<f", struct.pack("<I", struct.unpack("<I", struct.pack("<f", MADE_NAN))[0] ^ 0x80000000))[0]
# Shrinks whose windows reach 16 taps or more: Lanczos (1) by 3 and 4, Bicubic (3)
# by 4 and 5, Hamming (5) and Bilinear (2) by 8; whole factors and not.
LONG = [(1, 3), (1, 4), (3, 4), (3, 5), (5, 8), (2, 8), (1, 3.5), (3, 4.5)]


def nan_word(w):
    return (w & 0x7F800000) == 0x7F800000 and (w & 0x007FFFFF) != 0


def words(data):
    return struct.unpack(f"<{len(data) // 4}I", data)


def image(core, size, seed, specials, rate):
    """Random pixels of mixed magnitude and sign (sums that cancel, where the
    rounding of each product shows), about one in `rate` a value from `specials`."""
    w, h = size
    rng = random.Random(f"{size}/{seed}/{specials}/{rate}")

    def one():
        if rng.randrange(rate) == 0:
            return rng.choice(specials)
        return rng.uniform(-1, 1) * 2.0 ** rng.randrange(-20, 20)

    vals = [one() for _ in range(w * h)]
    return core.Image.frombytes("F", size, struct.pack(f"<{w * h}f", *vals))


def both(core, build):
    """The bytes CPU-only and with "simd" (and the SIMD run's telemetry)."""
    def run():
        out = build()
        return out.mode, out.size, out.tobytes_unpacked()

    core.set_pipeline_telemetry(True)
    cpu = run()
    core.take_pipeline_telemetry()
    core.enable_backend("simd")
    try:
        simd = run()
        record = core.take_pipeline_telemetry()
    finally:
        core.disable_backend("simd")
    assert simd[:2] == cpu[:2]
    return cpu[2], simd[2], record


def shrink(size, factor):
    w, h = size
    return (max(1, int(w / factor)), max(1, int(h / factor)))


@pytest.mark.parametrize("width", WIDTHS)
def test_long_windows_with_one_nan_match_the_cpu_bytes(core, width):
    # Every NaN the rows can hold has the same bits: the input NaN is the one
    # inf - inf makes, or there is no infinity to make one.
    for specials in ([MADE_NAN, INF, -INF], [PLAIN_NAN, 0.0, -0.0], [INF, -INF]):
        for h, rate in ((1, 4), (3, 40), (17, 8)):
            im = image(core, (width, h), width + h, specials, rate)
            for f, k in LONG:
                for dst in (shrink((width, h), k), (max(1, int(width / k)), h), (width, max(1, int(h / k)))):
                    cpu, simd, record = both(core, lambda: im.resize(dst, f))
                    assert simd == cpu, (specials, dst, f)
                    if dst != (width, h):
                        ran_on_vectors(record, "Resize")


@pytest.mark.parametrize("width", WIDTHS)
def test_long_windows_where_nans_meet_agree_but_for_the_nan_kept(core, width):
    specials = [PLAIN_NAN, INF, -INF]
    for h, rate in ((1, 4), (3, 40), (17, 8)):
        im = image(core, (width, h), width * h, specials, rate)
        for f, k in LONG:
            for dst in (shrink((width, h), k), (max(1, int(width / k)), h), (width, max(1, int(h / k)))):
                cpu, simd, _ = both(core, lambda: im.resize(dst, f))
                for i, (a, b) in enumerate(zip(words(cpu), words(simd))):
                    assert a == b or (nan_word(a) and nan_word(b)), (dst, f, i, hex(a), hex(b))
