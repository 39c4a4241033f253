"""The vector backend's wrap-around offset against the CPU backend: each call
run CPU-only and with "simd" active gives the same mode, size, palette and bytes
(or the same error); the telemetry counts the 16-byte blocks and tail bytes."""

import struct

import pytest

from simd_differential import cpu_and_simd as differential, random_image, MODES, WIDTHS

BYTES = {"1": 1, "L": 1, "P": 1, "LA": 2, "PA": 2, "RGB": 3, "I;16": 2, "I;16B": 2}
OFFSETS = [(0, 0), (1, 0), (-1, 0), (0, 1), (5, -3), (-17, 9), (2**31 - 1, -(2**31)), (-(2**31), 2**31 - 1),
           (1000, 1), (16, 16)]


pytestmark = pytest.mark.usefixtures("needs_simd")


def offset_op(record):
    ops = [r for r in record["operation_telemetry"] if r["operation"] == "Offset"]
    assert record["actual_backend"] == "simd" and ops and ops[0]["path"] == "native-copy", record
    return ops[0]


@pytest.mark.parametrize("mode", MODES)
def test_every_mode_width_and_odd_height(core, mode):
    for w in WIDTHS:
        for h in (1, 3, 17):
            im = random_image(core, mode, (w, h), w + h)
            for dx, dy in OFFSETS:
                (kind, *_), record = differential(core, lambda: core.chops_offset(im, dx, dy))
                assert kind == "ok"
                # 8-bit images under 16 bytes stay on the CPU.
                if mode.startswith("I;16") or w * h * BYTES.get(mode, 4) >= 16:
                    offset_op(record)
                else:
                    assert record["actual_backend"] == "cpu"


# (mode, size, offset, result bytes, blocks, tail bytes)
CASES = [
    ("L", (16, 1), (1, 0), [16] + list(range(1, 16)), 1, 0),
    ("L", (16, 1), (-1, 0), list(range(2, 17)) + [1], 1, 0),
    ("L", (16, 1), (16, 0), list(range(1, 17)), 1, 0),
    ("L", (16, 1), (0, 1), list(range(1, 17)), 1, 0),
    # An 18-byte row by 5: one block starting at source byte 13, then 2 tail bytes.
    ("L", (18, 1), (5, 0), list(range(14, 19)) + list(range(1, 14)), 1, 2),
    # 3 x 3 "RGB": rows of 9 bytes assembled across rows, 27 bytes in two blocks
    # (the second partial).
    ("RGB", (3, 3), (1, 1), [25, 26, 27, 19, 20, 21, 22, 23, 24, 7, 8, 9, 1, 2, 3, 4, 5, 6, 16, 17, 18, 10, 11, 12,
                             13, 14, 15], 2, 11),
]


@pytest.mark.parametrize("mode,size,offset,want,blocks,tail", CASES)
def test_examples(core, mode, size, offset, want, blocks, tail):
    im = core.Image.frombytes(mode, size, bytes(range(1, 1 + len(want))))
    (kind, _, _, _, data), record = differential(core, lambda: core.chops_offset(im, *offset))
    assert list(data) == want
    op = offset_op(record)
    assert (op["vector_block_count"], op["scalar_tail_count"]) == (blocks, tail)


def test_sixteen_bit_samples_keep_their_bytes(core):
    """Offsets of "I;16B" move whole samples: every stored sample keeps its two
    bytes in order."""
    values = list(range(0x0102, 0x0102 + 20 * 0x0101, 0x0101))[:20]
    im = core.Image.frombytes("I;16B", (20, 1), b"".join(struct.pack(">H", v) for v in values))
    (_, mode, _, _, data), record = differential(core, lambda: core.chops_offset(im, 3, 0))
    assert mode == "I;16B"
    assert data == b"".join(struct.pack(">H", v) for v in values[-3:] + values[:-3])
    offset_op(record)


def test_empty_images(core):
    for mode in ("L", "RGB", "I;16"):
        for size in ((0, 3), (4, 0)):
            im = core.Image.new(mode, size)
            differential(core, lambda: core.chops_offset(im, 3, -2))
