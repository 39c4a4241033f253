"""What the vector backend's tests share: one call run CPU-only and with "simd"
active must give the same outcome (mode, size, palette and bytes, or the same
error)."""

import math
import random
import struct

# Bytes per pixel of the modes under four ("1" packs eight pixels a byte).
BYTES = {"L": 1, "P": 1, "LA": 2, "PA": 2, "RGB": 3, "YCbCr": 3, "HSV": 3, "I;16": 2, "I;16B": 2}
# Every mode, and widths around the 16-byte blocks and their tails.
MODES = ["1", "L", "P", "LA", "PA", "RGB", "RGBA", "RGBa", "RGBX", "CMYK", "I", "F", "I;16", "I;16B"]
WIDTHS = [1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 33, 1000]
# The modes, and fewer widths, of the tests of two-image operations.
PAIR_MODES = ["1", "L", "P", "LA", "PA", "RGB", "RGBA", "CMYK", "I;16"]
PAIR_WIDTHS = [1, 7, 8, 15, 16, 17, 33, 1000]


class Wrap:
    """An outside image object carrying a native image, as the Python layer does."""

    def __init__(self, image):
        self._native_image = image


def random_image(core, mode, size, seed=0, int32=None):
    """A random image, the same for the same mode, size and seed: random bytes,
    "F" pixels in [-2, 300), and the "I" pixels `int32(rng)` draws when given."""
    w, h = size
    rng = random.Random(f"{mode}/{size}/{seed}")
    if mode == "1":
        data = rng.randbytes((w + 7) // 8 * h)
    elif mode == "F":
        data = b"".join(struct.pack("<f", rng.uniform(-2, 300)) for _ in range(w * h))
    elif mode == "I" and int32 is not None:
        data = b"".join(struct.pack("<i", int32(rng)) for _ in range(w * h))
    else:
        data = rng.randbytes(w * h * BYTES.get(mode, 4))
    return core.Image.frombytes(mode, size, data)


NUMBER_PACK = {"F": "<f", "I": "<i"}


def number_image(core, mode, size, values):
    """An "F" or "I" image of the given numbers, row by row."""
    return core.Image.frombytes(mode, size, b"".join(struct.pack(NUMBER_PACK[mode], v) for v in values))


def noisy_numbers(core, mode, size, seed, special, pools, ordinary):
    """An "F" or "I" image of random numbers, the same for the same arguments: each
    value with probability `special` drawn from pools[mode] (the extreme values),
    else `ordinary(rng, mode)`."""
    rng = random.Random(f"{mode}/{size}/{seed}/{special}")
    values = [rng.choice(pools[mode]) if rng.random() < special else ordinary(rng, mode)
              for _ in range(size[0] * size[1])]
    return number_image(core, mode, size, values)


def ran_on_vectors(record, key="Resize", paths=("vector",)):
    """The telemetry of the first `key` operation of a run on "simd", which took
    one of `paths`."""
    assert record["actual_backend"] == "simd", record
    ops = [r for r in record["operation_telemetry"] if r["operation"] == key]
    assert ops and ops[0]["path"] in paths, record
    return ops[0]


def outcome(core, build):
    try:
        out = build()
        palette = out.getpalette_with_input("RGB") if out.mode in ("P", "PA") else None
        return ("ok", out.mode, out.size, palette, out.tobytes_unpacked())
    except Exception as e:  # the same error either way is part of the contract
        return ("error", type(e).__name__, str(e))


def on_each_backend(core, fn):
    """fn()'s bytes on the CPU backend and, where the processor has it, with
    "simd" active; the two must agree."""
    core.disable_backend("simd")
    cpu = fn().tobytes_unpacked()
    if "simd" in core.available_backends():
        core.enable_backend("simd")
        try:
            assert fn().tobytes_unpacked() == cpu
        finally:
            core.disable_backend("simd")
    return cpu


def cpu_and_simd(core, build, agree=None):
    """The outcome CPU-only and with "simd", which must agree (be equal, or pass
    `agree(cpu, simd)` when given); returns it and the SIMD run's telemetry
    record (None when nothing ran)."""
    core.set_pipeline_telemetry(True)
    cpu = outcome(core, build)
    core.take_pipeline_telemetry()
    core.enable_backend("simd")
    try:
        simd = outcome(core, build)
        record = core.take_pipeline_telemetry()
    finally:
        core.disable_backend("simd")
    assert agree(cpu, simd) if agree else simd == cpu
    return cpu, record


def simd_record(core, build):
    """The SIMD run's telemetry record of cpu_and_simd, which is None only where
    the front end refused the call (the same error on both)."""
    cpu, record = cpu_and_simd(core, build)
    assert record is not None or cpu[0] == "error"
    return record


def thumbnailed(im, size, f):
    """A thumbnail of a copy of im (thumbnail works in place)."""
    out = im.copy()
    out.thumbnail(size, f)
    return out


def equal_or_both_nan(cpu, simd):
    """Equal outcomes, except that an "F" word may be another NaN where the CPU's
    is a NaN: where NaNs of both signs meet in one sum, which one the result
    carries is the compiler's choice of operand order (the CPU backend itself
    gives the other one when built at another optimisation level). For the
    `agree` of cpu_and_simd."""
    if cpu[:4] != simd[:4] or cpu[0] != "ok" or cpu[1] != "F":
        return cpu == simd
    a, b = cpu[4], simd[4]
    if a == b:
        return True
    if len(a) != len(b):
        return False
    for i in range(0, len(a), 4):
        x, y = a[i:i + 4], b[i:i + 4]
        if x != y and not (math.isnan(struct.unpack("<f", x)[0]) and math.isnan(struct.unpack("<f", y)[0])):
            return False
    return True
