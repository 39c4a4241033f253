"""In-place steps of the vector backend from Python: after the first operation of
a batch, the point and brightness steps change the backend's own intermediate
instead of a new buffer, with the CPU backend's bytes; the images a batch reads
are never changed. (Add, Subtract and Paste in place are shown on the executor
itself: their front ends evaluate the image first to learn its size, so from
Python they start a batch of their own.)"""

import random

import pytest

from simd_differential import cpu_and_simd


def grey(core, size, seed):
    rng = random.Random(f"{size}/{seed}")
    return core.Image.frombytes("L", size, rng.randbytes(size[0] * size[1]))


STEPS = [
    ("Posterize", lambda core, x: core.ops_posterize(x, 3)),
    ("Solarize", lambda core, x: core.ops_solarize(x, 100)),
    ("Brightness", lambda core, x: x.enhance_brightness(1.5)),
    ("Invert", lambda core, x: core.ops_invert(x)),
    ("Eval", lambda core, x: x.point([255 - v // 2 for v in range(256)])),
]


@pytest.mark.usefixtures("cpu_level")
@pytest.mark.parametrize("name, step", STEPS)
@pytest.mark.parametrize("width", [15, 16, 33])
def test_a_second_operation_changes_the_intermediate(core, backend_state, name, step, width):
    base = grey(core, (width, 5), 1)
    before = base.tobytes_unpacked()
    cpu, record = cpu_and_simd(core, lambda: core.ops_mirror(step(core, core.ops_flip(base))))
    assert record["actual_backend"] == "simd"
    ops = record["operation_telemetry"]
    assert [op["operation"] for op in ops] == ["Flip", name, "Mirror"]
    assert ops[1]["path"] in ("vector", "native-copy")
    # The input, Flip's buffer and Mirror's: the step in the middle added none.
    assert record["resource"]["host_buffer_count"] == 3
    assert base.tobytes_unpacked() == before


def test_a_ten_operation_chain_keeps_two_buffers_live(core, backend_state):
    w, h = 64, 48
    base = grey(core, (w, h), 5)

    def chain():
        x = core.ops_flip(base)
        for k in range(4):
            x = core.ops_mirror(x.enhance_brightness(1.1 + k / 10))
        return core.ops_posterize(x, 5)

    cpu, record = cpu_and_simd(core, chain)
    assert record["actual_backend"] == "simd" and record["operation_count"] == 10
    # Input, Flip and the four Mirrors: brightness and posterize ran in place.
    assert record["resource"]["host_buffer_count"] == 6
    assert record["resource"]["peak_live_host_bytes"] <= 2 * w * h
