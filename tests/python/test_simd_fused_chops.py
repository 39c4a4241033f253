"""Multiply then Screen with one second image, from Python on "simd": the pair
runs as one pass (two fused operations in the record) with the CPU's bytes.
An equal operand held by another image object, or a mode that is not the
storage's own byte layout, keeps the two operations apart."""

import random

import pytest

from simd_differential import cpu_and_simd
from vellum import _core as core

BANDS = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "CMYK": 4, "P": 1}


def image(mode, size, rng):
    data = bytes(rng.randrange(256) for _ in range(size[0] * size[1] * BANDS[mode]))
    return core.Image.frombytes(mode, size, data)


@pytest.mark.parametrize("mode, fused", [("L", 2), ("LA", 2), ("RGB", 2), ("RGBA", 2), ("CMYK", 0), ("P", 0)])
@pytest.mark.parametrize("size", [(1, 1), (15, 3), (33, 7), (1000, 2)])
def test_one_second_image_fuses_with_the_cpu_bytes(mode, fused, size):
    rng = random.Random(f"{mode}{size}")
    a, b = image(mode, size, rng), image(mode, size, rng)
    out, record = cpu_and_simd(core, lambda: core.chops_screen(core.chops_multiply(a, b), b))
    assert out[0] == "ok"
    assert record["actual_backend"] == "simd"
    assert record["operation_count"] == 2
    assert record["resource"]["fused_operation_count"] == fused


def test_an_equal_operand_in_another_object_is_not_fused():
    rng = random.Random(7)
    a, b = image("RGB", (17, 5), rng), image("RGB", (17, 5), rng)
    twin = core.Image.frombytes("RGB", (17, 5), b.tobytes_unpacked())
    _, record = cpu_and_simd(core, lambda: core.chops_screen(core.chops_multiply(a, b), twin))
    assert record["actual_backend"] == "simd"
    assert record["resource"]["fused_operation_count"] == 0


# The second image in the states a pipeline meets it: pixels of its own, a lazy
# result, a loaded result, a palette image converted back (an expansion). The
# fused pass shares the operand's pixels with the image (no copy): at every level
# it gives the CPU's bytes and counts each operation's whole 16-byte blocks and
# tail bytes, here on rows split over the pool.
OPERANDS = {
    "plain": lambda b: b,
    "lazy": lambda b: core.ops_mirror(core.ops_mirror(b)),
    "loaded": lambda b: (lambda m: (m.load(), m)[1])(core.ops_mirror(b)),
    "from palette": lambda b: b.convert("P").convert("RGB"),
}


@pytest.mark.usefixtures("needs_simd", "vector_level")
@pytest.mark.parametrize("operand", list(OPERANDS))
def test_operand_states_fuse_with_the_cpu_bytes_and_counts(operand):
    rng = random.Random(operand)
    size = (701, 131)
    a, b = (core.Image.frombytes("RGB", size, rng.randbytes(size[0] * size[1] * 3)) for _ in range(2))
    b = OPERANDS[operand](b)
    out, record = cpu_and_simd(core, lambda: core.chops_screen(core.chops_multiply(a, b), b))
    assert out[0] == "ok"
    assert record["actual_backend"] == "simd"
    assert record["resource"]["fused_operation_count"] == 2
    row = size[0] * 3
    assert sorted((r["operation"], r["path"], r["vector_block_count"], r["scalar_tail_count"])
                  for r in record["operation_telemetry"]) == [
        (key, "vector", row // 16 * size[1], row % 16 * size[1]) for key in ("Multiply", "Screen")]
